#include "base/texts.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"
#include "base/text.h"

namespace nimbet {
namespace {

// The placeholders base/format.h fills, in order: "%%" is a literal sign
// there, and a "%" before anything else is the sign itself.
std::string placeholders(std::string_view text) {
  std::string verbs;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    const char verb = text[i + 1];
    if (verb == '%') {
      ++i;
    } else if (std::string_view("sdvw").find(verb) != std::string_view::npos) {
      verbs += verb;
      ++i;
    }
  }
  return verbs;
}

bool hasChinese(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decodeUtf8(text, i);
    if (step.length == 0) return false;
    if ((step.codePoint >= 0x3000 && step.codePoint <= 0x9FFF) || (step.codePoint >= 0xFF00 && step.codePoint <= 0xFFEF)) {
      return true;
    }
    i += step.length;
  }
  return false;
}

// What makes the catalogue whole: every key has both texts, each fills the
// same arguments in the same order, and no English text is a Chinese one
// left untranslated.
TEST(TextCatalogue, EveryKeyHasBothLanguagesWithTheSamePlaceholders) {
  for (std::size_t i = 0; i < kTextCount; ++i) {
    const Text key = static_cast<Text>(i);
    const std::string_view chinese = tr(key, Language::chinese);
    const std::string_view english = tr(key, Language::english);
    SCOPED_TRACE(std::string(textKeyName(key)));
    EXPECT_FALSE(chinese.empty());
    EXPECT_FALSE(english.empty());
    EXPECT_TRUE(isValidUtf8(chinese));
    EXPECT_TRUE(isValidUtf8(english));
    EXPECT_EQ(placeholders(chinese), placeholders(english)) << chinese << " / " << english;
    EXPECT_FALSE(hasChinese(english)) << english;
    EXPECT_EQ(english.find_first_of("\r\t"), std::string_view::npos);
  }
}

TEST(TextCatalogue, TheChosenLanguageIsTheOneTextsAndFormatsSpeak) {
  ASSERT_EQ(currentLanguage(), Language::chinese);  // the tests' default
  EXPECT_EQ(tr(Text::jsonTooLarge), "JSON 文档过大");
  setLanguage(Language::english);
  EXPECT_EQ(tr(Text::jsonTooLarge), "The JSON document is too large");
  EXPECT_EQ(format(Text::jsonWrongType, "pet.name", "string", "number"), "pet.name should be string but is number");
  EXPECT_EQ(Error::plain(Text::jsonTooLarge).text(), "The JSON document is too large");
  setLanguage(Language::chinese);
  EXPECT_EQ(format(Text::jsonWrongType, "pet.name", "string", "number"), "pet.name 应为 string，实为 number");
}

TEST(TextCatalogue, LanguagesAreKnownByTheirTagsAndNames) {
  struct Case {
    std::string_view name;
    std::optional<Language> language;
  };
  const Case cases[] = {
      {"zh", Language::chinese},      {"zh-CN", Language::chinese}, {"ZH_tw", Language::chinese},
      {"zh-Hant-HK", Language::chinese}, {"Chinese", Language::chinese}, {"en", Language::english},
      {"en-GB", Language::english},   {"english", Language::english}, {"", std::nullopt},
      {"zhx", std::nullopt},          {"de-DE", std::nullopt},      {"eng", std::nullopt},
      {"chinese-simplified", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(languageNamed(c.name), c.language) << c.name;
  // The system's own language decides between the two: English for all
  // but Chinese.
  EXPECT_EQ(languageOfSystem("zh-SG"), Language::chinese);
  EXPECT_EQ(languageOfSystem("ja-JP"), Language::english);
  EXPECT_EQ(languageOfSystem(""), Language::english);
}

}  // namespace
}  // namespace nimbet
