/*
 * Tests importing pet packs the user opens. A pack whose character matches a hand-imported pet
 * replaces it only when the confirm callback says yes. One that matches a pet from the account
 * goes in beside it without a question. A single failure is reported as the import's own text, and
 * several as one line per pack. Further tests cover the replace question's box, outside text shown
 * in boxes, and a pack given twice. Player gives a data folder with a pets subfolder and a
 * downloads folder where packs are built; Answers records each question.
 */
#include "account/opened_packs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/prompts.h"
#include "base/path.h"
#include "base/text.h"
#include "link/link_state.h"
#include "pets/pack_import.h"
#include "platform/sim/sim_session.h"
#include "support/folder_probe.h"
#include "support/pack_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace nimbet {
namespace {

using fixture::ZipBuilder;

struct Player {
  TempDir data;
  // Declared after data, so data already exists when its sub is called: members are initialised in
  // declaration order.
  std::string pets = data.sub("pets");
  TempDir downloads;
  // The pets folder must exist before any import installs into it.
  Player() { fs::create_directories(pathFromUtf8(pets)); }

  // A pack of a one-frame pet in the downloads folder.
  std::string pack(const std::string& file, std::string_view name, std::string_view characterID) {
    ZipBuilder zip;
    fixture::addSimplePet(zip, name, characterID);
    EXPECT_TRUE(zip.write(downloads.sub(file)));
    return downloads.sub(file);
  }
};

// Says yes or no to every question and keeps what was asked.
struct Answers {
  bool yes = true;
  std::vector<std::string> asked;  // "<installed id> <pack file>"
  // The callback captures this, so Answers must outlive the import call. It records the installed
  // id and the pack's file name, cut after the last slash or backslash.
  ConfirmReplace confirm() {
    return [this](const petInfo& installed, std::string_view archive) {
      asked.push_back(installed.id + " " + std::string(archive.substr(archive.find_last_of("/\\") + 1)));
      return yes;
    };
  }
};

TEST(OpenedPacks, AHandPetOfTheSameCharacterIsReplacedWhenTheUserSaysSoAnAccountPetNever) {
  Player p;
  Result<petInfo> byHand = importPetPack(p.pack("zed.petpack", "Zed", "zed"), p.pets, "");
  Result<petInfo> fromAccount = importPetPack(p.pack("yuki.petpack", "Yuki", "yuki"), p.pets, "");
  ASSERT_TRUE(byHand.ok() && fromAccount.ok());
  // The link state record marks fromAccount as the account's pet; byHand has none and so counts as
  // hand-made.
  ASSERT_FALSE(writeLinkStates(p.data.path(), {{"remote-1", "https://api.example", fromAccount->id, "h", {{"manifest.json", "h1"}}}}));

  Answers answers;
  const OpenedPackImports imported =
      importOpenedPacks(p.data.path(), p.pets, {p.pack("zed 2.petpack", "Zed", "zed"), p.pack("yuki 2.petpack", "Yuki", "yuki")},
                        "", answers.confirm());
  EXPECT_EQ(imported.failure, "");
  ASSERT_EQ(imported.added.size(), 2u);
  EXPECT_EQ(imported.added[0].id, byHand->id);
  EXPECT_TRUE(imported.added[0].wasUpdate);
  // A pack matching an account pet is installed under a new id and counts as added, not as an
  // update.
  EXPECT_NE(imported.added[1].id, fromAccount->id);  // beside the account's pet, without a question
  EXPECT_FALSE(imported.added[1].wasUpdate);
  // Only the hand-made pet is asked about, once.
  EXPECT_EQ(answers.asked, (std::vector<std::string>{byHand->id + " zed 2.petpack"}));
  // Two installed at the start, byHand replaced in place, plus Yuki's new copy: 3.
  EXPECT_EQ(topLevel(p.pets).size(), 3u);

  // Told no, the pack comes in beside the hand-made pet, which stays.
  answers.yes = false;
  const OpenedPackImports beside =
      importOpenedPacks(p.data.path(), p.pets, {p.pack("zed 3.petpack", "Zed", "zed")}, "", answers.confirm());
  ASSERT_EQ(beside.added.size(), 1u);
  EXPECT_NE(beside.added[0].id, byHand->id);
  EXPECT_FALSE(beside.added[0].wasUpdate);
  // Told no, the hand-made pet stays and the new pack adds a fourth.
  EXPECT_EQ(topLevel(p.pets).size(), 4u);
  // The packs stay where the user keeps them.
  EXPECT_EQ(topLevel(p.downloads.path()),
            (std::vector<std::string>{"yuki 2.petpack", "yuki.petpack", "zed 2.petpack", "zed 3.petpack", "zed.petpack"}));
}

TEST(OpenedPacks, OneFailureIsTheImportsOwnTextSeveralAreOneLineEach) {
  Player p;
  p.downloads.write("bad.petpack", "not a zip");
  ZipBuilder empty;
  empty.file("readme.txt", "no manifest");
  ASSERT_TRUE(empty.write(p.downloads.sub("empty.petpack")));
  const std::string good = p.pack("good.petpack", "Good", "");

  // An empty confirm callback: none of these packs matches an installed pet. With one failure, the
  // text is the import's own and the good pack still installs.
  OpenedPackImports imported = importOpenedPacks(p.data.path(), p.pets, {p.downloads.sub("bad.petpack"), good}, "", {});
  EXPECT_EQ(imported.failure, "宠物包无法打开或已经损坏");
  ASSERT_EQ(imported.added.size(), 1u);
  EXPECT_EQ(imported.added[0].name, "Good");

  imported =
      importOpenedPacks(p.data.path(), p.pets, {p.downloads.sub("bad.petpack"), p.downloads.sub("empty.petpack")}, "", {});
  // Several failures give one line per pack, as "file name：text", in the order given.
  EXPECT_EQ(imported.failure, "bad.petpack：宠物包无法打开或已经损坏\nempty.petpack：找不到 manifest.json");
  EXPECT_TRUE(imported.added.empty());
  // Only Good from the first call remains; the failed packs leave nothing in the pets folder.
  EXPECT_EQ(topLevel(p.pets).size(), 1u);  // only Good; nothing of the failures is left
}

TEST(OpenedPacks, TheQuestionNamesTheInstalledPetAndThePackFitForABox) {
  SimSession session;
  // One queued answer for each of the two boxes, taken in order.
  session.boxAnswers = {mb::idYes, mb::idNo};
  petInfo installed;
  installed.id = "p1";
  // The right-to-left override in the name must not reach the box text.
  installed.name = "Zed\u202Eevil";  // a bidi override of the manifest's
  EXPECT_TRUE(askReplaceInstalledPet(session, Owner::petWindow, installed, "/home/u/zed 2.petpack"));
  // Owner::none and a backslash path still give the same box text: only the file name is shown.
  EXPECT_FALSE(askReplaceInstalledPet(session, Owner::none, installed, "C:\\u\\zed 2.petpack"));
  ASSERT_EQ(session.boxes.size(), 2u);
  EXPECT_EQ(session.boxes[0].title, "替换宠物");
  EXPECT_EQ(session.boxes[0].flags, mb::yesNoWarning);
  EXPECT_EQ(session.boxes[0].owner, Owner::petWindow);
  const std::string shown = displayText(installed.name, kShownNameLimit);
  EXPECT_EQ(session.boxes[0].text, "宠物包“zed 2.petpack”里的宠物和已安装的“" + shown +
                                       "”是同一只。\n\n要用这个宠物包替换已安装的“" + shown +
                                       "”吗？选“否”会把它作为另一只宠物添加。");
  EXPECT_EQ(session.boxes[1].text, session.boxes[0].text);
  EXPECT_EQ(session.boxes[0].text.find("\u202E"), std::string::npos);
}

TEST(OpenedPacks, EveryBoxShowsOutsideTextThroughTheHelper) {
  SimSession session;
  showMessage(session, Owner::petWindow, "“a\u202Eb”", "非法包内路径: \u2066x\u2069.png\n下一行", mb::iconError);
  ASSERT_EQ(session.boxes.size(), 1u);
  EXPECT_EQ(session.boxes[0].title, "“a b”");
  // The formatting characters become spaces in both title and text, while the line feed stays.
  EXPECT_EQ(session.boxes[0].text, "非法包内路径:  x .png\n下一行");
}

TEST(OpenedPacks, APackGivenTwiceIsImportedOnce) {
  Player p;
  const std::string pack = p.pack("once.petpack", "Once", "");
  // The same path given twice is imported once, leaving a single pet.
  const OpenedPackImports imported = importOpenedPacks(p.data.path(), p.pets, {pack, pack}, "", {});
  EXPECT_EQ(imported.added.size(), 1u);
  EXPECT_EQ(topLevel(p.pets).size(), 1u);
}

}  // namespace
}  // namespace nimbet
