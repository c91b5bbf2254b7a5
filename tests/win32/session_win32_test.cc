// The real session's single-instance mutex and registry writes, against the
// system (under Wine here): what the player's start-up relies on.

#include "platform/win32/session_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/text.h"

namespace nimbet {
namespace {

std::string uniqueSuffix() {
  std::random_device random;
  return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random());
}

TEST(Win32SessionTest, TheMutexTellsASecondHolderThatAnotherRuns) {
  Win32Desktop desktop;
  Win32Session session(desktop);
  const std::string name = "Local\\NimbetTest-" + uniqueSuffix();

  Result<SingleInstance> first = session.acquireSingleInstance(name);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_FALSE(first->alreadyRunning);
  ASSERT_NE(first->lock, nullptr);

  Result<SingleInstance> second = session.acquireSingleInstance(name);
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_TRUE(second->alreadyRunning);
  ASSERT_NE(second->lock, nullptr);

  // Once every holder has let go, the name is free for the next player.
  first->lock.reset();
  second->lock.reset();
  Result<SingleInstance> fresh = session.acquireSingleInstance(name);
  ASSERT_TRUE(fresh.ok()) << fresh.error().text();
  EXPECT_FALSE(fresh->alreadyRunning);

  // A name the system cannot make is an error with the system's sentence.
  Result<SingleInstance> bad = session.acquireSingleInstance("NoSuchNamespace\\" + name);
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().text().empty());
}

class Win32RegistryTest : public testing::Test {
 protected:
  void TearDown() override {
    const std::u16string key = utf16Ptr(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(key.c_str()));
  }

  // The stored REG_SZ value with its terminating NUL, as RegGetValueW reads
  // it; none when it cannot be read.
  static std::optional<std::u16string> read(const std::string& key, const std::string& name) {
    const std::u16string wideKey = utf16Ptr(key), wideName = utf16Ptr(name);
    const wchar_t* valueName = name.empty() ? nullptr : reinterpret_cast<const wchar_t*>(wideName.c_str());
    DWORD type = 0, bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(wideKey.c_str()), valueName, RRF_RT_REG_SZ,
                     &type, nullptr, &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::u16string data(bytes / sizeof(char16_t), u'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(wideKey.c_str()), valueName, RRF_RT_REG_SZ,
                     &type, data.data(), &bytes) != ERROR_SUCCESS || type != REG_SZ) {
      return std::nullopt;
    }
    data.resize(bytes / sizeof(char16_t));
    return data;
  }

  const std::string root_ = "Software\\NimbetTest-" + uniqueSuffix();
};

TEST_F(Win32RegistryTest, ValuesReadBackAsWritten) {
  Win32Desktop desktop;
  Win32Session session(desktop);
  struct Case {
    std::string subkey;
    std::string name;
    std::string data;
    std::u16string stored;  // with the terminating NUL
  };
  const Case cases[] = {
      // The URL scheme's three values.
      {"\\Classes\\nimlink", "", "URL:Nimbet链接", std::u16string(u"URL:Nimbet链接") + u'\0'},
      {"\\Classes\\nimlink", "URL Protocol", "", std::u16string(1, u'\0')},
      {"\\Classes\\nimlink\\shell\\open\\command", "", "\"C:\\Apps\\pet.exe\" \"%1\"",
       std::u16string(u"\"C:\\Apps\\pet.exe\" \"%1\"") + u'\0'},
      // Non-ASCII keys, names and data, beyond U+FFFF too.
      {"\\键", "名字 ✓", "数据 😀", std::u16string(u"数据 😀") + u'\0'},
      // The data is not sanitised: an inner NUL is stored as it is.
      {"\\raw", "inner", std::string("a\0b", 3), std::u16string(u"a\0b\0", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subkey + " / " + c.name);
    const std::string key = root_ + c.subkey;
    const Error written = session.writeRegistryValue(key, c.name, c.data);
    ASSERT_FALSE(written.failed()) << written.text();
    EXPECT_EQ(read(key, c.name), c.stored);
  }
  // Writing again replaces the value.
  ASSERT_FALSE(session.writeRegistryValue(root_ + "\\Classes\\nimlink", "", "URL:新").failed());
  EXPECT_EQ(read(root_ + "\\Classes\\nimlink", ""), std::u16string(u"URL:新") + u'\0');
}

TEST_F(Win32RegistryTest, TheSessionReadsBackWhatItWroteAndNothingElse) {
  Win32Desktop desktop;
  Win32Session session(desktop);
  const std::string key = root_ + "\\Classes\\Nimbet.petpack";
  ASSERT_FALSE(session.writeRegistryValue(key, "", "Nimbet宠物包").failed());
  ASSERT_FALSE(session.writeRegistryValue(key + "\\DefaultIcon", "", "\"C:\\程序\\nimbet.exe\",0").failed());
  ASSERT_FALSE(session.writeRegistryValue(key, "empty", "").failed());
  EXPECT_EQ(session.readRegistryValue(key, ""), std::optional<std::string>("Nimbet宠物包"));
  EXPECT_EQ(session.readRegistryValue(key + "\\DefaultIcon", ""),
            std::optional<std::string>("\"C:\\程序\\nimbet.exe\",0"));
  EXPECT_EQ(session.readRegistryValue(key, "empty"), std::optional<std::string>(""));
  // A long value (beyond any first guess of its size) reads whole.
  const std::string longData(5000, 'x');
  ASSERT_FALSE(session.writeRegistryValue(key, "long", longData).failed());
  EXPECT_EQ(session.readRegistryValue(key, "long"), std::optional<std::string>(longData));
  // Missing keys and values, and values of another type, read as none.
  EXPECT_EQ(session.readRegistryValue(key, "missing"), std::nullopt);
  EXPECT_EQ(session.readRegistryValue(root_ + "\\missing", ""), std::nullopt);
  const std::u16string wideKey = utf16Ptr(key);
  const DWORD number = 7;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(wideKey.c_str()), L"number", REG_DWORD,
                            &number, sizeof number),
            ERROR_SUCCESS);
  EXPECT_EQ(session.readRegistryValue(key, "number"), std::nullopt);
}

TEST_F(Win32RegistryTest, AKeyThatCannotBeCreatedReportsTheStatus) {
  Win32Desktop desktop;
  Win32Session session(desktop);
  // Key names are limited to 255 characters.
  const std::string key = root_ + "\\" + std::string(300, 'k');
  const Error e = session.writeRegistryValue(key, "", "x");
  ASSERT_TRUE(e.failed());
  const std::string prefix = "RegCreateKeyExW(" + key + "): ";
  ASSERT_EQ(e.text().substr(0, prefix.size()), prefix);
  const std::string status = e.text().substr(prefix.size());
  EXPECT_FALSE(status.empty());
  EXPECT_EQ(status.find_first_not_of("0123456789"), std::string::npos) << status;
  EXPECT_NE(status, "0");
}

TEST(Win32SessionTest, ABoxWithoutAnOwnerComesToTheFront) {
  // The first run's boxes have no pet window to sit on: without these a box
  // can open behind the browser that started the player.
  EXPECT_EQ(messageBoxStyle(false, MB_ICONERROR), static_cast<unsigned>(MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST));
  EXPECT_EQ(messageBoxStyle(false, MB_YESNO | MB_ICONWARNING),
            static_cast<unsigned>(MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST));
  // A box of the pet window is above it already, and must not be above
  // every other program.
  EXPECT_EQ(messageBoxStyle(true, MB_ICONINFORMATION), static_cast<unsigned>(MB_ICONINFORMATION));
}

}  // namespace
}  // namespace nimbet
