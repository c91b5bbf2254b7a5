#pragma once
// A small modeless window of lines the user reads and may copy (the
// preview's list of what is wrong with a pet). The portable code decides
// every text; the session only renders them. Like a progress window it is
// not a box or prompt: the pet keeps its input and goes on playing.
//
// Window thread only.

#include <string>
#include <vector>

namespace nimbet {

struct TextListView {
  std::string title;               // the caption
  std::string heading;             // one line above the list
  std::vector<std::string> lines;  // one entry per line, in order

  bool operator==(const TextListView&) const = default;
};

// An open window; destroying it closes the window.
class TextListWindow {
 public:
  virtual ~TextListWindow() = default;
  // Shows `view` in place of what the window showed.
  virtual void show(const TextListView& view) = 0;
};

}  // namespace nimbet
