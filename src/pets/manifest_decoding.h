#pragma once
// The manifest decoder's whole account of a document it refuses, for the pet
// folder check; apart from manifest.h so that its readers need not see the
// JSON reader.

#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "pets/manifest.h"

namespace nimbet {

// The manifest decoded as decodeManifest decodes it, or why not: the syntax
// error, or every value of the wrong type in the order decoded, each with the
// value it names (decodeManifest's error is the first).
struct ManifestDecoding {
  std::optional<petManifest> manifest;
  std::vector<JsonFields::Failure> failures;
};
ManifestDecoding decodeManifestDetailed(std::string_view bytes);

}  // namespace nimbet
