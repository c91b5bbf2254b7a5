#include "pet_store.h"

#include <algorithm>
#include <filesystem>

#include "base/path.h"
#include "base/text.h"
#include "packkit.h"
#include "platform/files.h"

namespace nimbet::devservice {

bool plainPetId(const std::string& id) {
  if (id.empty() || id == "." || id == ".." || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

PetStore::PetStore(std::string petsFolder, std::string cacheFolder)
    : pets_(std::move(petsFolder)), cache_(std::move(cacheFolder)) {}

std::string PetStore::petFolder(const std::string& id) const { return utf8Path(pathFromUtf8(pets_) / pathFromUtf8(id)); }

PetLookup PetStore::index(const std::string& id, petIndex& out) {
  if (!plainPetId(id)) return PetLookup::missing;
  std::error_code ec;
  if (!std::filesystem::is_directory(pathFromUtf8(petFolder(id)), ec)) return PetLookup::missing;
  Result<petIndex> index = packkit::indexFolder(petFolder(id), id);
  if (!index.ok()) return PetLookup::unavailable;
  const bool hasManifest = std::any_of(index->Files.begin(), index->Files.end(),
                                       [](const petLinkFile& f) { return f.Path == "manifest.json"; });
  if (!hasManifest) return PetLookup::unavailable;
  if (index->Name.empty()) index->Name = id;
  out = std::move(index).value();
  return PetLookup::found;
}

std::vector<PetSummary> PetStore::list() {
  std::vector<std::string> ids;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(pathFromUtf8(pets_), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) ids.push_back(utf8Path(it->path().filename()));
  }
  std::sort(ids.begin(), ids.end());
  std::vector<PetSummary> out;
  for (const std::string& id : ids) {
    petIndex idx;
    if (index(id, idx) != PetLookup::found) continue;
    PetSummary s;
    s.id = id;
    s.name = idx.Name;
    std::optional<std::filesystem::file_time_type> newest;
    for (const petLinkFile& f : idx.Files) {
      auto t = std::filesystem::last_write_time(pathFromUtf8(petFolder(id)) / pathFromUtf8(f.Path), ec);
      if (!ec && (!newest || t > *newest)) newest = t;
    }
    if (newest) {
      const auto system = std::chrono::file_clock::to_sys(*newest);
      s.updatedAt = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
    }
    if (Result<std::string> archivePath = archive(idx); archivePath.ok()) {
      s.sizeBytes = static_cast<std::int64_t>(std::filesystem::file_size(pathFromUtf8(archivePath.value()), ec));
    }
    out.push_back(std::move(s));
  }
  return out;
}

Result<std::string> PetStore::archive(const petIndex& index) {
  const std::string path = utf8Path(pathFromUtf8(cache_) / pathFromUtf8(index.ContentHash + ".petpack"));
  std::lock_guard lock(packMu_);
  std::error_code ec;
  if (std::filesystem::exists(pathFromUtf8(path), ec)) return path;
  if (Error e = packkit::packFolder(petFolder(index.PetID), path)) return e;
  return path;
}

std::optional<std::string> PetStore::fileByHash(const std::string& id, const petIndex& index, const std::string& sha256) {
  for (const petLinkFile& f : index.Files) {
    if (!equalFoldAscii(f.Sha256, sha256)) continue;
    Result<std::string> bytes = readFile(pathFromUtf8(petFolder(id)) / pathFromUtf8(f.Path));
    if (bytes.ok()) return std::move(bytes).value();
  }
  return std::nullopt;
}

}  // namespace nimbet::devservice
