// The one-frame pet of the sample pet generator (nimbet-samplepet
// --one-frame), which the resource benchmark plays beside the sample pet: the
// player must take it, it must hold nothing but an idle of one frame, and
// that frame must be the sample pet's own first idle frame, so that the two
// pets differ only in what the player does with them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/animation_set.h"
#include "base/path.h"
#include "pack_commands.h"
#include "platform/files.h"
#include "platform/sim/sim_desktop.h"
#include "sample_pet.h"
#include "support/sample_pet_fixture.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

std::string fileBytes(const std::string& path) {
  Result<std::string> bytes = readFile(pathFromUtf8(path));
  return bytes.ok() ? bytes.value() : std::string("(unreadable: ") + path + ")";
}

TEST(OneFramePet, ThePlayerTakesAnIdleOfOneFrameAndNothingElse) {
  struct Case {
    int frameSize;
    double scale;
    std::int32_t windowSide;
  };
  const std::vector<Case> cases = {{160, 0.85, 136}, {160, 1.0, 160}, {112, 1.0, 112}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame size " << c.frameSize << ", scale " << c.scale);
    TempDir dir;
    const std::string pet = dir.sub("one-frame");
    ASSERT_TRUE(samplepet::writeOneFramePet(pet, {.frameSize = c.frameSize}));

    std::string out, err;
    EXPECT_EQ(packtool::runPackCommand({"validate", pet}, out, err), 0) << err;
    EXPECT_EQ(out, "ok: pet folder \"一帧团子\", 1 animations, 1 frame references\n");

    SimDesktop sim;
    Result<AnimationSet> set = loadAnimations(sim, pet, c.scale);
    ASSERT_TRUE(set.ok()) << set.error().text();
    ASSERT_EQ(set->sequences.size(), 1u);
    const loadedAnimation& idle = set->sequences.at("idle");
    EXPECT_EQ(idle.frames.size(), 1u);
    EXPECT_TRUE(idle.loop);
    EXPECT_EQ(idle.fps, 6);  // the sample pet's idle speed
    EXPECT_EQ(set->width, c.windowSide);
    EXPECT_EQ(set->height, c.windowSide);
  }
}

TEST(OneFramePet, ItsFrameIsTheSamplePetsFirstIdleFrame) {
  TempDir dir;
  const std::string sample = dir.sub("sample"), oneFrame = dir.sub("one-frame");
  ASSERT_TRUE(copySamplePet(sample));
  ASSERT_TRUE(samplepet::writeOneFramePet(oneFrame));
  const std::string frame = fileBytes(oneFrame + "/frames/idle_00.png");
  ASSERT_TRUE(frame.starts_with("\x89PNG")) << frame;
  EXPECT_EQ(frame, fileBytes(sample + "/frames/idle_00.png"));
}

TEST(OneFramePet, ReportsAFolderThatCannotBeWritten) {
  TempDir dir;
  dir.write("taken", "a file where the pet folder should go");
  EXPECT_FALSE(samplepet::writeOneFramePet(dir.sub("taken")));
  EXPECT_FALSE(samplepet::writeOneFramePet(dir.sub("taken/pet")));
}

}  // namespace
}  // namespace nimbet
