#include "link/pair_code.h"

#include <gtest/gtest.h>

namespace nimbet {
namespace {

constexpr const char* kInvalid = "配对码无效";

TEST(NormalizePairCode, AcceptedSpellings) {
  for (const char* in : {"ABCD-EFGH", "  ABCD-EFGH \n", "abcd efgh", "ABCDEFGH", "AB-CD-EF-GH", "ABCD\u3000EFGH",
                         "abcd-efgh", "\tA B\rC\nD-E-F-G-H ", "ABCD--EFGH", "ABCD-EFG\u017F"}) {
    Result<std::string> r = normalizePairCode(in);
    ASSERT_TRUE(r.ok()) << in;
    EXPECT_EQ(r.value(), std::string_view(in).find("\u017F") != std::string_view::npos ? "ABCDEFGS" : "ABCDEFGH") << in;
  }
}

TEST(NormalizePairCode, Rejected) {
  for (const char* in : {"ABCD-EFG", "ABCD-EFGHJ", "ABCD-EFG0", "ABCD-EFGI", "ABCD_EFGH", "abcd-efgi", "abcd-efgl",
                         "abcd-efgo", "abcd-efgu", "ABCD\u00A0EFGH", "ABCD-EFG\u0131", "ＡBCD-EFGH", "", "--------",
                         "ABCD-EFGH-ABCD-EFGH", "ABCD-EFG\xFF"}) {
    Result<std::string> r = normalizePairCode(in);
    ASSERT_FALSE(r.ok()) << in << " gave " << (r.ok() ? r.value() : "");
    EXPECT_EQ(r.error().text(), kInvalid);
  }
}

TEST(ParsePairInput, CodesAndLinks) {
  struct Case {
    const char* in;
    const char* code;  // null: "配对码无效"
  };
  const Case cases[] = {
      {"\"ABCD-EFGH\"", "ABCDEFGH"},
      {"<ABCD-EFGH>", "ABCDEFGH"},
      {" '<\"abcd efgh\">' ", "ABCDEFGH"},
      {"\" ABCD-EFGH \"", "ABCDEFGH"},
      {"nimlink://pair/ABCD-EFGH", "ABCDEFGH"},
      {"NIMLINK://PAIR/abcd-efgh/", "ABCDEFGH"},
      {"nimlink://pair//ABCD-EFGH?from=web#x", "ABCDEFGH"},
      {"nimlink://pair/ABCD%2DEFGH", "ABCDEFGH"},
      {"nimlink://pair/ABCD%2defgh", "ABCDEFGH"},
      {"<nimlink://pair/ABCD-EFGH>", "ABCDEFGH"},
      {"nimlin\u212A://pair/ABCD-EFGH", "ABCDEFGH"},  // Kelvin sign lower-cases to k
      {"nimlink://pair/ABCD%20EFGH", "ABCDEFGH"},
      {"nimlink://pair/AB%ZZCDEFGH", nullptr},  // not validly escaped: used as it stands
      {"nimlink://pair", nullptr},
      {"nimlink://pair/ABCD-EFGH/extra", nullptr},
      {"nimlink://link/ABCD-EFGH", nullptr},
      {"nimlink://pair?code=ABCD-EFGH", nullptr},
      {"nimlink://pair#ABCD-EFGH", nullptr},
      {"nimlink://", nullptr},
      {"\"\"", nullptr},
      {"   ", nullptr},
      {"nimlink:/pair/ABCD-EFGH", nullptr},
  };
  for (const Case& c : cases) {
    Result<std::string> r = parsePairInput(c.in);
    if (c.code != nullptr) {
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().text();
      EXPECT_EQ(r.value(), c.code) << c.in;
    } else {
      ASSERT_FALSE(r.ok()) << c.in << " gave " << r.value();
      EXPECT_EQ(r.error().text(), kInvalid) << c.in;
    }
  }
}

TEST(PairCodeFromDeepLink, SegmentRules) {
  EXPECT_EQ(pairCodeFromDeepLink("nimlink://Pair/abcd-efgh").value(), "ABCDEFGH");
  EXPECT_EQ(pairCodeFromDeepLink("nimlink:///pair///ABCD-EFGH//").value(), "ABCDEFGH");
  EXPECT_EQ(pairCodeFromDeepLink("nimlink://pair/ABCD-EFGH").value(), "ABCDEFGH");
  // Segments are decoded before they are compared.
  EXPECT_EQ(pairCodeFromDeepLink("nimlink://p%61ir/ABCD-EFGH").value(), "ABCDEFGH");
  EXPECT_EQ(pairCodeFromDeepLink("nimlink://pair/ABCD%2FEFGH").error().text(), kInvalid);  // "/" inside the code
}

TEST(CommandLinePairArgument, OnlyLinksCount) {
  EXPECT_FALSE(commandLinePairArgument("ABCD-EFGH"));
  EXPECT_FALSE(commandLinePairArgument("--pair=ABCD-EFGH"));
  EXPECT_FALSE(commandLinePairArgument("nimlink://pair/bad"));
  EXPECT_FALSE(commandLinePairArgument("\"nimlink://pair/ABCD-EFGH\""));  // quoted: not a link after trimming
  EXPECT_EQ(commandLinePairArgument("nimlink://pair/ABCD-EFGH"), "ABCDEFGH");
  EXPECT_EQ(commandLinePairArgument("  NimLink://pair/abcd-efgh  "), "ABCDEFGH");
}

}  // namespace
}  // namespace nimbet
