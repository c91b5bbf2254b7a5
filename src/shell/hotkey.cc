/*
 * Reads and writes the hotkey text of the settings. parseHotKey splits the text at each "+", takes
 * every part but the last as a modifier from a fixed table and the last as the key, and turns the
 * key name into a virtual-key code through virtualKey. hotKeyText goes back the other way, in a
 * fixed modifier order. A parsed text printed again can therefore change its case and order:
 * "alt+ctrl+p" prints as "Ctrl+Alt+P".
 */
#include "shell/hotkey.h"

#include <array>
#include <utility>

#include "base/text.h"
#include "platform/desktop.h"

namespace nimbet {

namespace {

// Both spellings give the same bit, so "Ctrl+Control+X" counts as the same modifier twice.
constexpr std::array<std::pair<std::string_view, unsigned>, 5> kModifiers{{
    {"ctrl", hotkey_mod::control},
    {"control", hotkey_mod::control},
    {"alt", hotkey_mod::alt},
    {"shift", hotkey_mod::shift},
    {"win", hotkey_mod::win},
}};

// F1 to F24 have consecutive codes starting here.
constexpr unsigned kVirtualKeyF1 = 0x70;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<unsigned> virtualKey(std::string_view name) {
  const std::string n = lower(name);
  // A letter maps to its upper-case character code, so "p" gives 'P'.
  if (n.size() == 1 && n[0] >= 'a' && n[0] <= 'z') return static_cast<unsigned>(n[0] - 'a' + 'A');
  if (n.size() == 1 && n[0] >= '0' && n[0] <= '9') return static_cast<unsigned>(n[0]);
  if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f') {
    unsigned number = 0;
    for (char c : n.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + static_cast<unsigned>(c - '0');
    }
    // Rejects a leading zero ("f01") and anything outside 1 to 24, so "f12" gives F1 plus 11.
    if (n[1] != '0' && number >= 1 && number <= 24) return kVirtualKeyF1 + number - 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<HotKey> parseHotKey(std::string_view text) {
  HotKey keys;
  bool haveKey = false;
  std::size_t start = 0;
  for (;;) {
    // Spaces around each part are trimmed, so "Ctrl + P" is read. A trailing "+" leaves an empty
    // last part, which no key name matches.
    const std::size_t plus = text.find('+', start);
    const std::string_view part =
        trimSpace(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    const bool last = plus == std::string_view::npos;
    if (last) {
      const std::optional<unsigned> key = virtualKey(part);
      if (!key) return std::nullopt;
      keys.key = *key;
      haveKey = true;
      break;
    }
    unsigned modifier = 0;
    for (const auto& [name, value] : kModifiers) {
      if (lower(part) == name) modifier = value;
    }
    // Unknown or twice over: not a combination anyone meant.
    if (modifier == 0 || (keys.modifiers & modifier) != 0) return std::nullopt;
    keys.modifiers |= modifier;
    start = plus + 1;
  }
  // "Shift+A" fails here.
  if (!haveKey || (keys.modifiers & (hotkey_mod::control | hotkey_mod::alt | hotkey_mod::win)) == 0) {
    return std::nullopt;
  }
  return keys;
}

std::string hotKeyText(const HotKey& keys) {
  std::string out;
  if (keys.modifiers & hotkey_mod::control) out += "Ctrl+";
  if (keys.modifiers & hotkey_mod::alt) out += "Alt+";
  if (keys.modifiers & hotkey_mod::shift) out += "Shift+";
  if (keys.modifiers & hotkey_mod::win) out += "Win+";
  if (keys.key >= kVirtualKeyF1 && keys.key < kVirtualKeyF1 + 24) {
    out += "F" + std::to_string(keys.key - kVirtualKeyF1 + 1);
  } else {
    // Letters and digits have codes equal to their printed characters.
    out += static_cast<char>(keys.key);
  }
  return out;
}

}  // namespace nimbet
