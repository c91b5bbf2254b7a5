// The pet manifest and its schema version.
//
// Properties: decoding fails only by its Result; a version that parses still
// parses once trimmed; an accepted version is blank or has major 0; an id
// that names a library folder is one plain path element.

#include "base/text.h"
#include "fuzz_support.h"
#include "pets/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbet;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  Result<petManifest> manifest = decodeManifest(input);
  if (manifest.ok()) (void)checkSchemaVersion(manifest->SchemaVersion);

  std::optional<SchemaVersion> version = parseSchemaVersion(input);
  const Error accepted = checkSchemaVersion(input);
  if (!accepted.failed()) {
    NIMBET_FUZZ_CHECK(trimSpace(input).empty() || (version && version->major == 0));
  }
  if (version) NIMBET_FUZZ_CHECK(parseSchemaVersion(trimSpace(input)).has_value());
  if (validPetID(input)) {
    NIMBET_FUZZ_CHECK(input.find_first_of("/\\:") == std::string_view::npos);
    NIMBET_FUZZ_CHECK(input != "." && input != ".." && !input.empty());
  }
  return 0;
}
