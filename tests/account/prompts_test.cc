/*
 * Tests the account prompt helpers: byte sizes as text, account pets turned into labelled list
 * rows, and the pair-code, pet-choice and collection-choice dialogs run against a SimSession. The
 * session's onPrompt callback plays the user by returning a PromptAnswer, and a session without
 * one cancels every prompt. Warning boxes the helpers show are recorded in session.boxes and
 * checked as well.
 */
#include "account/prompts.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_session.h"

namespace nimbet {
namespace {

// Small sizes stay in whole bytes, kilobytes are whole numbers up to 1024 KB, and megabytes and
// gigabytes carry one decimal. Halves round to even: 1536 and 2560 bytes are 1.5 and 2.5 KB, and
// both show as 2 KB. Likewise 1310720 bytes is exactly 1.25 MB and shows as 1.2 MB. Zero and
// negative sizes give the unknown-size text.
TEST(FormatByteSize, UnitsAndRounding) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {-5, "未知大小"},       {0, "未知大小"},        {1, "1 B"},
      {1023, "1023 B"},       {1024, "1 KB"},         {1536, "2 KB"},  // 1.5 -> 2 (even)
      {2560, "2 KB"},         {1048575, "1024 KB"},   {1048576, "1.0 MB"},
      {1310720, "1.2 MB"},    {1363149, "1.3 MB"},    {1073741823, "1024.0 MB"},
      {1073741824, "1.0 GB"}, {5905580032, "5.5 GB"}, {INT64_MAX, "8589934592.0 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatByteSize(c.bytes), c.text) << c.bytes;
}

TEST(AccountPetChoices, NamesSizesAndInstalledMarks) {
  // The pet with a blank id yields no row, so four pets make three rows. Names are trimmed, and an
  // empty name gets the placeholder name. A size of 0 shows as unknown. A row is marked installed
  // when a petLinkState carries the same id.
  const std::vector<accountPet> pets = {
      {"pet-1", "  小团子 ", 1, 2048},
      {"  ", "no id", 1, 1},
      {"pet-2", "", 2, 0},
      {" pet-3", "Momo", 3, 5 * 1024 * 1024},
  };
  const std::vector<petLinkState> installed = {{"pet-2", "https://a.example", "p2", "h", {}},
                                               {"pet-3", "https://a.example", "p3", "h", {}}};
  const std::vector<accountPetChoice> rows = accountPetChoices(pets, installed);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].label, "小团子  ·  2 KB");
  EXPECT_EQ(rows[0].pet.Name, "小团子");
  EXPECT_FALSE(rows[0].installed);
  EXPECT_EQ(rows[1].label, "未命名宠物  ·  未知大小  ·  已安装");
  EXPECT_TRUE(rows[1].installed);
  // Ids are compared as given: " pet-3" is not "pet-3".
  EXPECT_EQ(rows[2].label, "Momo  ·  5.0 MB");
  EXPECT_EQ(rows[2].pet.ID, " pet-3");
  EXPECT_FALSE(rows[2].installed);
}

// The first answer is not a pair code, so one warning box is shown and the prompt comes back. The
// second answer is accepted.
TEST(AccountPrompts, ThePairCodePromptAsksAgainUntilACodeOrCancel) {
  SimSession session;
  std::vector<std::string> typed = {"nonsense", "abcd-2345"};
  session.onPrompt = [&](const Prompt& p) {
    EXPECT_EQ(p, pairCodePrompt());
    PromptAnswer a;
    a.accepted = true;
    a.text = typed.front();
    typed.erase(typed.begin());
    return a;
  };
  // The accepted code is upper-cased and the dash dropped: "abcd-2345" becomes "ABCD2345".
  EXPECT_EQ(promptForPairCode(session, Owner::none), "ABCD2345");
  ASSERT_EQ(session.boxes.size(), 1u);
  EXPECT_EQ(session.boxes[0].title, "连接账号");
  EXPECT_EQ(session.boxes[0].text, "配对码填错了，请照着网页上的 XXXX-XXXX 再填一次。");
  EXPECT_EQ(session.boxes[0].flags, mb::iconWarning);
  EXPECT_EQ(session.boxes[0].owner, Owner::none);

  SimSession cancelled;  // no callback: every prompt is cancelled
  EXPECT_EQ(promptForPairCode(cancelled, Owner::petWindow), "");
  EXPECT_TRUE(cancelled.boxes.empty());
}

