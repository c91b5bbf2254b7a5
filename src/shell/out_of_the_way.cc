// Staying out of the way (player mode): clicks that pass through the pet to
// the windows beneath it, the hotkey that hides and shows it, rest while the
// user is away, and the place it stood, kept from one run to the next.

#include "base/diag.h"
#include "base/format.h"
#include "shell/hotkey.h"
#include "shell/pet_place.h"
#include "shell/pet_window.h"
#include "shell/startup.h"

namespace nimbet {

namespace {

// The pet window's one hotkey.
constexpr unsigned kHideShowHotKey = 1;
// Longer than the usual delay before held keys repeat (half a second on
// Windows, 660 ms under X): a press this soon after the last is the same
// keys held down, or as good as that.
constexpr std::int64_t kHotKeyRepeatGap = 700 * kMillisecond;

}  // namespace

void PetWindow::startStayingOutOfTheWay() {
  if (!playerOnly_) return;
  presence_.fallAsleep = [this] {
    // Quiet mode asked for no actions of the pet's own: it only rests.
    if (quietMode_ || !playback_.has("sleep")) return false;
    walk_.stop();
    scheduler_.beginSleep(true);
    return playback_.currentAction() == "sleep";
  };
  presence_.wake = [this] {
    if (playback_.currentAction() != "sleep") return;  // woken already, or never asleep
    if (!(playback_.has("greet") && play("greet", true))) play("idle");
  };
  presence_.setAwayAfter(playerOnly_->AwayMinutes);
  if (playerOnly_->ClickThrough) desktop_.setClickThrough(true);
  if (const std::optional<HotKey> keys = parseHotKey(playerOnly_->HotKey)) {
    if (desktop_.registerHotKey(kHideShowHotKey, keys->modifiers, keys->key)) {
      hotKeyState_ = HotKeyState::registered;
    } else {
      // Said in the menu, where the user looks for the way to hide the pet.
      hotKeyState_ = HotKeyState::heldElsewhere;
      diagnostic(format("快捷键 %s 已被其他程序占用", hotKeyText(*keys)));
    }
  }
}

void PetWindow::stopStayingOutOfTheWay() {
  if (!playerOnly_) return;
  if (hotKeyState_ == HotKeyState::registered) desktop_.unregisterHotKey(kHideShowHotKey);
  hotKeyState_ = HotKeyState::none;
  // Stopped mid-walk, the pet starts next time where it stood. A pet that
  // only stands where it started (its monitor gone, say) keeps the place
  // the user gave it.
  if (walk_.walking()) rememberPlace();
}

std::string PetWindow::hotKeyName() const {
  if (!playerOnly_) return {};
  const std::optional<HotKey> keys = parseHotKey(playerOnly_->HotKey);
  return keys ? hotKeyText(*keys) : std::string();
}

void PetWindow::onHotKey(std::uintptr_t id) {
  if (id != kHideShowHotKey || hotKeyState_ != HotKeyState::registered) return;
  // Keys held down repeat where the system ignores the wish that they do
  // not (Wine): one press, one toggle. Every repeat extends the wait.
  const TimePoint now = playback_.now();
  const bool repeat = lastHotKeyAt_ != 0 && now - lastHotKeyAt_ < kHotKeyRepeatGap;
  lastHotKeyAt_ = now;
  if (!repeat) toggleHidden();
}

void PetWindow::toggleClickThrough() {
  if (!playerOnly_) return;
  playerOnly_->ClickThrough = !playerOnly_->ClickThrough;
  desktop_.setClickThrough(playerOnly_->ClickThrough);
  petting_.resetHoverTracking();
  if (mode_.hasTrayIcon()) updateTrayIcon(TrayOperation::modify);
  // A choice that cannot be saved only lasts for this run.
  (void)saveSettings();
}

void PetWindow::recall() {
  walk_.stop();
  desktop_.moveWindow(initialWindowPosition(desktop_.primaryWorkArea(), playback_.width(), playback_.height()));
  restoreFromHide();
  // Brought over from a monitor of another DPI, it is drawn for this one.
  presence_.onDpiChanged(desktop_.dpiFactor());
  rememberPlace();
}

void PetWindow::rememberPlace() {
  // Off every monitor there is no place worth keeping.
  if (!playerOnly_ || !desktop_.windowOnAMonitor()) return;
  const std::string monitor = desktop_.monitorName();
  if (monitor.empty()) return;  // a monitor the system cannot name cannot be found again
  const PetPlace place = placeOf(desktop_.windowRect(), monitor, desktop_.workArea());
  if (playerOnly_->Place == place) return;
  playerOnly_->Place = place;
  (void)saveSettings();
}

}  // namespace nimbet
