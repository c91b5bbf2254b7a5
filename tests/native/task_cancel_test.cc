// Long work reports its progress from the work itself, and a cancel at any
// point of it leaves the data folder byte for byte as it was: installs from
// the account, update checks and opened packs, against the local service.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "account/link_tasks.h"
#include "account/opened_packs.h"
#include "account/operations.h"
#include "link/link_state.h"
#include "link/pair_code.h"
#include "native/link_service_fixture.h"
#include "pets/pack_import.h"
#include "platform/fs.h"
#include "platform/sim/sim_data_protection.h"
#include "support/folder_probe.h"
#include "support/pack_fixture.h"
#include "support/zip_builder.h"

namespace nimbet {
namespace {

namespace fs = std::filesystem;
using Snapshot = Progress::Snapshot;
using Point = std::function<bool(const Snapshot&)>;

// Where in the work the user presses cancel.
struct CancelPoint {
  const char* name;
  Point reached;
};

Point at(std::string_view actionStart, int item, bool partly = false) {
  return [actionStart = std::string(actionStart), item, partly](const Snapshot& s) {
    return s.action.starts_with(actionStart) && (item == 0 || s.item == item) && (!partly || s.done > 0);
  };
}

// A Progress that records every change and cancels `within` once `point` is
// reached.
struct Watched {
  Progress progress;
  ContextPtr within = Context::withCancel(Context::background());
  std::mutex mutex;
  std::vector<Snapshot> seen;

  explicit Watched(Point point = {}) {
    progress.onChange = [this, point = std::move(point)](const Snapshot& s) {
      {
        std::lock_guard lock(mutex);
        seen.push_back(s);
      }
      if (point && point(s)) within->cancel();
    };
  }
  // The last snapshot of each step, in order.
  std::vector<Snapshot> steps() {
    std::lock_guard lock(mutex);
    std::vector<Snapshot> last;
    for (const Snapshot& s : seen) {
      if (s.step == 0) continue;  // the item set before its first step
      if (last.empty() || last.back().step != s.step) {
        last.push_back(s);
      } else if (last.back().item == s.item) {  // not yet the next item's
        last.back() = s;
      }
    }
    return last;
  }
};

class TaskCancelTest : public PlayerDataServiceTest {
 protected:
  void pair() { ASSERT_TRUE(pairDevice(protection, dataDir(), normalizePairCode(control->issueCode()).value()).ok()); }
  installTaskResult install(const std::vector<accountPet>& pets, Watched& watched) {
    return installTask(protection, dataDir(), petsDir(), "", pets, watched.within, &watched.progress);
  }

