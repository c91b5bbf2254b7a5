// The first run against the local account service: codes from start-up,
// then the prompts, until a pet is installed.

#include "account/first_run.h"

#include <cstdlib>
#include <filesystem>

#include "library/web_site.h"
#include "link/link_state.h"
#include "link/pair_code.h"
#include "native/link_service_fixture.h"
#include "pets/pet_list.h"
#include "platform/sim/sim_session.h"

namespace nimbet {
namespace {

namespace fs = std::filesystem;

class FirstRunTest : public PlayerDataServiceTest {
 protected:
  // The answer that picks the sample pet ("小团子") in the pet list.
  static PromptAnswer chooseSample(const Prompt& p) {
    for (const PromptControl& c : p.controls) {
      for (std::size_t i = 0; i < c.rows.size(); ++i) {
        if (c.rows[i].starts_with("小团子")) return {true, "", static_cast<int>(i)};
      }
    }
    ADD_FAILURE() << "no sample pet in the list";
    return {};
  }

  SimSession session;
};

TEST_F(FirstRunTest, CodesAreTriedInOrderUntilAPetIsInstalled) {
  const std::string expired = control->issueCode("", true);
  const std::string second = control->issueCode();
  const std::string third = control->issueCode();
  int petPrompts = 0;
  session.onPrompt = [&](const Prompt& p) -> PromptAnswer {
    EXPECT_EQ(p.title, "从账号添加宠物");
    return ++petPrompts == 1 ? PromptAnswer{} : chooseSample(p);  // the first choice is cancelled
  };
  auto normal = [](const std::string& code) { return code.substr(0, 4) + code.substr(5); };
  testing::internal::CaptureStderr();
  std::vector<std::string> paired;
  std::optional<std::string> id = pairAndInstallAtStartup(session, dataDir(), petsDir(), "",
                                                          {normal(expired), normal(second), normal(third)}, paired);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(petPrompts, 2);
  // Spent, whether or not a pet came of it: the player must not pair with
  // them again when the same links arrive later.
  EXPECT_EQ(paired, (std::vector<std::string>{normal(second), normal(third)}));
  ASSERT_EQ(session.boxes.size(), 1u);
  EXPECT_EQ(session.boxes[0].title, "连接失败");
  EXPECT_EQ(session.boxes[0].owner, Owner::none);
  EXPECT_EQ(session.boxes[0].flags, mb::iconError);

  const std::vector<petInfo> pets = listPets(petsDir());
  ASSERT_EQ(pets.size(), 1u);
  EXPECT_EQ(pets[0].id, *id);
  const std::vector<petLinkState> links = linkedPetStates(dataDir(), petsDir());
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].PetID, "sample");
  EXPECT_EQ(links[0].LocalDirID, *id);
  for (const auto& e : fs::directory_iterator(dataDir())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("pet-download-")) << e.path();
  }
}

TEST_F(FirstRunTest, WithoutCodesTheUserIsToldAndAskedUntilTheyGiveUp) {
  const std::string code = control->issueCode();
  std::vector<std::string> asked;
  session.onPrompt = [&](const Prompt& p) -> PromptAnswer {
    asked.push_back(p.title);
    if (p.title == "连接账号") return asked.size() == 1 ? PromptAnswer{true, code, -1} : PromptAnswer{};
    return PromptAnswer{};  // the pet choice is cancelled: ask for a code again
  };
  std::vector<std::string> paired;
  EXPECT_EQ(installFirstPet(session, dataDir(), petsDir(), "", {}, paired), std::nullopt);
  EXPECT_EQ(paired, (std::vector<std::string>{normalizePairCode(code).value()}));
  EXPECT_EQ(asked, (std::vector<std::string>{"连接账号", "从账号添加宠物", "连接账号"}));
  ASSERT_EQ(session.boxes.size(), 1u);
  EXPECT_EQ(session.boxes[0].title, "还没有宠物入住");
  EXPECT_EQ(session.boxes[0].text, noPetYetText(true));

  // Typed code, chosen pet: installed.
  SimSession second;
  const std::string next = control->issueCode();
  second.onPrompt = [&](const Prompt& p) -> PromptAnswer {
    return p.title == "连接账号" ? PromptAnswer{true, next, -1} : chooseSample(p);
  };
  testing::internal::CaptureStderr();
  std::optional<std::string> id = installFirstPet(second, dataDir(), petsDir(), "", {}, paired);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(fs::exists(petsDir() + "/" + *id + "/manifest.json"));
}

}  // namespace
}  // namespace nimbet
