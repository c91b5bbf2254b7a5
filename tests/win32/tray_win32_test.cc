// The notification icon's tip, cut to the room the shell gives it.

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/desktop_win32.h"

namespace nimbet {
namespace {

TEST(Win32TrayTest, TheTipIsCutToTheShellsRoomBetweenCharacters) {
  const std::string emoji = "😀";  // two UTF-16 units
  struct Case {
    const char* name;
    std::string tip;
    std::u16string expected;
  };
  const Case cases[] = {
      {"the player's own tip", "Nimbet · 点击显示 / 收回", u"Nimbet · 点击显示 / 收回"},
      {"too long", std::string(200, 'a'), std::u16string(127, u'a')},
      {"exactly full", std::string(127, 'a'), std::u16string(127, u'a')},
      {"a pair that would lose its second half", std::string(126, 'a') + emoji,
       std::u16string(126, u'a')},
      {"a pair that ends the room exactly", std::string(125, 'a') + emoji + "b",
       std::u16string(125, u'a') + u"😀"},
      {"a NUL would end the tip early", std::string("宠物\0名字", 13), u"宠物\uFFFD名字"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trayTipText(c.tip), c.expected);
  }
}

}  // namespace
}  // namespace nimbet
