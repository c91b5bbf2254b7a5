#pragma once
// The hotkey that hides and shows the pet, as settings.json names it:
// modifiers and one key joined by "+", such as "Ctrl+Alt+Shift+P".

#include <optional>
#include <string>
#include <string_view>

namespace nimbet {

struct HotKey {
  unsigned modifiers = 0;  // hotkey_mod values
  unsigned key = 0;        // a virtual-key code
  bool operator==(const HotKey&) const = default;
};

// Modifiers are Ctrl (or Control), Alt, Shift and Win, in any order and case;
// the key is a letter, a digit or F1 to F24. At least one of Ctrl, Alt and
// Win is needed: a key with Shift alone or nothing would be taken from
// every program the user types in. None for anything else.
std::optional<HotKey> parseHotKey(std::string_view text);

// The keys as the menu shows them: "Ctrl+Alt+Shift+P".
std::string hotKeyText(const HotKey& keys);

}  // namespace nimbet
