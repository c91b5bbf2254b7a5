#include "account/task_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_session.h"

namespace nimbet {
namespace {

constexpr std::int64_t kMs = 1'000'000;

Progress::Snapshot snapshot(std::string action, std::int64_t done, std::int64_t total,
                            ProgressUnit unit = ProgressUnit::bytes, int item = 0, int items = 0) {
  Progress::Snapshot s;
  s.action = std::move(action);
  s.done = done;
  s.total = total;
  s.unit = unit;
  s.item = item;
  s.items = items;
  return s;
}

TEST(ProgressView, SaysWhatHappensHowFarAndHowFast) {
  constexpr std::int64_t MiB = 1 << 20;
  struct Case {
    Progress::Snapshot now;
    std::optional<double> perSecond;
    std::string action, amount, rate;
    int percent;
  };
  const std::vector<Case> cases = {
      // Known total, settled speed: sizes, speed and time left.
      {snapshot("正在下载“小团子”…", 12 * MiB + MiB / 2, 40 * MiB), 1.0 * MiB, "正在下载“小团子”…",
       "12.5 MB / 40.0 MB", "1.0 MB/s · 还剩约 28 秒", 31},
      // Not settled yet: no speed.
      {snapshot("正在下载“小团子”…", 3 * MiB, 40 * MiB), std::nullopt, "正在下载“小团子”…", "3.0 MB / 40.0 MB", "",
       7},
      // No total: the bar moves on its own, the amount read so far, the speed without time left.
      {snapshot("正在下载“小团子”…", 5 * MiB, -1), 2.0 * MiB, "正在下载“小团子”…", "5.0 MB", "2.0 MB/s", -1},
      // Nothing yet of an unknown total.
      {snapshot("正在读取账号里的宠物…", 0, -1), std::nullopt, "正在读取账号里的宠物…", "", "", -1},
      {snapshot("正在安装“小团子”…", 0, 4096), std::nullopt, "正在安装“小团子”…", "0 B / 4 KB", "", 0},
      // The pet among several of a collection.
      {snapshot("正在下载“大团子”…", MiB, 2 * MiB, ProgressUnit::bytes, 2, 5), std::nullopt,
       "正在下载“大团子”…（第 2 / 5 只）", "1.0 MB / 2.0 MB", "", 50},
      // Files of an update: counted, no speed.
      {snapshot("正在更新“小团子”…", 3, 12, ProgressUnit::files), 1.0, "正在更新“小团子”…", "已获取 3 / 12 个文件", "",
       25},
      {snapshot("正在检查宠物更新…", 0, -1, ProgressUnit::files), std::nullopt, "正在检查宠物更新…", "", "", -1},
      // Nothing to fetch is all done; more than announced stays at the end.
      {snapshot("正在更新“小团子”…", 0, 0, ProgressUnit::files), std::nullopt, "正在更新“小团子”…",
       "已获取 0 / 0 个文件", "", 100},
      {snapshot("正在下载“小团子”…", 3 * MiB, 2 * MiB), std::nullopt, "正在下载“小团子”…", "3.0 MB / 2.0 MB", "", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now.action + " " + c.amount);
    const ProgressView view = progressView(c.now, c.perSecond);
    EXPECT_EQ(view.title, "Nimbet 任务进度");
    EXPECT_EQ(view.action, c.action);
    EXPECT_EQ(view.amount, c.amount);
    EXPECT_EQ(view.rate, c.rate);
    EXPECT_EQ(view.percent, c.percent);
    EXPECT_EQ(view.cancel, "取消");
  }
}

TEST(ProgressView, TimeLeftIsRoundedUpInWordsAUserReads) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.2, "约 1 秒"},        {27.1, "约 28 秒"},         {59.0, "约 59 秒"},  {60.0, "约 1 分钟"},
      {61.0, "约 2 分钟"},     {3540.0, "约 59 分钟"},     {3600.0, "约 1 小时"}, {3900.0, "约 1 小时 5 分钟"},
      {7200.0, "约 2 小时"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(timeLeftText(seconds), text) << seconds;
}

TEST(ProgressView, TheTrayTipSaysTheActionAndThePercentageOnceKnown) {
  EXPECT_EQ(progressTrayTip(snapshot("正在下载“小团子”…", 450, 1000)), "Nimbet · 正在下载“小团子”… 45%");
  EXPECT_EQ(progressTrayTip(snapshot("正在检查宠物更新…", 0, -1)), "Nimbet · 正在检查宠物更新…");
}

TEST(TransferRate, SettlesAfterTwoSecondsMeasuresTheLastFiveAndStartsAgainWithEachStep) {
  TransferRate rate;
  rate.sample(0, 1, 0);
  rate.sample(1000 * kMs, 1, 1000);
  EXPECT_FALSE(rate.perSecond());  // one second says little
  rate.sample(2000 * kMs, 1, 2000);
  ASSERT_TRUE(rate.perSecond());
  EXPECT_DOUBLE_EQ(*rate.perSecond(), 1000.0);
  // A stall long ago no longer counts once five seconds have passed.
  rate.sample(10'000 * kMs, 1, 2000);
  for (int s = 11; s <= 16; ++s) rate.sample(s * 1000 * kMs, 1, 2000 + (s - 10) * 500);
  EXPECT_DOUBLE_EQ(*rate.perSecond(), 500.0);
  // The next step (say, the install after the download) starts afresh.
  rate.sample(17'000 * kMs, 2, 0);
  EXPECT_FALSE(rate.perSecond());
}

TaskProgress::Options shownAs(std::string action, std::int64_t delay = 0, bool window = true) {
  TaskProgress::Options options;
  options.firstAction = std::move(action);
  options.windowDelayNs = delay;
  options.window = window;
  return options;
}

struct Shown {
  SimSession session;
  std::int64_t now = 0;
  std::vector<std::string> tips;
  int cancels = 0;

  std::unique_ptr<TaskProgress> open(TaskProgress::Options options) {
    return std::make_unique<TaskProgress>(
        session, Owner::petWindow, std::move(options), [this] { return now; },
        [this](std::string_view tip) { tips.emplace_back(tip); }, [this] { ++cancels; });
  }
};

TEST(TaskProgress, OpensAtOnceShowsOnlyWhatChangedAndClosesWithTheTrayBackWhenDone) {
  Shown s;
  auto progress = s.open(shownAs("正在下载“小团子”…"));
  ASSERT_EQ(s.session.progressWindows.size(), 1u);
  SimSession::ProgressRecord& window = *s.session.progressWindows.front();
  EXPECT_EQ(window.owner, Owner::petWindow);
  EXPECT_EQ(window.views.back().action, "正在下载“小团子”…");
  EXPECT_EQ(window.views.back().percent, -1);

  // The work reports far more often than the window looks: each look shows
  // the latest state once, and a look that finds nothing new shows nothing.
  Progress& report = *progress->report();
  report.setTotal(1000);
  for (int i = 0; i < 400; ++i) report.advance(1);
  s.now += kProgressLookMs * kMs;
  progress->look();
  ASSERT_EQ(window.views.size(), 2u);
  EXPECT_EQ(window.views.back().percent, 40);
  EXPECT_EQ(window.views.back().amount, "400 B / 1000 B");
  s.now += kProgressLookMs * kMs;
  progress->look();
  EXPECT_EQ(window.views.size(), 2u);
  EXPECT_EQ(s.tips, (std::vector<std::string>{"Nimbet · 正在下载“小团子”…", "Nimbet · 正在下载“小团子”… 40%"}));

  progress->finish();
  EXPECT_FALSE(window.open);
  EXPECT_EQ(s.tips.back(), "");  // the usual tip again
  progress->look();
  EXPECT_EQ(window.views.size(), 2u);
  EXPECT_EQ(s.cancels, 0);
}

TEST(TaskProgress, WorkThatMayBeQuickOpensItsWindowOnlyOnceItIsNot) {
  Shown s;
  auto progress = s.open(shownAs("正在添加宠物包…", kProgressWindowDelayNs));
  s.now += kProgressLookMs * kMs;
  progress->look();
  EXPECT_TRUE(s.session.progressWindows.empty());
  EXPECT_FALSE(s.tips.empty());  // the tray says it at once
  s.now += kProgressLookMs * kMs;
  progress->look();
  ASSERT_EQ(s.session.progressWindows.size(), 1u);
  EXPECT_EQ(s.session.progressWindows.front()->views.back().action, "正在添加宠物包…");
}

TEST(TaskProgress, WorkNobodyAskedForShowsInTheTrayOnly) {
  Shown s;
  auto progress = s.open(shownAs("正在检查宠物更新…", 0, false));
  s.now += 10'000 * kMs;
  progress->look();
  EXPECT_TRUE(s.session.progressWindows.empty());
  EXPECT_EQ(s.tips, (std::vector<std::string>{"Nimbet · 正在检查宠物更新…"}));
}

TEST(TaskProgress, CancelClosesTheWindowAtOnceAndCancelsTheWorkOnce) {
  Shown s;
  auto progress = s.open({});
  SimSession::ProgressRecord& window = *s.session.progressWindows.front();
  window.pressCancel();
  EXPECT_EQ(s.cancels, 1);
  EXPECT_TRUE(progress->cancelled());
  EXPECT_FALSE(window.open);
  EXPECT_EQ(s.tips.back(), "");
  // Nothing more comes of it: no second cancel, no window again.
  window.pressCancel();
  progress->look();
  progress->finish();
  EXPECT_EQ(s.cancels, 1);
  EXPECT_EQ(s.session.progressWindows.size(), 1u);
}

TEST(TaskProgress, AWindowThatCannotBeShownLeavesTheWorkAndTheTrayGoingAndIsNotAskedForAgain) {
  Shown s;
  s.session.failProgressWindows = true;
  auto progress = s.open({});
  s.session.failProgressWindows = false;
  s.now += kProgressLookMs * kMs;
  progress->look();
  EXPECT_TRUE(s.session.progressWindows.empty());
  EXPECT_FALSE(s.tips.empty());
}

}  // namespace
}  // namespace nimbet
