#include "pets/pet_swap.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/path.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

constexpr std::string_view kBackupPrefix = ".update-";

}  // namespace

Error swapPetDirectory(std::string_view petsDir, std::string_view name, std::string_view newDir) {
  const fs::path root = pathFromUtf8(petsDir);
  const fs::path target = root / pathFromUtf8(name);
  const fs::path backup = root / pathFromUtf8(std::string(kBackupPrefix) + std::string(name));
  if (Error e = removeTree(backup)) return e;
  if (Error e = renamePath(target, backup)) return e;
  if (Error e = renamePath(pathFromUtf8(newDir), target)) {
    (void)renamePath(backup, target);
    return e;
  }
  (void)removeTree(backup);
  return {};
}

void recoverInterruptedSwaps(std::string_view petsDir) {
  const fs::path root = pathFromUtf8(petsDir);
  std::vector<std::string> backups;
  std::error_code ec;
  fs::directory_iterator it(root, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = utf8Path(it->path().filename());
    std::error_code typeError;
    if (name.size() > kBackupPrefix.size() && name.starts_with(kBackupPrefix) &&
        fs::is_directory(it->symlink_status(typeError))) {
      backups.push_back(name);
    }
  }
  for (const std::string& backup : backups) {
    const fs::path b = root / pathFromUtf8(backup);
    const fs::path t = root / pathFromUtf8(backup.substr(kBackupPrefix.size()));
    std::error_code stat;
    const fs::file_type type = fs::symlink_status(t, stat).type();
    if (type == fs::file_type::not_found) {
      (void)renamePath(b, t);  // the swap stopped between its renames
    } else if (!stat) {
      (void)removeTree(b);  // the swap had put the new folder in place
    }
    // Otherwise the pet folder's state is unknown: leave both for next time.
  }
}

}  // namespace nimbet
