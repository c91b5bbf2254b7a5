#include "platform/win32/data_protection_win32.h"

#include <gtest/gtest.h>

namespace nimbet {
namespace {

TEST(Dpapi, ProtectsForTheUserWithTheEntropy) {
  DpapiProtection dpapi;
  const std::string entropy(29, 'e');
  Result<std::string> sealed = dpapi.protect("{\"id\":\"dev-1\",\"secret\":\"s3cr3t\"}", entropy);
  ASSERT_TRUE(sealed.ok()) << sealed.error().text();
  EXPECT_EQ(sealed->find("s3cr3t"), std::string::npos);
  Result<std::string> clear = dpapi.unprotect(sealed.value(), entropy);
  ASSERT_TRUE(clear.ok()) << clear.error().text();
  EXPECT_EQ(clear.value(), "{\"id\":\"dev-1\",\"secret\":\"s3cr3t\"}");
  EXPECT_FALSE(dpapi.unprotect(sealed.value(), std::string(29, 'x')).ok());
  EXPECT_FALSE(dpapi.unprotect("not protected data", entropy).ok());
  EXPECT_EQ(dpapi.protect("", entropy).error().text(), "空数据无法加解密");
  EXPECT_EQ(dpapi.unprotect("", entropy).error().text(), "空数据无法加解密");
}

}  // namespace
}  // namespace nimbet
