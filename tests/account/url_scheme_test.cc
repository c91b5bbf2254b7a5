#include "account/url_scheme.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_session.h"

namespace nimbet {
namespace {

TEST(UrlScheme, RegistersTheSchemeForTheCurrentUserAndTellsTheShell) {
  SimSession session;
  registerPetLinkScheme(session, "C:\\Apps\\pet.exe");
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
  session.failRegistryWrites(1);
  registerPetLinkScheme(session, "C:\\Apps\\pet.exe");
  EXPECT_TRUE(session.registry.empty());
  EXPECT_EQ(session.associationNotices, 0);
  EXPECT_TRUE(session.boxes.empty());
}

}  // namespace
}  // namespace nimbet
