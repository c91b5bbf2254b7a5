// The program ends at every step of every replacement of its files (a child
// process is ended there for real); afterwards, once start-up has repaired
// what it repairs, a reader finds the whole old state or the whole new one.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs.h"
#include "support/replacements.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

constexpr int kStopped = 42;
constexpr int kFinished = 43;

// Runs the replacement in a child process that ends at its n-th step (every
// step counts, the moments after a rename included). The child's status:
// kStopped when it ended at that step, kFinished when it had fewer steps.
int crashAt(const Replacement& r, const std::string& folder, int n) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    int seen = 0;
    setFileStepHook([&](FileStep, const std::filesystem::path&) -> Error {
      if (++seen == n) ::_exit(kStopped);
      return {};
    });
    (void)r.replace(folder);
    ::_exit(kFinished);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CrashSafety, AProcessEndedAtAnyStepLeavesTheOldOrTheNewState) {
  for (const Replacement& r : replacements()) {
    bool sawOld = false, sawNew = false;
    for (int n = 1;; ++n) {
      TempDir dir;
      r.prepare(dir.path());
      const int status = crashAt(r, dir.path(), n);
      ASSERT_TRUE(status == kStopped || status == kFinished) << r.name << ": child ended with " << status;
      r.repair(dir.path());
      const std::string seen = r.observe(dir.path());
      EXPECT_TRUE(seen == "old" || seen == "new") << r.name << ", ended at step " << n << ": " << seen;
      sawOld |= seen == "old";
      sawNew |= seen == "new";
      if (status == kFinished) break;
    }
    // Crashes before the decisive rename keep the old state, after it the new.
    EXPECT_TRUE(sawOld && sawNew) << r.name;
  }
}

}  // namespace
}  // namespace nimbet
