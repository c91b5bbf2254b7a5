#pragma once
// Installing .petpack archives into the library: the archive's limits and
// path rules, unpacking into a private staging folder inside the library,
// checking the unpacked pet, and either replacing the installed pet of the
// same character or moving the new pet in under a fresh random id. Nothing is
// left in the library when any step fails.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/progress.h"
#include "pets/manifest.h"
#include "pets/pet_info.h"

namespace nimbet {

// Whether the file name in `path` (after its last slash or backslash) has the
// extension ".petpack" in any case: the part from its last dot on. The import
// refuses any other file with Text::petsNotAPetPack.
bool hasPetPackExtension(std::string_view path);

// Installs the archive at `archivePath` into the library `petsDir` (both
// UTF-8). `preferredID` (may be empty) breaks a tie when the pet to replace
// is chosen by name. On success the installed or replaced pet; on failure the
// user's message (or the system's text for file-system and zip-reader
// failures) and the library as it was. The archive itself is left alone.
// Not re-entrant: one import at a time (the link runner's thread, or
// start-up before the window exists).
//
// The unpacking reports its bytes to `progress` (its total: what the pack's
// entries declare) and stops, cancelled, once `within` is done; nothing is
// then left in the library.
//
// `mayReplace`, when given, says which installed pets this import may
// replace; a pet it refuses is never a target, so a pack that would have
// replaced it installs as a new pet beside it. `confirmReplace`, when given,
// is asked about the one pet the import would replace, once the pack has
// passed every check; told no, the pack installs beside it too. When
// `within` (if given) is done by the time the answer comes (the program
// ends while the question is open), nothing is installed: "context canceled".
Result<petInfo> importPetPack(std::string_view archivePath, std::string_view petsDir, std::string_view preferredID,
                              const std::function<bool(const petInfo&)>& mayReplace = {},
                              const std::function<bool(const petInfo&)>& confirmReplace = {},
                              const ContextPtr& within = nullptr, Progress* progress = nullptr);

// Checks an unpacked pet folder: manifest, schema version, the number of
// animations and frame references, and every distinct frame's header (PNG or
// WebP by content, 1 to 1024 pixels a side, at most 200,000,000 pixels over
// all distinct frames). Reads headers only. Returns the manifest.
Result<petManifest> validatePetDirectory(std::string_view dir);

// A new pet id: a random version-4 UUID in lower-case text form, from the
// system's cryptographic random source.
Result<std::string> newPetID();

}  // namespace nimbet
