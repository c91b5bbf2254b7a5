#pragma once
// The pet manifest (manifest.json in every pet folder), its schema version
// rules and the rule for library pet ids.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace nimbet {

struct normalizedPointSpec {
  double X = 0;  // "x": fraction of the frame width
  double Y = 0;  // "y": fraction of the frame height
};

struct gazeTrackingSpec {
  std::string Action;                                // "action"
  normalizedPointSpec Anchor;                        // "anchor"
  double DeadZone = 0;                               // "dead_zone"
  bool InvertX = false;                              // "invert_x"
  bool InvertY = false;                              // "invert_y"
  std::map<std::string, std::int64_t> DirectionFrames;  // "direction_frames"
};

struct animationSpec {
  std::string Name;                 // "name": menu label of a custom action
  double Fps = 0;                   // "fps": below 1 counts as 1
  bool Loop = false;                // "loop"
  bool HoldLastFrame = false;       // "hold_last_frame"
  std::vector<std::string> Frames;  // "frames": pack-relative image paths
};

struct petManifest {
  std::string SchemaVersion;                       // "schema_version"
  std::string Name;                                // "name"
  std::string CharacterID;                         // "character_id"
  std::map<std::string, animationSpec> Animations;  // "animations"; names match exactly
  std::optional<gazeTrackingSpec> GazeTracking;    // "gaze_tracking"; null or absent: none
};

// Decodes manifest bytes leniently (see base/json.h). The error is the
// decoder's own text, meant for diagnostics.
Result<petManifest> decodeManifest(std::string_view bytes);

// The bytes of manifest.json in `folder` (UTF-8 path); a file larger than
// any pet's manifest is refused once that much is read. The error is the
// system's.
Result<std::string> readManifestFile(std::string_view folder);

// Whether the manifest declares "idle" with frames, where every pet rests.
bool hasIdleFrames(const petManifest& manifest);

// Reads and checks manifest.json in `folder` (UTF-8 path). Errors are the
// user-facing texts (Text::petsManifestMissing, petsManifestUndecodable,
// petsManifestWithoutIdle); the detailed cause goes to a diagnostic line.
Result<petManifest> readManifest(std::string_view folder);

// The diagnostic of the frame loader for an action it skips because the
// manifest gives it no frames.
std::string skippedActionText(std::string_view action);

struct SchemaVersion {
  std::int64_t major = 0;
  std::int64_t minor = 0;
};
// "desktop-pet/<major>.<minor>", both plain ASCII digit runs fitting in 64 bits.
std::optional<SchemaVersion> parseSchemaVersion(std::string_view text);
// Success means the version is accepted (empty, or major 0).
Error checkSchemaVersion(std::string_view text);

// Whether `id` may name a pet folder in the library: a single, ordinary path
// element without control characters (U+0000 to U+001F, U+007F).
bool validPetID(std::string_view id);

}  // namespace nimbet
