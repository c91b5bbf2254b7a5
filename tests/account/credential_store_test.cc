/*
 * Tests the device credential store through a simulated data protection. It covers the protected
 * "dpapi1" and plain "plain1" file forms, and content that counts as no credential rather than an
 * error. It checks that failing saves leave the file and no temporaries behind, and how the
 * issuing server is kept beside the credential. Pairing is also tested: it needs both a paired
 * server base and a credential issued by that base. The Store fixture gives each test its own
 * temporary data folder and protection, and helpers to read the file raw, read the credential and
 * list leftover temporaries.
 */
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

constexpr std::string_view kBase = "https://api.example";

struct Store {
  TempDir data;
  SimDataProtection protection;
  std::string file() const {
    Result<std::string> bytes = readFile(data.sub("device.bin"));
    return bytes.ok() ? bytes.value() : "";
  }
  deviceCredential load() { return read().device; }
  // A read error is turned into an empty credential here, so tests that expect the error call
  // readDeviceCredential themselves.
  storedCredential read() {
    Result<storedCredential> c = readDeviceCredential(protection, data.path());
    return c.ok() ? c.value() : storedCredential{};
  }
  // Files starting with ".device-" are taken as temporaries of a save; tests expect none to
  // remain.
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
  // saveDeviceCredential returns an Error that is false on success, hence ASSERT_FALSE for a save
  // expected to work.
  ASSERT_FALSE(saveDeviceCredential(s.protection, s.data.path(), "dev-1", "s3cr3t-value", kBase));
  EXPECT_TRUE(s.file().starts_with("dpapi1\n"));
  EXPECT_EQ(s.file().find("s3cr3t-value"), std::string::npos);  // never in the clear
  const deviceCredential c = s.load();
  EXPECT_EQ(c.ID, "dev-1");
  EXPECT_EQ(c.Secret, "s3cr3t-value");
  EXPECT_TRUE(s.temporaries().empty());
}

TEST(CredentialStore, WhatCannotBeUsedCountsAsNoCredential) {
  Store s;
  // A protection for another user: what it writes cannot be unprotected by s.protection.
  SimDataProtection otherUser("someone else");
  ASSERT_FALSE(saveDeviceCredential(otherUser, s.data.path(), "dev-1", "secret", kBase));
  const std::string foreign = s.file();
  // Cutting the last three bytes gives a damaged protected blob.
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
  // Each case must read without error yet give an invalid credential: unusable content means
  // unpaired, unlike an unreadable file (see below).
  for (const Case& c : cases) {
    s.data.write("device.bin", c.content);
    Result<storedCredential> read = readDeviceCredential(s.protection, s.data.path());
    ASSERT_TRUE(read.ok()) << c.what;
    EXPECT_FALSE(read->valid()) << c.what;
  }
}

TEST(CredentialStore, APlainCredentialIsReadAndProtectedAtOnce) {
  Store s;
  // The unknown "extra" field is ignored. Reading a plain file rewrites it protected at once, and
  // a second load still gives the same secret.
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
  ASSERT_FALSE(saveDeviceCredential(s.protection, s.data.path(), "dev-1", "secret", kBase));
  const std::string before = s.file();
  // An empty id or an empty secret is refused with its own text before any protection or writing
  // happens.
  EXPECT_EQ(saveDeviceCredential(s.protection, s.data.path(), "", "x", kBase).text(), "设备凭据不完整");
  EXPECT_EQ(saveDeviceCredential(s.protection, s.data.path(), "dev-2", "", kBase).text(), "设备凭据不完整");
  // failNext(1) makes the next protection call fail, so this save fails after its input checks and
  // the earlier file must stay byte for byte.
  s.protection.failNext(1);
  EXPECT_EQ(saveDeviceCredential(s.protection, s.data.path(), "dev-2", "new", kBase).text(), SimDataProtection::kFailureText);
  EXPECT_EQ(s.file(), before);
  EXPECT_TRUE(s.temporaries().empty());
  // Nor is a file made where there was none.
  Store empty;
  empty.protection.failNext(1);
  // EXPECT_TRUE because a true Error means failure; the failed save leaves no device.bin in a
  // folder that had none.
  EXPECT_TRUE(saveDeviceCredential(empty.protection, empty.data.path(), "dev-1", "s", kBase));
  EXPECT_FALSE(fs::exists(empty.data.sub("device.bin")));
}

TEST(CredentialStore, AFileThatCannotBeReadIsAnErrorNotAnUnpairing) {
  Store s;
  // A directory under the file's name exists but cannot be read as a file: reading fails, and so
  // do setPairedServerBase and devicePaired.
  fs::create_directories(s.data.sub("device.bin"));  // there, but no file to read
  Result<storedCredential> read = readDeviceCredential(s.protection, s.data.path());
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(read.error().text().starts_with("无法读取设备凭据：")) << read.error().text();
  ASSERT_FALSE(setPairedServerBase(s.data.path(), kBase));
  EXPECT_FALSE(devicePaired(s.protection, s.data.path()).ok());
}

