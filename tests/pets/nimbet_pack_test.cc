#include "pack_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "base/json.h"
#include "base/path.h"
#include "platform/files.h"
#include "shell/menu_model.h"
#include "link/pack_hash.h"
#include "pets/pack_import.h"
#include "pets/pet_problems.h"
#include "support/bad_frames.h"
#include "support/pack_fixture.h"
#include "support/sample_pet_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace nimbet {
namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun run(std::vector<std::string> args) {
  ToolRun r{0, {}, {}};
  r.status = packtool::runPackCommand(args, r.out, r.err);
  return r;
}

// Points the temporary folder of this process at a folder of its own while
// it lives, so that counting the tool's scratch folders sees only this test's
// (tests run in parallel, and the system's temporary folder is shared).
class PrivateTempFolder {
 public:
  PrivateTempFolder() : previous_(std::getenv(kVariable) != nullptr ? std::getenv(kVariable) : "") { set(dir_.path()); }
  ~PrivateTempFolder() { set(previous_); }

 private:
#ifdef _WIN32
  static constexpr const char* kVariable = "TMP";
  static void set(const std::string& value) { _putenv_s(kVariable, value.c_str()); }
#else
  static constexpr const char* kVariable = "TMPDIR";
  static void set(const std::string& value) {
    if (value.empty()) {
      unsetenv(kVariable);
    } else {
      setenv(kVariable, value.c_str(), 1);
    }
  }
#endif
  TempDir dir_;
  std::string previous_;
};

std::size_t scratchFolders() {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    if (utf8Path(e.path().filename()).starts_with("nimbet-pack-")) ++n;
  }
  return n;
}

TEST(NimbetPack, ValidatesPacksAndIndexesTheSamplePet) {
  TempDir dir;
  const std::string pet = dir.sub("dango");
  ASSERT_TRUE(copySamplePet(pet));
  PrivateTempFolder temp;
  const std::size_t scratchBefore = scratchFolders();

  ToolRun folder = run({"validate", pet});
  EXPECT_EQ(folder.status, 0) << folder.err;
  EXPECT_EQ(folder.out, "ok: pet folder \"小团子\", 17 animations, 115 frame references\n");
  EXPECT_EQ(folder.err, "");  // not even a warning

  const std::string archive = dir.sub("dango.petpack");
  ToolRun packed = run({"pack", pet, archive});
  ASSERT_EQ(packed.status, 0) << packed.err;
  Result<petPackContents> contents = hashPetPackContents(archive);
  ASSERT_TRUE(contents.ok()) << contents.error().text();
  EXPECT_EQ(packed.out, "ok: wrote " + archive + ", 115 files, content hash " + contents->ContentHash + "\n");

  ToolRun checked = run({"validate", archive});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, "ok: pet pack \"小团子\", 115 files, content hash " + contents->ContentHash + "\n");

  // The index of the archive and of the folder are the same, and carry the
  // archive's content hash.
  ToolRun fromArchive = run({"index", archive});
  ToolRun fromFolder = run({"index", pet, "--pet-id", "dango"});
  ASSERT_EQ(fromArchive.status, 0) << fromArchive.err;
  ASSERT_EQ(fromFolder.status, 0) << fromFolder.err;
  EXPECT_EQ(fromArchive.out, fromFolder.out);
  EXPECT_TRUE(fromArchive.out.starts_with("{\"petId\":\"dango\",\"name\":\"小团子\",\"characterId\":\"nimbet-sample-dango\","
                                          "\"contentHash\":\"" + contents->ContentHash + "\",\"files\":["))
      << fromArchive.out;
  EXPECT_TRUE(fromArchive.out.ends_with("]}\n"));
  EXPECT_EQ(scratchFolders(), scratchBefore);
}

