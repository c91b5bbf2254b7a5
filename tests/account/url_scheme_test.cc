/*
 * Tests how the nimlink URL scheme and the .petpack file type are registered under the current
 * user's Software\Classes key through a SimSession. The session records registry values, write
 * counts, shell association notices and message boxes. Scheme registration writes three values and
 * notifies the shell once. File-type registration writes only values that differ from what is
 * stored, and notifies only when something was written. A failed write stops the remaining writes
 * without a notice or a box.
 */
#include "account/url_scheme.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_session.h"

namespace nimbet {
namespace {

TEST(UrlScheme, RegistersTheSchemeForTheCurrentUserAndTellsTheShell) {
  SimSession session;
  registerPetLinkScheme(session, "C:\\Apps\\pet.exe");
  // The empty value name is the key's default value. The command quotes the program path and %1 so
  // that paths with spaces reach the program as single arguments.
  const std::map<SimSession::RegistryValue, std::string> expected = {
      {{"Software\\Classes\\nimlink", ""}, "URL:Nimbet链接"},
      {{"Software\\Classes\\nimlink", "URL Protocol"}, ""},
      {{"Software\\Classes\\nimlink\\shell\\open\\command", ""}, "\"C:\\Apps\\pet.exe\" \"%1\""},
  };
  EXPECT_EQ(session.registry, expected);
  EXPECT_EQ(session.associationNotices, 1);
}

TEST(UrlScheme, StopsAtTheFirstFailureSilently) {
  SimSession session;
  // With the first write failing, nothing is stored at all.
  session.failRegistryWrites(1);
  registerPetLinkScheme(session, "C:\\Apps\\pet.exe");
  EXPECT_TRUE(session.registry.empty());
  EXPECT_EQ(session.associationNotices, 0);
  EXPECT_TRUE(session.boxes.empty());
}

TEST(PetPackFileType, RegistersTheTypeForTheCurrentUserAndTellsTheShellOnce) {
  SimSession session;
  registerPetPackFileType(session, "C:\\Apps\\pet.exe");
  // The extension names the program id as its default value and also lists it under
  // OpenWithProgids.
  const std::map<SimSession::RegistryValue, std::string> expected = {
      {{"Software\\Classes\\Nimbet.petpack", ""}, "Nimbet宠物包"},
      {{"Software\\Classes\\Nimbet.petpack\\DefaultIcon", ""}, "\"C:\\Apps\\pet.exe\",0"},
      {{"Software\\Classes\\Nimbet.petpack\\shell\\open\\command", ""}, "\"C:\\Apps\\pet.exe\" \"%1\""},
      {{"Software\\Classes\\.petpack", ""}, "Nimbet.petpack"},
      {{"Software\\Classes\\.petpack\\OpenWithProgids", "Nimbet.petpack"}, ""},
  };
  EXPECT_EQ(session.registry, expected);
  EXPECT_EQ(session.registryWrites, 5);
  EXPECT_EQ(session.associationNotices, 1);
  // Every later start finds the same values: nothing is written, and the
  // shell (which refreshes every icon when told) is left alone.
  registerPetPackFileType(session, "C:\\Apps\\pet.exe");
  EXPECT_EQ(session.registry, expected);
  EXPECT_EQ(session.registryWrites, 5);
  EXPECT_EQ(session.associationNotices, 1);
}

// Three values differ after the change: the extension's default value, which another program took,
// plus the icon and the command, both of which name the moved program. So the second run makes 3
// writes, for 5 + 3 in total, and one more notice.
TEST(PetPackFileType, WhatDiffersIsWrittenAgainAndTheShellTold) {
  SimSession session;
  registerPetPackFileType(session, "C:\\Apps\\pet.exe");
  // Another program took the extension, and the player moved.
  session.registry[{"Software\\Classes\\.petpack", ""}] = "Other.file";
  registerPetPackFileType(session, "D:\\新\\nimbet.exe");
  EXPECT_EQ(session.registry.at({"Software\\Classes\\.petpack", ""}), "Nimbet.petpack");
  EXPECT_EQ(session.registry.at({"Software\\Classes\\Nimbet.petpack\\DefaultIcon", ""}), "\"D:\\新\\nimbet.exe\",0");
  EXPECT_EQ(session.registry.at({"Software\\Classes\\Nimbet.petpack\\shell\\open\\command", ""}),
            "\"D:\\新\\nimbet.exe\" \"%1\"");
  EXPECT_EQ(session.registryWrites, 5 + 3);
  EXPECT_EQ(session.associationNotices, 2);
}

TEST(PetPackFileType, StopsAtTheFirstFailureSilentlyWithoutTellingTheShell) {
  SimSession session;
  session.failRegistryWrites(1);
  registerPetPackFileType(session, "C:\\Apps\\pet.exe");
  EXPECT_TRUE(session.registry.empty());
  EXPECT_EQ(session.associationNotices, 0);
  EXPECT_TRUE(session.boxes.empty());
  // The next start writes everything.
  registerPetPackFileType(session, "C:\\Apps\\pet.exe");
  EXPECT_EQ(session.registry.size(), 5u);
  EXPECT_EQ(session.associationNotices, 1);
}

}  // namespace
}  // namespace nimbet
