/*
 * Reads, encodes and writes settings.json for both modes. readSettings reads the file under a size
 * cap and parses it with out-of-range numbers turned to null. Each field then falls back to its
 * default on its own, and player mode's fields are read by readPlayerOnly only when the scope asks
 * for them. encodeSettings builds the text by hand in a fixed key order. writeSettings normalises
 * the scale, keeps the file's language when none is given, and replaces the file atomically.
 * playerDataDirectory picks the folder player mode keeps its data in.
 */
#include "shell/settings.h"

#include <cmath>

#include "anim/display_scale.h"
#include "base/json.h"
#include "base/json_write.h"
#include "base/path.h"
#include "base/text.h"
#include "base/texts.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "shell/hotkey.h"

namespace nimbet {

namespace {

// A day at most: beyond it the pet would never rest anyway.
constexpr double kMaxAwayMinutes = 24 * 60;

// NaN fails both isfinite and the comparisons, so a coordinate left at -1 or read as null is
// refused just like 1.5.
bool fraction(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }

// Each of player mode's fields falls back alone, like the others.
PlayerOnlySettings readPlayerOnly(const Json& doc) {
  PlayerOnlySettings p;
  const PlayerOnlySettings defaults;
  JsonFields f(doc, "settings");
  f.boolean("clickThrough", p.ClickThrough);
  f.text("hotKey", p.HotKey);
  // Keys that name no combination are not "none": the usual ones stand.
  if (!trimSpace(p.HotKey).empty() && !parseHotKey(p.HotKey)) p.HotKey = defaults.HotKey;
  // Blank text, spaces only included, means no hotkey, and it is kept as the empty string so it is
  // written back in one form.
  if (trimSpace(p.HotKey).empty()) p.HotKey.clear();
  f.number("awayMinutes", p.AwayMinutes);
  // The negated test also catches NaN from a null field: -5, 1441 or null all become the default
  // of 10.
  if (!(p.AwayMinutes >= 0 && p.AwayMinutes <= kMaxAwayMinutes)) p.AwayMinutes = defaults.AwayMinutes;
  if (const Json* place = f.object("petPlace")) {
    PetPlace at;
    // -1 lies outside fraction's range, so a missing x or y voids the whole place rather than
    // putting the pet at a corner.
    at.X = at.Y = -1;
    JsonFields pf(*place, "settings.petPlace");
    pf.text("monitor", at.Monitor);
    pf.number("x", at.X);
    pf.number("y", at.Y);
    // The place is kept only whole: a named monitor and both coordinates in 0..1; otherwise Place
    // stays none and the usual start place is used.
    if (!pf.failed() && !at.Monitor.empty() && fraction(at.X) && fraction(at.Y)) p.Place = std::move(at);
  }
  return p;
}

}  // namespace

playerSettings readSettings(std::string_view folder, SettingsScope scope) {
  playerSettings s;
  // Player mode always gets its own settings, holding the defaults when the file is missing or
  // unreadable; folder mode leaves them none.
  if (scope == SettingsScope::playerMode) s.PlayerOnly.emplace();
  // Three fields; anything much larger is not a settings file of ours.
  constexpr std::size_t kMaxSettingsBytes = 1024 * 1024;
  // A missing, oversized or unreadable file leaves every field at its default.
  Result<std::string> bytes = readFile(pathFromUtf8(folder) / "settings.json", kMaxSettingsBytes);
  if (bytes.ok()) {
    // A number out of a double's range spoils only its own field.
    Result<Json> doc = parseJson(bytes.value(), OutOfRangeNumbers::asNull);
    // A document that is not a JSON object, such as an array or a bare number, is ignored whole.
    if (doc.ok() && doc->is_object()) {
      JsonFields f(doc.value(), "settings");
      f.text("activePetId", s.ActivePetID);
      f.boolean("quietMode", s.QuietMode);
      f.number("displayScale", s.DisplayScale);
      f.text("language", s.Language);
      // A field of the wrong type keeps its default; the others still count.
      if (s.PlayerOnly) s.PlayerOnly = readPlayerOnly(doc.value());
    }
  }
  // Normalised whether or not the file was read, so the default 0 also leaves here normalised.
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
  // An empty language is left out, so such a file reads back with an empty language.
  if (!settings.Language.empty()) {
    out += ",\n  \"language\": ";
    appendJsonString(out, settings.Language);
  }
  // Player mode's keys sit in the same top-level object as the shared ones, where readPlayerOnly
  // looks for them.
  if (const std::optional<PlayerOnlySettings>& p = settings.PlayerOnly) {
    out += ",\n  \"clickThrough\": ";
    out += p->ClickThrough ? "true" : "false";
    out += ",\n  \"hotKey\": ";
    appendJsonString(out, p->HotKey);
    out += ",\n  \"awayMinutes\": ";
    appendJsonNumber(out, p->AwayMinutes);
    // petPlace is the only nested object and is written only when a place is known.
    if (p->Place) {
      out += ",\n  \"petPlace\": {\n    \"monitor\": ";
      appendJsonString(out, p->Place->Monitor);
      out += ",\n    \"x\": ";
      appendJsonNumber(out, p->Place->X);
      out += ",\n    \"y\": ";
      appendJsonNumber(out, p->Place->Y);
      out += "\n  }";
    }
  }
  out += "\n}\n";
  return out;
}

Error writeSettings(std::string_view folder, playerSettings settings) {
  settings.DisplayScale = normalizeDisplayScale(settings.DisplayScale);
  // A write that sets no language reads the one already in the file and keeps it, so the short
  // overload below does not erase the user's choice.
  if (settings.Language.empty()) settings.Language = readSettings(folder).Language;
  return writeFileAtomically(pathFromUtf8(folder), "settings.json", ".settings-", encodeSettings(settings));
}

Error writeSettings(std::string_view folder, std::string_view activePetID, bool quietMode, double displayScale) {
  // No player-mode settings and no language: the encoded text gets no player-mode keys, and the
  // language comes from the file.
  return writeSettings(folder, playerSettings{std::string(activePetID), quietMode, displayScale, std::nullopt});
}

Result<std::string> playerDataDirectory() {
  // An empty APPDATA counts as unset and falls back to the platform's per-user configuration
  // folder.
  std::string base = environmentVariable("APPDATA");
  if (base.empty()) {
    Result<std::string> config = userConfigDirectory();
    if (!config.ok()) return config.error();
    base = config.value();
  }
  // Reached when both sources give an empty path.
  if (base.empty()) return Error::plain(Text::appDataUnset);
  return utf8Path(pathFromUtf8(base) / "Nimbet");
}

}  // namespace nimbet
