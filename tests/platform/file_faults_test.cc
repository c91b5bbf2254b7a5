// Every step of every replacement of the player's files can fail; the old
// state must then stand whole, with nothing left behind.

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "support/replacements.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

const char* stepName(FileStep step) {
  switch (step) {
    case FileStep::create: return "create";
    case FileStep::write: return "write";
    case FileStep::flush: return "flush";
    case FileStep::close: return "close";
    case FileStep::rename: return "rename";
    case FileStep::renamed: return "renamed";
  }
  return "?";
}

// Makes the n-th step (counting every step the replacement takes) fail.
struct FailAt {
  explicit FailAt(int n) {
    setFileStepHook([this, n](FileStep step, const std::filesystem::path&) -> Error {
      if (step == FileStep::renamed) return {};
      if (++seen == n) {
        failed = stepName(step);
        return Error::plain("injected failure");
      }
      return {};
    });
  }
  ~FailAt() { setFileStepHook({}); }
  int seen = 0;
  std::string failed;  // the step that was made to fail; empty when none was
};

TEST(FileFaults, AFailedStepLeavesTheOldStateWholeAndNothingBehind) {
  for (const Replacement& r : replacements()) {
    for (int n = 1;; ++n) {
      TempDir dir;
      r.prepare(dir.path());
      Error result;
      std::string failed;
      {
        FailAt fail(n);
        result = r.replace(dir.path());
        failed = fail.failed;
      }
      if (failed.empty()) {
        // Past the last step: the replacement went through.
        ASSERT_FALSE(result.failed()) << r.name << ": " << result.text();
        EXPECT_EQ(r.observe(dir.path()), "new") << r.name;
        EXPECT_GT(n, 1) << r.name << " took no step at all";
        break;
      }
      SCOPED_TRACE(r.name + ", step " + std::to_string(n) + " (" + failed + ") fails");
      EXPECT_TRUE(result.failed());
      EXPECT_EQ(r.observe(dir.path()), "old");
      EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace nimbet
