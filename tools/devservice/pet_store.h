#pragma once
// The pets the local account service publishes: every sub-folder of the
// pets folder is one pet whose id is the folder's name. Indexes are computed
// from the files on each request (so edits show up as updates at once);
// archives are packed on first use and kept by content hash in a private
// cache folder. Thread-safe.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "link/pet_index.h"

namespace nimbet::devservice {

struct PetSummary {
  std::string id;
  std::string name;
  std::int64_t updatedAt = 0;  // newest file's modification, Unix seconds
  std::int64_t sizeBytes = 0;  // archive size
};

enum class PetLookup { found, missing, unavailable };

class PetStore {
 public:
  PetStore(std::string petsFolder, std::string cacheFolder);

  // Pets in name order; pets whose folder cannot be indexed are left out.
  std::vector<PetSummary> list();

  // The pet's index, or why there is none (an id that is not a plain folder
  // name is missing; a folder without manifest.json is unavailable).
  PetLookup index(const std::string& id, petIndex& out);

  // Path of the pet's packed archive (packing it when needed).
  Result<std::string> archive(const petIndex& index);

  // The bytes of the pet's file whose SHA-256 is `sha256` (any case).
  std::optional<std::string> fileByHash(const std::string& id, const petIndex& index, const std::string& sha256);

 private:
  std::string petFolder(const std::string& id) const;

  std::string pets_;
  std::string cache_;
  std::mutex packMu_;
};

// Whether `id` is a plain folder name the service will look up.
bool plainPetId(const std::string& id);

}  // namespace nimbet::devservice
