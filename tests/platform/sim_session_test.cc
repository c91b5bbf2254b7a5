// The simulated session: what tests of the player rely on when they play two
// processes of one logon, or act while a box or prompt is open.

#include "platform/sim/sim_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/sim/sim_desktop.h"

namespace nimbet {
namespace {

// A message of the program's own, as background work posts one.
constexpr std::uint32_t kWorkDone = wm::app + 2;

constexpr std::string_view kLockName = "Local\\VarnokNimbetPlayer";

// Whether a start on this session would find a player running; the probe's
// own hold is dropped again at once, as a second start does.
bool anotherRuns(SimSession& session) {
  Result<SingleInstance> probe = session.acquireSingleInstance(kLockName);
  EXPECT_TRUE(probe.ok()) << probe.error().text();
  return probe.ok() && probe->alreadyRunning;
}

TEST(SimSession, SessionsOfOneLogonShareTheSingleInstanceLock) {
  auto logon = std::make_shared<SimLogon>();
  SimSession first(logon), second(logon), otherLogon;

  Result<SingleInstance> player = first.acquireSingleInstance(kLockName);
  ASSERT_TRUE(player.ok());
  EXPECT_FALSE(player->alreadyRunning);
  ASSERT_NE(player->lock, nullptr);

  Result<SingleInstance> secondStart = second.acquireSingleInstance(kLockName);
  ASSERT_TRUE(secondStart.ok());
  EXPECT_TRUE(secondStart->alreadyRunning);
  EXPECT_FALSE(anotherRuns(otherLogon)) << "another logon has locks of its own";
  EXPECT_FALSE(first.acquireSingleInstance("Local\\SomethingElse")->alreadyRunning);

  // While the second start still holds its lock, the name stays taken even
  // after the first player is gone.
  player->lock.reset();
  EXPECT_TRUE(anotherRuns(first));
  secondStart->lock.reset();
  EXPECT_FALSE(anotherRuns(second));
  EXPECT_FALSE(logon->held(kLockName));

  first.failInstanceLock(1);
  Result<SingleInstance> failed = first.acquireSingleInstance(kLockName);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), SimSession::kLockFailureText);
  EXPECT_FALSE(logon->held(kLockName));
  EXPECT_FALSE(anotherRuns(first)) << "only the next acquisition fails";
}

// The pet window's procedure in these tests: runs a handler for each timer
// message and each posted link-task message.
class Handlers final : public WindowProcedure {
 public:
  std::function<void()> onTimer;
  std::function<void()> onTaskFinished;

  std::optional<std::intptr_t> windowProc(std::uint32_t message, std::uintptr_t, std::intptr_t) override {
    if (message == wm::timer && onTimer) onTimer();
    if (message == kWorkDone && onTaskFinished) onTaskFinished();
    return 0;
  }
};

Prompt fieldPrompt(std::string title) {
  PromptControl field;
  field.kind = ControlKind::edit;
  field.style = prompt_style::border | prompt_style::tabStop | prompt_style::autoHorizontalScroll;
  field.id = prompt_id::field;
  field.x = 20, field.y = 44, field.width = 420, field.height = 28;
  return Prompt{std::move(title), 460, 190, {field}};
}

TEST(SimSession, APromptAskedForWhileOneIsOpenIsCancelledWithoutShowing) {
  SimDesktop desktop;
  SimSession session;
  Handlers handlers;
  desktop.setWindowProcedure(&handlers);

  // A task result arrives while the pair prompt is open, and its handler
  // asks a question of its own.
  const Prompt pairPrompt = fieldPrompt("连接账号");
  const Prompt listPrompt = fieldPrompt("从账号添加宠物");
  std::optional<PromptAnswer> nested;
  handlers.onTaskFinished = [&] { nested = session.prompt(Owner::petWindow, listPrompt); };
  session.onPrompt = [&](const Prompt& shown) {
    EXPECT_EQ(shown.title, "连接账号");
    EXPECT_TRUE(session.promptOpen());
    desktop.postMessage(kWorkDone, 0, 0);
    desktop.deliverPosted();
    return PromptAnswer{true, "abcd-efgh", -1};
  };

  EXPECT_EQ(session.prompt(Owner::none, pairPrompt), (PromptAnswer{true, "abcd-efgh", -1}));
  ASSERT_TRUE(nested.has_value()) << "the handler ran while the prompt was open";
  EXPECT_EQ(*nested, PromptAnswer{});
  ASSERT_EQ(session.prompts.size(), 1u) << "the nested prompt was not shown";
  EXPECT_EQ(session.prompts[0].owner, Owner::none);
  EXPECT_EQ(session.prompts[0].prompt, pairPrompt);

  // Once the first prompt has closed, the next one is shown; a cancel
  // reports nothing of what was typed.
  EXPECT_FALSE(session.promptOpen());
  nested.reset();
  session.onPrompt = [](const Prompt&) { return PromptAnswer{false, "typed", 3}; };
  EXPECT_EQ(session.prompt(Owner::petWindow, listPrompt), PromptAnswer{});
  ASSERT_EQ(session.prompts.size(), 2u);
  EXPECT_EQ(session.prompts[1].owner, Owner::petWindow);
  EXPECT_EQ(session.prompts[1].prompt, listPrompt);
}

TEST(SimSession, TimersFireWhileABoxIsOpen) {
  SimDesktop desktop;
  SimSession session;
  Handlers handlers;
  desktop.setWindowProcedure(&handlers);
  ASSERT_TRUE(desktop.setTimer(1, 16));

  int ticks = 0;
  std::size_t boxesOpenAtTick = 0;
  handlers.onTimer = [&] {
    ++ticks;
    boxesOpenAtTick = session.boxes.size();
  };
  session.onMessageBox = [&](const SimSession::Box& box) {
    desktop.advanceMs(100);  // the user takes a while to answer
    return box.flags == mb::yesNoWarning ? mb::idYes : mb::idOk;
  };
  EXPECT_EQ(session.messageBox(Owner::petWindow, "删除宠物", "确定要删除吗？", mb::yesNoWarning), mb::idYes);
  EXPECT_EQ(ticks, 6);  // 16, 32, ... 96 ms
  EXPECT_EQ(boxesOpenAtTick, 1u);
  ASSERT_EQ(session.boxes.size(), 1u);
  EXPECT_EQ(session.boxes[0].owner, Owner::petWindow);
  EXPECT_EQ(session.boxes[0].title, "删除宠物");
  EXPECT_EQ(session.boxes[0].text, "确定要删除吗？");
  EXPECT_EQ(session.boxes[0].flags, mb::yesNoWarning);

  // Without the callback, the queued answers come first, then IDOK.
  session.onMessageBox = nullptr;
  session.boxAnswers = {mb::idNo};
  EXPECT_EQ(session.messageBox(Owner::none, "删除宠物", "确定要删除吗？", mb::yesNoWarning), mb::idNo);
  EXPECT_EQ(session.messageBox(Owner::none, "Nimbet", "无法保存当前宠物选择。", mb::iconWarning), mb::idOk);
  EXPECT_EQ(ticks, 6);
}

}  // namespace
}  // namespace nimbet
