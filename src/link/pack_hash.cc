#include "link/pack_hash.h"

#include <memory>
#include <set>

#include "base/format.h"
#include "base/path.h"
#include "pets/pack_archive.h"
#include "pets/pack_paths.h"
#include "platform/crypto.h"

namespace nimbet {

Result<petPackContents> hashPetPackContents(std::string_view archivePath) {
  const OpenedPack pack = NIMBET_TRY(openPackForReading(archivePath));
  zip_t* const archive = pack.archive.get();
  const zip_uint64_t count = pack.entries;

  petPackContents out;
  std::set<std::string> seen;
  std::int64_t total = 0;
  std::unique_ptr<char[]> buffer(new char[kPackCopyBuffer]);
  for (zip_uint64_t i = 0; i < count; ++i) {
    const char* stored = zip_get_name(archive, i, 0);
    if (stored == nullptr) return Error::plain(zip_strerror(archive));
    const std::string name(stored);
    const std::string path = cleanEntryName(name);
    const PackEntryKind kind = packEntryKind(archive, i, name);
    if (path == "." || kind.directory) continue;
    if (Error e = validPackPath(path)) return e;
    if (!seen.insert(path).second) return Error::plain(format("宠物包包含重复路径: %s", name));
    if (kind.symlink || kind.special) return Error::plain(format("宠物包包含不支持的文件类型: %s", name));

    ZipEntryReader entry;
    if (Error e = entry.open(archive, i)) return e;
    Sha256 sha;
    // One byte more than the budget is enough to tell that it was exceeded.
    std::int64_t remaining = kMaxPackBytes + 1 - total;
    while (remaining > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kPackCopyBuffer));
      const std::size_t n = NIMBET_TRY(entry.read(buffer.get(), want));
      if (n == 0) break;
      sha.update(buffer.get(), n);
      remaining -= static_cast<std::int64_t>(n);
      total += static_cast<std::int64_t>(n);
    }
    if (Error e = entry.close()) return e;
    if (total > kMaxPackBytes) return Error::plain("宠物包解压后过大");
    out.Files[path] = sha.finishHex();
  }
  if (!out.Files.contains("manifest.json")) return Error::plain("宠物包缺少 manifest.json");
  out.ContentHash = contentHashForFiles(out.Files);
  return out;
}

}  // namespace nimbet
