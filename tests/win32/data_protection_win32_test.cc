#include "platform/win32/data_protection_win32.h"

#include <gtest/gtest.h>

#include <vector>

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

// The flags of every DPAPI call, recorded before the system's function runs.
std::vector<DWORD> gProtectFlags, gUnprotectFlags;

BOOL WINAPI recordProtect(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved,
                          CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out) {
  gProtectFlags.push_back(flags);
  return CryptProtectData(in, description, entropy, reserved, prompt, flags, out);
}

BOOL WINAPI recordUnprotect(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, PVOID reserved,
                            CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out) {
  gUnprotectFlags.push_back(flags);
  return CryptUnprotectData(in, description, entropy, reserved, prompt, flags, out);
}

TEST(Dpapi, SealsForTheUserNotTheMachineAndNeverShowsADialog) {
  // Wine seals alike whatever the flags say; on Windows a secret sealed
  // for the machine opens for every account on the computer.
  gProtectFlags.clear();
  gUnprotectFlags.clear();
  DpapiProtection dpapi({.protect = &recordProtect, .unprotect = &recordUnprotect});
  Result<std::string> sealed = dpapi.protect("secret", std::string(29, 'e'));
  ASSERT_TRUE(sealed.ok()) << sealed.error().text();
  ASSERT_TRUE(dpapi.unprotect(sealed.value(), std::string(29, 'e')).ok());
  ASSERT_EQ(gProtectFlags.size(), 1u);
  ASSERT_EQ(gUnprotectFlags.size(), 1u);
  for (DWORD flags : {gProtectFlags[0], gUnprotectFlags[0]}) {
    EXPECT_EQ(flags & CRYPTPROTECT_LOCAL_MACHINE, 0u) << flags;
    EXPECT_NE(flags & CRYPTPROTECT_UI_FORBIDDEN, 0u) << flags;
  }
}

}  // namespace
}  // namespace nimbet