  SimDataProtection protection;
};

TEST_F(TaskCancelTest, AnInstallReportsEachStepWithItsTrueTotals) {
  pair();
  Watched watched;
  const installTaskResult result = install({{"sample", "Dango", 0, 0}, {"mini", "Mini", 0, 0}}, watched);
  ASSERT_TRUE(result.failure.empty()) << result.failure;
  ASSERT_EQ(result.installs.size(), 2u);
  const std::vector<Snapshot> steps = watched.steps();
  std::vector<std::string> actions;
  for (const Snapshot& s : steps) actions.push_back(s.action + " " + std::to_string(s.item) + "/" + std::to_string(s.items));
  EXPECT_EQ(actions, (std::vector<std::string>{"正在下载“Dango”… 1/2", "正在校验“Dango”… 1/2", "正在安装“Dango”… 1/2",
                                               "正在下载“Mini”… 2/2", "正在校验“Mini”… 2/2", "正在安装“Mini”… 2/2"}));
  for (const Snapshot& s : steps) {
    SCOPED_TRACE(s.action);
    // The download's total is the archive's length as the answer announced
    // it, the check's and the install's what the pack's entries hold; each
    // is reached.
    EXPECT_GT(s.total, 0);
    EXPECT_EQ(s.done, s.total);
  }
}

TEST_F(TaskCancelTest, AnInstallCancelledAtAnyPointLeavesTheDataFolderAsItWas) {
  pair();
  const CancelPoint points[] = {
      {"first download started", at("正在下载", 1)},
      {"first download part-way", at("正在下载", 1, true)},
      {"first pack being checked", at("正在校验", 1, true)},
      {"first pet unpacking", at("正在安装", 1, true)},
      {"second download, the first pet installed", at("正在下载", 2)},
      {"second pet unpacking", at("正在安装", 2, true)},
  };
  for (const CancelPoint& point : points) {
    SCOPED_TRACE(point.name);
    const std::set<std::string> before = folderSnapshot(dataDir());
    Watched watched(point.reached);
    const installTaskResult result = install({{"sample", "Dango", 0, 0}, {"mini", "Mini", 0, 0}}, watched);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.installs.empty());
    EXPECT_TRUE(result.failure.empty()) << result.failure;
    EXPECT_EQ(folderSnapshot(dataDir()), before);
  }
}

TEST_F(TaskCancelTest, AnUpdateCheckCountsTheFilesItFetchesAndCancelledLeavesNoStaging) {
  pair();
  // Two installed account pets, each recorded one file short and with an
  // older hash: each check stages an update that fetches that file.
  Watched installing;
  const installTaskResult installed = install({{"sample", "Dango", 0, 0}, {"mini", "Mini", 0, 0}}, installing);
  ASSERT_EQ(installed.installs.size(), 2u);
  std::vector<petLinkState> links = linkedPetStates(dataDir(), petsDir());
  ASSERT_EQ(links.size(), 2u);
  for (petLinkState& link : links) {
    link.ContentHash = std::string(64, '0');
    link.Files.erase(link.Files.begin());
  }

  Watched checked;
  syncTaskResult result = syncTask(protection, dataDir(), petsDir(), true, links, checked.within, &checked.progress);
  ASSERT_TRUE(result.failure.empty()) << result.failure;
  ASSERT_EQ(result.updates.size(), 2u);
  std::vector<std::string> counted;
  for (const Snapshot& s : checked.steps()) {
    counted.push_back(s.action + " " + std::to_string(s.done) + "/" + std::to_string(s.total));
  }
  EXPECT_EQ(counted, (std::vector<std::string>{"正在检查宠物更新… 0/-1", "正在更新“小团子”… 1/1",
                                               "正在检查宠物更新… 0/-1", "正在更新“迷你团子”… 1/1"}));
  for (const stagedPetUpdate& update : result.updates) (void)removeTree(pathFromUtf8(update.stageDir));

  const std::set<std::string> before = folderSnapshot(dataDir());
  for (const CancelPoint& point : {CancelPoint{"first check", at("正在检查", 1)},
                                   CancelPoint{"second update, the first one staged", at("正在更新", 2)}}) {
    SCOPED_TRACE(point.name);
    Watched watched(point.reached);
    result = syncTask(protection, dataDir(), petsDir(), true, links, watched.within, &watched.progress);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.updates.empty());
    EXPECT_TRUE(result.failure.empty()) << result.failure;
    EXPECT_EQ(folderSnapshot(dataDir()), before);
  }
}

TEST(OpenedPackCancel, ACancelledImportTakesBackThePacksItAddedAndLeavesNoStaging) {
  TempDir data, downloads;
  const std::string pets = data.sub("pets");
  fs::create_directories(pathFromUtf8(pets));
  std::vector<std::string> packs;
  for (const char* name : {"Zed", "Yuki"}) {
    fixture::ZipBuilder zip;
    fixture::addSimplePet(zip, name, name);
    // Enough bytes that the unpack reports part-way.
    zip.filled("frames/filler.bin", 600'000, 'f');
    ASSERT_TRUE(zip.write(downloads.sub(std::string(name) + ".petpack")));
    packs.push_back(downloads.sub(std::string(name) + ".petpack"));
  }
  const std::set<std::string> before = folderSnapshot(data.path());
  for (const CancelPoint& point : {CancelPoint{"first pack unpacking", at("正在添加宠物包“Zed", 0, true)},
                                   CancelPoint{"second pack, the first added", at("正在添加宠物包“Yuki", 0)},
                                   CancelPoint{"second pack unpacking", at("正在添加宠物包“Yuki", 0, true)}}) {
    SCOPED_TRACE(point.name);
    Watched watched(point.reached);
    const OpenedPackImports imported =
        importOpenedPacks(data.path(), pets, packs, "", {}, watched.within, &watched.progress);
    EXPECT_TRUE(imported.cancelled);
    EXPECT_TRUE(imported.added.empty());
    EXPECT_TRUE(imported.failure.empty()) << imported.failure;
    EXPECT_EQ(folderSnapshot(data.path()), before);
  }
  // Not cancelled: both come in, each an item with its bytes counted.
  Watched watched;
  const OpenedPackImports imported = importOpenedPacks(data.path(), pets, packs, "", {}, watched.within, &watched.progress);
  EXPECT_EQ(imported.added.size(), 2u);
  const std::vector<Snapshot> steps = watched.steps();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1].item, 2);
  EXPECT_EQ(steps[1].items, 2);
  EXPECT_GT(steps[1].done, 600'000);
  EXPECT_EQ(steps[1].done, steps[1].total);
}

}  // namespace
}  // namespace nimbet
