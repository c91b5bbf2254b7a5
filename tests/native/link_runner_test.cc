// The link tasks of a running player against the local account service:
// what the user is asked and told, in which order, and what waits. Tasks run
// inline, so each test follows every step; the last tests run them on their
// own thread.

#include "player/link_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>

#include "account/credential_store.h"
#include "account/prompts.h"
#include "account/task_progress.h"
#include "base/format.h"
#include "account/spool.h"
#include "behavior/timers.h"
#include "link/link_state.h"
#include "link/pair_code.h"
#include "native/link_service_fixture.h"
#include "pets/manifest.h"
#include "platform/files.h"
#include "player/player_ids.h"
#include "support/folder_probe.h"
#include "support/player_rig.h"

namespace nimbet {
namespace {

namespace fs = std::filesystem;

class LinkRunnerTest : public PlayerDataServiceTest {
 protected:
  void SetUp() override {
    PlayerDataServiceTest::SetUp();
    makeRig(LinkRunner::Threads::caller);
  }
  void TearDown() override { rig.reset(); }

  void makeRig(LinkRunner::Threads threads) {
    rig.reset();
    PlayerRig::Options options{.startupPairCodes = {}, .threads = threads, .dataDir = dataDir()};
    rig = std::make_unique<PlayerRig>(std::vector<PlayerRig::Pet>{{"p1", "One"}}, "p1", options);
  }

  LinkRunner& runner() { return rig->mode->linkRunner(); }
  PetWindow& petWindow() { return *rig->petWindow; }
  SimSession& session() { return rig->session; }
  void deliver() { rig->sim.deliverPosted(); }
  std::string newCode() { return normalizePairCode(control->issueCode()).value(); }
  std::vector<std::string> titles() const { return rig->boxTitles(); }
  const SimSession::Box& lastBox() const { return rig->session.boxes.back(); }

  void pair() {
    runner().enqueuePairCodes(petWindow(), {newCode()});
    deliver();
    ASSERT_EQ(lastBox().title, "已连接账号");
    session().boxes.clear();
  }
  // The account's pets, as the service lists them from now on.
  void servePets(const Json& pets) {
    control->addRule(Json{{"path", "/api/client/pets"}, {"times", 0}, {"body", Json{{"pets", pets}}.dump()}});
  }
  void serveCollections(const Json& collections) {
    control->addRule(Json{{"path", "/api/client/collections"}, {"body", Json{{"collections", collections}}.dump()}});
  }
  // Answers the next prompts with these rows (-1: cancel; then every prompt
  // is cancelled), recording the rows shown.
  void answerPrompts(std::vector<int> rows) {
    promptRows.assign(rows.begin(), rows.end());
    session().onPrompt = [this](const Prompt& p) {
      shownRows.push_back(rowsOf(p));
      if (promptRows.empty()) return PromptAnswer{};
      const int row = promptRows.front();
      promptRows.pop_front();
      return row < 0 ? PromptAnswer{} : PromptAnswer{true, "", row};
    };
  }
  static std::vector<std::string> rowsOf(const Prompt& p) {
    for (const PromptControl& c : p.controls) {
      if (c.kind == ControlKind::list) return c.rows;
    }
    return {};
  }
  // Pairs and installs the account pet "sample" (listed as "Dango") from the
  // menu; gives its library id.
  std::string installSample() {
    pair();
    servePets(Json::array({{{"id", "sample"}, {"name", "Dango"}, {"updatedAt", 1}, {"sizeBytes", 2048}}}));
    answerPrompts({0});
    rig->choose(menu_id::addPetFromAccount);
    deliver();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Nimbet"}));
    session().boxes.clear();
    session().prompts.clear();
    shownRows.clear();
    return petWindow().activePetID();
  }
  std::vector<std::string> downloadsLeft() const {
    std::vector<std::string> left;
    for (const std::string& name : topLevel(dataDir())) {
      if (name.starts_with("pet-download-")) left.push_back(name);
    }
    return left;
  }

