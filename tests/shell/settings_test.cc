/*
 * Checks how player settings are read from and written to settings.json in a folder. Display
 * scales snap to a fixed table. Reading survives a missing file, bad JSON and wrong field types by
 * falling back one field at a time, and keys match whatever their case. Player-mode-only choices
 * are read only under SettingsScope::playerMode. Writes produce exact, fixed-order JSON, keep a
 * language the user wrote, and replace the file without leaving temporary files, even when the
 * final move fails.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "anim/display_scale.h"
#include "base/path.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

// Values go to the nearest of 0.7, 0.85, 1.0 and 1.2, so the cut between 0.7 and 0.85 falls at
// 0.775, with 0.77 going low and 0.78 going high; zero or a negative value gives 0.85, and
// anything past the top gives 1.2.
TEST(NormalizeDisplayScale, SnapsToTheTable) {
  const std::pair<double, double> cases[] = {
      {-3, 0.85}, {0, 0.85}, {5, 1.2}, {0.01, 0.7}, {0.9, 0.85}, {1.05, 1.0},
      {0.77, 0.7}, {0.78, 0.85}, {1.12, 1.2}, {0.7, 0.7}, {1.2, 1.2},
  };
  for (auto [in, out] : cases) EXPECT_EQ(normalizeDisplayScale(in), out) << in;
}

TEST(ReadSettings, DefaultsAndLeniency) {
  TempDir dir;
  // A missing file yields the defaults: no pet, quiet mode off and a scale of 0.85.
  playerSettings s = readSettings(dir.path());  // no file
  EXPECT_EQ(s.ActivePetID, "");
  EXPECT_FALSE(s.QuietMode);
  EXPECT_EQ(s.DisplayScale, 0.85);

  struct Case {
    const char* json;
    std::string id;
    bool quiet;
    double scale;
  };
  // Keys match whatever their case, a root that is not an object reads as all defaults, and a
  // scale of 5 is snapped to 1.2 rather than rejected.
  const Case cases[] = {
      {"not json", "", false, 0.85},
      {R"({"displayScale": -3})", "", false, 0.85},
      {R"({"displayScale": 5})", "", false, 1.2},
      {R"({"ACTIVEPETID": "p1", "QuietMode": true, "displayscale": 1})", "p1", true, 1.0},
      // A field of the wrong type falls back alone; the others still count.
      {R"({"activePetId": 7, "quietMode": true, "displayScale": "big"})", "", true, 0.85},
      {R"({"activePetId": "p2", "unknown": [1, 2], "quietMode": null})", "p2", false, 0.85},
      {R"([1, 2])", "", false, 0.85},
      // A number no double can hold spoils only its own field.
      {R"({"activePetId": "p3", "quietMode": true, "displayScale": 1e400})", "p3", true, 0.85},
      {R"({"displayScale": -1e999, "quietMode": true, "activePetId": "1e400"})", "1e400", true, 0.85},
  };
  for (const Case& c : cases) {
    dir.write("settings.json", c.json);
    s = readSettings(dir.path());
    EXPECT_EQ(s.ActivePetID, c.id) << c.json;
    EXPECT_EQ(s.QuietMode, c.quiet) << c.json;
    EXPECT_EQ(s.DisplayScale, c.scale) << c.json;
  }
}

// The program never sets the language itself: what the user wrote stays
// through the writes of every other choice, and no file gains the key.
TEST(WriteSettings, KeepsTheLanguageTheUserChose) {
  TempDir dir;
  ASSERT_FALSE(writeSettings(dir.path(), "p1", false, 1.0).failed());
  // A fresh write never adds a language key.
  EXPECT_EQ(readFile(pathFromUtf8(dir.path()) / "settings.json").value().find("language"), std::string::npos);
  dir.write("settings.json", R"({"activePetId": "p1", "language": "en"})");
  // This second write changes the pet but keeps the language the user put in the file.
  ASSERT_FALSE(writeSettings(dir.path(), "p2", true, 1.2).failed());
  const playerSettings s = readSettings(dir.path(), SettingsScope::playerMode);
  EXPECT_EQ(s.Language, "en");
  EXPECT_EQ(s.ActivePetID, "p2");
  dir.write("settings.json", R"({"language": 7})");
  // A language that is not a string reads as empty.
  EXPECT_EQ(readSettings(dir.path()).Language, "");
}

TEST(ReadSettings, PlayerModesOwnChoicesFallBackOneByOne) {
  TempDir dir;
  // Without a file, player mode still gets a PlayerOnly block, and it equals the defaults.
  EXPECT_EQ(readSettings(dir.path(), SettingsScope::playerMode).PlayerOnly, PlayerOnlySettings{});
  const PlayerOnlySettings defaults;
  struct Case {
    const char* json;
    bool clickThrough;
    std::string hotKey;
    double awayMinutes;
    std::optional<PetPlace> place;
  };
  // From these cases: awayMinutes accepts 0 but falls back to 10 for -1, 100000 or overflow; a
  // blank hotKey becomes empty, while Shift+P and non-strings fall back; petPlace needs a
  // non-empty string monitor and coordinates within 0 to 1, or it is absent.
  const Case cases[] = {
      {R"({"clickThrough": true, "hotKey": "win+f9", "awayMinutes": 2.5,
           "petPlace": {"monitor": "\\\\.\\DISPLAY2", "x": 0.25, "y": 1}})",
       true, "win+f9", 2.5, PetPlace{"\\\\.\\DISPLAY2", 0.25, 1}},
      {R"({"awayMinutes": 0, "hotKey": "  "})", false, "", 0, std::nullopt},
      // Each unreadable value falls back alone.
      {R"({"clickThrough": "yes", "hotKey": "Shift+P", "awayMinutes": -1, "quietMode": true})", false,
       defaults.HotKey, 10, std::nullopt},
      {R"({"hotKey": 5, "awayMinutes": 1e400, "clickThrough": true})", true, defaults.HotKey, 10, std::nullopt},
      {R"({"awayMinutes": 100000, "petPlace": {"monitor": "\\\\.\\DISPLAY1", "x": 1.5, "y": 0}})", false,
       defaults.HotKey, 10, std::nullopt},
      {R"({"petPlace": {"monitor": "", "x": 0.5, "y": 0.5}})", false, defaults.HotKey, 10, std::nullopt},
      {R"({"petPlace": {"monitor": 2, "x": 0.5, "y": 0.5}, "clickThrough": true})", true, defaults.HotKey, 10,
       std::nullopt},
      {R"({"petPlace": [0.5, 0.5], "awayMinutes": 3})", false, defaults.HotKey, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    dir.write("settings.json", c.json);
    const playerSettings s = readSettings(dir.path(), SettingsScope::playerMode);
    ASSERT_TRUE(s.PlayerOnly) << c.json;
    EXPECT_EQ(s.PlayerOnly->ClickThrough, c.clickThrough) << c.json;
    EXPECT_EQ(s.PlayerOnly->HotKey, c.hotKey) << c.json;
    EXPECT_EQ(s.PlayerOnly->AwayMinutes, c.awayMinutes) << c.json;
    EXPECT_EQ(s.PlayerOnly->Place, c.place) << c.json;
    // Folder mode has none of them, whatever the file holds.
    EXPECT_FALSE(readSettings(dir.path()).PlayerOnly) << c.json;
  }
  dir.write("settings.json", R"({"quietMode": true, "awayMinutes": -1})");
  // A bad player-only field does not spoil the shared quietMode field.
  EXPECT_TRUE(readSettings(dir.path(), SettingsScope::playerMode).QuietMode);
}

TEST(WriteSettings, PlayerModesChoicesFollowTheOthersAndReadBack) {
  TempDir dir;
  PlayerOnlySettings only;
  only.ClickThrough = true;
  only.AwayMinutes = 0;
  only.Place = PetPlace{"\\\\.\\DISPLAY2", 0.5625, 1};
  // The aggregate's order is ID, quiet mode, scale, then the player-only block.
  ASSERT_FALSE(writeSettings(dir.path(), playerSettings{"p1", false, 1.2, only}).failed());
  // Player-only keys follow the shared ones; the unset hotKey is written as its default
  // Ctrl+Alt+Shift+P, and the backslashes of the monitor name are escaped for JSON.
  EXPECT_EQ(readFile(pathFromUtf8(dir.sub("settings.json"))).value(),
            "{\n  \"activePetId\": \"p1\",\n  \"quietMode\": false,\n  \"displayScale\": 1.2,\n"
            "  \"clickThrough\": true,\n  \"hotKey\": \"Ctrl+Alt+Shift+P\",\n  \"awayMinutes\": 0,\n"
            "  \"petPlace\": {\n    \"monitor\": \"\\\\\\\\.\\\\DISPLAY2\",\n    \"x\": 0.5625,\n    \"y\": 1\n  }\n}\n");
  const playerSettings back = readSettings(dir.path(), SettingsScope::playerMode);
  EXPECT_EQ(back.ActivePetID, "p1");
  EXPECT_EQ(back.DisplayScale, 1.2);
  EXPECT_EQ(back.PlayerOnly, only);
}

TEST(WriteSettings, ExactBytesAndAtomicReplace) {
  TempDir dir;
  dir.write("settings.json", "garbage that is not JSON");
  ASSERT_FALSE(writeSettings(dir.path(), "pet<1>", true, 1.0).failed());
  Result<std::string> bytes = readFile(pathFromUtf8(dir.sub("settings.json")));
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes.value(),
            "{\n  \"activePetId\": \"pet\\u003c1\\u003e\",\n  \"quietMode\": true,\n  \"displayScale\": 1\n}\n");
  // 0.9 is snapped to 0.85 before it is written.
  ASSERT_FALSE(writeSettings(dir.path(), "", false, 0.9).failed());
  EXPECT_EQ(readFile(pathFromUtf8(dir.sub("settings.json"))).value(),
            "{\n  \"activePetId\": \"\",\n  \"quietMode\": false,\n  \"displayScale\": 0.85\n}\n");
  // The settings file is the only thing left: no temporary files.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(pathFromUtf8(dir.path()))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(WriteSettings, FailureLeavesNoTemporaryFile) {
  TempDir dir;
  // A folder in the way of the target makes the final move fail.
  std::filesystem::create_directories(pathFromUtf8(dir.sub("settings.json")) / "x");
  // The write reports failure, and the loop below finds only the obstructing folder left in the
  // directory.
  EXPECT_TRUE(writeSettings(dir.path(), "p", false, 1.0).failed());
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(pathFromUtf8(dir.path()))) {
    EXPECT_EQ(utf8Path(e.path().filename()), "settings.json");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace nimbet
