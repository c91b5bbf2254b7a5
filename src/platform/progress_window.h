#pragma once
// The window that shows long work (a download, an install, an import, an
// update check) while the pet plays on. The portable code decides every text
// and the bar; the session only renders them. The window is modeless: it is
// not a box or prompt, boxes may open over it, and the pet keeps its input.
//
// Window thread only (or the main thread before the pet window exists).

#include <string>

namespace nimbet {

struct ProgressView {
  std::string title;   // the caption
  std::string action;  // the first line: what is happening now
  std::string amount;  // done and total ("12.5 MB / 40.0 MB"); may be empty
  std::string rate;    // speed and time left once they have settled; may be empty
  // 0 to 100; below 0 while the total is unknown (the bar then moves on its
  // own, and so does the taskbar button's).
  int percent = -1;
  std::string cancel;  // the cancel button's label

  bool operator==(const ProgressView&) const = default;
};

// An open progress window; destroying it closes the window and its taskbar
// button.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  // Shows `view` in place of what the window showed.
  virtual void show(const ProgressView& view) = 0;
};

}  // namespace nimbet
