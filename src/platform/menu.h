#pragma once
// A popup menu described as data. The portable code builds it (ids, labels,
// flags and submenus); the desktop only renders it and returns the chosen id,
// so the exact items can be checked without a window system.

#include <string>
#include <vector>

namespace nimbet {

// Item flags, with the values of the window system's menu flags.
namespace menu_flag {
inline constexpr unsigned plain = 0;
inline constexpr unsigned grayed = 1;      // MF_GRAYED
inline constexpr unsigned checked = 8;     // MF_CHECKED
inline constexpr unsigned popup = 16;      // MF_POPUP: the item opens `submenu`
inline constexpr unsigned separator = 2048;  // MF_SEPARATOR
}  // namespace menu_flag

struct MenuItem {
  unsigned id = 0;  // returned when chosen; 0 for separators, headers and popups
  std::string label;
  unsigned flags = menu_flag::plain;
  std::vector<MenuItem> submenu;  // only with menu_flag::popup

  bool operator==(const MenuItem&) const = default;
};

using MenuModel = std::vector<MenuItem>;

inline MenuItem menuSeparator() { return MenuItem{0, {}, menu_flag::separator, {}}; }

}  // namespace nimbet
