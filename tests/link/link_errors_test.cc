/*
 * Tests how link errors become user-facing messages. A known service error code decides first,
 * then a table of HTTP statuses. Transport failures, deadlines, cancellation and plain errors are
 * handled apart. Also checks that responseError reads a trimmed error code from a bounded prefix
 * of the response body.
 */
#include "link/link_errors.h"

#include <gtest/gtest.h>

#include "base/context.h"
#include "base/texts.h"
#include "support/fake_http.h"

namespace nimbet {
namespace {

TEST(LinkErrorMessage, ServiceCodesWinOverStatuses) {
  struct Case {
    int status;
    const char* code;
    const char* text;
  };
  // A known code picks its text whatever the status, even 503 or 400. Without one, 401, 403, 404,
  // 409, 410 and 429 have their own texts and 5xx gives the retry text. Any other status gets a
  // generic text that includes a non-empty code.
  const Case cases[] = {
      {409, "pair_used", "配对码已被使用，请重新生成"},
      {410, "pair_expired", "配对码已过期，请在网页重新获取"},
      {404, "pair_invalid", "配对码无效"},
      {401, "device_invalid", "设备凭据已失效，请重新连接账号"},
      {403, "device_unpaired", "请先连接账号"},
      {404, "pet_missing", "服务器上暂时找不到这只宠物"},
      {404, "pet_unavailable", "服务器上暂时找不到这只宠物"},
      {403, "pet_forbidden", "这只宠物不属于当前账号"},
      {503, "device_invalid", "设备凭据已失效，请重新连接账号"},
      {400, "pet_missing", "服务器上暂时找不到这只宠物"},
      // Codes match exactly; anything else falls to the status table.
      {409, "PAIR_USED", "配对码已被使用，请重新生成"},
      {400, "PAIR_USED", "服务器返回错误（PAIR_USED (HTTP 400)）"},
      {401, "", "设备凭据已失效，请重新连接账号"},
      {403, "", "请先连接账号"},
      {404, "", "配对码无效"},
      {409, "", "配对码已被使用，请重新生成"},
      {410, "", "配对码已过期，请在网页重新获取"},
      {429, "", "请求过于频繁，请稍后再试"},
      {418, "", "服务器返回错误（HTTP 418）"},
      {400, "bad_request", "服务器返回错误（bad_request (HTTP 400)）"},
      {204, "", "服务器返回错误（HTTP 204）"},
      {302, "", "服务器返回错误（HTTP 302）"},
      {499, "", "服务器返回错误（HTTP 499）"},
      {500, "", "服务器暂时不可用，稍后会自动重试"},
      {503, "", "服务器暂时不可用，稍后会自动重试"},
      {599, "x", "服务器暂时不可用，稍后会自动重试"},
  };
  for (const Case& c : cases) {
    const Error e = Error::api(ApiError{c.status, c.code});
    EXPECT_EQ(linkErrorMessage(e), c.text) << c.status << " " << c.code;
    // Wrapped, the service's answer still decides.
    EXPECT_EQ(linkErrorMessage(Error::wrap("outer", e)), c.text);
  }
}

TEST(LinkErrorMessage, TransportDeadlineAndPlain) {
  // An empty Error yields an empty message.
  EXPECT_EQ(linkErrorMessage(Error()), "");
  const Error failed = requestFailed(Error::plain("dial tcp: connection refused"));
  EXPECT_EQ(failed.text(), "网络请求失败: dial tcp: connection refused");
  EXPECT_TRUE(isRequestFailed(failed));
  EXPECT_EQ(linkErrorMessage(failed), "网络不可用，稍后会自动重试");
  EXPECT_EQ(linkErrorMessage(Error::wrap("下载失败", failed)), "网络不可用，稍后会自动重试");
  EXPECT_EQ(errRequestFailed().text(), "网络请求失败");
  EXPECT_TRUE(isRequestFailed(errRequestFailed()));

  // A zero timeout expires at once, so err() is a deadline error shown as the network retry
  // message; cancellation keeps its own text.
  auto ctx = Context::withTimeout(Context::background(), std::chrono::nanoseconds(0));
  EXPECT_EQ(linkErrorMessage(ctx->err()), "网络不可用，稍后会自动重试");
  auto cancelled = Context::withCancel(Context::background());
  cancelled->cancel();
  EXPECT_EQ(linkErrorMessage(cancelled->err()), "context canceled");

  EXPECT_EQ(linkErrorMessage(Error::plain("文件校验失败: a.png")), "文件校验失败: a.png");
  // Request failures are recognized by the error's kind, not its text, so a plain error starting
  // with the same words does not count.
  EXPECT_FALSE(isRequestFailed(Error::plain("网络请求失败: looks alike")));
}

// The codes' texts are looked up when the message is made, in the language
// chosen then.
TEST(LinkErrorMessage, SpeaksTheChosenLanguage) {
  setLanguage(Language::english);
  EXPECT_EQ(linkErrorMessage(Error::api(ApiError{404, "pet_forbidden"})), "This pet does not belong to the linked account");
  EXPECT_EQ(linkErrorMessage(Error::api(ApiError{418, ""})), "The server returned an error (HTTP 418)");
  EXPECT_EQ(requestFailed(Error::plain("timeout")).text(), "The network request failed: timeout");
  // Chinese is restored because the expectations in the other tests are Chinese texts.
  setLanguage(Language::chinese);
}

TEST(ResponseError, ReadsTheTrimmedCode) {
  struct Case {
    int status;
    std::string body;
    const char* code;
  };
  // 70,000 spaces carry the body past the 64 KiB read limit.
  const std::string pad(70'000, ' ');
  // The code comes from an "error" key whose value is a string, matched case-insensitively and
  // trimmed. Non-object bodies, non-string values and other keys give an empty code. Text after
  // the first complete object is ignored.
  const Case cases[] = {
      {404, "{\"error\":\"  pet_missing \\n\"}", "pet_missing"},
      {404, "{\"ERROR\":\"pet_missing\"}", "pet_missing"},
      {400, "{\"error\":\"bad\",\"detail\":{\"x\":[1,2]}}", "bad"},
      {404, "<html>not found</html>", ""},
      {404, "", ""},
      {500, "{\"error\":42}", ""},
      {500, "[\"error\"]", ""},
      {403, "{\"message\":\"no\"}", ""},
      {409, "{\"error\":\"pair_used\"} trailing text", "pair_used"},
      // Cut off by the 64 KiB limit: the object never ends, so no code.
      {404, "{\"error\":\"pet_missing\",\"pad\":\"" + pad + "\"}", ""},
      // Ending within the limit counts, even when more follows.
      {404, "{\"error\":\"pet_missing\"}" + pad, "pet_missing"},
  };
  for (const Case& c : cases) {
    http::Response response = testing_http::response(c.status, c.body);
    ApiError api = responseError(response);
    EXPECT_EQ(api.status, c.status);
    EXPECT_EQ(api.code, c.code) << c.body.substr(0, 60);
  }
  http::Response big = testing_http::response(404, "{\"error\":\"pet_missing\"}" + pad);
  (void)responseError(big);
  // The body is a StringBody here, so consumed() shows how much responseError pulled; 65,536 bytes
  // is the limit.
  auto* reader = static_cast<testing_http::StringBody*>(big.body.get());
  EXPECT_LE(reader->consumed(), 65'536u);
}

}  // namespace
}  // namespace nimbet