TEST(NimbetPack, RefusesBrokenPetsWithThePlayersMessages) {
  PrivateTempFolder temp;
  TempDir dir;
  const std::size_t scratchBefore = scratchFolders();
  fixture::ZipBuilder slip;
  fixture::addSimplePet(slip, "A", "").file("../evil.png", "x");
  ASSERT_TRUE(slip.write(dir.sub("slip.petpack")));
  // An archive's first problem stops its import; the line names the archive.
  ToolRun r = run({"validate", dir.sub("slip.petpack")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "slip.petpack: 非法包内路径: ../evil.png\n");
  EXPECT_EQ(r.out, "");
  r = run({"index", dir.sub("slip.petpack")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "非法包内路径: ../evil.png\n");

  // Passes the hash but not the import: the frame is missing.
  fixture::ZipBuilder noFrame;
  noFrame.file("manifest.json", fixture::idleManifest("A", "", {"idle.png"}));
  ASSERT_TRUE(noFrame.write(dir.sub("noframe.petpack")));
  r = run({"validate", dir.sub("noframe.petpack")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "noframe.petpack: 缺少动画帧: idle.png\n");

  dir.write("broken/manifest.json", fixture::idleManifest("A", "", {"idle.png"}));
  r = run({"validate", dir.sub("broken")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "manifest.json: animations.idle.frames[0]: 缺少动画帧: idle.png\n");
  r = run({"pack", dir.sub("broken"), dir.sub("broken.petpack")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "缺少动画帧: idle.png\n");
  EXPECT_FALSE(fs::exists(pathFromUtf8(dir.sub("broken.petpack"))));
  EXPECT_EQ(scratchFolders(), scratchBefore);

  EXPECT_EQ(run({}).status, 2);
  EXPECT_EQ(run({"validate"}).status, 2);
  EXPECT_EQ(run({"validate", "--json"}).status, 2);
  EXPECT_EQ(run({"pack", dir.sub("broken")}).status, 2);
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// "idle" with n references of one frame, written beside it.
std::string idleOf(int references) {
  std::string frames;
  for (int i = 0; i < references; ++i) frames += i > 0 ? ",\"i.png\"" : "\"i.png\"";
  return R"({"animations":{"idle":{"frames":[)" + frames + "]}}}";
}

// Every problem of a folder at once, each where it lies, and the player's own
// check refusing with the first of them.
TEST(NimbetPackValidate, ListsEveryMistakeWhereItLies) {
  const std::string ok = fixture::framePng();
  const std::string fullSide = fixture::pngWithIhdr({.width = 1024, .height = 1024});
  std::map<std::string, std::string> manyFullFrames;
  std::string manyFullRefs;
  for (int i = 0; i < 192; ++i) {
    const std::string name = "f" + std::to_string(i) + ".png";
    manyFullFrames[name] = fullSide;
    manyFullRefs += (i > 0 ? ",\"" : "\"") + name + "\"";
  }
  manyFullFrames["i.png"] = ok;
  std::string manyAnimations = R"({"animations":{"idle":{"frames":["i.png"]})";
  for (int i = 1; i <= 32; ++i) manyAnimations += ",\"a" + std::to_string(i) + "\":{\"frames\":[\"i.png\"]}";
  manyAnimations += "}}";

  struct Case {
    const char* what;
    std::string manifest;  // empty: none
    std::map<std::string, std::string> files;
    std::vector<std::string> lines;
    int status;
  };
  const std::vector<Case> cases = {
      {"no manifest", "", {}, {"manifest.json: 找不到 manifest.json"}, 1},
      {"not JSON",
       R"({"name": })",
       {},
       {"manifest.json: manifest.json 解析失败（parse error at line 1, column 10: syntax error while parsing value - "
        "unexpected '}'; expected '[', '{', or a literal）"},
       1},
      {"every value of the wrong type",
       R"({"name": 5, "animations": {"idle": {"fps": "fast", "frames": ["i.png", 7]}, "walk": []},
           "gaze_tracking": {"anchor": {"y": "low"}, "direction_frames": {"left": "x"}}})",
       {},
       {"manifest.json: name: manifest.json 解析失败（应为 string，实为 number）",
        "manifest.json: animations.idle.fps: manifest.json 解析失败（应为 number，实为 string）",
        "manifest.json: animations.idle.frames[1]: manifest.json 解析失败（应为 string）",
        "manifest.json: animations.walk: manifest.json 解析失败（应为对象，实为 array）",
        "manifest.json: gaze_tracking.anchor.y: manifest.json 解析失败（应为 number，实为 string）",
        "manifest.json: gaze_tracking.direction_frames.left: manifest.json 解析失败（应为整数）"},
       1},
      {"no idle frames, so the rest is still checked",
       R"({"animations": {"idle": {"frames": []}, "walk": {"frames": ["w.png"]}}})",
       {},
       {"manifest.json: animations.idle: manifest.json 缺少 idle 动画",
        "manifest.json: animations.walk.frames[0]: 缺少动画帧: w.png"},
       1},
      {"too many animations", manyAnimations, {{"i.png", ok}}, {"manifest.json: animations: 宠物包动画数量过多"}, 1},
      {"too many frame references",
       idleOf(4097),
       {{"i.png", ok}},
       {"manifest.json: animations.idle.frames: 宠物包动画帧数量过多"},
       1},
      {"as many frame references as a pet may have", idleOf(4096), {{"i.png", ok}}, {}, 0},
      {"too many pixels: the frame that crosses the bound, once",
       R"({"animations": {"idle": {"frames": ["i.png", )" + manyFullRefs + "]}}}",
       manyFullFrames,
       {"manifest.json: animations.idle.frames[191]: 宠物包动画解码规模过大"},
       1},
      {"several mistakes at once",
       R"({"schema_version": "desktop-pet/1.0", "name": "M", "animations": {
             "walk": {"frames": ["w.png", "../out.png", "C:/x.png", "big.png", "broken.png", "gone.png", "broken.png"]},
             "idle": {"frames": ["i.png", "gone.png", null]},
             "look": {"frames": ["i.png", "w.png"]},
             "wave": {"frame": ["w.png"]}},
           "gaze_tracking": {"action": "look", "anchor": {"x": 1.5, "y": 0.5},
             "direction_frames": {"n": 0, "ne": 1, "e": 2, "se": 1, "s": 0, "sw": 1, "w": 0}}})",
       {{"i.png", ok}, {"w.png", ok}, {"big.png", fixture::pngWithIhdr({.width = 1025, .height = 4})},
        {"broken.png", "not an image"}},
       {"manifest.json: schema_version: 宠物包格式版本 desktop-pet/1.0 不受支持，请升级Nimbet后再导入",
        "manifest.json: animations.idle.frames[1]: 缺少动画帧: gone.png",
        "manifest.json: animations.idle.frames[2]: 非法资源路径: ",
        "manifest.json: animations.walk.frames[1]: 资源路径越界: ../out.png",
        "manifest.json: animations.walk.frames[2]: 非法资源路径: C:/x.png",
        "big.png: animations.walk.frames[3]: 动画帧尺寸超限: big.png（1025x4）",
        "broken.png: animations.walk.frames[4]: 动画帧损坏: broken.png（image: unknown format）",
        "manifest.json: animations.walk.frames[5]: 缺少动画帧: gone.png",
        "broken.png: animations.walk.frames[6]: 动画帧损坏: broken.png（image: unknown format）",
        "warning: manifest.json: animations.wave.frames: 动作 wave 没有帧，跳过",
        "warning: manifest.json: gaze_tracking.anchor: 视线跟随禁用：锚点越界 x=1.5 y=0.5",
        "warning: manifest.json: gaze_tracking.direction_frames.e: 视线跟随禁用：方向 e 的帧号 2 越界（共 2 帧）",
        "warning: manifest.json: gaze_tracking.direction_frames.nw: 视线跟随禁用：direction_frames 缺少方向 nw"},
       1},
      {"warnings alone: the player plays the pet",
       R"({"name": "W", "animations": {"idle": {"frames": ["i.png"]}, "look": {"frames": []}},
           "gaze_tracking": {"action": "look", "anchor": {"x": 0.5, "y": 0.5},
             "direction_frames": {"n": 0, "ne": 0, "e": 0, "se": 0, "s": 0, "sw": 0, "w": 0, "nw": 0}}})",
       {{"i.png", ok}},
       {"warning: manifest.json: animations.look.frames: 动作 look 没有帧，跳过",
        "warning: manifest.json: gaze_tracking.action: 视线跟随禁用：找不到承载动作 look"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (!c.manifest.empty()) dir.write("manifest.json", c.manifest);
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);

    const ToolRun v = run({"validate", dir.path()});
    EXPECT_EQ(v.err, joinLines(c.lines));
    EXPECT_EQ(v.status, c.status);
    EXPECT_EQ(v.out.starts_with("ok: pet folder "), c.status == 0) << v.out;

    // The player's own check refuses with the first refusal of the list.
    const PetCheck check = checkPetFolder(dir.path());
    const Result<petManifest> player = validatePetDirectory(dir.path());
    ASSERT_EQ(player.ok(), !check.refused());
    if (!player.ok()) {
      EXPECT_EQ(player.error().text(), check.problems.front().text);
    }
  }
}

