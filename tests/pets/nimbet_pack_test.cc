#include "pack_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "base/json.h"
#include "base/path.h"
#include "platform/files.h"
#include "shell/menu_model.h"
#include "link/pack_hash.h"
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
  ToolRun r = run({"validate", dir.sub("slip.petpack")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "非法包内路径: ../evil.png\n");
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
  EXPECT_EQ(r.err, "缺少动画帧: idle.png\n");

  dir.write("broken/manifest.json", fixture::idleManifest("A", "", {"idle.png"}));
  r = run({"validate", dir.sub("broken")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "缺少动画帧: idle.png\n");
  r = run({"pack", dir.sub("broken"), dir.sub("broken.petpack")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "缺少动画帧: idle.png\n");
  EXPECT_FALSE(fs::exists(pathFromUtf8(dir.sub("broken.petpack"))));
  EXPECT_EQ(scratchFolders(), scratchBefore);

  EXPECT_EQ(run({}).status, 2);
  EXPECT_EQ(run({"validate"}).status, 2);
  EXPECT_EQ(run({"pack", dir.sub("broken")}).status, 2);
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
    EXPECT_EQ(declared["name"], std::string(label)) << action;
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
      if (fs::is_directory(pathFromUtf8(pet))) EXPECT_EQ(entries(pet), before) << c.what;
    } else {
      EXPECT_EQ(run({"validate", pet}).status, 0) << c.what;
    }
  }
}

}  // namespace
}  // namespace nimbet
