#include "shell/settings.h"

#include "anim/display_scale.h"
#include "base/json.h"
#include "base/json_write.h"
#include "base/path.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace nimbet {

playerSettings readSettings(std::string_view folder) {
  playerSettings s;
  // Three fields; anything much larger is not a settings file of ours.
  constexpr std::size_t kMaxSettingsBytes = 1024 * 1024;
  Result<std::string> bytes = readFile(pathFromUtf8(folder) / "settings.json", kMaxSettingsBytes);
  if (bytes.ok()) {
    // A number out of a double's range spoils only its own field.
    Result<Json> doc = parseJson(bytes.value(), OutOfRangeNumbers::asNull);
    if (doc.ok() && doc->is_object()) {
      JsonFields f(doc.value(), "settings");
      f.text("activePetId", s.ActivePetID);
      f.boolean("quietMode", s.QuietMode);
      f.number("displayScale", s.DisplayScale);
      // A field of the wrong type keeps its default; the others still count.
    }
  }
  s.DisplayScale = normalizeDisplayScale(s.DisplayScale);
  return s;
}

std::string encodeSettings(const playerSettings& settings) {
  std::string out = "{\n  \"activePetId\": ";
  appendJsonString(out, settings.ActivePetID);
  out += ",\n  \"quietMode\": ";
  out += settings.QuietMode ? "true" : "false";
  out += ",\n  \"displayScale\": ";
  appendJsonNumber(out, settings.DisplayScale);
  out += "\n}\n";
  return out;
}

Error writeSettings(std::string_view folder, std::string_view activePetID, bool quietMode, double displayScale) {
  playerSettings s{std::string(activePetID), quietMode, normalizeDisplayScale(displayScale)};
  return writeFileAtomically(pathFromUtf8(folder), "settings.json", ".settings-", encodeSettings(s));
}

Result<std::string> playerDataDirectory() {
  std::string base = environmentVariable("APPDATA");
  if (base.empty()) {
    Result<std::string> config = userConfigDirectory();
    if (!config.ok()) return config.error();
    base = config.value();
  }
  if (base.empty()) return Error::plain("APPDATA 未设置");
  return utf8Path(pathFromUtf8(base) / "Nimbet");
}

}  // namespace nimbet
