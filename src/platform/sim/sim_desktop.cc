/*
 * Implements the scripted desktop. advance() fires due timers in time order through send() to the
 * published window procedure, delivering posted messages after each one. postMessage queues under
 * a mutex so that other threads may post. Bitmaps, timers, hotkeys, drops and folder watches live
 * in public maps and lists that the test inspects, and counters make the next calls fail. The
 * pet's monitor is the one it overlaps most, or else the nearest one.
 */
#include "platform/sim/sim_desktop.h"

#include <algorithm>

namespace nimbet {

SimDesktop::SimDesktop() : now_(1'000'000'000'000) {}

void SimDesktop::advance(std::int64_t nanoseconds) {
  const std::int64_t end = now_ + nanoseconds;
  for (;;) {
    // The earliest due timer within the step; ties go to the lower id.
    unsigned id = 0;
    // A sentinel past the step: when no timer is due by end, due stays above end and the loop
    // stops.
    std::int64_t due = end + 1;
    for (const auto& [tid, t] : timers) {
      // The map iterates ids in ascending order and the comparison is strict, so the first id
      // found keeps a tie.
      if (t.due <= end && t.due < due) {
        due = t.due;
        id = tid;
      }
    }
    if (due > end) break;
    // An overdue timer fires at the current time, so the clock never moves backward.
    now_ = std::max(now_, due);
    Timer& t = timers[id];
    // The timer is rescheduled before its message is sent, so a handler that kills or resets it
    // has the last word. Example: a 16 ms period firing at T is next due at T + 16,000,000 ns.
    t.due = now_ + static_cast<std::int64_t>(t.period) * 1'000'000;
    send(wm::timer, id, 0);
    // Whatever the handler posted is delivered before the next timer, as a message loop would
    // deliver it.
    deliverPosted();
  }
  // The clock ends exactly at end, whether or not any timer fired.
  now_ = end;
}

std::optional<std::intptr_t> SimDesktop::send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  // Before a procedure is published, messages go nowhere and the result is none.
  if (procedure_ == nullptr) return std::nullopt;
  return procedure_->windowProc(message, wParam, lParam);
}

void SimDesktop::deliverPosted() {
  for (;;) {
    // Messages are taken one at a time, so those posted by handlers during this call are delivered
    // in the same call.
    Posted p;
    {
      std::lock_guard lock(postedMutex_);
      if (posted_.empty()) return;
      p = posted_.front();
      posted_.pop_front();
    }
    // Unlocked: the handler may post again, and other threads may go on posting.
    send(p.message, p.wParam, p.lParam);
  }
}

std::size_t SimDesktop::pendingPosts() {
  std::lock_guard lock(postedMutex_);
  return posted_.size();
}

BitmapHandle SimDesktop::createBitmap(std::int32_t width, std::int32_t height, std::uint8_t** pixels) {
  // A failed creation uses up one count and returns handle 0 without touching *pixels.
  if (failBitmaps_ > 0) {
    --failBitmaps_;
    return 0;
  }
  // Handles only grow from their start value, so a deleted handle is never given out again.
  BitmapHandle h = nextHandle_++;
  Bitmap& b = bitmaps[h];
  b.width = width;
  b.height = height;
  // Four zeroed bytes per pixel, with the size computed in size_t: 2 x 3 gives 24 bytes.
  b.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  *pixels = b.pixels.data();
  return h;
}

void SimDesktop::deleteBitmap(BitmapHandle bitmap) {
  // Unknown or already-deleted handles land in badDeletes, so a double delete is recorded.
  if (bitmaps.erase(bitmap) == 0) {
    badDeletes.push_back(bitmap);
    return;
  }
  deletedBitmaps.push_back(bitmap);
}