TEST(NimbetPackValidate, JsonForTools) {
  TempDir dir;
  dir.write("pet/manifest.json",
            R"({"name": "J", "animations": {"idle": {"frames": ["i.png"]}, "walk": {"frames": ["w.png"]},
                "look": {"frames": []}}})");
  dir.write("pet/i.png", fixture::framePng());
  const ToolRun refused = run({"validate", "--json", dir.sub("pet")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "");
  ASSERT_TRUE(refused.out.ends_with("}\n"));
  const Result<Json> doc = parseJson(refused.out);
  ASSERT_TRUE(doc.ok()) << refused.out;
  const Json expected = {
      {"ok", false},
      {"path", dir.sub("pet")},
      {"problems",
       {{{"file", "manifest.json"},
         {"place", "animations.walk.frames[0]"},
         {"text", "缺少动画帧: w.png"},
         {"detail", ""},
         {"severity", "error"}},
        {{"file", "manifest.json"},
         {"place", "animations.look.frames"},
         {"text", "动作 look 没有帧，跳过"},
         {"detail", ""},
         {"severity", "warning"}}}},
      {"name", "J"},
      {"animations", 3},
      {"frame_references", 2}};
  EXPECT_EQ(doc.value(), expected);

  // An archive that imports is checked unpacked, so its warnings show too.
  dir.write("pet/w.png", fixture::framePng());
  fixture::ZipBuilder zip;
  for (const char* name : {"manifest.json", "i.png", "w.png"}) {
    zip.file(name, readFile(pathFromUtf8(dir.sub("pet")) / name).value());
  }
  ASSERT_TRUE(zip.write(dir.sub("j.petpack")));
  const ToolRun archive = run({"validate", "--json", dir.sub("j.petpack")});
  EXPECT_EQ(archive.status, 0);
  const Result<Json> packed = parseJson(archive.out);
  ASSERT_TRUE(packed.ok()) << archive.out;
  const Result<petPackContents> contents = hashPetPackContents(dir.sub("j.petpack"));
  ASSERT_TRUE(contents.ok()) << contents.error().text();
  EXPECT_EQ(packed.value(), Json({{"ok", true},
                                  {"path", dir.sub("j.petpack")},
                                  {"problems", Json::array({expected["problems"][1]})},
                                  {"name", "J"},
                                  {"animations", 3},
                                  {"frame_references", 2},
                                  {"files", 3},
                                  {"content_hash", contents->ContentHash}}));
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(pathFromUtf8(folder))) names.push_back(utf8Path(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(NimbetPackNew, StartsAPetThePlayerTakesWithEveryKeySpelledOut) {
  TempDir dir;
  const std::string pet = dir.sub("my-pet");
  const ToolRun made = run({"new", pet, "--name", "阿福"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(made.out.starts_with("ok: new pet \"阿福\" in ")) << made.out;
  EXPECT_EQ(run({"validate", pet}).status, 0);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"my-pet"}));  // nothing half-made beside it

  const Json manifest = parseJson(readFile(pathFromUtf8(pet) / "manifest.json").value()).value();
  EXPECT_EQ(manifest["name"], "阿福");
  // A character of its own: its packs never stand in for the sample's.
  EXPECT_TRUE(manifest["character_id"].get<std::string>().starts_with("pet-"));
  for (const auto& [action, label] : standardActions) {
    ASSERT_TRUE(manifest["animations"].contains(std::string(action))) << action;
    const Json& declared = manifest["animations"][std::string(action)];
    EXPECT_EQ(keysOf(declared), (std::vector<std::string>{"name", "fps", "loop", "hold_last_frame", "frames"}))
        << action;
    EXPECT_EQ(declared["name"], std::string(tr(label))) << action;
  }
  EXPECT_EQ(keysOf(manifest["gaze_tracking"]), (std::vector<std::string>{"action", "anchor", "dead_zone", "invert_x",
                                                                          "invert_y", "direction_frames"}));
  // A second pet is another character.
  ASSERT_EQ(run({"new", dir.sub("second")}).status, 0);
  const Json second = parseJson(readFile(pathFromUtf8(dir.sub("second")) / "manifest.json").value()).value();
  EXPECT_EQ(second["name"], "second");
  EXPECT_NE(second["character_id"], manifest["character_id"]);
}

TEST(NimbetPackNew, WritesOnlyIntoANewOrEmptyFolder) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> prepare;
    int status;
  };
  const Case cases[] = {
      {"a new folder", [](const std::string&) {}, 0},
      {"an empty folder", [](const std::string& p) { fs::create_directories(pathFromUtf8(p)); }, 0},
      {"a folder with a file",
       [](const std::string& p) {
         fs::create_directories(pathFromUtf8(p));
         ASSERT_FALSE(writeFileAtomically(pathFromUtf8(p), "mine.txt", ".t-", "keep me").failed());
       },
       1},
      {"a file",
       [](const std::string& p) {
         ASSERT_FALSE(writeFileAtomically(pathFromUtf8(p).parent_path(), "pet", ".t-", "x").failed());
       },
       1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string pet = dir.sub("pet");
    c.prepare(pet);
    const std::vector<std::string> before =
        fs::is_directory(pathFromUtf8(pet)) ? entries(pet) : std::vector<std::string>{};
    const ToolRun r = run({"new", pet});
    EXPECT_EQ(r.status, c.status) << c.what << r.err;
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"pet"})) << c.what;
    if (c.status != 0) {
      EXPECT_NE(r.err.find("already exists"), std::string::npos) << c.what << r.err;
      if (fs::is_directory(pathFromUtf8(pet))) {
        EXPECT_EQ(entries(pet), before) << c.what;
      }
    } else {
      EXPECT_EQ(run({"validate", pet}).status, 0) << c.what;
    }
  }
}

TEST(NimbetPackPreview, StartsNothingWithoutAFolderOrThePlayerBesideIt) {
  TempDir dir;
  ToolRun r = run({"preview", dir.sub("missing")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "not a folder: " + dir.sub("missing") + "\n");
  // The test program has no nimbet.exe beside it, as the native tool has none.
  r = run({"preview", dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the preview needs nimbet.exe beside nimbet-pack"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(run({"preview"}).status, 2);
}

}  // namespace
}  // namespace nimbet
