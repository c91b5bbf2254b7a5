#include "account/credential_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "link/link_state.h"
#include "platform/files.h"
#include "platform/sim/sim_data_protection.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

namespace fs = std::filesystem;

struct Store {
  TempDir data;
  SimDataProtection protection;
  std::string file() const {
    Result<std::string> bytes = readFile(data.sub("device.bin"));
    return bytes.ok() ? bytes.value() : "";
  }
  deviceCredential load() { return loadDeviceCredential(protection, data.path()); }
  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(data.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".device-")) out.push_back(name);
    }
    return out;
  }
};

TEST(CredentialStore, SavedProtectedAndReadBack) {
  Store s;
  EXPECT_FALSE(s.load().valid());  // nothing stored
  ASSERT_FALSE(saveDeviceCredential(s.protection, s.data.path(), "dev-1", "s3cr3t-value"));
  EXPECT_TRUE(s.file().starts_with("dpapi1\n"));
  EXPECT_EQ(s.file().find("s3cr3t-value"), std::string::npos);  // never in the clear
  const deviceCredential c = s.load();
  EXPECT_EQ(c.ID, "dev-1");
  EXPECT_EQ(c.Secret, "s3cr3t-value");
  EXPECT_TRUE(s.temporaries().empty());
}

TEST(CredentialStore, WhatCannotBeUsedCountsAsNoCredential) {
  Store s;
  SimDataProtection otherUser("someone else");
  ASSERT_FALSE(saveDeviceCredential(otherUser, s.data.path(), "dev-1", "secret"));
  const std::string foreign = s.file();
  const std::string damaged = foreign.substr(0, foreign.size() - 3);
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {
      {"another user's", foreign},
      {"damaged", damaged},
      {"header only", "dpapi1\n"},
      {"shorter than a header", "dpap"},
      {"another header", "dpapi2\n{\"id\":\"dev-1\",\"secret\":\"s\"}"},
      {"plain, empty secret", R"(plain1
{"id":"dev-1","secret":""})"},
      {"plain, not JSON", "plain1\n{\"id\":"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    s.data.write("device.bin", c.content);
    Result<deviceCredential> read = readDeviceCredential(s.protection, s.data.path());
    ASSERT_TRUE(read.ok()) << c.what;
    EXPECT_FALSE(read->valid()) << c.what;
  }
}

TEST(CredentialStore, APlainCredentialIsReadAndProtectedAtOnce) {
  Store s;
  s.data.write("device.bin", "plain1\n{\"id\":\"dev-1\",\"secret\":\"old-secret\",\"extra\":1}");
  const deviceCredential c = s.load();
  EXPECT_EQ(c.ID, "dev-1");
  EXPECT_EQ(c.Secret, "old-secret");
  EXPECT_TRUE(s.file().starts_with("dpapi1\n"));
  EXPECT_EQ(s.file().find("old-secret"), std::string::npos);
  EXPECT_EQ(s.load().Secret, "old-secret");
}

TEST(CredentialStore, AFailedSaveLeavesTheStoredCredential) {
  Store s;
  ASSERT_FALSE(saveDeviceCredential(s.protection, s.data.path(), "dev-1", "secret"));
  const std::string before = s.file();
  EXPECT_EQ(saveDeviceCredential(s.protection, s.data.path(), "", "x").text(), "设备凭据不完整");
  EXPECT_EQ(saveDeviceCredential(s.protection, s.data.path(), "dev-2", "").text(), "设备凭据不完整");
  s.protection.failNext(1);
  EXPECT_EQ(saveDeviceCredential(s.protection, s.data.path(), "dev-2", "new").text(), SimDataProtection::kFailureText);
  EXPECT_EQ(s.file(), before);
  EXPECT_TRUE(s.temporaries().empty());
  // Nor is a file made where there was none.
  Store empty;
  empty.protection.failNext(1);
  EXPECT_TRUE(saveDeviceCredential(empty.protection, empty.data.path(), "dev-1", "s"));
  EXPECT_FALSE(fs::exists(empty.data.sub("device.bin")));
}

TEST(CredentialStore, AFileThatCannotBeReadIsAnErrorNotAnUnpairing) {
  Store s;
  fs::create_directories(s.data.sub("device.bin"));  // there, but no file to read
  EXPECT_FALSE(readDeviceCredential(s.protection, s.data.path()).ok());
  EXPECT_FALSE(s.load().valid());
}

TEST(CredentialStore, PairedNeedsTheServerBaseAndTheCredential) {
  Store s;
  ASSERT_FALSE(saveDeviceCredential(s.protection, s.data.path(), "dev-1", "secret"));
  EXPECT_FALSE(devicePaired(s.protection, s.data.path()));  // no paired server base
  ASSERT_FALSE(setPairedServerBase(s.data.path(), "https://api.example"));
  EXPECT_TRUE(devicePaired(s.protection, s.data.path()));
  ASSERT_FALSE(writeLinkStates(s.data.path(), {{"remote-1", "https://api.example", "p1", "h", {{"a", "b"}}}}));

  clearDeviceCredential(s.data.path());
  EXPECT_FALSE(fs::exists(s.data.sub("device.bin")));
  EXPECT_FALSE(devicePaired(s.protection, s.data.path()));
  const linkStateFile state = readLinkStateFile(s.data.path());
  EXPECT_EQ(state.PairedServerBase, "");
  EXPECT_EQ(state.Pets.size(), 1u);  // the installed account pets keep their records

  // A server base without a credential is not paired either; clearing with
  // no device.bin still clears the base.
  ASSERT_FALSE(setPairedServerBase(s.data.path(), "https://api.example"));
  EXPECT_FALSE(devicePaired(s.protection, s.data.path()));
  clearDeviceCredential(s.data.path());
  EXPECT_EQ(readLinkStateFile(s.data.path()).PairedServerBase, "");
}

}  // namespace
}  // namespace nimbet
