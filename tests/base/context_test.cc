#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace nimbet {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenAndNamesTheReason) {
  ContextPtr parent = Context::withCancel(Context::background());
  ContextPtr child = Context::withTimeout(parent, 1h);
  EXPECT_FALSE(child->done());
  parent->cancel();
  EXPECT_TRUE(child->done());
  EXPECT_TRUE(child->err().is(ErrorKind::cancelled));
  EXPECT_EQ(child->err().text(), "context canceled");
  EXPECT_FALSE(Context::background()->done());
}

TEST(Context, DeadlineExpiresAndWakesWaiters) {
  ContextPtr ctx = Context::withTimeout(Context::background(), 20ms);
  EXPECT_TRUE(ctx->waitFor(10s));  // returns once the deadline passes, not after 10 s
  EXPECT_TRUE(ctx->err().is(ErrorKind::deadline));
  EXPECT_EQ(ctx->err().text(), "context deadline exceeded");
  // A child never outlives its parent's deadline.
  ContextPtr child = Context::withTimeout(ctx, 1h);
  EXPECT_TRUE(child->done());
}

TEST(Context, CancelWakesAWaitingThread) {
  ContextPtr ctx = Context::withCancel(Context::background());
  std::thread t([&] {
    std::this_thread::sleep_for(10ms);
    ctx->cancel();
  });
  EXPECT_TRUE(ctx->waitFor(10s));
  t.join();
}

}  // namespace
}  // namespace nimbet
