#pragma once
// Every text the program shows, in each language it speaks. The texts live
// in base/texts/, a file for each part of the program, as
//
//   NIMBET_TEXT(key, "中文", "English")
//
// so that a text missing in one language does not compile, and a test holds
// each pair to the same placeholders in the same order (see base/format.h).
// The language is chosen once, at start-up, before any text is made; until
// then, and in the tests, it is Chinese.

#include <cstdint>
#include <optional>
#include <string_view>

namespace nimbet {

enum class Language : std::uint8_t { chinese, english };

enum class Text : std::uint16_t {
#define NIMBET_TEXT(key, chinese, english) key,
#include "base/texts/all.inc"
#undef NIMBET_TEXT
};

inline constexpr std::size_t kTextCount = 0
#define NIMBET_TEXT(key, chinese, english) +1
#include "base/texts/all.inc"
#undef NIMBET_TEXT
    ;

// The text in the current language, or in the one asked for.
std::string_view tr(Text key);
std::string_view tr(Text key, Language language);
// The key's name as written in the catalogue, for the catalogue's checks.
std::string_view textKeyName(Text key);

Language currentLanguage();
// Called once at start-up, before the window thread starts any other.
void setLanguage(Language language);

// A language as settings, the environment and the system name it: any
// Chinese ("zh", "zh-CN", "zh-Hant-TW", "chinese") is Chinese; "en..." and
// "english" are English; anything else, none.
std::optional<Language> languageNamed(std::string_view name);

// The language for a system whose user interface speaks `systemTag` (a
// locale name such as "zh-CN" or "de-DE"): Chinese for any Chinese, English
// for everything else.
Language languageOfSystem(std::string_view systemTag);

// The language of a run: the first of the environment's choice and the
// settings' that names a language, else the system's.
Language chooseLanguage(std::string_view fromEnvironment, std::string_view fromSettings,
                        std::string_view systemTag);

// The HTTP Accept-Language value that asks for the language's texts.
std::string_view acceptLanguage(Language language);

}  // namespace nimbet
