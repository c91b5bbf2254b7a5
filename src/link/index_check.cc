// Validation of a pet index received from the service.


#include "base/format.h"
#include "base/text.h"
#include "base/texts.h"
#include "link/pet_index.h"
#include "pets/pack_paths.h"

namespace nimbet {

namespace {

bool isHexHash(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

Result<FileMap> petIndex::normalize() const {
  if (trimSpace(PetID).empty()) return Error::plain(Text::linkIndexNoPetId);
  if (Files.empty()) return Error::plain(Text::linkIndexEmpty);
  if (Files.size() > kMaxPackFiles) return Error::plain(Text::linkIndexTooManyFiles);
  FileMap files;
  std::int64_t total = 0;
  for (const petLinkFile& f : Files) {
    if (Error e = validPackPath(f.Path)) return e;
    if (files.count(f.Path) != 0) return Error::plain(format(Text::linkIndexDuplicatePath, f.Path));
    if (!isHexHash(f.Sha256)) return Error::plain(format(Text::linkIndexBadHash, f.Path));
    if (f.Size < 0) return Error::plain(format(Text::linkIndexBadSize, f.Path));
    // Each size is checked before it is added, so the total cannot overflow.
    if (f.Size > kMaxPackBytes - total) return Error::plain(Text::linkIndexTooLarge);
    total += f.Size;
    files.emplace(f.Path, lowerAscii(f.Sha256));
  }
  if (files.count("manifest.json") == 0) return Error::plain(Text::linkIndexNoManifest);
  if (!isHexHash(ContentHash) || lowerAscii(ContentHash) != contentHashForFiles(files)) {
    return Error::plain(Text::linkIndexHashMismatch);
  }
  return files;
}

}  // namespace nimbet