TEST(AccountPrompts, ExactControls) {
  const Prompt pair = pairCodePrompt();
  EXPECT_EQ(pair.title, "连接账号");
  EXPECT_EQ(pair.width, 460);
  EXPECT_EQ(pair.height, 190);
  ASSERT_EQ(pair.controls.size(), 5u);
  EXPECT_EQ(pair.controls[1], (PromptControl{ControlKind::edit, "", 0x00810080, 100, 20, 44, 420, 28, {}}));
  EXPECT_EQ(pair.controls[3], (PromptControl{ControlKind::button, "连接", 0x00010001, 1, 228, 126, 100, 34, {}}));
  EXPECT_EQ(pair.controls[4], (PromptControl{ControlKind::button, "取消", 0x00010000, 2, 340, 126, 100, 34, {}}));

  // The list control carries the row labels as its items, in order.
  const Prompt pets = petChoicePrompt({{{"p", "A", 0, 0}, false, "A  ·  未知大小"}});
  EXPECT_EQ(pets.title, "从账号添加宠物");
  EXPECT_EQ(pets.height, 320);
  EXPECT_EQ(pets.controls[0],
            (PromptControl{ControlKind::label, "选择要安装到这台电脑的桌宠：", 0, 0, 20, 16, 420, 22, {}}));
  EXPECT_EQ(pets.controls[1],
            (PromptControl{ControlKind::list, "", 0x00A10001, 101, 20, 44, 420, 190, {"A  ·  未知大小"}}));
  EXPECT_EQ(pets.controls[2].text, "安装");

  const Prompt collections = collectionChoicePrompt({{{}, "夏天"}});
  EXPECT_EQ(collections.title, "主题集合");
  EXPECT_EQ(collections.controls[0].text, "选择要设置为当前桌宠的集合：");
  // The collection prompt's label is taller, so its list starts lower and is shorter. It ends
  // where the pet list does: 56 + 178 = 234 = 44 + 190.
  EXPECT_EQ(collections.controls[0].height, 36);
  EXPECT_EQ(collections.controls[1].y, 56);
  EXPECT_EQ(collections.controls[1].height, 178);
  EXPECT_EQ(collections.controls[2].text, "设为当前");
}

TEST(AccountPrompts, AChoiceIsARowOrNothing) {
  const std::vector<accountPetChoice> rows = {{{"p1", "A", 0, 0}, false, "A"}, {{"p2", "B", 0, 0}, false, "B"}};
  struct Case {
    bool accepted;
    int selection;
    int chosen;
  };
  // A choice is returned only if the prompt was accepted with a selection inside the rows. A
  // decline, a negative selection or selection 2 of two rows all give -1. Both choice prompts keep
  // the same rule.
  for (const Case c : {Case{true, 1, 1}, Case{true, 0, 0}, Case{false, 1, -1}, Case{true, -1, -1}, Case{true, 2, -1}}) {
    SimSession session;
    session.onPrompt = [&](const Prompt&) { return PromptAnswer{c.accepted, "", c.selection}; };
    EXPECT_EQ(promptForPetChoice(session, Owner::petWindow, rows), c.chosen) << c.selection;
    EXPECT_EQ(promptForCollectionChoice(session, Owner::petWindow, {{{}, "x"}, {{}, "y"}}), c.chosen) << c.selection;
  }
}

}  // namespace
}  // namespace nimbet
