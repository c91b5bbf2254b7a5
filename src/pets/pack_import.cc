#include "pets/pack_import.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "base/texts.h"
#include "pets/pack_archive.h"
#include "pets/pet_list.h"
#include "pets/pet_swap.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

bool hasPetPackExtension(std::string_view path) {
  const std::size_t sep = path.find_last_of("/\\");
  const std::string_view file = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const std::size_t dot = file.rfind('.');
  return dot != std::string_view::npos && equalFoldAscii(file.substr(dot), ".petpack");
}

namespace {

// The library's own working folders. One of them can hold a valid manifest
// (this import's staging folder does by the time the target is chosen, and a
// crash can leave others), but none of them is a pet to replace.
bool isWorkingFolder(std::string_view id) {
  return id.starts_with(".import-") || id.starts_with(".update-") || id == ".staging";
}

Error makeDirectories(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return systemError("mkdir", dir, ec);
  return {};
}

// Writes one file entry into the staging folder: a new file (never one that
// exists), then the first failure among copying and closing it. Stops,
// cancelled, as soon as `within` is done.
Error unpackFile(const PackEntry& entry, PackEntryData& data, Progress* progress, const ContextPtr& within) {
  const fs::path dest = pathFromWindowsText(entry.dest);
  if (Error e = makeDirectories(dest.parent_path())) return e;
  FilePtr out = NIMBET_TRY(createNewFile(dest));
  Error copyError;
  for (;;) {
    Result<std::string_view> chunk = data.next();
    if (!chunk.ok()) {
      copyError = chunk.error();
      break;
    }
    if (chunk->empty()) break;
    if (within && within->done()) {
      copyError = within->err();
      break;
    }
    if (std::fwrite(chunk->data(), 1, chunk->size(), out.get()) != chunk->size()) {
      copyError = systemError("write", dest, std::error_code(errno, std::generic_category()));
      break;
    }
    advance(progress, static_cast<std::int64_t>(chunk->size()));
  }
  Error closed = closeFile(out, dest);
  return copyError ? copyError : closed;
}

Error unpackArchive(OpenedPack& pack, const std::string& staging, Progress* progress, const ContextPtr& within) {
  if (progress != nullptr) progress->setTotal(packDeclaredBytes(pack));
  PackEntryVisitor unpack;
  unpack.directory = [](const PackEntry& entry) { return makeDirectories(pathFromWindowsText(entry.dest)); };
  unpack.file = [progress, &within](const PackEntry& entry, PackEntryData& data) {
    return unpackFile(entry, data, progress, within);
  };
  return walkPackEntries(pack, PackWalkTexts::import, staging, unpack);
}

// The installed pet that an import of this character and name replaces, if
// any.
const petInfo* updateTarget(const std::vector<petInfo>& pets, const std::string& characterID, const std::string& name,
                            std::string_view preferredID) {
  if (characterID.empty()) return nullptr;
  for (const petInfo& pet : pets) {
    if (pet.characterID == characterID) return &pet;
  }
  std::vector<const petInfo*> sameName;
  for (const petInfo& pet : pets) {
    if (pet.characterID.empty() && equalIgnoringCase(pet.name, name)) sameName.push_back(&pet);
  }
  for (const petInfo* pet : sameName) {
    if (pet->id == preferredID) return pet;
  }
  return sameName.size() == 1 ? sameName.front() : nullptr;
}

}  // namespace

Result<petInfo> importPetPack(std::string_view archivePath, std::string_view petsDir, std::string_view preferredID,
                              const std::function<bool(const petInfo&)>& mayReplace,
                              const std::function<bool(const petInfo&)>& confirmReplace,
                              const ContextPtr& within, Progress* progress) {
  if (!hasPetPackExtension(archivePath)) return Error::plain(Text::petsNotAPetPack);
  OpenedPack pack = NIMBET_TRY(openPackForReading(archivePath));

  // The staging folder goes with everything in it unless the import commits it.
  OwnedFolder staging;
  if (Error e = staging.create(pathFromUtf8(petsDir), ".import-")) return e;
  if (Error e = unpackArchive(pack, staging.path(), progress, within)) return e;
  const petManifest manifest = NIMBET_TRY(validatePetDirectory(staging.path()));
  const std::string name = petDisplayName(manifest.Name);
  const std::string characterID(trimSpace(manifest.CharacterID));

  std::vector<petInfo> pets = listPets(petsDir);
  std::erase_if(pets, [&](const petInfo& p) { return isWorkingFolder(p.id) || (mayReplace && !mayReplace(p)); });
  const petInfo* target = updateTarget(pets, characterID, name, preferredID);
  if (target != nullptr && confirmReplace && !confirmReplace(*target)) target = nullptr;
  // Unanswered: neither replaced nor added beside.
  if (within && within->done()) return within->err();
  if (target != nullptr) {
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