  std::unique_ptr<PlayerRig> rig;
  std::vector<std::vector<std::string>> shownRows;
  std::deque<int> promptRows;
};

TEST_F(LinkRunnerTest, AddingAPetFromTheAccountConnectsFirstThenInstallsAndPlaysIt) {
  // Not paired: the user is asked to connect, and types a valid code.
  const std::string code = control->issueCode();
  session().onPrompt = [&](const Prompt&) { return PromptAnswer{true, code, -1}; };
  rig->choose(menu_id::addPetFromAccount);
  EXPECT_EQ(lastBox().text, "请先连接账号");
  EXPECT_TRUE(runner().busy());  // the pairing runs
  deliver();
  EXPECT_EQ(titles(), (std::vector<std::string>{"从账号添加宠物", "已连接账号"}));
  EXPECT_TRUE(lastBox().text.starts_with("已连接，共 ")) << lastBox().text;
  EXPECT_TRUE(lastBox().text.ends_with(" 只桌宠。\n\n在「我的宠物 → 从账号添加宠物…」里选择安装。"));
  EXPECT_TRUE(devicePaired(session().protection, dataDir()).value());
  session().boxes.clear();

  servePets(Json::array({{{"id", "sample"}, {"name", " Dango "}, {"updatedAt", 1}, {"sizeBytes", 2048}},
                         {{"id", "broken"}, {"name", ""}, {"updatedAt", 1}, {"sizeBytes", 0}}}));
  answerPrompts({0});
  rig->choose(menu_id::addPetFromAccount);
  deliver();
  EXPECT_EQ(shownRows, (std::vector<std::vector<std::string>>{{"Dango  ·  2 KB", "未命名宠物  ·  未知大小"}}));
  ASSERT_EQ(titles(), (std::vector<std::string>{"Nimbet"}));
  EXPECT_EQ(lastBox().text, "“Dango”已添加。");
  EXPECT_EQ(lastBox().flags, mb::iconInformation);
  const std::string installed = petWindow().activePetID();
  EXPECT_NE(installed, "p1");
  EXPECT_TRUE(fs::exists(rig->paths.petsDir + "/" + installed + "/manifest.json"));
  const std::vector<petLinkState> links = linkedPetStates(dataDir(), rig->paths.petsDir);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].PetID, "sample");
  EXPECT_EQ(links[0].LocalDirID, installed);
  EXPECT_TRUE(downloadsLeft().empty());
  EXPECT_FALSE(runner().busy());

  // Chosen again: it is there already, and nothing is downloaded.
  session().boxes.clear();
  shownRows.clear();
  answerPrompts({0});
  rig->choose(menu_id::addPetFromAccount);
  deliver();
  EXPECT_EQ(shownRows[0][0], "Dango  ·  2 KB  ·  已安装");
  ASSERT_EQ(titles(), (std::vector<std::string>{"从账号添加宠物"}));
  EXPECT_EQ(lastBox().text, "“Dango”已经安装过了，可用「检查宠物更新」获取新版本。");
  EXPECT_EQ(control->last()["path"], "/api/client/pets");
}

TEST_F(LinkRunnerTest, WhileATaskRunsCodesWaitTheAutomaticCheckWaitsAndTheUserIsToldToWait) {
  installSample();
  runner().startLinkSync(petWindow(), true);  // runs; its result is not taken yet
  ASSERT_TRUE(runner().busy());
  runner().startLinkSync(petWindow(), true);
  runner().connectAccount(petWindow());
  runner().addPetFromAccount(petWindow());
  runner().startCollectionsFromMenu(petWindow());
  EXPECT_EQ(titles(), (std::vector<std::string>{"Nimbet", "Nimbet", "Nimbet", "主题集合"}));
  EXPECT_EQ(session().boxes[0].text, "正在处理上一个任务，请稍后再试。");
  EXPECT_EQ(session().boxes[3].text, "正在处理上一个账号操作，请稍后再试。");
  EXPECT_TRUE(session().prompts.empty());
  // The menu greys what cannot run now.
  const MenuPlan plan = petWindow().buildMenu();
  for (const MenuItem& item : rig->petsMenu(plan).submenu) {
    if (item.id == menu_id::connectAccount || item.id == menu_id::addPetFromAccount ||
        item.id == menu_id::checkUpdates || item.id == menu_id::collections) {
      EXPECT_EQ(item.flags, menu_flag::grayed) << item.label;
    }
  }

  runner().startLinkSync(petWindow(), false);
  EXPECT_TRUE(runner().syncPending());
  // Two links arrive through the spool, the first with a code nobody issued.
  ASSERT_FALSE(appendSpool(rig->paths.spoolPath, {"nimlink://pair/WXYZ-2345", "nimlink://pair/" + newCode()}));
  rig->sim.send(wm::timer, timer::behavior);
  EXPECT_EQ(runner().pendingPairCodes().size(), 2u);
  session().boxes.clear();

  // The check's result, then one pairing of both codes (the second pairs;
  // this computer is paired, so the links ask first), then the automatic
  // check, which finds nothing to say.
  session().onMessageBox = [](const SimSession::Box& box) { return box.title == "连接账号" ? mb::idYes : mb::idOk; };
  deliver();
  EXPECT_EQ(titles(), (std::vector<std::string>{"检查更新", "连接账号", "已连接账号"}));
  EXPECT_EQ(session().boxes[0].text, "1 只宠物已是最新版本。");
  EXPECT_FALSE(runner().busy());
  EXPECT_FALSE(runner().syncPending());
  EXPECT_TRUE(runner().pendingPairCodes().empty());
  EXPECT_EQ(control->last()["path"], "/api/client/pets/sample/index");  // the automatic check ran last
}

