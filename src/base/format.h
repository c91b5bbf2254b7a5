#pragma once
// Fills the placeholders of the system's message formats: "%s" a text, "%d" an
// integer, "%v" and "%w" a value in its text form (an error's message), "%%" a
// percent sign. Arguments are used in order; a missing argument leaves the
// placeholder as it stands.

#include <concepts>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/texts.h"

namespace nimbet {

namespace detail {
inline std::string formatArg(std::string_view s) { return std::string(s); }
inline std::string formatArg(const char* s) { return s; }
inline std::string formatArg(const std::string& s) { return s; }
inline std::string formatArg(const Error& e) { return e.text(); }
inline std::string formatArg(std::integral auto v) { return std::to_string(v); }
std::string formatDouble(double v);
inline std::string formatArg(std::floating_point auto v) { return formatDouble(static_cast<double>(v)); }
std::string formatParts(std::string_view pattern, const std::string* args, std::size_t count);
}  // namespace detail

template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
  const std::string parts[] = {detail::formatArg(args)..., std::string()};
  return detail::formatParts(pattern, parts, sizeof...(Args));
}

// The same with a text of the catalogue, in the current language.
template <class... Args>
std::string format(Text pattern, const Args&... args) {
  return format(tr(pattern), args...);
}

}  // namespace nimbet
