// An update of the pet on screen, from the check against the local account
// service to the window: once the new version is swapped in, the window
// shows the new version's frames, not the bitmaps of the old one.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "anim/animation_set.h"
#include "image/image_decode.h"
#include "link/link_state.h"
#include "link/pair_code.h"
#include "native/link_service_fixture.h"
#include "pets/manifest.h"
#include "platform/crypto.h"
#include "player/player_ids.h"
#include "shell/menu_model.h"
#include "support/pet_fixture.h"
#include "support/player_rig.h"

namespace nimbet {
namespace {

class UpdatePlaybackTest : public PlayerDataServiceTest {
 protected:
  void SetUp() override {
    PlayerDataServiceTest::SetUp();
    PlayerRig::Options options{.startupPairCodes = {}, .dataDir = dataDir()};
    rig = std::make_unique<PlayerRig>(std::vector<PlayerRig::Pet>{{"p1", "One"}}, "p1", options);
  }
  void TearDown() override { rig.reset(); }

  // The pixels of the frame the window shows now.
  std::vector<std::uint8_t> shownPixels() const {
    EXPECT_FALSE(rig->sim.pushedFrames.empty());
    return rig->sim.bitmaps.at(rig->sim.pushedFrames.back()).pixels;
  }

  std::unique_ptr<PlayerRig> rig;
};

TEST_F(UpdatePlaybackTest, TheActivePetPlaysTheNewFramesOnceTheUpdateIsApplied) {
  PetWindow& petWindow = *rig->petWindow;
  LinkRunner& runner = rig->mode->linkRunner();
  // Paired, and the account pet "sample" installed from the menu: it plays.
  runner.enqueuePairCodes(petWindow, {normalizePairCode(control->issueCode()).value()});
  rig->sim.deliverPosted();
  control->addRule(Json{{"path", "/api/client/pets"},
                        {"times", 0},
                        {"body", Json{{"pets", Json::array({{{"id", "sample"}, {"name", "Dango"}, {"updatedAt", 1}}})}}
                                     .dump()}});
  rig->session.onPrompt = [](const Prompt&) { return PromptAnswer{true, "", 0}; };
  rig->choose(menu_id::addPetFromAccount);
  rig->sim.deliverPosted();
  const std::string id = petWindow.activePetID();
  ASSERT_NE(id, "p1") << "the account pet was not installed";
  const std::string petDir = rig->paths.petsDir + "/" + id;

  // Make the installed copy an older version of the pet: the first idle
  // frame is another picture of the same size, and the link record says so
  // (its file hash, and a content hash the service's index does not have).
  const std::string framePath = readManifest(petDir).value().Animations.at("idle").Frames.at(0);
  const std::string frameFile = petDir + "/" + framePath;
  std::string original;
  {
    std::ifstream in(frameFile, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  const Result<ImageHeader> size = readImageHeader(original);
  ASSERT_TRUE(size.ok()) << size.error().text();
  const imagekit::Rgba8 solid = solidImage(static_cast<int>(size->width), static_cast<int>(size->height), 40, 90, 200);
  const std::string older =
      size->format == ImageFormat::png ? imagekit::encodePng(solid) : imagekit::encodeWebpLossless(solid);
  ASSERT_TRUE(imagekit::writeFile(frameFile, older));
  std::vector<petLinkState> links = readLinkStateFile(dataDir()).Pets;
  ASSERT_EQ(links.size(), 1u);
  links[0].Files.at(framePath) = sha256Hex(older);
  links[0].ContentHash = std::string(64, '0');
  ASSERT_FALSE(writeLinkStates(dataDir(), links));
  Error activation = Error::plain("not told");
  rig->mode->activatePet(petWindow, id, PlayerMode::SaveWarning::always, [&](Error e) { activation = std::move(e); });
  ASSERT_FALSE(activation);
  const std::vector<std::uint8_t> oldFrame = shownPixels();

  // The service's version of that frame, loaded on a desktop of its own.
  SimDesktop reference;
  testing::internal::CaptureStderr();
  Result<AnimationSet> service = loadAnimations(reference, shared().pets.sub("sample"), 1.0);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(service.ok()) << service.error().text();
  const std::vector<std::uint8_t> newFrame =
      reference.bitmaps.at(service->sequences.at("idle").frames.at(0)).pixels;
  ASSERT_NE(oldFrame, newFrame);

  // The automatic check finds the new version, swaps it in and says so; the
  // pet on screen is that pet, now showing the new frame.
  rig->session.boxes.clear();
  runner.startLinkSync(petWindow, false);
  rig->sim.deliverPosted();
  ASSERT_EQ(rig->boxTitles(), (std::vector<std::string>{"宠物已更新"}));
  EXPECT_EQ(petWindow.activePetID(), id);
  EXPECT_EQ(shownPixels(), newFrame);
}

}  // namespace
}  // namespace nimbet
