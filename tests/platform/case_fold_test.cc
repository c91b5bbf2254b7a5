#include "platform/case_fold.h"

#include <gtest/gtest.h>

namespace nimbet {
namespace {

TEST(EqualIgnoringCase, EveryLetterNotOnlyAscii) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Dango", "dANGO", true},
      {"Über Katze", "über katze", true},
      {"ÉCLAIR", "éclair", true},
      {"ПРИВЕТ", "привет", true},
      {"ＡＢＣ", "ａｂｃ", true},  // fullwidth letters
      {"小团子", "小团子", true},
      {"小团子", "小圆子", false},
      {"cat", "cats", false},
      {"e\xCC\x81", "é", false},  // a combining accent is another text, not another case
      {"a\xFF", "A\xFF", true},    // not UTF-8: ASCII letters still fold
      {"a\xFF", "a\xFE", false},
  };
  for (const Case& c : cases) EXPECT_EQ(equalIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace nimbet
