// The program's start, and player mode's start-up before the pet window
// exists.

#include "player/player_startup.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "account/first_run.h"
#include "account/leftovers.h"
#include "account/opened_packs.h"
#include "account/spool.h"
#include "account/task_progress.h"
#include "account/url_scheme.h"
#include "base/diag.h"
#include "base/format.h"
#include "base/path.h"
#include "base/texts.h"
#include "library/library.h"
#include "link/pair_code.h"
#include "link/staging.h"
#include "pets/pack_import.h"
#include "pets/pet_list.h"
#include "pets/pet_swap.h"
#include "platform/files.h"
#include "player/player_mode.h"
#include "shell/settings.h"

namespace nimbet {

namespace {

constexpr std::string_view kPlayerLockName = "Local\\VarnokNimbetPlayer";
constexpr int kHandOverAttempts = 5;
constexpr std::chrono::milliseconds kHandOverRetryDelay{200};

// What was handed over before this start (the spools, first) and what its
// command line holds, in order: pair codes, and the pet packs the user
// opened. Texts that are neither are dropped.
struct StartupHandOver {
  std::vector<std::string> pairCodes;
  std::vector<std::string> packs;
  std::vector<std::string> remotePacks;  // refused
};

StartupHandOver startupHandOver(const PlayerPaths& paths, const std::vector<std::string>& arguments,
                                std::string_view workingDirectory) {
  // Spools a poll had taken but not finished when the player ended come
  // first: they are the oldest links.
  std::vector<std::string> texts = takeLeftoverSpools(paths.spoolPath);
  for (std::string& link : takeSpool(paths.spoolPath)) texts.push_back(std::move(link));
  CommandLineHandOver commandLine = commandLineSpoolEntries(arguments, workingDirectory);
  for (std::string& entry : commandLine.entries) texts.push_back(std::move(entry));
  StartupHandOver handed;
  handed.remotePacks = std::move(commandLine.remotePacks);
  for (std::string& text : texts) {
    if (isRemotePath(text) && hasPetPackExtension(text)) {
      handed.remotePacks.push_back(std::move(text));
      continue;
    }
    if (isPetPackPath(text)) {
      handed.packs.push_back(std::move(text));
      continue;
    }
    Result<std::string> code = parsePairInput(text);
    if (code.ok()) handed.pairCodes.push_back(std::move(code).value());
  }
  return handed;
}

// A second start: the running player collects the links and packs on its
// next poll. A spool that cannot be written is tried again for a moment (a
// scanner or backup tool may hold it briefly); after that the user is told,
// since the link or pack they opened would otherwise vanish without a word.
void handOverToRunningPlayer(Session& session, const PlayerPaths& paths, const CommandLineHandOver& handOver) {
  if (!handOver.remotePacks.empty()) {
    showMessage(session, Owner::none, tr(Text::accountAddFailedTitle), remotePacksText(handOver.remotePacks), mb::iconError);
  }
  const std::vector<std::string>& entries = handOver.entries;
  Error e = appendSpool(paths.spoolPath, entries);
  for (int attempt = 1; e && attempt < kHandOverAttempts; ++attempt) {
    std::this_thread::sleep_for(kHandOverRetryDelay);
    e = appendSpool(paths.spoolPath, entries);
  }
  if (!e) return;
  const bool packs = std::any_of(entries.begin(), entries.end(), [](const std::string& t) { return isPetPackPath(t); });
  const Text what = packs ? Text::playerPackHandOverFailed : Text::playerLinkHandOverFailed;
  showMessage(session, Owner::none, "Nimbet", format(what, e), mb::iconWarning);
}

// The library has no pet that plays: the packs the user opened stand in
// for the first pet before the first run asks for a pair code. The last one
// imported, or nothing when none was.
std::optional<std::string> importFirstPetPacks(Session& session, const PlayerPaths& paths,
                                               std::vector<std::string> packs, std::string_view preferredID) {
  std::erase_if(packs, [](const std::string& archive) { return !namesPetPackFile(archive); });
  if (packs.empty()) return std::nullopt;
  const OpenedPackImports imported = runWithProgress<OpenedPackImports>(
      session, TaskProgress::Options::mayBeQuick(std::string(tr(Text::playerAddingPacks))),
      [&](const ContextPtr& within, Progress* progress, const AskOnMainThread& ask) {
        return importOpenedPacks(
            paths.dataDir, paths.petsDir, packs, preferredID,
            [&session, &ask](const petInfo& installed, std::string_view archive) {
              // Copies: the import may give up on the answer and go on.
              return ask([&session, installed, archive = std::string(archive)] {
                return askReplaceInstalledPet(session, Owner::none, installed, archive);
              });
            },
            within, progress);
      });
  if (!imported.failure.empty()) {
    showMessage(session, Owner::none, tr(Text::accountAddFailedTitle), imported.failure, mb::iconError);
  }
  if (imported.added.empty()) return std::nullopt;
  return imported.added.back().id;
}

// The folder relative command-line paths are relative to; empty (leaving
// them relative, so refused) when the system cannot tell it.
std::string currentDirectory() {
  std::error_code ec;
  const std::filesystem::path current = std::filesystem::current_path(ec);
  return ec ? std::string() : utf8Path(current);
}

}  // namespace

int runPlayer(Desktop& desktop, Session& session, const ProcessStart& start) {
  if (chooseMode(start.executableFolder) == RunMode::player) return runPlayerMode(desktop, session, start);
  return runFolderMode(desktop, session, start);
}

int runPlayerMode(Desktop& desktop, Session& session, const ProcessStart& start) {
  Result<std::string> dataDir = playerDataDirectory();
  if (!dataDir.ok()) fatal("无法定位用户数据目录");
  const PlayerPaths paths = playerPaths(dataDir.value());
  if (createPrivateDirectories(pathFromUtf8(paths.petsDir))) fatal("无法创建宠物库");

  Result<SingleInstance> instance = session.acquireSingleInstance(kPlayerLockName);
  if (!instance.ok()) fatal("无法创建播放器单实例锁");
  if (instance->alreadyRunning) {
    instance->lock.reset();
    handOverToRunningPlayer(session, paths, commandLineSpoolEntries(start.arguments, currentDirectory()));
    return 0;
  }
  // From here the lock is held until the pet window and its frames are gone.
  const std::unique_ptr<InstanceLock> lock = std::move(instance->lock);

  registerPetLinkScheme(session, start.executablePath);
  registerPetPackFileType(session, start.executablePath);
  // An update cut between its two renames has its only copy of the pet in
  // staging: put it back before staging is cleaned and before anything
  // lists the library.
  recoverInterruptedSwaps(paths.petsDir);
  cleanupLinkStaging(paths.petsDir);
  removeAccountLeftovers(paths.dataDir, paths.petsDir);
  playerSettings settings = readSettings(paths.dataDir, SettingsScope::playerMode);
  StartupHandOver handed = startupHandOver(paths, start.arguments, currentDirectory());
  if (!handed.remotePacks.empty()) {
    showMessage(session, Owner::none, tr(Text::accountAddFailedTitle), remotePacksText(handed.remotePacks), mb::iconError);
  }
  std::vector<std::string>& codes = handed.pairCodes;

  // Before the window exists its monitor is the primary one.
  const FrameScale scale{settings.DisplayScale, desktop.dpiFactor()};
  Result<LoadedPet> pet = loadPlayablePet(desktop, paths.petsDir, settings.ActivePetID, scale);
  std::vector<std::string> pairedByFirstRun;
  if (!pet.ok() && !listPets(paths.petsDir).empty()) {
    // Pets are there but none plays: the first run below is the way on, but
    // the user is told why their pets did not come.
    showMessage(session, Owner::none, tr(Text::playerLoadFailed), unplayableLibraryText(pet.error()), mb::iconError);
  }
  if (!pet.ok()) {
    std::optional<std::string> installed =
        importFirstPetPacks(session, paths, std::exchange(handed.packs, {}), settings.ActivePetID);
    if (!installed) {
      installed =
          installFirstPet(session, paths.dataDir, paths.petsDir, settings.ActivePetID, codes, pairedByFirstRun);
      if (!installed) return 0;
      codes.clear();  // spent by the install
    }
    pet = loadPlayablePet(desktop, paths.petsDir, *installed, scale);
    if (!pet.ok()) {
      showMessage(session, Owner::none, tr(Text::playerLoadFailed), pet.error().text(), mb::iconError);
      return 0;
    }
  }
  LoadedPet playing = std::move(pet).value();
  settings.ActivePetID = playing.info.id;
  if (writeSettings(paths.dataDir, settings)) {
    showMessage(session, Owner::none, "Nimbet", tr(Text::playerChoiceNotSaved), mb::iconWarning);
  }

  PlayerMode mode(desktop, session, paths, std::move(codes), start.linkThreads);
  mode.linkRunner().notePairedCodes(std::move(pairedByFirstRun));
  mode.queueOpenedPacks(std::move(handed.packs));
  PetWindowInit init;
  init.pet = std::move(playing.set);
  init.petID = playing.info.id;
  init.petFolder = playing.info.dir;
  init.settingsFolder = paths.dataDir;
  init.quietMode = settings.QuietMode;
  init.displayScale = settings.DisplayScale;
  init.dpiFactor = scale.dpiFactor;
  init.randomSeed = start.randomSeed;
  init.loadThreads = start.loadThreads;
  init.playerOnly = std::move(settings.PlayerOnly);
  return runPetWindow(desktop, session, mode, std::move(init));
}

}  // namespace nimbet
