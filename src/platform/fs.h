#pragma once
// File-system operations whose form differs between Windows and POSIX. The
// rest of the program uses std::filesystem directly.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace nimbet {

// Closes a stream without looking at the result: enough for a file that was
// only read, and on the ways out after a failure. A write whose success
// depends on the close ends with closeFile instead.
struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
// The one owner of an open stdio stream.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// fopen with a wide path on Windows. Fails with "open <path>: <reason>".
Result<FilePtr> openFile(const std::filesystem::path& path, const char* mode);

// Closes `file` now (it is empty afterwards; an empty one is no failure). A
// failure, for example buffered data that could not be written, is
// "close <path>: <reason>".
Error closeFile(FilePtr& file, const std::filesystem::path& path);

// Creates `path`, which must not exist (`existed` is set when it did), with
// owner-only access, writes `bytes`, flushes them to disk and closes it. On a
// failure after creation the file is left for the caller to remove.
Error writeNewFileDurably(const std::filesystem::path& path, std::string_view bytes, bool& existed);

// Moves `from` over `to`, replacing it atomically and writing through to disk.
Error replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `path` as a new file open for binary writing; fails when anything
// exists under that name. Mode 0644 on POSIX (before the umask). Fails with
// "open <path>: <reason>", the reason being errc::file_exists's text on both
// systems when the name was taken.
Result<FilePtr> createNewFile(const std::filesystem::path& path);

// Opens `path` for appending, creating it with owner-only access (0600)
// when missing. Every write lands at the file's end, also when other
// processes append at the same time. On Windows the file cannot be renamed
// or deleted while it is open here, so that a reader taking it away by a
// rename never takes it between a writer's open and its write. Fails with
// "open <path>: <reason>".
Result<FilePtr> openFileForAppend(const std::filesystem::path& path);

// Creates one folder. `mode` holds the POSIX permission bits (for example 0700
// for private working folders); Windows has no mode bits, and folders under
// the user's profile are the user's own already. `existed` is set when the
// name was taken, which is also a failure.
Error createDirectory(const std::filesystem::path& path, unsigned mode, bool& existed);

// Removes `path` with everything below it. A symbolic link or junction, at
// the top or anywhere below, is removed itself: what it points to is never
// entered (pets may be links made by hand, and their targets are not the
// player's to delete). A path that does not exist is no failure. On failure
// the rest is still removed where possible, and the first failure is
// returned: "remove <path>: <reason>".
Error removeTree(const std::filesystem::path& path);

// Renames a file or folder within one volume. The target must not exist (on
// POSIX an empty folder in the way is replaced, as rename(2) does).
Error renamePath(const std::filesystem::path& from, const std::filesystem::path& to);

// --- Fault points, for the tests of crash safety. Before each step of
// writeNewFileDurably, replaceFile and renamePath, and after each rename, the
// hook (when one is set) is called with the step and the path the step works
// on. An error it returns before a step makes that step fail as the system's
// failure would (what was opened is closed); after a rename ("renamed") the
// rename has happened and the result is not looked at. The hook may also end
// the process, which is how a test crashes the program at that point.
enum class FileStep { create, write, flush, close, rename, renamed };
using FileStepHook = std::function<Error(FileStep step, const std::filesystem::path& path)>;
// Sets the process's hook; an empty one removes it. Tests only, while no
// other thread works with files.
void setFileStepHook(FileStepHook hook);
// Calls the hook; success when there is none. For the implementations.
Error atFileStep(FileStep step, const std::filesystem::path& path);

}  // namespace nimbet
