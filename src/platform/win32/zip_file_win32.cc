#include <windows.h>

#include <memory>

#include "platform/zip_file.h"

namespace nimbet {

namespace {
struct ZipSourceFreer {
  void operator()(zip_source_t* src) const noexcept { zip_source_free(src); }
};
}  // namespace

zip_t* openZipArchive(const std::filesystem::path& path, int flags, Error& error) {
  zip_error_t e;
  zip_error_init(&e);
  std::unique_ptr<zip_source_t, ZipSourceFreer> src(zip_source_win32w_create(path.c_str(), 0, -1, &e));
  zip_t* za = src ? zip_open_from_source(src.get(), flags, &e) : nullptr;
  if (za != nullptr) {
    src.release();  // the archive owns its source now
  } else {
    error = Error::plain(zip_error_strerror(&e));
  }
  zip_error_fini(&e);
  return za;
}

zip_source_t* zipFileSource(zip_t* archive, const std::filesystem::path& path) {
  return zip_source_win32w(archive, path.c_str(), 0, -1);
}

}  // namespace nimbet
