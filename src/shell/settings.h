#pragma once
// settings.json: the active pet, quiet mode and the display scale. In folder
// mode it lives beside the executable, in player mode in the data folder,
// where it also holds player mode's own choices (PlayerOnlySettings).

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace nimbet {

// Where the pet stood: the system's name of its monitor, and its window's
// bottom centre as fractions (0 to 1) of that monitor's work area, so that
// it keeps its corner when the work area changes size.
struct PetPlace {
  std::string Monitor;  // "monitor"
  double X = 0;         // "x"
  double Y = 0;         // "y"
  bool operator==(const PetPlace&) const = default;
};

// The keys that hide and show the pet unless settings.json names others.
inline constexpr std::string_view kDefaultHotKey = "Ctrl+Alt+Shift+P";

// What only player mode keeps, where its tray icon and hotkey can always
// bring the pet back.
struct PlayerOnlySettings {
  bool ClickThrough = false;                      // "clickThrough"
  std::string HotKey = std::string(kDefaultHotKey);  // "hotKey"; empty: none
  double AwayMinutes = 10;                        // "awayMinutes"; 0: the pet never rests for it
  std::optional<PetPlace> Place;                  // "petPlace"; none: the usual start place
  bool operator==(const PlayerOnlySettings&) const = default;
};

struct playerSettings {
  std::string ActivePetID;   // "activePetId"
  bool QuietMode = false;    // "quietMode"
  double DisplayScale = 0;   // "displayScale"; always normalised when read
  // Present in player mode only: folder mode neither reads nor writes them.
  std::optional<PlayerOnlySettings> PlayerOnly;
  // "language": "zh" or "en" (any tag or name the texts know); empty: the
  // system's. Only the user sets it; a write keeps what the file holds.
  std::string Language = {};
};

enum class SettingsScope { folderMode, playerMode };

// Never fails: a missing or unreadable file gives the defaults, a field of
// the wrong type or out of its range only that field's default.
playerSettings readSettings(std::string_view folder, SettingsScope scope = SettingsScope::folderMode);

// The exact bytes written for the settings (two-space indentation, fixed key
// order, a final line feed; player mode's own keys after the others).
std::string encodeSettings(const playerSettings& settings);

// Writes settings.json atomically. The scale is normalised first; with no
// language set, the file's own stays.
Error writeSettings(std::string_view folder, playerSettings settings);
Error writeSettings(std::string_view folder, std::string_view activePetID, bool quietMode, double displayScale);

// %APPDATA%\Nimbet, falling back to the platform's per-user configuration
// folder; "APPDATA 未设置" when neither is known.
Result<std::string> playerDataDirectory();

}  // namespace nimbet
