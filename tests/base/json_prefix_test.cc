#include <gtest/gtest.h>

#include "base/json.h"

namespace nimbet {
namespace {

TEST(ParseJsonPrefix, ReadsTheFirstValueOnly) {
  Result<Json> v = parseJsonPrefix(" {\"error\":\"pet_missing\"}\n{garbage");
  ASSERT_TRUE(v.ok()) << v.error().text();
  EXPECT_EQ(v.value()["error"], "pet_missing");

  EXPECT_FALSE(parseJsonPrefix("{\"error\":\"pet_").ok());  // cut off
  EXPECT_FALSE(parseJsonPrefix("").ok());
  EXPECT_FALSE(parseJsonPrefix("   ").ok());
  EXPECT_TRUE(parseJsonPrefix("null").ok());
  // The strict reader refuses what the prefix reader accepts.
  EXPECT_FALSE(parseJson("{} x").ok());
  EXPECT_TRUE(parseJsonPrefix("{} x").ok());
}

TEST(ParseJsonPrefix, InvalidUtf8InStringsBecomesReplacement) {
  Result<Json> v = parseJsonPrefix("{\"name\":\"a\xFF\"}");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value()["name"], "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace nimbet
