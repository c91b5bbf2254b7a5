#include "support/sample_pet_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/path.h"
#include "sample_pet.h"
#include "support/temp_dir.h"

namespace nimbet {

namespace {

// The folder the copies come from: the build's, or one written here.
const std::string* sourceFolder() {
  static std::once_flag once;
  static std::unique_ptr<TempDir> written;
  static std::string folder;
  std::call_once(once, [] {
    std::error_code ec;
    if (const char* given = std::getenv("NIMBET_SAMPLE_PET_DIR");
        given != nullptr && *given != '\0' && fs::exists(pathFromUtf8(given) / "manifest.json", ec)) {
      folder = given;
      return;
    }
    written = std::make_unique<TempDir>();
    if (samplepet::writeSamplePet(written->path())) folder = written->path();
  });
  return folder.empty() ? nullptr : &folder;
}

}  // namespace

bool copySamplePet(const std::string& folder) {
  const std::string* source = sourceFolder();
  if (source == nullptr) return false;
  std::error_code ec;
  fs::create_directories(pathFromUtf8(folder), ec);
  if (ec) return false;
  fs::copy(pathFromUtf8(*source), pathFromUtf8(folder), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
           ec);
  return !ec;
}

}  // namespace nimbet