namespace {

// The common area, or 0 when the rectangles are apart or only touch. The arithmetic is in 64 bits.
// Example: {0,0,10,10} and {5,5,20,20} give 25.
std::int64_t overlap(const Rect& a, const Rect& b) {
  const std::int64_t w = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  const std::int64_t h = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// How far apart two rectangles are (0 when they touch or overlap), squared.
std::int64_t gap(const Rect& a, const Rect& b) {
  // Example: a.right 100 and b.left 130 give dx 30; with dy 0 the result is 900.
  const std::int64_t dx = std::max<std::int64_t>({0, std::int64_t{b.left} - a.right, std::int64_t{a.left} - b.right});
  const std::int64_t dy = std::max<std::int64_t>({0, std::int64_t{b.top} - a.bottom, std::int64_t{a.top} - b.bottom});
  return dx * dx + dy * dy;
}

}  // namespace

std::string SimDesktop::nameOf(const Monitor& m) const {
  if (!m.name.empty()) return m.name;
  // The place of the first monitor with the same area and work area. A rectangle that matches none
  // counts as 1.
  std::size_t place = 1;
  for (const Monitor& each : monitors) {
    if (each.area == m.area && each.work == m.work) break;
    ++place;
  }
  if (place > monitors.size()) place = 1;
  return "\\\\.\\DISPLAY" + std::to_string(place);
}

std::vector<MonitorInfo> SimDesktop::listMonitors() {
  // With no monitors, the default screen is the only entry.
  if (monitors.empty()) return {{nameOf({screen, work, 1.0, {}}), screen, work}};
  std::vector<MonitorInfo> all;
  for (const Monitor& m : monitors) all.push_back({nameOf(m), m.area, m.work});
  return all;
}

bool SimDesktop::registerHotKey(unsigned id, unsigned modifiers, unsigned key) {
  // Keys held by another program, or by another id here, refuse the registration. The same id
  // registering again replaces its keys.
  const std::pair<unsigned, unsigned> keys{modifiers, key};
  if (std::find(hotKeysHeldElsewhere.begin(), hotKeysHeldElsewhere.end(), keys) != hotKeysHeldElsewhere.end()) {
    return false;
  }
  for (const auto& [other, held] : hotKeys) {
    if (other != id && held == keys) return false;
  }
  hotKeys[id] = keys;
  return true;
}

std::unique_ptr<FolderWatch> SimDesktop::watchFolder(std::string_view folder) {
  if (std::find(unwatchableFolders.begin(), unwatchableFolders.end(), folder) != unwatchableFolders.end()) {
    return nullptr;
  }
  // The test says when something changed (wm::folderChanged); the watch only
  // shows that it is there.
  class Watch final : public FolderWatch {
   public:
    // The watch adds itself to the desktop's list and erases one matching entry when it goes, so
    // it must not outlive the desktop.
    Watch(std::vector<std::string>& list, std::string folder) : list_(list), folder_(std::move(folder)) {
      list_.push_back(folder_);
    }
    ~Watch() override { list_.erase(std::find(list_.begin(), list_.end(), folder_)); }

   private:
    std::vector<std::string>& list_;
    std::string folder_;
  };
  return std::make_unique<Watch>(watchedFolders, std::string(folder));
}

SimDesktop::Monitor SimDesktop::petMonitor() const {
  if (monitors.empty()) return {screen, work, 1.0, {}};
  // Before the window is created, or once it has been destroyed, the primary monitor counts.
  if (!windowCreated || windowGone_) return monitors.front();
  const Monitor* best = &monitors.front();
  for (const Monitor& m : monitors) {
    // The strict comparison keeps the earlier monitor on equal overlap.
    if (overlap(m.area, window) > overlap(best->area, window)) best = &m;
  }
  if (overlap(best->area, window) > 0) return *best;
  // A window that overlaps no monitor goes to the one with the smallest squared gap.
  for (const Monitor& m : monitors) {
    if (gap(m.area, window) < gap(best->area, window)) best = &m;
  }
  return *best;
}

bool SimDesktop::windowOnAMonitor() {
  // A window that does not exist counts as on a monitor.
  if (!windowCreated || windowGone_) return true;
  if (monitors.empty()) return overlap(screen, window) > 0;
  return std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) { return overlap(m.area, window) > 0; });
}

bool SimDesktop::registerPetWindowClass() {
  classRegistered = true;
  return true;
}

bool SimDesktop::createPetWindow(std::string_view title, Rect bounds) {
  windowCreated = true;
  // A process started again makes its window anew.
  windowDestroyed = false;
  windowGone_ = false;
  windowVisible = true;
  windowTitle = std::string(title);
  window = bounds;
  return true;
}

void SimDesktop::moveWindow(Point p) {
  // Keeps the window's size and moves its top-left corner.
  const std::int32_t w = window.width(), h = window.height();
  window = {p.x, p.y, p.x + w, p.y + h};
}

void SimDesktop::pushFrame(BitmapHandle bitmap, std::int32_t width, std::int32_t height) {
  ++pushCount;
  if (keepPushedFrames) pushedFrames.push_back(bitmap);
  // The frame's size becomes the window's size, with the top-left corner kept.
  window.right = window.left + width;
  window.bottom = window.top + height;
}

void SimDesktop::destroyWindow() {
  // A second destroy is ignored, so the handler gets wm::destroy only once.
  if (windowDestroyed) return;
  windowDestroyed = true;
  windowVisible = false;
  send(wm::destroy);
  // Cleared after the handler, so timers the handler set go too.
  timers.clear();
  windowGone_ = true;  // it was still there for its handler, as a real one is
}

bool SimDesktop::setTimer(unsigned id, unsigned milliseconds) {
  if (failTimers_ > 0) {
    --failTimers_;
    return false;
  }
  // Setting an existing id restarts its period from the current time.
  timers[id] = Timer{milliseconds, now_ + static_cast<std::int64_t>(milliseconds) * 1'000'000};
  return true;
}

void SimDesktop::runMessageLoop() {
  // Without onMessageLoop, the loop returns at once.
  if (onMessageLoop) onMessageLoop(*this);
}

bool SimDesktop::postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  std::lock_guard lock(postedMutex_);
  // The failure count is checked under the queue's lock, so concurrent posts each use up a single
  // failure.
  if (failPosts_ > 0) {
    --failPosts_;
    return false;
  }
  posted_.push_back({message, wParam, lParam});
  return true;
}

unsigned SimDesktop::popupMenu(const MenuModel& menu, Point at) {
  // The menu is recorded even when no answer is scripted.
  menus.push_back({menu, at});
  if (menuAnswers.empty()) return 0;
  unsigned answer = menuAnswers.front();
  menuAnswers.pop_front();
  return answer;
}

bool SimDesktop::dropFiles(std::vector<std::string> paths) {
  if (!acceptsDroppedFiles || procedure_ == nullptr) return false;
  // Each drop gets a fresh id and stays in openDrops until it is taken.
  const std::uintptr_t drop = nextDrop_++;
  openDrops[drop] = std::move(paths);
  send(wm::dropFiles, drop, 0);
  return true;
}

std::vector<std::string> SimDesktop::takeDroppedFiles(std::uintptr_t drop) {
  auto it = openDrops.find(drop);
  // An unknown or already-taken drop yields an empty list.
  if (it == openDrops.end()) return {};
  std::vector<std::string> paths = std::move(it->second);
  openDrops.erase(it);
  return paths;
}

}  // namespace nimbet