TEST_F(LinkRunnerTest, AManualCheckSwapsInTheUpdateReportsTheForbiddenPetAndSkipsTheSummary) {
  const std::string sample = installSample();
  // The installed copy is older than the service's: one file differs.
  std::vector<petLinkState> links = readLinkStateFile(dataDir()).Pets;
  ASSERT_EQ(links.size(), 1u);
  links[0].ContentHash = std::string(64, '0');
  // "secret" is no longer the account's pet (the service refuses it).
  auto changed = links[0].Files.begin();
  changed->second = std::string(64, '0');
  links.push_back({"secret", base(), "p1", std::string(64, '1'), {{"manifest.json", std::string(64, '2')}}});
  ASSERT_FALSE(writeLinkStates(dataDir(), links));
  const std::string name = readManifest(rig->paths.petsDir + "/" + sample).value().Name;

  runner().startLinkSync(petWindow(), true);
  deliver();
  ASSERT_EQ(titles(), (std::vector<std::string>{"宠物已更新", "已停止更新"}));
  EXPECT_EQ(session().boxes[0].text, "“" + name + "”已更新到最新版本。");
  EXPECT_EQ(session().boxes[1].text, "One 不属于当前账号，已停止更新");
  EXPECT_EQ(session().boxes[1].flags, mb::iconInformation);
  // Recorded as current; the active pet is still that pet, reloaded.
  EXPECT_EQ(petWindow().activePetID(), sample);
  EXPECT_NE(readLinkStateFile(dataDir()).Pets[0].ContentHash, std::string(64, '0'));
  EXPECT_TRUE(fs::exists(rig->paths.petsDir + "/p1"));  // the forbidden pet and its record stay
  EXPECT_EQ(readLinkStateFile(dataDir()).Pets.size(), 2u);
  EXPECT_EQ(topLevel(rig->paths.petsDir).size(), 2u);  // no staging left

  // Again: the notice again, and still no summary.
  session().boxes.clear();
  runner().startLinkSync(petWindow(), true);
  deliver();
  EXPECT_EQ(titles(), (std::vector<std::string>{"已停止更新"}));
}

