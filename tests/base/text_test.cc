#include "base/text.h"

#include <gtest/gtest.h>

namespace nimbet {
namespace {

TEST(SanitizeWin32Text, ReplacesNulAndInvalidRuns) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"桌宠", "桌宠"},
      {std::string("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},
      {"a\xFF\xFE"
       "b",
       "a\xEF\xBF\xBD"
       "b"},  // one run, one replacement
      {"a\xFF"
       "b\xFE",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},                                       // two runs
      {"\xE6\xA1", "\xEF\xBF\xBD"},                            // truncated sequence
      {"\xED\xA0\x80", "\xEF\xBF\xBD"},                        // encoded surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD"},                            // overlong
      {std::string("\0\xFF", 2), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // NUL first, then the bad byte
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                        // a real U+FFFD stays
  };
  for (const Case& c : cases) EXPECT_EQ(sanitizeWin32Text(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Utf16Ptr, ConvertsAndTerminates) {
  std::u16string w = utf16Ptr(std::string("宠\0\xF0\x9F\x90\xBE", 8));
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0], u'宠');
  EXPECT_EQ(w[1], 0xFFFD);
  EXPECT_EQ(w[2], 0xD83D);  // U+1F43E as a surrogate pair
  EXPECT_EQ(w[3], 0xDC3E);
  EXPECT_EQ(w.c_str()[4], 0);
  EXPECT_EQ(utf8FromUtf16(w), "宠\xEF\xBF\xBD\xF0\x9F\x90\xBE");
}

TEST(Utf16FromUtf8, KeepsNulAndReplacesEachBadByte) {
  // Registry data is stored as written: a NUL stays, and bytes that are not
  // UTF-8 cannot be stored as they are, so each becomes U+FFFD.
  EXPECT_EQ(utf16FromUtf8(std::string("a\0\xFF\xFE\xF0\x9F\x90\xBE", 8)),
            (std::u16string{u'a', 0, 0xFFFD, 0xFFFD, 0xD83D, 0xDC3E}));
  EXPECT_EQ(utf16FromUtf8("URL:Nimbet链接"), u"URL:Nimbet链接");
}

TEST(TrimSpace, UnicodeWhiteSpace) {
  EXPECT_EQ(trimSpace("  \t跳舞\u3000\n"), "跳舞");
  EXPECT_EQ(trimSpace("\u00A0a b\u2003"), "a b");
  EXPECT_EQ(trimSpace(" \xFF "), "\xFF");
  EXPECT_EQ(trimSpace("   "), "");
}

TEST(DisplayText, OutsideTextCannotHideOrReorderWhatAControlShows) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string want;
  };
  const Case cases[] = {
      {"Momo 小猫", 64, "Momo 小猫"},
      {"a\tb\r\nc\x7F\u0085d", 64, "a b  c  d"},                 // controls of C0, DEL and C1
      {"evil\u202Egnp.exe", 64, "evil gnp.exe"},                 // a right-to-left override
      {"\u2066x\u2069\u200E\u200F\u061C\u2028", 64, " x     "},  // isolates, marks, separators
      {std::string("a\0b\xFF", 4), 64, "a\uFFFDb\uFFFD"},        // a NUL and a bad byte
      {"一二三四五", 3, "一二三…"},                              // capped by code points
      {"abc", 3, "abc"},
      {"", 3, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(displayText(c.in, c.max), c.want) << c.in;
  EXPECT_EQ(menuLabelText("Tom & Jerry\n&&", 64), "Tom && Jerry &&&&");
  EXPECT_EQ(menuLabelText("&&&", 2), "&&&&…");
  // A box keeps its lines and its length, nothing else.
  EXPECT_EQ(boxText("文件校验失败: frames/\u202Egnp.exe\n第二行\t\u2067x"), "文件校验失败: frames/ gnp.exe\n第二行  x");
  EXPECT_EQ(boxText(std::string(300, 'x')), std::string(300, 'x'));
}

TEST(LowerUnicode, EveryLetterByItsSimpleLowerCaseMapping) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Dango", "dango"},
      {"Борис", "борис"},
      {"ÉMILE", "émile"},
      {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},  // one letter, one letter: no final sigma
      {"İ", "i"},              // the dotted capital I of Turkish
      {"ẞ", "ß"},
      {"ǅ", "ǆ"},              // a title-case letter too
      {"ＡＢＣ", "ａｂｃ"},      // fullwidth letters
      {"𐐀𐐩", "𐐨𐐩"},          // beyond the Basic Multilingual Plane
      {"Straße 小团子 123!", "straße 小团子 123!"},
      {"A\xFF\xC3" "B", "a\xFF\xC3" "b"},  // bytes that are not UTF-8 stay as they are
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lowerUnicode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace nimbet
