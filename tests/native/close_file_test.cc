#include <gtest/gtest.h>

#include <cstdio>

#include "platform/fs.h"

namespace nimbet {

namespace {

// A write that only fails when the buffer goes out at the close (a full
// disk) must still be reported, with the system's reason.
TEST(CloseFile, ReportsAWriteThatFailsAtTheClose) {
  Result<FilePtr> file = openFile("/dev/full", "wb");
  ASSERT_TRUE(file.ok()) << file.error().text();
  ASSERT_EQ(std::fwrite("frame", 1, 5, file.value().get()), 5u);  // still buffered
  const Error closed = closeFile(file.value(), "/dev/full");
  EXPECT_EQ(closed.text(), "close /dev/full: No space left on device");
  EXPECT_EQ(file.value(), nullptr);
}

}  // namespace
}  // namespace nimbet
