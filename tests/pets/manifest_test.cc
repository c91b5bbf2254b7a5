#include "pets/manifest.h"

#include <gtest/gtest.h>

#include "support/bad_frames.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

TEST(SchemaVersion, ParseAndCheck) {
  struct Case {
    const char* text;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"desktop-pet/0.1", ""},
      {"  desktop-pet/0.12\t", ""},
      {"desktop-pet/00.7", ""},
      {"", ""},
      {"   ", ""},
      {"desktop-pet/1.0", "宠物包格式版本 desktop-pet/1.0 不受支持，请升级Nimbet后再导入"},
      {"desktop-pet/2.3", "宠物包格式版本 desktop-pet/2.3 不受支持，请升级Nimbet后再导入"},
      {"desktop-pet/0", "无法识别的宠物包格式版本：desktop-pet/0"},
      {"desktop-pet/0.1.2", "无法识别的宠物包格式版本：desktop-pet/0.1.2"},
      {"Desktop-Pet/0.1", "无法识别的宠物包格式版本：Desktop-Pet/0.1"},
      {"desktop-pet/+0.1", "无法识别的宠物包格式版本：desktop-pet/+0.1"},
      {"desktop-pet/.1", "无法识别的宠物包格式版本：desktop-pet/.1"},
      {" desktop-pet/99999999999999999999.0 ", "无法识别的宠物包格式版本：desktop-pet/99999999999999999999.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(checkSchemaVersion(c.text).text(), c.error) << c.text;
  auto v = parseSchemaVersion("desktop-pet/00.7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 0);
  EXPECT_EQ(v->minor, 7);
}

TEST(SchemaVersion, BlankVersionIsAcceptedWithADiagnostic) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(checkSchemaVersion(" ").failed());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[pet] manifest 没有 schema_version，按旧宠物包放行\n");
}

TEST(ValidPetID, SinglePathElementsOnly) {
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:x"}) EXPECT_FALSE(validPetID(bad)) << bad;
  for (const char* good : {"a.b", "..x", "小团子", "p-1"}) EXPECT_TRUE(validPetID(good)) << good;
}

TEST(ValidPetID, RefusesControlCharacters) {
  using namespace std::string_literals;
  // A NUL would cut "p1\0zz" short at the file system, where it names folder "p1".
  for (const std::string& bad : {"p1\0zz"s, "\0"s, "p1\0"s, "a\tb"s, "a\nb"s, "\x1F"s, "x\x7F"s}) {
    EXPECT_FALSE(validPetID(bad)) << bad.size();
  }
  for (const std::string& good : {"p 1"s, "p~1"s, "\xC2\x80x"s}) EXPECT_TRUE(validPetID(good)) << good;
}

TEST(DecodeManifest, LenientKeysStrictTypes) {
  Result<petManifest> m = decodeManifest(R"({
    "Animations": {"idle": {"frames": ["a.png"], "FPS": 0}, "Idle": {"frames": ["b.png"]}},
    "gaze_tracking": {"action": "idle", "direction_frames": {"n": 0}},
    "extra": {"ignored": true}
  })");
  ASSERT_TRUE(m.ok()) << m.error().text();
  ASSERT_EQ(m->Animations.size(), 2u);  // action names match exactly
  EXPECT_EQ(m->Animations.at("idle").Frames, std::vector<std::string>{"a.png"});
  EXPECT_EQ(m->Animations.at("idle").Fps, 0);
  ASSERT_TRUE(m->GazeTracking);
  EXPECT_EQ(m->GazeTracking->DirectionFrames.at("n"), 0);

  EXPECT_FALSE(decodeManifest(R"({"animations": {"idle": {"fps": "6"}}})").ok());
  EXPECT_FALSE(decodeManifest(R"({"gaze_tracking": {"direction_frames": {"n": 1.5}}})").ok());
  EXPECT_FALSE(decodeManifest(R"({"animations": {"idle": {"frames": [1]}}})").ok());
  Result<petManifest> none = decodeManifest(R"({"gaze_tracking": null})");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->GazeTracking);
}

TEST(ReadManifest, UserErrorsAndDiagnostics) {
  TempDir dir;
  struct Case {
    const char* file;  // null: no manifest
    const char* error;
    const char* diagnosticStart;
  };
  const Case cases[] = {
      {nullptr, "找不到 manifest.json", "[pet] 读不到 manifest.json："},
      {"{", "manifest.json 解析失败", "[pet] manifest.json 解析失败："},
      {R"({"animations": {"walk": {"frames": ["w.png"]}}})", "manifest.json 缺少 idle 动画",
       "[pet] manifest.json 缺少 idle 动画："},
      {R"({"animations": {"idle": {"frames": []}, "walk": {"frames": ["w.png"]}}})", "manifest.json 缺少 idle 动画",
       "[pet] manifest.json 缺少 idle 动画："},
  };
  for (const Case& c : cases) {
    if (c.file != nullptr) dir.write("manifest.json", c.file);
    testing::internal::CaptureStderr();
    Result<petManifest> m = readManifest(dir.path());
    const std::string diag = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().text(), c.error);
    EXPECT_EQ(diag.rfind(c.diagnosticStart, 0), 0u) << diag;
    EXPECT_NE(diag.find(dir.path()), std::string::npos) << diag;
  }
  dir.write("manifest.json", R"({"name": "x", "animations": {"idle": {"frames": ["i.png"]}}})");
  Result<petManifest> ok = readManifest(dir.path());
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->Name, "x");
}

TEST(ReadManifest, AHugeManifestIsRefusedWithoutReadingItWhole) {
  TempDir dir;
  // 5 GB that take no disk: read whole, they would end the process.
  ASSERT_TRUE(fixture::writeSparseFile(dir.sub("manifest.json"), R"({"name": ")", 5'000'000'000ull));
  testing::internal::CaptureStderr();
  Result<petManifest> m = readManifest(dir.path());
  const std::string diag = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(), "找不到 manifest.json");
  EXPECT_NE(diag.find("File too large"), std::string::npos) << diag;
}

}  // namespace
}  // namespace nimbet
