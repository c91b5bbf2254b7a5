/*
 * Runs a pet window as a live preview of one folder. A folder watch posts change messages, each
 * change restarts a short timer, and when it fires, reload queues a check-and-load behind the
 * host's pending pet loads. A successful load replaces the shown animation set and keeps any held
 * frame. After every reload, problems_ is rebuilt from that check and mirrored in a problems
 * window. The context menu adds frame-by-frame stepping, the gaze frame of each direction, the
 * problems list and a manual reload, all of which dereference pet_, so attach must come first.
 */
#include "preview/preview_mode.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/diag.h"
#include "base/format.h"
#include "base/texts.h"
#include "behavior/gaze.h"
#include "shell/pet_window.h"

namespace nimbet {

namespace {

// The gaze directions as a screen shows them, in the order of kGazeDirections.
constexpr std::array<Text, 8> kDirectionLabels{
    Text::previewGazeRight, Text::previewGazeUpRight,  Text::previewGazeUp,   Text::previewGazeUpLeft,
    Text::previewGazeLeft,  Text::previewGazeDownLeft, Text::previewGazeDown, Text::previewGazeDownRight,
};

// Problems with no file, such as the preview's own, show their text alone, and file problems go
// through problemLine. Warnings are then wrapped in the warning text so they read apart from
// refusals.
std::string problemText(const PetProblem& problem) {
  // The preview's own problems belong to no file.
  const std::string line = problem.file.empty() ? problem.text : problemLine(problem);
  return problem.warning ? format(Text::previewWarning, line) : line;
}

// A problem of the preview itself rather than of a file.
PetProblem previewProblem(std::string text, bool warning) {
  PetProblem problem;
  problem.text = std::move(text);
  problem.warning = warning;
  return problem;
}

// Any non-warning problem counts as a refusal; an empty list has none and gives false.
bool anyRefusal(const std::vector<PetProblem>& problems) {
  return std::any_of(problems.begin(), problems.end(), [](const PetProblem& p) { return !p.warning; });
}

}  // namespace

PreviewMode::PreviewMode(std::string folder, std::vector<PetProblem> problems)
    : folder_(std::move(folder)), problems_(std::move(problems)) {}

PreviewMode::~PreviewMode() = default;

// The heading picks refused or warned wording by whether any problem is a refusal and carries the
// total count, warnings included: one refusal and two warnings give the refused heading with 3.
TextListView PreviewMode::problemsView(const std::vector<PetProblem>& problems) {
  TextListView view;
  view.title = tr(Text::previewProblemsTitle);
  view.heading = anyRefusal(problems)
                     ? format(Text::previewRefusedHeading, problems.size())
                     : format(Text::previewWarnedHeading, problems.size());
  for (const PetProblem& problem : problems) view.lines.push_back(problemText(problem));
  return view;
}

// The watch comes from the pet window's desktop, so it starts only here. A folder that cannot be
// watched is added as a warning, and the window opens if the start-up check left any problems.
void PreviewMode::started(PetHost& host) {
  watch_ = pet_->desktop().watchFolder(folder_);
  if (!watch_) {
    problems_.push_back(previewProblem(std::string(tr(Text::previewNotWatched)), true));
  }
  showProblems(host, true);
}

// Stops the reload timer and drops the watch and the problems window while the host is still
// there.
void PreviewMode::closing(PetHost& host) {
  host.killTimer(timer::previewReload);
  watch_.reset();
  problemsWindow_.reset();
}

bool PreviewMode::message(PetHost& host, std::uint32_t message) {
  // Only folder changes are taken; false hands any other message back to the host.
  if (message != wm::folderChanged) return false;
  // An editor saves in several steps: the folder is read once it has been
  // quiet for a moment. Each change starts the wait again.
  (void)host.setTimer(timer::previewReload, timer::previewReloadDelayMs);
  return true;
}

// The one-shot timer is killed before reloading, so one quiet spell gives one reload; the next
// change sets it again.
bool PreviewMode::timer(PetHost& host, unsigned id) {
  if (id != timer::previewReload) return false;
  host.killTimer(timer::previewReload);
  reload(host);
  return true;
}

// The check and the load run inside the host's pet load with copies of the folder and the frame
// scale. The PetCheck is shared so that the completion can read what the check found even when the
// load fails.
void PreviewMode::reload(PetHost& host) {
  if (reloadQueued_) return;  // the one waiting reads the folder as it is when it starts
  reloadQueued_ = true;
  host.whenPetLoadsIdle([this, &host] {
    // Cleared before the load starts, so a change during the load queues one more reload after it.
    reloadQueued_ = false;
    auto check = std::make_shared<PetCheck>();
    host.startPetLoad(
        [folder = folder_, scale = host.frameScale(), check](BitmapStore& store) -> Result<LoadedPet> {
          *check = checkPetFolder(folder);
          // This error text is never shown: reloaded finds the refusal in the check's problems
          // instead.
          if (check->refused()) return Error::plain("refused");
          Result<AnimationSet> set = loadAnimations(store, folder, scale);
          if (!set.ok()) return set.error();
          LoadedPet pet;
          pet.set = std::move(set).value();
          return pet;
        },
        [this, &host, check](Result<LoadedPet> pet) { reloaded(host, std::move(pet), *check); });
  });
}

// problems_ is replaced by this check's list, so fixed problems disappear; a failed load leaves
// the previous pet on screen.
void PreviewMode::reloaded(PetHost& host, Result<LoadedPet> pet, const PetCheck& check) {
  problems_ = check.problems;
  if (!pet.ok() && !check.refused()) {
    // The check passed but the frames could not be made (a file changed
    // between the two, or the window system refused a bitmap).
    problems_.push_back(previewProblem(pet.error().text(), false));
  }
  if (pet.ok()) {
    // Whoever was looking at one frame keeps looking at it, in its new form.
    const Playback& playback = pet_->playback();
    const bool held = playback.frameHeld();
    const std::string action = playback.currentAction();
    const std::size_t index = playback.frameIndex();
    pet_->replacePet("", folder_, std::move(pet->set));
    // When the held action or index no longer exists in the new set, the hold falls back to idle's
    // first frame.
    if (held && !pet_->playback().holdFrame(action, index)) pet_->playback().holdFrame("idle", 0);
    diagnostic(format("预览已重新载入：%s", folder_));
  }
  // Re-added each time because problems_ was just replaced by the check's list.
  if (!watch_) problems_.push_back(previewProblem(std::string(tr(Text::previewNotWatched)), true));
  showProblems(host, true);
}

// An empty list closes the window. Otherwise an open window is refreshed, and a closed one opens
// only when reopen is true. The close callback clears problemsWindow_, so a window the user closed
// can be opened again later.
void PreviewMode::showProblems(PetHost& host, bool reopen) {
  if (problems_.empty()) {
    problemsWindow_.reset();
    return;
  }
  const TextListView view = problemsView(problems_);
  if (problemsWindow_) {
    problemsWindow_->show(view);
  } else if (reopen) {
    problemsWindow_ = host.session().openTextListWindow(Owner::petWindow, view, [this] { problemsWindow_.reset(); });
  }
}

// The frame count stays 0 when the current action has no sequence in the playback's map; the held
// marker is empty unless a frame is held.
std::string PreviewMode::nowShowing() const {
  const Playback& playback = pet_->playback();
  std::size_t count = 0;
  if (auto it = playback.sequences().find(playback.currentAction()); it != playback.sequences().end()) {
    count = it->second.frames.size();
  }
  return format(Text::previewNowShowing, playback.currentAction(), playback.frameIndex(), count, playback.width(),
                playback.height(), playback.frameHeld() ? tr(Text::previewNowShowingHeld) : "");
}

// Next and previous appear only while a frame is held. Gaze items exist only when the pet tracks
// gaze, each labelled with its direction's frame, or 0 when the direction has none.
void PreviewMode::appendMenu(PetHost&, MenuPlan& plan) {
  MenuModel& m = plan.model;
  const bool held = pet_->playback().frameHeld();
  m.push_back(menuSeparator());
  m.push_back({menu_id::none, nowShowing(), menu_flag::grayed, {}});
  m.push_back({menu_id::previewHoldFrames, std::string(tr(Text::previewMenuFrameByFrame)),
               held ? menu_flag::checked : menu_flag::plain, {}});
  if (held) {
    m.push_back({menu_id::previewNextFrame, std::string(tr(Text::previewMenuNextFrame)), menu_flag::plain, {}});
    m.push_back({menu_id::previewPreviousFrame, std::string(tr(Text::previewMenuPreviousFrame)), menu_flag::plain, {}});
  }
  const std::optional<gazeTrackingSpec>& gaze = pet_->gaze().gazeTracking();
  if (gaze) {
    MenuItem directions{menu_id::none, std::string(tr(Text::previewMenuGaze)), menu_flag::popup, {}};
    // Ids run from previewFirstGaze by direction index, so index 3 gets 43; runMenuCommand maps
    // them back by subtraction.
    for (std::size_t i = 0; i < kGazeDirections.size(); ++i) {
      const auto frame = gaze->DirectionFrames.find(std::string(kGazeDirections[i]));
      const std::int64_t index = frame == gaze->DirectionFrames.end() ? 0 : frame->second;
      directions.submenu.push_back({menu_id::previewFirstGaze + static_cast<unsigned>(i),
                                    format(Text::previewMenuGazeFrame, kGazeDirections[i], tr(kDirectionLabels[i]),
                                           gaze->Action, index),
                                    menu_flag::plain, {}});
    }
    m.push_back(std::move(directions));
  } else {
    m.push_back({menu_id::none, std::string(tr(Text::previewMenuGazeOff)), menu_flag::grayed, {}});
  }
  // Listed only when there are problems, so a problems window the user closed can be reopened from
  // here.
  if (!problems_.empty()) {
    m.push_back({menu_id::previewProblems, format(Text::previewMenuProblems, problems_.size()), menu_flag::plain, {}});
  }
  m.push_back({menu_id::previewReload, std::string(tr(Text::previewMenuReload)), menu_flag::plain, {}});
}

void PreviewMode::holdFrames(bool hold) {
  Playback& playback = pet_->playback();
  if (!hold) {
    playback.releaseFrame();
    return;
  }
  // A walk would carry the still frame across the screen; ending it goes
  // back to idle, so the frame shown is read first.
  const std::string action = playback.currentAction();
  const std::size_t index = playback.frameIndex();
  pet_->walk().stop();
  playback.holdFrame(action, index);
}

// Fixed ids are handled in the switch; any other id is tested against the gaze range.
void PreviewMode::runMenuCommand(PetHost& host, unsigned id, const MenuPlan&) {
  Playback& playback = pet_->playback();
  switch (id) {
    case menu_id::previewHoldFrames:
      holdFrames(!playback.frameHeld());
      return;
    case menu_id::previewNextFrame:
      playback.stepHeldFrame(1);
      return;
    case menu_id::previewPreviousFrame:
      playback.stepHeldFrame(-1);
      return;
    case menu_id::previewProblems:
      showProblems(host, true);
      return;
    case menu_id::previewReload:
      reload(host);
      return;
    default:
      break;
  }
  // The first test keeps the unsigned subtraction from wrapping, so only ids from previewFirstGaze
  // up to one below previewFirstGaze plus the direction count pass; id 42 selects direction index
  // 2.
  if (id >= menu_id::previewFirstGaze && id - menu_id::previewFirstGaze < kGazeDirections.size()) {
    const std::optional<gazeTrackingSpec>& gaze = pet_->gaze().gazeTracking();
    if (!gaze) return;
    const auto frame = gaze->DirectionFrames.find(std::string(kGazeDirections[id - menu_id::previewFirstGaze]));
    // A direction with no frame or a negative frame index is ignored before the cast to size_t.
    if (frame == gaze->DirectionFrames.end() || frame->second < 0) return;
    pet_->walk().stop();
    playback.holdFrame(gaze->Action, static_cast<std::size_t>(frame->second));
  }
}

}  // namespace nimbet
