#include "pets/pack_import.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "base/format.h"
#include "base/path.h"
#include "base/text.h"
#include "pets/pack_archive.h"
#include "pets/pack_limits.h"
#include "pets/pack_paths.h"
#include "pets/pet_list.h"
#include "pets/pet_swap.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

constexpr std::size_t kMaxEntryDepth = 16;

bool hasPetpackExtension(std::string_view path) {
  const std::size_t sep = path.find_last_of("/\\");
  const std::string_view file = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const std::size_t dot = file.rfind('.');
  return dot != std::string_view::npos && equalFoldAscii(file.substr(dot), ".petpack");
}

// The library's own working folders. One of them can hold a valid manifest
// (this import's staging folder does by the time the target is chosen, and a
// crash can leave others), but none of them is a pet to replace.
bool isWorkingFolder(std::string_view id) {
  return id.starts_with(".import-") || id.starts_with(".update-") || id == ".staging";
}

Error makeParents(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return systemError("mkdir", file.parent_path(), ec);
  return {};
}

// Unpacks one file entry into `dest`, reading at most `budget` bytes of it.
// The first failure among copying, closing the file and closing the entry.
Error unpackEntry(zip_t* archive, zip_uint64_t index, const fs::path& dest, std::int64_t budget, char* buffer,
                  std::int64_t& written) {
  written = 0;
  if (Error e = makeParents(dest)) return e;
  ZipEntryReader entry;
  if (Error e = entry.open(archive, index)) return e;
  FilePtr out = NIMBET_TRY(createNewFile(dest));
  Error copyError;
  while (budget > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(budget, kPackCopyBuffer));
    Result<std::size_t> n = entry.read(buffer, want);
    if (!n.ok()) {
      copyError = n.error();
      break;
    }
    if (n.value() == 0) break;
    if (std::fwrite(buffer, 1, n.value(), out.get()) != n.value()) {
      copyError = systemError("write", dest, std::error_code(errno, std::generic_category()));
      break;
    }
    budget -= static_cast<std::int64_t>(n.value());
    written += static_cast<std::int64_t>(n.value());
  }
  Error fileClosed = closeFile(out, dest);
  Error entryClosed = entry.close();
  if (copyError) return copyError;
  if (fileClosed) return fileClosed;
  return entryClosed;
}

Error unpackArchive(zip_t* archive, zip_uint64_t count, const std::string& staging, std::int64_t maxBytes) {
  std::set<std::string> seen;
  std::int64_t total = 0;
  std::unique_ptr<char[]> buffer(new char[kPackCopyBuffer]);
  for (zip_uint64_t i = 0; i < count; ++i) {
    const char* stored = zip_get_name(archive, i, 0);
    if (stored == nullptr) return Error::plain(zip_strerror(archive));
    const std::string name(stored);
    const std::string p = cleanEntryName(name);
    if (p == ".") continue;
    if (p.starts_with("/") || p == ".." || p.starts_with("../")) {
      return Error::plain(format("宠物包包含越界路径: %s", name));
    }
    if (static_cast<std::size_t>(std::count(p.begin(), p.end(), '/')) + 1 > kMaxEntryDepth) {
      return Error::plain(format("宠物包目录层级过深: %s", name));
    }
    if (!seen.insert(p).second) return Error::plain(format("宠物包包含重复路径: %s", name));
    const fs::path dest = pathFromWindowsText(NIMBET_TRY(safeAssetPath(staging, p)));
    const PackEntryKind kind = packEntryKind(archive, i, name);
    if (kind.symlink || (kind.special && !kind.directory)) {
      return Error::plain(format("宠物包包含不支持的文件类型: %s", name));
    }
    if (kind.directory) {
      std::error_code ec;
      fs::create_directories(dest, ec);
      if (ec) return systemError("mkdir", dest, ec);
      continue;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, i, 0, &st) != 0) return Error::plain(zip_strerror(archive));
    const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
    if (declared > static_cast<std::uint64_t>(maxBytes) ||
        static_cast<std::int64_t>(declared) + total > maxBytes) {
      return Error::plain("宠物包解压后过大");
    }
    std::int64_t written = 0;
    // One byte more than the budget is enough to tell that it was exceeded.
    if (Error e = unpackEntry(archive, i, dest, maxBytes + 1 - total, buffer.get(), written)) return e;
    total += written;
    if (total > maxBytes) return Error::plain("宠物包解压后过大");
  }
  return {};
}

// The installed pet that an import of this character and name replaces, if
// any.
const petInfo* updateTarget(const std::vector<petInfo>& pets, const std::string& characterID,
                            const std::string& name, std::string_view preferredID) {
  if (characterID.empty()) return nullptr;
  for (const petInfo& pet : pets) {
    if (pet.characterID == characterID) return &pet;
  }
  std::vector<const petInfo*> sameName;
  for (const petInfo& pet : pets) {
    if (pet.characterID.empty() && equalFoldAscii(pet.name, name)) sameName.push_back(&pet);
  }
  for (const petInfo* pet : sameName) {
    if (pet->id == preferredID) return pet;
  }
  return sameName.size() == 1 ? sameName.front() : nullptr;
}

}  // namespace

Result<petInfo> importPetPack(std::string_view archivePath, std::string_view petsDir, std::string_view preferredID) {
  if (!hasPetpackExtension(archivePath)) return Error::plain("请选择 .petpack 宠物包");
  const OpenedPack pack = NIMBET_TRY(openPackForReading(archivePath));

  // The staging folder goes with everything in it unless the import commits it.
  OwnedFolder staging;
  if (Error e = staging.create(pathFromUtf8(petsDir), ".import-")) return e;
  if (Error e = unpackArchive(pack.archive.get(), pack.entries, staging.path(), kMaxPackBytes)) {
    return e;
  }
  const petManifest manifest = NIMBET_TRY(validatePetDirectory(staging.path()));
  const std::string name = petDisplayName(manifest.Name);
  const std::string characterID(trimSpace(manifest.CharacterID));

  std::vector<petInfo> pets = listPets(petsDir);
  std::erase_if(pets, [](const petInfo& p) { return isWorkingFolder(p.id); });
  if (const petInfo* target = updateTarget(pets, characterID, name, preferredID)) {
    if (Error e = swapPetDirectory(petsDir, target->id, staging.path())) return e;
    staging.release();
    return petInfo{target->id, name, target->dir, characterID, true};
  }
  const std::string id = NIMBET_TRY(newPetID());
  const fs::path dir = pathFromUtf8(petsDir) / pathFromUtf8(id);
  if (Error e = renamePath(pathFromUtf8(staging.path()), dir)) return e;
  staging.release();
  return petInfo{id, name, utf8Path(dir), characterID, false};
}

}  // namespace nimbet
