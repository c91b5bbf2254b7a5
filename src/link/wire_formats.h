#pragma once
// The JSON bodies exchanged with the account service. Requests are written
// compactly in a fixed field order; answers are read leniently (keys without
// regard to case, unknown keys ignored, missing members left empty) but a
// member of the wrong JSON type makes the whole body unreadable.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "link/device_credential.h"
#include "link/pet_index.h"

namespace nimbet {

struct accountPet {
  std::string ID;              // "id": used in request paths
  std::string Name;            // "name"
  std::int64_t UpdatedAt = 0;  // "updatedAt": carried, not interpreted
  std::int64_t SizeBytes = 0;  // "sizeBytes": archive size, for display
};

struct accountCollectionItem {
  std::string ID;             // "id": a pet of the account
  std::string Name;           // "name"
  std::int64_t Position = 0;  // "position": carried; the list order counts
};

struct accountCollection {
  std::string ID;              // "id"
  std::string Title;           // "title"
  std::string Description;     // "description"
  std::int64_t UpdatedAt = 0;  // "updatedAt"
  std::vector<accountCollectionItem> Items;  // "items"
};

struct pairResponse {
  deviceCredential Device;       // "device"
  std::vector<accountPet> Pets;  // "pets"
};

// {"code":…,"platform":"windows","appVersion":<the program's version>[,"device":{"id":…,"secret":…}]}
// with `device` only when it is not null.
std::string encodePairRequest(std::string_view code, const deviceCredential* device);

// {"id":…,"secret":…}
std::string encodeDeviceCredential(const deviceCredential& device);

// Decoders of whole answers. A JSON null counts as an empty answer; any other
// value that is not an object, and any member of the wrong type, fails.
Result<deviceCredential> decodeDeviceCredential(const Json& value);
Result<pairResponse> decodePairResponse(const Json& value);
Result<std::vector<accountPet>> decodePetList(const Json& value);                 // {"pets":[…]}
Result<std::vector<accountCollection>> decodeCollectionList(const Json& value);   // {"collections":[…]}
Result<petIndex> decodePetIndex(const Json& value);

}  // namespace nimbet
