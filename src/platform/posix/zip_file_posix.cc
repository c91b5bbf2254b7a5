#include "platform/zip_file.h"

#include <string>

namespace nimbet {

zip_t* openZipArchive(const std::filesystem::path& path, int flags, Error& error) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), flags, &code);
  if (za == nullptr) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    error = Error::plain(zip_error_strerror(&e));
    zip_error_fini(&e);
  }
  return za;
}

zip_source_t* zipFileSource(zip_t* archive, const std::filesystem::path& path) {
  return zip_source_file(archive, path.c_str(), 0, -1);
}

}  // namespace nimbet
