#include "base/json.h"

#include <gtest/gtest.h>

#include "base/json_write.h"

namespace nimbet {
namespace {

TEST(JsonRead, KeysIgnoreCaseAndTheLastMatchWins) {
  Result<Json> doc = parseJson(R"({"Name": "a", "NAME": "b", "other": 1})");
  ASSERT_TRUE(doc.ok());
  std::string name;
  JsonFields f(doc.value(), "");
  f.text("name", name);
  EXPECT_EQ(name, "b");
  EXPECT_FALSE(f.failed());
}

TEST(JsonRead, TypeErrorsAreRecordedAndNullIsAbsent) {
  Result<Json> doc = parseJson(R"({"n": "1", "b": null, "i": 1.5, "j": 12})");
  ASSERT_TRUE(doc.ok());
  JsonFields f(doc.value(), "x");
  double n = 7;
  bool b = true;
  std::int64_t i = 3, j = 0;
  f.number("n", n);
  f.boolean("b", b);
  f.integer("i", i);
  f.integer("j", j);
  EXPECT_EQ(n, 7);  // untouched
  EXPECT_TRUE(b);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(j, 12);
  ASSERT_TRUE(f.failed());
  EXPECT_NE(f.error().text().find("x.n"), std::string::npos);  // the first error is kept
}

TEST(JsonRead, InvalidUtf8InStringsReadsAsReplacement) {
  Result<Json> doc = parseJson("{\"name\": \"a\xFF" "b\"}");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.value()["name"].get<std::string>(), "a\xEF\xBF\xBD" "b");
  EXPECT_FALSE(parseJson("{} x").ok());
  EXPECT_FALSE(parseJson("").ok());
}

TEST(JsonRead, NumbersBeyondADoubleFailTheDocumentOrReadAsNull) {
  const std::string text = R"({"a": 1e400, "b": "1e400 \" -1e999", "c": [-2e308, 1e-400, 12, 1.5e3], "d": true})";
  EXPECT_FALSE(parseJson(text).ok());
  Result<Json> doc = parseJson(text, OutOfRangeNumbers::asNull);
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  EXPECT_TRUE(doc.value()["a"].is_null());
  EXPECT_EQ(doc.value()["b"].get<std::string>(), "1e400 \" -1e999");  // strings are left alone
  const Json& c = doc.value()["c"];
  ASSERT_EQ(c.size(), 4u);
  EXPECT_TRUE(c[0].is_null());
  EXPECT_EQ(c[1].get<double>(), 0.0);  // too small is no overflow: it reads as zero
  EXPECT_EQ(c[2].get<int>(), 12);
  EXPECT_EQ(c[3].get<double>(), 1500.0);
  EXPECT_TRUE(doc.value()["d"].get<bool>());
  // Malformed numbers stay malformed.
  EXPECT_FALSE(parseJson("[1e]", OutOfRangeNumbers::asNull).ok());
  EXPECT_FALSE(parseJson("[--1]", OutOfRangeNumbers::asNull).ok());
}

TEST(JsonWrite, EscapesAndNumbers) {
  std::string s;
  appendJsonString(s, std::string("q\"\\\n\x01<&>\u2028\xFF", 12));
  EXPECT_EQ(s, R"("q\"\\\n\u0001\u003c\u0026\u003e\u2028\ufffd")");
  const std::pair<double, const char*> numbers[] = {
      {1.0, "1"}, {0.85, "0.85"}, {1.2, "1.2"}, {0.7, "0.7"}, {-2.5, "-2.5"}, {1e21, "1e+21"}, {1e-7, "1e-7"},
      {123456789.0, "123456789"},
  };
  for (auto [v, text] : numbers) {
    std::string out;
    appendJsonNumber(out, v);
    EXPECT_EQ(out, text);
  }
}

}  // namespace
}  // namespace nimbet
