#include "link/pack_hash.h"

#include "base/texts.h"
#include "pets/pack_archive.h"
#include "platform/crypto.h"

namespace nimbet {

Result<petPackContents> hashPetPackContents(std::string_view archivePath, const ContextPtr& within,
                                            Progress* progress) {
  OpenedPack pack = NIMBET_TRY(openPackForReading(archivePath));
  if (progress != nullptr) progress->setTotal(packDeclaredBytes(pack));
  petPackContents out;
  // The same walk as the import's, so that every archive this accepts is one
  // the import unpacks to exactly these files; directories are not files.
  PackEntryVisitor hash;
  hash.file = [&out, &within, progress](const PackEntry& entry, PackEntryData& data) -> Error {
    Sha256 sha;
    for (;;) {
      const std::string_view chunk = NIMBET_TRY(data.next());
      if (chunk.empty()) break;
      if (within && within->done()) return within->err();
      sha.update(chunk);
      advance(progress, static_cast<std::int64_t>(chunk.size()));
    }
    out.Files[entry.path] = sha.finishHex();
    return {};
  };
  if (Error e = walkPackEntries(pack, PackWalkTexts::hash, {}, hash)) return e;
  if (!out.Files.contains("manifest.json")) return Error::plain(Text::linkPackNoManifest);
  out.ContentHash = contentHashForFiles(out.Files);
  return out;
}

}  // namespace nimbet
