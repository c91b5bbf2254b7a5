// removeTree on Windows against links to folders that the system reports as
// reparse points. mingw's std::filesystem sees such a link as a plain folder,
// so only removeTree's own check keeps it from emptying the link's target.
// The portable test makes its links with std::filesystem, which Wine
// pretends to do; here a junction is made (any user may make one on
// Windows), and under Wine, which makes neither, a symbolic link of the Unix
// file system beneath it, which Wine reports as a reparse point too.

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "base/path.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

namespace fs = std::filesystem;

// The mount-point form of the driver kit's REPARSE_DATA_BUFFER, which the
// user-mode headers lack: the target as an NT path and as it is printed.
struct MountPointReparse {
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
  // Both names follow, each with a terminating NUL.
};

bool makeJunction(const fs::path& target, const fs::path& link) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  const HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    RemoveDirectoryW(link.c_str());
    return false;
  }
  const std::wstring print = fs::absolute(target).wstring();
  const std::wstring substitute = L"\\??\\" + print;
  const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  std::vector<char> buffer(sizeof(MountPointReparse) + names, 0);
  MountPointReparse header{};
  header.tag = IO_REPARSE_TAG_MOUNT_POINT;
  header.substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  header.printOffset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
  header.printLength = static_cast<WORD>(print.size() * sizeof(wchar_t));
  header.dataLength = static_cast<WORD>(buffer.size() - 8);  // all but tag, length and reserved
  std::memcpy(buffer.data(), &header, sizeof header);
  std::memcpy(buffer.data() + sizeof header, substitute.c_str(), substitute.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + sizeof header + header.printOffset, print.c_str(), print.size() * sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL made = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &returned, nullptr);
  CloseHandle(h);
  if (!made) RemoveDirectoryW(link.c_str());
  return made;
}

// Under Wine only: starts a Unix program with `option` and the Unix forms of
// `paths` as its arguments. Wine gives no handle of such a process, so the
// caller waits for what the program does. False elsewhere, or when it could
// not be started.
bool startUnix(const char* program, const wchar_t* option, const std::vector<fs::path>& paths) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  using ToDos = wchar_t*(CDECL*)(const char*);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto toUnix = reinterpret_cast<ToUnix>(GetProcAddress(kernel, "wine_get_unix_file_name"));
  const auto toDos = reinterpret_cast<ToDos>(GetProcAddress(kernel, "wine_get_dos_file_name"));
  if (toUnix == nullptr || toDos == nullptr) return false;
  // Both answer in memory of the process heap.
  auto take = [](auto* text) {
    std::basic_string<std::remove_const_t<std::remove_pointer_t<decltype(text)>>> copy;
    if (text != nullptr) copy = text;
    HeapFree(GetProcessHeap(), 0, text);
    return copy;
  };
  const std::wstring exe = take(toDos(program));
  if (exe.empty()) return false;
  std::wstring command = L"\"" + exe + L"\" " + option;
  for (const fs::path& p : paths) {
    const std::string unixPath = take(toUnix(fs::absolute(p).c_str()));
    if (unixPath.empty()) return false;
    command += L" \"" + pathFromUtf8(unixPath).wstring() + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  return true;
}

// Whether `done` holds within ten seconds.
template <class Condition>
bool within10s(Condition done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

bool isReparsePoint(const fs::path& p) {
  const DWORD attributes = GetFileAttributesW(p.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isGone(const fs::path& p) { return GetFileAttributesW(p.c_str()) == INVALID_FILE_ATTRIBUTES; }

enum class LinkKind { none, junction, unixLink };

LinkKind linkFolder(const fs::path& target, const fs::path& link) {
  if (makeJunction(target, link)) return LinkKind::junction;
  if (startUnix("/bin/ln", L"-s", {target, link}) && within10s([&] { return isReparsePoint(link); })) {
    return LinkKind::unixLink;
  }
  return LinkKind::none;
}

TEST(Win32RemoveTree, NeverEntersAFolderLink) {
  TempDir dir;
  dir.write("outside/keep.txt", "the user's own file");
  dir.write("pets/p1/manifest.json", "{}");
  dir.write("pets/p1/frames/a.png", "x");
  const fs::path outside = pathFromUtf8(dir.sub("outside"));
  const fs::path inner = pathFromUtf8(dir.sub("pets/p1/frames/linked"));
  const fs::path whole = pathFromUtf8(dir.sub("pets/p2"));
  // A link inside a pet, and a pet that is itself a link.
  const LinkKind kind = linkFolder(outside, inner);
  ASSERT_NE(kind, LinkKind::none) << "no link to a folder could be made";
  ASSERT_EQ(linkFolder(outside, whole), kind);
  ASSERT_TRUE(isReparsePoint(inner));
  ASSERT_TRUE(isReparsePoint(whole));
  ASSERT_TRUE(fs::exists(inner / "keep.txt"));

  const Error first = removeTree(pathFromUtf8(dir.sub("pets/p1")));
  const Error second = removeTree(whole);
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_FALSE(fs::exists(dir.sub("pets/p1/manifest.json")));
  EXPECT_FALSE(fs::exists(dir.sub("pets/p1/frames/a.png")));
  if (kind == LinkKind::junction) {
    EXPECT_FALSE(first) << first.text();
    EXPECT_FALSE(second) << second.text();
    EXPECT_TRUE(isGone(pathFromUtf8(dir.sub("pets/p1"))));
    EXPECT_TRUE(isGone(whole));
  } else {
    // Wine looks through a Unix link when it is to be removed, and refuses
    // to remove what it sees, a folder that is not empty: reported, not
    // followed.
    EXPECT_NE(first.text().find("linked"), std::string::npos) << first.text();
    EXPECT_NE(second.text().find("p2"), std::string::npos) << second.text();
    ASSERT_TRUE(startUnix("/bin/rm", L"-f", {inner, whole}));
    EXPECT_TRUE(within10s([&] { return isGone(inner) && isGone(whole); }));
  }
}

}  // namespace
}  // namespace nimbet