TEST(CredentialStore, TheIssuingServerIsKeptBesideTheCredential) {
  Store s;
  ASSERT_FALSE(saveDeviceCredential(s.protection, s.data.path(), "dev-1", "secret", kBase));
  EXPECT_EQ(s.read().issuer, kBase);
  EXPECT_TRUE(s.read().issuedBy(kBase));
  EXPECT_FALSE(s.read().issuedBy("https://other.example"));
  // A file of an older version names none: the base it was paired with
  // issued it; with none, it is shown to no server.
  s.data.write("device.bin", "plain1\n{\"id\":\"dev-1\",\"secret\":\"old\"}");
  // An old plain file without serverBase is valid but has an empty issuer, and an empty issuer
  // matches no server, not even "".
  EXPECT_TRUE(s.read().valid());
  EXPECT_EQ(s.read().issuer, "");
  EXPECT_FALSE(s.read().issuedBy(""));
  ASSERT_FALSE(setPairedServerBase(s.data.path(), kBase));
  s.data.write("device.bin", "plain1\n{\"id\":\"dev-1\",\"secret\":\"old\"}");
  // The same old file read after pairing takes the paired base as its issuer.
  EXPECT_EQ(s.read().issuer, kBase);
  // Protected again with its issuer: it stays the paired server's after the
  // pairing is forgotten.
  ASSERT_FALSE(setPairedServerBase(s.data.path(), ""));
  // The credential was rewritten protected with its issuer, so forgetting the pairing leaves the
  // issuer as it was.
  EXPECT_EQ(s.read().issuer, kBase);
  // An issuer the program could not have written is none.
  s.data.write("device.bin", "plain1\n{\"id\":\"dev-1\",\"secret\":\"s\",\"serverBase\":\"ftp://x\"}");
  // A serverBase with an ftp scheme is dropped to none.
  EXPECT_EQ(s.read().issuer, "");
}

TEST(CredentialStore, TextThatWouldNotReadBackIsRefused) {
  Store s;
  ASSERT_FALSE(saveDeviceCredential(s.protection, s.data.path(), "dev-1", "secret", kBase));
  const std::string before = s.file();
  // A byte sequence that is not valid UTF-8 is refused with "设备凭据无效", and the stored file stays
  // unchanged.
  for (const std::string_view secret : {std::string_view("\xff\xfe"), std::string_view("ok\xc3")}) {
    EXPECT_EQ(saveDeviceCredential(s.protection, s.data.path(), "dev-2", secret, kBase).text(), "设备凭据无效");
  }
  EXPECT_EQ(s.file(), before);
  // Any valid text, escapes included, reads back byte for byte.
  const std::string odd = "s\"\\\n\x01\u00e9\u732b";
  ASSERT_FALSE(saveDeviceCredential(s.protection, s.data.path(), "dev-2", odd, kBase));
  EXPECT_EQ(s.load().Secret, odd);
}

TEST(CredentialStore, PairedNeedsTheServerBaseAndTheCredential) {
  Store s;
  ASSERT_FALSE(saveDeviceCredential(s.protection, s.data.path(), "dev-1", "secret", kBase));
  // devicePaired gives a Result whose value is the answer; a credential with no paired base is not
  // paired.
  EXPECT_FALSE(devicePaired(s.protection, s.data.path()).value());  // no paired server base
  ASSERT_FALSE(setPairedServerBase(s.data.path(), "https://other.example"));
  EXPECT_FALSE(devicePaired(s.protection, s.data.path()).value());  // paired with a server that did not issue it
  ASSERT_FALSE(setPairedServerBase(s.data.path(), "https://api.example"));
  EXPECT_TRUE(devicePaired(s.protection, s.data.path()).value());
  // One link state record lets the test check that clearing the credential keeps installed account
  // pets.
  ASSERT_FALSE(writeLinkStates(s.data.path(), {{"remote-1", "https://api.example", "p1", "h", {{"a", "b"}}}}));

  // Clearing removes device.bin and empties the paired server base in the link state file.
  clearDeviceCredential(s.data.path());
  EXPECT_FALSE(fs::exists(s.data.sub("device.bin")));
  EXPECT_FALSE(devicePaired(s.protection, s.data.path()).value());
  const linkStateFile state = readLinkStateFile(s.data.path());
  EXPECT_EQ(state.PairedServerBase, "");
  EXPECT_EQ(state.Pets.size(), 1u);  // the installed account pets keep their records

  // A server base without a credential is not paired either; clearing with
  // no device.bin still clears the base.
  ASSERT_FALSE(setPairedServerBase(s.data.path(), "https://api.example"));
  // A paired base alone is not paired; the second clear works with no device.bin and still empties
  // the base.
  EXPECT_FALSE(devicePaired(s.protection, s.data.path()).value());
  clearDeviceCredential(s.data.path());
  EXPECT_EQ(readLinkStateFile(s.data.path()).PairedServerBase, "");
}

}  // namespace
}  // namespace nimbet
