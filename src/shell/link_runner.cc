// Starting link tasks, handing their results back, and what waits for the
// runner to be idle. The apply steps are in link_apply.cc.

#include "shell/link_runner.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "account/credential_store.h"
#include "account/prompts.h"
#include "behavior/timers.h"
#include "link/link_state.h"
#include "shell/app.h"

namespace nimbet {

namespace {

// One result waits at most (a task starts only after the previous result
// was taken); the room is for safety, not for queueing.
constexpr std::size_t kResultCapacity = 4;

}  // namespace

LinkRunner::LinkRunner(PlayerMode& player, PlayerPaths paths, Threads threads)
    : player_(player),
      paths_(std::move(paths)),
      threads_(threads),
      results_(std::make_shared<BoundedChannel<linkTaskResult>>(kResultCapacity)),
      unannounced_(std::make_shared<std::atomic<bool>>(false)),
      cancel_(Context::withCancel(Context::background())) {}

LinkRunner::~LinkRunner() {
  cancel_->cancel();
  if (worker_.joinable()) worker_.join();
}

void LinkRunner::startTask(App& app, linkTaskKind kind, bool manual, Body body) {
  busy_ = true;
  // The previous task has sent its result (it was taken); it may still be
  // posting its message.
  if (worker_.joinable()) worker_.join();
  // Exactly one result, then exactly one message that takes it.
  auto handOver = [results = results_, unannounced = unannounced_, &desktop = app.desktop()](linkTaskResult result) {
    results->send(std::move(result));
    // A full queue loses the message; the next spool poll then applies the
    // result (collectUnannouncedResult), or the runner would stay busy.
    if (!desktop.postMessage(wm::linkTaskFinished, 0, 0)) unannounced->store(true);
  };
  auto run = [body = std::move(body), handOver, cancel = cancel_] { handOver(body(cancel)); };
  if (threads_ == Threads::caller) {
    run();
    return;
  }
  try {
    worker_ = std::thread(std::move(run));
  } catch (const std::system_error& e) {
    // No thread: the request fails like any other, through the same path.
    linkTaskResult failed;
    failed.kind = kind;
    failed.manual = manual;
    failed.failure = "无法启动后台任务：" + std::string(e.what());
    handOver(std::move(failed));
  }
}

void LinkRunner::showBusy(App& app) {
  showMessage(app.session(), Owner::petWindow, "Nimbet", "正在处理上一个任务，请稍后再试。", mb::iconInformation);
}

bool LinkRunner::pairedOrConnect(App& app, std::string_view title, std::string_view notPairedText) {
  const Result<bool> paired = devicePaired(app.session().dataProtection(), paths_.dataDir);
  if (!paired.ok()) {
    showMessage(app.session(), Owner::petWindow, title, paired.error().text(), mb::iconError);
    return false;
  }
  if (paired.value()) return true;
  showMessage(app.session(), Owner::petWindow, title, notPairedText, mb::iconInformation);
  connectAccount(app);
  return false;
}

void LinkRunner::enqueuePairCodes(App& app, std::vector<std::string> codes) {
  for (std::string& code : codes) {
    const bool known =
        pairedCodes_.contains(code) || std::find(pending_.begin(), pending_.end(), code) != pending_.end();
    if (!known) pending_.push_back(std::move(code));
  }
  if (busy_ || pending_.empty()) return;
  startLinkPairTask(app, std::exchange(pending_, {}));
}

void LinkRunner::startLinkPairTask(App& app, std::vector<std::string> codes) {
  if (codes.empty()) return;
  // A link can come from any web page: it does not move a computer that is
  // paired to another account without the user's word. (A code typed into
  // "连接账号" is that word.) A read failure is the pair task's to report.
  const Result<bool> paired = devicePaired(app.session().dataProtection(), paths_.dataDir);
  if (paired.ok() && paired.value()) {
    if (app.session().openModals() > 0) {
      // No question beneath another: the links wait for the next poll.
      pending_ = std::move(codes);
      return;
    }
    busy_ = true;  // nothing else starts while the question is open
    const int answer = showMessage(app.session(), Owner::petWindow, "连接账号",
                                   "这台电脑已经连接了账号。\n\n要改为连接这个配对链接所属的账号吗？", mb::yesNoWarning);
    busy_ = false;
    if (answer != mb::idYes) {
      startNextLinkTask(app);
      return;
    }
  }
  startPairTask(app, std::move(codes));
}

void LinkRunner::startPairTask(App& app, std::vector<std::string> codes) {
  if (codes.empty()) return;
  DataProtection& protection = app.session().dataProtection();
  startTask(app, linkTaskKind::pair, true,
            [&protection, dataDir = paths_.dataDir, codes = std::move(codes)](const ContextPtr& within) {
              return pairTask(protection, dataDir, codes, within);
            });
}

void LinkRunner::startLinkSync(App& app, bool manual) {
  if (busy_) {
    if (manual) {
      showBusy(app);
    } else {
      syncPending_ = true;
    }
    return;
  }
  std::vector<petLinkState> installed = linkedPetStates(paths_.dataDir, paths_.petsDir);
  if (installed.empty()) {
    if (manual)
      showMessage(app.session(), Owner::petWindow, "检查更新", "还没有从账号安装的宠物。", mb::iconInformation);
    return;
  }
  DataProtection& protection = app.session().dataProtection();
  startTask(app, linkTaskKind::sync, manual,
            [&protection, paths = paths_, manual, installed = std::move(installed)](const ContextPtr& within) {
              return syncTask(protection, paths.dataDir, paths.petsDir, manual, installed, within);
            });
}

void LinkRunner::connectAccount(App& app) {
  if (busy_) {
    showBusy(app);
    return;
  }
  // Busy while the prompt is open, so that codes from the spool and an
  // automatic check wait instead of starting beneath it.
  busy_ = true;
  const std::string code = promptForPairCode(app.session(), Owner::petWindow);
  busy_ = false;
  if (!code.empty()) {
    startPairTask(app, {code});
    return;
  }
  // Cancelled: a link the user clicked instead of typing has arrived
  // meanwhile and must not wait for some later task.
  startNextLinkTask(app);
}

void LinkRunner::addPetFromAccount(App& app) {
  if (busy_) {
    showBusy(app);
    return;
  }
  if (!pairedOrConnect(app, "从账号添加宠物", "请先连接账号")) return;
  DataProtection& protection = app.session().dataProtection();
  startTask(app, linkTaskKind::petList, true, [&protection, dataDir = paths_.dataDir](const ContextPtr& within) {
    return petListTask(protection, dataDir, within);
  });
}

void LinkRunner::startCollectionsFromMenu(App& app) {
  if (busy_) {
    showMessage(app.session(), Owner::petWindow, "主题集合", "正在处理上一个账号操作，请稍后再试。",
                mb::iconInformation);
    return;
  }
  if (!pairedOrConnect(app, "主题集合", "请先连接账号。")) return;
  DataProtection& protection = app.session().dataProtection();
  startTask(app, linkTaskKind::collections, true, [&protection, dataDir = paths_.dataDir](const ContextPtr& within) {
    return collectionsTask(protection, dataDir, within);
  });
}

void LinkRunner::startInstallTask(App& app, std::vector<accountPet> pets) {
  if (pets.empty()) return;
  DataProtection& protection = app.session().dataProtection();
  startTask(app, linkTaskKind::install, true,
            [&protection, paths = paths_, preferredID = app.activePetID(),
             pets = std::move(pets)](const ContextPtr& within) {
              return installTask(protection, paths.dataDir, paths.petsDir, preferredID, pets, within);
            });
}

void LinkRunner::finishLinkTask(App& app) {
  if (app.session().openModals() > 0) {
    // A box or prompt of someone else is open and its loop delivered this:
    // the result's own boxes and questions wait until it has closed.
    if (results_->size() > 0) resultHeldBack_ = true;
    return;
  }
  std::optional<linkTaskResult> result = results_->tryReceive();
  if (!result) return;
  FollowUp followUp;
  switch (result->kind) {
    case linkTaskKind::pair:
      applyPairResult(app, *result);
      break;
    case linkTaskKind::petList:
      followUp = applyPetList(app, *result);
      break;
    case linkTaskKind::install:
      applyInstalledPets(app, *result);
      break;
    case linkTaskKind::sync:
      applyStagedUpdates(app, *result);
      break;
    case linkTaskKind::collections:
      followUp = applyCollectionList(app, *result);
      break;
  }
  busy_ = false;
  if (followUp) followUp();
  startNextLinkTask(app);
}

void LinkRunner::startNextLinkTask(App& app) {
  if (!busy_ && !pending_.empty()) {
    std::vector<std::string> codes = std::exchange(pending_, {});
    std::erase_if(codes, [&](const std::string& code) { return pairedCodes_.contains(code); });
    startLinkPairTask(app, std::move(codes));
  }
  if (!busy_ && syncPending_) {
    syncPending_ = false;
    startLinkSync(app, false);
  }
}

void LinkRunner::recheckLinkedPets(App& app) {
  app.desktop().killTimer(timer::linkRecheck);
  startLinkSync(app, false);
}

void LinkRunner::collectUnannouncedResult(App& app) {
  if (!unannounced_->exchange(false)) return;
  // Applied as its message would have been (held back while a box is open).
  finishLinkTask(app);
}

void LinkRunner::modalsClosed(App& app) {
  if (!resultHeldBack_) return;
  resultHeldBack_ = false;
  // Posted rather than applied here: the code that showed the box is still
  // on the stack and must finish first.
  app.desktop().postMessage(wm::linkTaskFinished, 0, 0);
}

}  // namespace nimbet
