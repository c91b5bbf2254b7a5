#pragma once
// The system keeps paths as UTF-8 text; these convert at the file-system
// boundary (wide paths on Windows).

#include <filesystem>
#include <string>
#include <string_view>

namespace nimbet {

namespace fs = std::filesystem;

inline fs::path pathFromUtf8(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// A path in Windows form (back slashes), as produced by the pack path rules,
// made usable on this host: unchanged on Windows, slashes elsewhere.
inline fs::path pathFromWindowsText(std::string_view text) {
  std::string t(text);
  if constexpr (fs::path::preferred_separator != '\\') {
    for (char& c : t) {
      if (c == '\\') c = '/';
    }
  }
  return pathFromUtf8(t);
}

inline std::string utf8Path(const fs::path& path) {
  std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

}  // namespace nimbet