TEST_F(LinkRunnerTest, AnAutomaticCheckWithoutTheServiceStaysQuietAndTriesOnceMoreLater) {
  installSample();
  control->addRule(Json{{"pathPrefix", "/api/client/pets/sample/"}, {"times", 0}, {"status", 503}});
  testing::internal::CaptureStderr();
  runner().startLinkSync(petWindow(), false);
  deliver();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(session().boxes.empty());
  EXPECT_NE(log.find("自动检查宠物更新失败：服务器暂时不可用"), std::string::npos) << log;
  ASSERT_TRUE(rig->sim.timers.contains(timer::linkRecheck));
  EXPECT_EQ(rig->sim.timers.at(timer::linkRecheck).period, timer::linkRecheckPeriodMs);

  // Ten minutes on, the service is back: the check runs once, quietly.
  control->reset();
  rig->sim.advanceMs(timer::linkRecheckPeriodMs);
  deliver();
  EXPECT_FALSE(rig->sim.timers.contains(timer::linkRecheck));
  EXPECT_TRUE(session().boxes.empty());
  EXPECT_EQ(control->last()["path"], "/api/client/pets/sample/index");

  // One later try per run: a second failure only logs.
  control->addRule(Json{{"pathPrefix", "/api/client/pets/sample/"}, {"status", 503}});
  testing::internal::CaptureStderr();
  runner().startLinkSync(petWindow(), false);
  deliver();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(rig->sim.timers.contains(timer::linkRecheck));
  // A manual check still says what went wrong.
  control->addRule(Json{{"pathPrefix", "/api/client/pets/sample/"}, {"status", 503}});
  runner().startLinkSync(petWindow(), true);
  deliver();
  ASSERT_EQ(titles(), (std::vector<std::string>{"更新失败"}));
  EXPECT_EQ(lastBox().text, "服务器暂时不可用，稍后会自动重试");
}

TEST_F(LinkRunnerTest, AnAutomaticCheckSpeaksOfEveryFailureButAnUnreachableService) {
  const std::string id = installSample();
  // A 4xx answer is about this pet, not the network.
  control->addRule(Json{{"pathPrefix", "/api/client/pets/sample/"}, {"status", 404}, {"error", "pet_not_found"}});
  runner().startLinkSync(petWindow(), false);
  deliver();
  ASSERT_EQ(titles(), (std::vector<std::string>{"更新失败"}));
  EXPECT_FALSE(rig->sim.timers.contains(timer::linkRecheck));
  session().boxes.clear();

  // A record of another server: the credential is not sent, and the user
  // learns why this pet is not updated.
  std::vector<petLinkState> links = readLinkStateFile(dataDir()).Pets;
  ASSERT_EQ(links.size(), 1u);
  links[0].ServerBase = "http://127.0.0.1:9";
  ASSERT_FALSE(writeLinkStates(dataDir(), links));
  runner().startLinkSync(petWindow(), false);
  deliver();
  ASSERT_EQ(titles(), (std::vector<std::string>{"更新失败"}));
  EXPECT_EQ(lastBox().text, "这只宠物来自另一个账号服务器，请重新从账号添加");
  EXPECT_EQ(petWindow().activePetID(), id);
}

TEST_F(LinkRunnerTest, ALinkAsksBeforeItMovesAPairedComputerATypedCodeDoesNot) {
  pair();
  const std::string before = readFile(dataDir() + "/device.bin").value();
  const std::string lastRequest = control->last().dump();
  session().boxAnswers = {mb::idNo};
  runner().enqueuePairCodes(petWindow(), {newCode()});
  deliver();
  ASSERT_EQ(titles(), (std::vector<std::string>{"连接账号"}));
  EXPECT_EQ(lastBox().flags, mb::yesNoWarning);
  EXPECT_EQ(lastBox().text, "这台电脑已经连接了账号。\n\n要改为连接这个配对链接所属的账号吗？");
  EXPECT_EQ(control->last().dump(), lastRequest);  // nothing was asked of the service
  EXPECT_EQ(readFile(dataDir() + "/device.bin").value(), before);
  EXPECT_FALSE(runner().busy());

  session().boxes.clear();
  session().boxAnswers = {mb::idYes};
  runner().enqueuePairCodes(petWindow(), {newCode()});
  deliver();
  EXPECT_EQ(titles(), (std::vector<std::string>{"连接账号", "已连接账号"}));

  // The user's own code needs no question.
  session().boxes.clear();
  const std::string typed = newCode();
  session().onPrompt = [&](const Prompt&) { return PromptAnswer{true, typed, -1}; };
  rig->choose(menu_id::connectAccount);
  deliver();
  EXPECT_EQ(titles(), (std::vector<std::string>{"已连接账号"}));
}

TEST_F(LinkRunnerTest, AResultWhoseMessageWasLostIsAppliedAtALaterPoll) {
  rig->sim.failPosts(1);  // the window's queue is full
  runner().enqueuePairCodes(petWindow(), {newCode()});
  deliver();
  EXPECT_TRUE(runner().busy());
  EXPECT_TRUE(titles().empty());
  rig->sim.send(wm::timer, 2);
  EXPECT_FALSE(runner().busy());
  EXPECT_EQ(titles(), (std::vector<std::string>{"已连接账号"}));
}

