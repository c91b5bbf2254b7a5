#include "link/pack_hash.h"

#include "pets/pack_archive.h"
#include "platform/crypto.h"

namespace nimbet {

Result<petPackContents> hashPetPackContents(std::string_view archivePath) {
  OpenedPack pack = NIMBET_TRY(openPackForReading(archivePath));
  petPackContents out;
  // The same walk as the import's, so that every archive this accepts is one
  // the import unpacks to exactly these files; directories are not files.
  PackEntryVisitor hash;
  hash.file = [&out](const PackEntry& entry, PackEntryData& data) -> Error {
    Sha256 sha;
    for (;;) {
      const std::string_view chunk = NIMBET_TRY(data.next());
      if (chunk.empty()) break;
      sha.update(chunk);
    }
    out.Files[entry.path] = sha.finishHex();
    return {};
  };
  if (Error e = walkPackEntries(pack, PackWalkTexts::hash, {}, hash)) return e;
  if (!out.Files.contains("manifest.json")) return Error::plain("宠物包缺少 manifest.json");
  out.ContentHash = contentHashForFiles(out.Files);
  return out;
}

}  // namespace nimbet
