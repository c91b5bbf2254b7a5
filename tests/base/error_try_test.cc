#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/error.h"

namespace nimbet {
namespace {

// A move-only value, as an opened file or an archive handle would be.
using Owned = std::unique_ptr<std::string>;

struct Calls {
  int made = 0;
  int after = 0;
};

Result<Owned> make(Calls& calls, Error failure) {
  ++calls.made;
  if (failure) return failure;
  return std::make_unique<std::string>("manifest.json");
}

Error useInError(Calls& calls, Error failure, std::string& seen) {
  Owned value = NIMBET_TRY(make(calls, std::move(failure)));
  ++calls.after;
  seen = *value;
  return {};
}

Result<std::size_t> useInResult(Calls& calls, Error failure) {
  Owned value = NIMBET_TRY(make(calls, std::move(failure)));
  ++calls.after;
  return value->size();
}

TEST(NimbetTry, FailureLeavesTheFunctionWithTheSameError) {
  // The caller still sees the kind and the service's answer under the text.
  const Error cause = Error::api(ApiError{404, "pet_not_found"});
  Calls calls;
  std::string seen = "untouched";
  const Error e = useInError(calls, Error::wrap("下载失败", cause), seen);
  EXPECT_EQ(e.text(), "下载失败");
  EXPECT_TRUE(e.is(ErrorKind::api));
  ASSERT_NE(e.apiError(), nullptr);
  EXPECT_EQ(e.apiError()->code, "pet_not_found");
  EXPECT_EQ(calls.made, 1);
  EXPECT_EQ(calls.after, 0);
  EXPECT_EQ(seen, "untouched");

  Calls again;
  const Result<std::size_t> r = useInResult(again, Error::ofKind(ErrorKind::cancelled, "context canceled"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "context canceled");
  EXPECT_EQ(r.error().kind(), ErrorKind::cancelled);
  EXPECT_EQ(again.after, 0);
}

TEST(NimbetTry, SuccessGoesOnWithTheValueMovedOut) {
  Calls calls;
  std::string seen;
  EXPECT_FALSE(useInError(calls, Error(), seen).failed());
  EXPECT_EQ(seen, "manifest.json");
  // The expression runs once, whatever the outcome.
  EXPECT_EQ(calls.made, 1);
  EXPECT_EQ(calls.after, 1);

  Calls again;
  const Result<std::size_t> r = useInResult(again, Error());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), std::string("manifest.json").size());
  EXPECT_EQ(again.made, 1);
}

TEST(NimbetTry, WorksInsideALambda) {
  // The early return leaves the lambda, not the test around it.
  Calls calls;
  const auto step = [&calls]() -> Error {
    NIMBET_TRY(make(calls, Error::plain("宠物包无法打开或已经损坏")));
    ++calls.after;
    return {};
  };
  EXPECT_EQ(step().text(), "宠物包无法打开或已经损坏");
  EXPECT_EQ(calls.after, 0);
}

}  // namespace
}  // namespace nimbet