TEST_F(LinkRunnerTest, ListsAnsweredUnpairedOrInvalidAskToConnectAgain) {
  struct Case {
    unsigned command;
    std::string path, error, title, text;
    bool credentialKept;
  };
  const Case cases[] = {
      {menu_id::addPetFromAccount, "/api/client/pets", "device_unpaired", "获取列表失败", "请先连接账号", true},
      {menu_id::collections, "/api/client/collections", "device_invalid", "读取主题集合失败",
       "设备凭据已失效，请重新连接账号", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    pair();
    control->addRule(Json{{"path", c.path}, {"status", c.error == "device_invalid" ? 401 : 403}, {"error", c.error}});
    answerPrompts({});
    session().prompts.clear();
    rig->choose(c.command);
    deliver();
    ASSERT_EQ(titles(), (std::vector<std::string>{c.title}));
    EXPECT_EQ(lastBox().text, c.text);
    EXPECT_EQ(lastBox().flags, mb::iconError);
    // Then the pair prompt (cancelled here).
    ASSERT_EQ(session().prompts.size(), 1u);
    EXPECT_EQ(session().prompts[0].prompt.title, "连接账号");
    EXPECT_EQ(fs::exists(dataDir() + "/device.bin"), c.credentialKept);
    EXPECT_EQ(readLinkStateFile(dataDir()).PairedServerBase, "");
    EXPECT_FALSE(runner().busy());
    // Until paired again, the commands ask to connect first.
    session().boxes.clear();
    rig->choose(c.command);
    EXPECT_EQ(lastBox().text, c.command == menu_id::collections ? "请先连接账号。" : "请先连接账号");
    session().boxes.clear();
  }
}

TEST_F(LinkRunnerTest, ALinkClickedWhileThePairPromptIsOpenPairsWhenThePromptIsCancelled) {
  // The user clicks the link on the web page instead of typing the code.
  std::string code;
  session().onPrompt = [&](const Prompt&) {
    code = newCode();
    EXPECT_FALSE(appendSpool(rig->paths.spoolPath, {"nimlink://pair/" + code}));
    rig->sim.send(wm::timer, timer::behavior);
    EXPECT_EQ(runner().pendingPairCodes(), std::vector<std::string>{code});  // waits for the prompt
    return PromptAnswer{};
  };
  rig->choose(menu_id::connectAccount);
  EXPECT_TRUE(runner().pendingPairCodes().empty());
  deliver();
  EXPECT_EQ(titles(), (std::vector<std::string>{"已连接账号"}));
  // The same link again (a second click) is not paired again.
  ASSERT_FALSE(appendSpool(rig->paths.spoolPath, {"nimlink://pair/" + code}));
  rig->sim.send(wm::timer, timer::behavior);
  EXPECT_FALSE(runner().busy());
  EXPECT_EQ(titles().size(), 1u);
}

TEST_F(LinkRunnerTest, AResultWaitsWhileABoxOfSomethingElseIsOpen) {
  pair();
  servePets(Json::array({{{"id", "sample"}, {"name", "Dango"}, {"updatedAt", 1}, {"sizeBytes", 2048}}}));
  runner().addPetFromAccount(petWindow());  // its result is posted
  // The delete question is open when the result's message arrives: no
  // choice may open beneath it.
  std::size_t promptsWhileOpen = 99;
  session().onMessageBox = [&](const SimSession::Box&) {
    deliver();
    promptsWhileOpen = session().prompts.size();
    return mb::idNo;
  };
  rig->choose(menu_id::deletePet);
  EXPECT_EQ(promptsWhileOpen, 0u);
  EXPECT_TRUE(runner().busy());
  // Closed: the result is applied.
  session().onMessageBox = nullptr;
  deliver();
  ASSERT_EQ(session().prompts.size(), 1u);
  EXPECT_EQ(session().prompts[0].prompt.title, "从账号添加宠物");
  EXPECT_FALSE(runner().busy());
}

TEST_F(LinkRunnerTest, ACollectionInstallsWhatIsMissingThenCyclesEvenWhenAnInstallFailed) {
  pair();
  serveCollections(Json::array({{{"id", "c0"}, {"title", "Empty"}, {"items", Json::array()}},
                                {{"id", "c1"},
                                 {"title", "Trio"},
                                 {"items", Json::array({{{"id", "sample"}, {"name", "A"}},
                                                        {{"id", "broken"}, {"name", "B"}},
                                                        {{"id", "sample"}, {"name", "C"}}})}}}));
  answerPrompts({0});
  rig->choose(menu_id::collections);
  deliver();
  EXPECT_EQ(shownRows, (std::vector<std::vector<std::string>>{{"Trio（3 只）"}}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Nimbet", "添加失败", "主题集合"}));
  EXPECT_EQ(session().boxes[0].text, "“A”“C”已添加。");
  EXPECT_EQ(session().boxes[1].text, "服务器上暂时找不到这只宠物");
  EXPECT_EQ(session().boxes[1].flags, mb::iconError);
  EXPECT_EQ(session().boxes[2].text, "已设置“Trio”为当前桌宠集合。");
  // A and C are the same account pet: one library pet, shown twice a round.
  const std::string sample = petWindow().activePetID();
  EXPECT_EQ(rig->mode->carousel().petIDs(), (std::vector<std::string>{sample, sample}));
  EXPECT_TRUE(rig->sim.timers.contains(timer::carousel));
  EXPECT_TRUE(downloadsLeft().empty());

  // All installed now: the carousel starts at once.
  session().boxes.clear();
  rig->mode->stopCollectionCarousel(petWindow(), false);
  serveCollections(Json::array({{{"id", "c2"}, {"title", "Solo"}, {"items", Json::array({{{"id", "sample"}}})}}}));
  answerPrompts({0});
  rig->choose(menu_id::collections);
  deliver();
  EXPECT_EQ(titles(), (std::vector<std::string>{"主题集合"}));
  EXPECT_EQ(lastBox().text, "已设置“Solo”为当前桌宠集合。");
}

// The runner on its own thread: whatever the service does, one task at a
// time, the busy flag always clears and nothing temporary is left.
TEST_F(LinkRunnerTest, OnItsOwnThreadEveryTaskEndsAndLeavesNothing) {
  installSample();
  makeRig(LinkRunner::Threads::background);
  auto finish = [&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (runner().busy() && std::chrono::steady_clock::now() < until) {
      deliver();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(runner().busy());
  };
  const Json faults[] = {
      Json{{"pathPrefix", "/api/client/"}, {"times", 0}, {"status", 502}},
      Json{{"pathPrefix", "/api/client/"}, {"times", 0}, {"status", 401}, {"error", "device_invalid"}},
      Json{{"pathPrefix", "/api/client/pets/sample/archive"}, {"stallAfterBytes", 100}, {"stallMs", 300}},
      Json{{"pathPrefix", "/api/client/pets/sample/archive"}, {"cutAfterBytes", 100}},
  };
  for (const Json& fault : faults) {
    SCOPED_TRACE(fault.dump());
    if (!devicePaired(session().protection, dataDir()).value()) {
      runner().enqueuePairCodes(petWindow(), {newCode()});
      finish();
    }
    control->addRule(fault);
    runner().startLinkSync(petWindow(), true);
    runner().startLinkSync(petWindow(), false);  // waits for the first
    finish();
    servePets(Json::array({{{"id", "sample"}, {"name", "Dango"}, {"updatedAt", 1}, {"sizeBytes", 2048}}}));
    answerPrompts({0});
    for (const std::string& name : topLevel(rig->paths.petsDir)) {  // so that the choice downloads
      if (name != "p1") fs::remove_all(rig->paths.petsDir + "/" + name);
    }
    runner().addPetFromAccount(petWindow());
    finish();
    control->reset();
    EXPECT_TRUE(downloadsLeft().empty());
    for (const std::string& name : topLevel(rig->paths.petsDir)) EXPECT_FALSE(name.starts_with(".")) << name;
  }
  // Offline altogether.
  setEnvironment("NIMBET_API_BASE", "http://127.0.0.1:9");
  session().onPrompt = [](const Prompt&) { return PromptAnswer{true, "ABCD-2345", -1}; };
  runner().connectAccount(petWindow());
  finish();
  EXPECT_EQ(lastBox().text, "网络不可用，稍后会自动重试");
}

TEST_F(LinkRunnerTest, QuittingWhileATaskWaitsOnTheNetworkEndsPromptly) {
  installSample();
  makeRig(LinkRunner::Threads::background);
  control->addRule(Json{{"pathPrefix", "/api/client/pets/sample/index"}, {"stallBeforeHeadersMs", 30000}});
  runner().startLinkSync(petWindow(), true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto before = std::chrono::steady_clock::now();
  rig.reset();  // the window is gone and the player ends
  // Not after the service's 30 s: the exchange was cancelled.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
  EXPECT_EQ(topLevel(dataDir() + "/pets").size(), 2u);  // p1 and the sample; no staging
}

// Installing from the account shows its progress, from the bytes the
// download reads, and a cancel half-way leaves everything as it was while
// the pet plays on. Quitting with the window open cancels the same way.
TEST_F(LinkRunnerTest, AnInstallShowsItsProgressAndCancellingItHalfWayLeavesNothing) {
  pair();
  const std::int64_t size = [&] {
    const Result<std::vector<accountPet>> pets = client().fetchPets(seconds(20));
    for (const accountPet& pet : pets.value()) {
      if (pet.ID == "sample") return pet.SizeBytes;
    }
    return std::int64_t{0};
  }();
  ASSERT_GT(size, 1000);
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quitting" : "cancelling");
    makeRig(LinkRunner::Threads::background);
    const std::set<std::string> before = folderSnapshot(dataDir());
    // The service holds the archive half-way, far longer than the test.
    control->addRule(Json{{"path", "/api/client/pets/sample/archive"}, {"stallAfterBytes", size / 2}, {"stallMs", 60000}});
    session().onPrompt = [](const Prompt& p) {
      const std::vector<std::string> rows = rowsOf(p);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].starts_with("小团子")) return PromptAnswer{true, "", static_cast<int>(i)};
      }
      return PromptAnswer{};
    };
    rig->choose(menu_id::addPetFromAccount);

    // The window thread looks at the download a few times a second.
    const std::string halfWay = formatByteSize(size / 2) + " / " + formatByteSize(size);
    auto shows = [&](const ProgressView& v) { return v.amount == halfWay; };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((session().progressWindows.empty() || !shows(session().progressWindows.back()->views.back())) &&
           std::chrono::steady_clock::now() < until) {
      rig->sim.advanceMs(kProgressLookMs);
      deliver();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(session().progressWindows.empty());
    SimSession::ProgressRecord& window = *session().progressWindows.back();
    const ProgressView& view = window.views.back();
    ASSERT_TRUE(shows(view)) << view.amount;
    EXPECT_EQ(window.owner, Owner::petWindow);
    EXPECT_EQ(view.action, "正在下载“小团子”…");
    EXPECT_EQ(view.percent, static_cast<int>(size / 2 * 100 / size));
    EXPECT_EQ(rig->sim.trayTips.back(), format("Nimbet · 正在下载“小团子”… %d%%", view.percent));
    EXPECT_TRUE(rig->sim.timers.contains(timer::progress));

    const auto pressed = std::chrono::steady_clock::now();
    if (quit) {
      ASSERT_TRUE(petWindow().windowProc(wm::destroy, 0, 0).has_value());
      rig.reset();
    } else {
      window.pressCancel();
      EXPECT_FALSE(window.open);  // at once, not when the work has ended
      while (runner().busy() && std::chrono::steady_clock::now() < until) {
        deliver();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_FALSE(runner().busy());
      EXPECT_TRUE(session().boxes.empty());  // a cancel is nothing to tell
      EXPECT_EQ(petWindow().activePetID(), "p1");
      EXPECT_EQ(rig->sim.trayTips.back(), "Nimbet · 点击显示 / 收回");
      EXPECT_FALSE(rig->sim.timers.contains(timer::progress));
    }
    // Not after the service's 60 s: the exchange stopped at once.
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(10));
    EXPECT_EQ(folderSnapshot(dataDir()), before);
    control->reset();
  }
}

}  // namespace
}  // namespace nimbet
