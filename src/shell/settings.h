#pragma once
// settings.json: the active pet, quiet mode and the display scale. In folder
// mode it lives beside the executable, in player mode in the data folder.

#include <string>
#include <string_view>

#include "base/error.h"

namespace nimbet {

struct playerSettings {
  std::string ActivePetID;   // "activePetId"
  bool QuietMode = false;    // "quietMode"
  double DisplayScale = 0;   // "displayScale"; always normalised when read
};

// Never fails: a missing or unreadable file gives the defaults, a field of
// the wrong type only that field's default.
playerSettings readSettings(std::string_view folder);

// The exact bytes written for the settings (two-space indentation, fixed key
// order, a final line feed).
std::string encodeSettings(const playerSettings& settings);

// Writes settings.json atomically. The scale is normalised first.
Error writeSettings(std::string_view folder, std::string_view activePetID, bool quietMode, double displayScale);

// %APPDATA%\Nimbet, falling back to the platform's per-user configuration
// folder; "APPDATA 未设置" when neither is known.
Result<std::string> playerDataDirectory();

}  // namespace nimbet
