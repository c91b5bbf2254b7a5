// The real desktop's reading of a drop: a drop handle as the shell hands it
// to WM_DROPFILES (DROPFILES followed by NUL-terminated wide paths and a
// final NUL), read into UTF-8 paths.

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/win32/desktop_win32.h"

namespace nimbet {
namespace {

// A drop of the given paths in memory of this process, as the shell makes it.
HGLOBAL makeDrop(const std::vector<std::u16string>& paths) {
  std::u16string list;
  for (const std::u16string& path : paths) list += path + u'\0';
  list += u'\0';
  const std::size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(char16_t);
  HGLOBAL memory = GlobalAlloc(GHND, bytes);
  if (memory == nullptr) return nullptr;
  auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(), list.size() * sizeof(char16_t));
  GlobalUnlock(memory);
  return memory;
}

TEST(Win32DropTest, TheDropsPathsComeInOrderAsUtf8) {
  Win32Desktop desktop;
  const std::u16string longName = u"C:\\" + std::u16string(300, u'长') + u".petpack";  // beyond MAX_PATH
  HGLOBAL drop = makeDrop({u"C:\\Users\\u\\小团子.petpack", u"\\\\server\\share\\b.PETPACK", longName});
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(desktop.takeDroppedFiles(reinterpret_cast<std::uintptr_t>(drop)),
            (std::vector<std::string>{"C:\\Users\\u\\小团子.petpack", "\\\\server\\share\\b.PETPACK",
                                      utf8FromUtf16(longName)}));
  // No drop, no paths.
  EXPECT_TRUE(desktop.takeDroppedFiles(0).empty());
}

}  // namespace
}  // namespace nimbet
