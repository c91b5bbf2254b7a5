#include <windows.h>

#include "platform/zip_file.h"

namespace nimbet {

zip_t* openZipArchive(const std::filesystem::path& path, int flags, Error& error) {
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* src = zip_source_win32w_create(path.c_str(), 0, -1, &e);
  zip_t* za = src != nullptr ? zip_open_from_source(src, flags, &e) : nullptr;
  if (za == nullptr) {
    if (src != nullptr) zip_source_free(src);
    error = Error::plain(zip_error_strerror(&e));
  }
  zip_error_fini(&e);
  return za;
}

zip_source_t* zipFileSource(zip_t* archive, const std::filesystem::path& path) {
  return zip_source_win32w(archive, path.c_str(), 0, -1);
}

}  // namespace nimbet
