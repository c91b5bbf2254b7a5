#include "base/texts.h"

#include <atomic>
#include <cctype>

namespace nimbet {

namespace {

struct Entry {
  std::string_view name;
  std::string_view chinese;
  std::string_view english;
};

constexpr Entry kEntries[] = {
#define NIMBET_TEXT(key, chinese, english) {#key, chinese, english},
#include "base/texts/all.inc"
#undef NIMBET_TEXT
};
static_assert(std::size(kEntries) == kTextCount);

std::atomic<Language> g_language{Language::chinese};

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Whether `name` is the language tag `tag` or one of its subtags
// ("zh", "zh-CN", "zh_TW"), or the language's English name.
bool names(std::string_view name, std::string_view tag, std::string_view word) {
  auto sameLetters = [&](std::string_view a, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (lower(name[i]) != a[i]) return false;
    }
    return true;
  };
  if (name.size() == word.size() && sameLetters(word, word.size())) return true;
  if (name.size() < tag.size() || !sameLetters(tag, tag.size())) return false;
  return name.size() == tag.size() || name[tag.size()] == '-' || name[tag.size()] == '_';
}

}  // namespace

std::string_view tr(Text key) { return tr(key, currentLanguage()); }

std::string_view tr(Text key, Language language) {
  const Entry& entry = kEntries[static_cast<std::size_t>(key)];
  return language == Language::english ? entry.english : entry.chinese;
}

std::string_view textKeyName(Text key) { return kEntries[static_cast<std::size_t>(key)].name; }

Language currentLanguage() { return g_language.load(std::memory_order_relaxed); }

void setLanguage(Language language) { g_language.store(language, std::memory_order_relaxed); }

std::optional<Language> languageNamed(std::string_view name) {
  if (names(name, "zh", "chinese")) return Language::chinese;
  if (names(name, "en", "english")) return Language::english;
  return std::nullopt;
}

Language languageOfSystem(std::string_view systemTag) {
  return languageNamed(systemTag) == Language::chinese ? Language::chinese : Language::english;
}

Language chooseLanguage(std::string_view fromEnvironment, std::string_view fromSettings,
                        std::string_view systemTag) {
  if (std::optional<Language> chosen = languageNamed(fromEnvironment)) return *chosen;
  if (std::optional<Language> chosen = languageNamed(fromSettings)) return *chosen;
  return languageOfSystem(systemTag);
}

std::string_view acceptLanguage(Language language) {
  return language == Language::english ? "en" : "zh-CN";
}

}  // namespace nimbet
