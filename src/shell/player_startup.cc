// Player mode's start-up, before the pet window exists.

#include <chrono>
#include <thread>

#include "account/first_run.h"
#include "account/leftovers.h"
#include "account/spool.h"
#include "account/url_scheme.h"
#include "base/diag.h"
#include "base/path.h"
#include "library/library.h"
#include "link/pair_code.h"
#include "link/staging.h"
#include "pets/pet_swap.h"
#include "platform/files.h"
#include "shell/player_mode.h"
#include "shell/settings.h"
#include "shell/startup.h"

namespace nimbet {

namespace {

constexpr std::string_view kPlayerLockName = "Local\\VarnokNimbetPlayer";
constexpr int kHandOverAttempts = 5;
constexpr std::chrono::milliseconds kHandOverRetryDelay{200};

// The pair codes handed over before this start (the spools, first) and on
// its command line, in order; texts that hold no code are dropped.
std::vector<std::string> startupPairCodes(const PlayerPaths& paths, const std::vector<std::string>& arguments) {
  // Spools a poll had taken but not finished when the player ended come
  // first: they are the oldest links.
  std::vector<std::string> texts = takeLeftoverSpools(paths.spoolPath);
  for (std::string& link : takeSpool(paths.spoolPath)) texts.push_back(std::move(link));
  for (std::string& link : commandLineSpoolLinks(arguments)) texts.push_back(std::move(link));
  std::vector<std::string> codes;
  for (const std::string& text : texts) {
    Result<std::string> code = parsePairInput(text);
    if (code.ok()) codes.push_back(std::move(code).value());
  }
  return codes;
}

// A second start: the running player collects the links on its next poll.
// A spool that cannot be written is tried again for a moment (a scanner or
// backup tool may hold it briefly); after that the user is told, since the
// link they opened would otherwise vanish without a word.
void handOverLinks(Session& session, const PlayerPaths& paths, const std::vector<std::string>& links) {
  Error e = appendSpool(paths.spoolPath, links);
  for (int attempt = 1; e && attempt < kHandOverAttempts; ++attempt) {
    std::this_thread::sleep_for(kHandOverRetryDelay);
    e = appendSpool(paths.spoolPath, links);
  }
  if (e)
    showMessage(session, Owner::none, "Nimbet", "无法把配对链接交给正在运行的 Nimbet：" + e.text(), mb::iconWarning);
}

}  // namespace

int runPlayerMode(Desktop& desktop, Session& session, const ProcessStart& start) {
  Result<std::string> dataDir = playerDataDirectory();
  if (!dataDir.ok()) fatal("无法定位用户数据目录");
  const PlayerPaths paths = playerPaths(dataDir.value());
  if (createPrivateDirectories(pathFromUtf8(paths.petsDir))) fatal("无法创建宠物库");

  Result<SingleInstance> instance = session.acquireSingleInstance(kPlayerLockName);
  if (!instance.ok()) fatal("无法创建播放器单实例锁");
  if (instance->alreadyRunning) {
    instance->lock.reset();
    handOverLinks(session, paths, commandLineSpoolLinks(start.arguments));
    return 0;
  }
  // From here the lock is held until the pet window and its frames are gone.
  const std::unique_ptr<InstanceLock> lock = std::move(instance->lock);

  registerPetLinkScheme(session, start.executablePath);
  // An update cut between its two renames has its only copy of the pet in
  // staging: put it back before staging is cleaned and before anything
  // lists the library.
  recoverInterruptedSwaps(paths.petsDir);
  cleanupLinkStaging(paths.petsDir);
  removeAccountLeftovers(paths.dataDir, paths.petsDir);
  const playerSettings settings = readSettings(paths.dataDir);
  std::vector<std::string> codes = startupPairCodes(paths, start.arguments);

  // Before the window exists its monitor is the primary one.
  const FrameScale scale{settings.DisplayScale, desktop.dpiFactor()};
  Result<LoadedPet> pet = loadPlayablePet(desktop, paths.petsDir, settings.ActivePetID, scale);
  if (!pet.ok()) {
    const std::optional<std::string> installed =
        installFirstPet(session, paths.dataDir, paths.petsDir, settings.ActivePetID, codes);
    if (!installed) return 0;
    pet = loadPlayablePet(desktop, paths.petsDir, *installed, scale);
    if (!pet.ok()) {
      showMessage(session, Owner::none, "宠物加载失败", pet.error().text(), mb::iconError);
      return 0;
    }
    codes.clear();  // spent by the install
  }
  LoadedPet playing = std::move(pet).value();
  if (writeSettings(paths.dataDir, playing.info.id, settings.QuietMode, settings.DisplayScale)) {
    showMessage(session, Owner::none, "Nimbet", "无法保存当前宠物选择。", mb::iconWarning);
  }

  PlayerMode mode(paths, std::move(codes), start.linkThreads);
  AppInit init;
  init.pet = std::move(playing.set);
  init.petID = playing.info.id;
  init.petFolder = playing.info.dir;
  init.settingsFolder = paths.dataDir;
  init.quietMode = settings.QuietMode;
  init.displayScale = settings.DisplayScale;
  init.dpiFactor = scale.dpiFactor;
  init.randomSeed = start.randomSeed;
  return runPetWindow(desktop, session, mode, std::move(init));
}

}  // namespace nimbet
