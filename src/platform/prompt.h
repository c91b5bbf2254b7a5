#pragma once
// A modal prompt described as data. The portable code builds it (the title,
// the client size and every control with its text, style, id and geometry);
// the session only renders it, runs it modally and hands back the answer, so
// the exact controls of each question are checked without a window system.
//
// A prompt has at most one text field and at most one list: the answer
// carries one text and one selection.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbet {

// The kind of a control; the window class it is made from on Windows.
enum class ControlKind {
  label,   // STATIC
  edit,    // EDIT: the text field
  list,    // LISTBOX
  button,  // BUTTON
};

// Control ids. The session reacts to these: ok accepts, cancel cancels, a
// double-click in the list accepts; the field's text and the list's
// selection are what an accepted prompt reports.
namespace prompt_id {
inline constexpr int label = 0;
inline constexpr int ok = 1;       // IDOK; also what Enter presses
inline constexpr int cancel = 2;   // IDCANCEL; also what Escape presses
inline constexpr int field = 100;
inline constexpr int list = 101;
}  // namespace prompt_id

// Control styles, with their Win32 values, for PromptControl::style.
namespace prompt_style {
inline constexpr unsigned none = 0;
inline constexpr unsigned tabStop = 0x00010000;        // WS_TABSTOP
inline constexpr unsigned border = 0x00800000;         // WS_BORDER
inline constexpr unsigned verticalScroll = 0x00200000;  // WS_VSCROLL
inline constexpr unsigned defaultButton = 0x00000001;  // BS_DEFPUSHBUTTON
inline constexpr unsigned autoHorizontalScroll = 0x00000080;  // ES_AUTOHSCROLL
inline constexpr unsigned listNotify = 0x00000001;     // LBS_NOTIFY: reports double-clicks
}  // namespace prompt_style

struct PromptControl {
  ControlKind kind = ControlKind::label;
  std::string text;
  // Window styles besides WS_CHILD | WS_VISIBLE, which every control has.
  unsigned style = prompt_style::none;
  int id = prompt_id::label;
  // Dialog units: pixels at 96 DPI, scaled to the screen's DPI when shown.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // A list's rows, shown in this order (the list does not sort); the first
  // row starts out selected, so Enter at once chooses row 0.
  std::vector<std::string> rows;

  bool operator==(const PromptControl&) const = default;
};

struct Prompt {
  std::string title;
  // The client area, in dialog units.
  int width = 0;
  int height = 0;
  // In creation order, which is also the Tab order.
  std::vector<PromptControl> controls;

  bool operator==(const Prompt&) const = default;
};

struct PromptAnswer {
  // The user accepted: the ok button, Enter, or a double-click in the list.
  // Everything else (cancel, Escape, the close box, a quit request, or no
  // prompt shown at all) leaves it false.
  bool accepted = false;
  // The field's text, captured on accept; empty otherwise.
  std::string text;
  // The list's selected row, captured on accept; -1 otherwise, and when the
  // prompt has no list or no row is selected.
  int selection = -1;

  bool operator==(const PromptAnswer&) const = default;
};

// A length in dialog units at a DPI factor (the screen's DPI / 96), in
// pixels: rounded to the nearest pixel, halves away from zero (190 at 1.25
// is 238, 22 is 28).
int dialogPixels(int units, double scale);

// How much room a text takes in the dialogs' font, in dialog units.
struct TextSize {
  int width = 0;
  int height = 0;
};

// Measures a text as a control draws it: on one line when wrapWidth is 0,
// otherwise broken into lines at wrapWidth dialog units.
using TextMeasure = std::function<TextSize(std::string_view text, int wrapWidth)>;

// The room a push button keeps around its text, on both sides together.
inline constexpr int kButtonTextMargin = 24;

// The prompt laid out again for its texts as `measure` finds them, so that
// no text is cut off in a longer language or a wider font: a button too
// narrow for its text widens, and the buttons of its row stay flush right
// with their gaps, the dialog widening when they no longer fit between its
// margins (the controls that span the dialog widen with it); a label too
// low for its wrapped text grows, and whatever is below it moves down with
// the dialog's bottom. A prompt whose texts fit comes back as it was.
Prompt fitPrompt(Prompt prompt, const TextMeasure& measure);

}  // namespace nimbet
