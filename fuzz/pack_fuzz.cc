// .petpack archives: the import into a library and the content hash of the
// same archive.
//
// Properties: a refused import leaves the library byte for byte as it was,
// with no working folder behind; an accepted import installs exactly the
// files the hash names, each with its hash; the hash refuses nothing that the
// import installs.

#include <filesystem>

#include "fuzz_support.h"
#include "imagekit/image_write.h"
#include "link/pack_hash.h"
#include "pets/pack_import.h"
#include "platform/crypto.h"
#include "platform/files.h"

namespace {

using namespace nimbet;

// A library with one installed pet, made once per process.
const std::string& library() {
  static const std::string pets = [] {
    const std::string dir = fuzz::scratchFolder() + "/library/pets";
    imagekit::Rgba8 frame(4, 4);
    fuzz::writeFile(dir + "/p1/manifest.json",
                    R"({"name":"installed","character_id":"c1","animations":{"idle":{"frames":["f.png"]}}})");
    fuzz::writeFile(dir + "/p1/f.png", imagekit::encodePng(frame));
    return dir;
  }();
  return pets;
}

std::string sha256Of(const std::string& bytes) {
  Sha256 h;
  h.update(bytes.data(), bytes.size());
  return h.finishHex();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const std::string& pets = library();
  const std::string archive = fuzz::scratchFolder() + "/in.petpack";
  NIMBET_FUZZ_CHECK(fuzz::writeFile(archive, std::string_view(reinterpret_cast<const char*>(data), size)));

  const auto before = fuzz::snapshot(pets);
  Result<petPackContents> hashed = hashPetPackContents(archive);
  Result<petInfo> imported = importPetPack(archive, pets, "");
  if (!imported.ok()) {
    NIMBET_FUZZ_CHECK(fuzz::snapshot(pets) == before);
    return 0;
  }
  // Accepted: the hash accepts it too and names exactly what was installed.
  NIMBET_FUZZ_CHECK(hashed.ok());
  std::size_t files = 0;
  for (const auto& [path, bytes] : fuzz::snapshot(imported->dir)) {
    if (path.ends_with("/")) continue;
    ++files;
    auto it = hashed->Files.find(path);
    NIMBET_FUZZ_CHECK(it != hashed->Files.end());
    NIMBET_FUZZ_CHECK(it->second == sha256Of(bytes));
  }
  NIMBET_FUZZ_CHECK(files == hashed->Files.size());

  // Back to the library as it was, for the next input.
  std::error_code ignored;
  fs::remove_all(fs::path(pets), ignored);
  for (const auto& [path, bytes] : before) {
    if (path.ends_with("/")) {
      fs::create_directories(fs::path(pets) / path, ignored);
    } else {
      fuzz::writeFile(pets + "/" + path, bytes);
    }
  }
  return 0;
}
