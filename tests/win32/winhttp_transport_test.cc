// The WinHTTP transport and the link client over it, against nimbet-devservice
// running natively on the same machine. The service's base URL comes from
// NIMBET_DEVSERVICE_URL, which the "windows-link" ctest entry sets.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/path.h"
#include "link/client.h"
#include "link/link_errors.h"
#include "platform/crypto.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/devservice_control.h"
#include "support/parallel_downloads.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

using Clock = std::chrono::steady_clock;

class WinHttpTest : public testing::Test {
 protected:
  void SetUp() override {
    base_ = environmentVariable("NIMBET_DEVSERVICE_URL");
    if (base_.empty()) GTEST_SKIP() << "NIMBET_DEVSERVICE_URL is not set: run through the windows-link ctest entry";
    control_ = std::make_unique<testing_devservice::Control>(base_);
    control_->reset();
    device_ = control_->addDevice();
    ASSERT_TRUE(device_.valid());
  }

  static ContextPtr seconds(int n) { return Context::withTimeout(Context::background(), std::chrono::seconds(n)); }
  linkClient client() const { return newLinkClient(base_, device_).value(); }

  std::string base_;
  std::unique_ptr<testing_devservice::Control> control_;
  deviceCredential device_;
};

TEST_F(WinHttpTest, SendsTheLinkHeadersAndBody) {
  control_->issueCode("ABCD-EFGH");
  Result<pairResponse> r = client().pair(seconds(20), "ABCDEFGH", true);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->Device.ID, device_.ID);
  Json last = control_->last();
  EXPECT_EQ(last["method"], "POST");
  EXPECT_EQ(last["body"], R"({"code":"ABCD-EFGH","platform":"windows","appVersion":"1.2.40","device":{"id":")" +
                              device_.ID + R"(","secret":")" + device_.Secret + R"("}})");
  EXPECT_EQ(last["headers"]["user-agent"], "Nimbet/1.2.40 (windows)");
  EXPECT_EQ(last["headers"]["accept"], "application/json");
  EXPECT_EQ(last["headers"]["content-type"], "application/json");
  EXPECT_EQ(last["headers"]["authorization"], "Bearer " + device_.ID + "." + device_.Secret);
  EXPECT_FALSE(last["headers"].contains("cookie"));

  // Escaped path segments arrive as they were written.
  Result<fetchedIndex> index = client().fetchIndex(seconds(20), "a b/c", "");
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(control_->last()["target"], "/api/client/pets/a%20b%2Fc/index");
}

TEST_F(WinHttpTest, StatusesAndHeadersComeBack) {
  control_->addRule(Json{{"path", "/api/client/pets"}, {"status", 418}, {"error", " teapot "}, {"headers", {{"X-Extra", "1"}}}});
  Result<std::vector<accountPet>> r = client().fetchPets(seconds(20));
  ASSERT_FALSE(r.ok());
  ASSERT_NE(r.error().apiError(), nullptr) << r.error().text();
  EXPECT_EQ(r.error().apiError()->status, 418);
  EXPECT_EQ(r.error().apiError()->code, "teapot");

  auto http = http::newClient();
  control_->addRule(Json{{"path", "/x"}, {"status", 201}, {"body", "made"}, {"headers", {{"X-Extra", "yes"}}}});
  http::Request req{"GET", base_ + "/x", {}, std::nullopt};
  Result<http::Response> resp = http->send(seconds(20), req);
  ASSERT_TRUE(resp.ok()) << resp.error().text();
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(resp->headers.get("x-extra"), "yes");
  EXPECT_EQ(http::readAtMost(*resp->body, 100).bytes, "made");
}

TEST_F(WinHttpTest, RedirectIsNotFollowed) {
  auto http = http::newClient();
  control_->addRule(Json{{"path", "/api/client/pets"}, {"status", 302}, {"location", base_ + "/api/client/collections"}});
  Result<http::Response> resp = http->send(seconds(20), http::Request{"GET", base_ + "/api/client/pets", {}, std::nullopt});
  ASSERT_TRUE(resp.ok()) << resp.error().text();
  EXPECT_EQ(resp->status, 302);
  EXPECT_EQ(resp->headers.get("Location"), base_ + "/api/client/collections");
  resp->body.reset();
  EXPECT_EQ(control_->last()["path"], "/api/client/pets");

  control_->addRule(Json{{"path", "/api/client/pets"}, {"status", 307}, {"location", base_ + "/api/client/collections"}});
  Result<std::vector<accountPet>> r = client().fetchPets(seconds(20));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(isRequestFailed(r.error()));
  EXPECT_NE(r.error().text().find("服务器返回了不允许的跳转"), std::string::npos) << r.error().text();
  EXPECT_EQ(control_->last()["path"], "/api/client/pets");
}

TEST_F(WinHttpTest, StalledAnswersEnd) {
  // The response-header timeout of the transport.
  http::ClientOptions options = linkClientOptions();
  options.responseHeaderTimeout = std::chrono::milliseconds(1000);
  linkClient shortWait = newLinkClient(base_, device_, http::newClient(options)).value();
  control_->addRule(Json{{"path", "/api/client/pets"}, {"stallBeforeHeadersMs", 8000}});
  auto start = Clock::now();
  Result<std::vector<accountPet>> r = shortWait.fetchPets(seconds(30));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(isRequestFailed(r.error()));
  EXPECT_NE(r.error().text().find("timeout awaiting response headers"), std::string::npos) << r.error().text();

  // A context deadline, before the headers and inside the body.
  control_->addRule(Json{{"path", "/api/client/pets"}, {"stallBeforeHeadersMs", 8000}});
  start = Clock::now();
  r = client().fetchPets(Context::withTimeout(Context::background(), std::chrono::milliseconds(300)));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("context deadline exceeded"), std::string::npos) << r.error().text();

  TempDir dir;
  control_->addRule(Json{{"path", "/api/client/pets/big/archive"}, {"generateBytes", 100'000}, {"stallAfterBytes", 1000},
                         {"stallMs", 8000}});
  start = Clock::now();
  Result<std::string> a = client().downloadArchive(Context::withTimeout(Context::background(), std::chrono::milliseconds(500)),
                                                   "big", dir.sub("a.petpack"));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  ASSERT_FALSE(a.ok());
  EXPECT_TRUE(isRequestFailed(a.error())) << a.error().text();

  // Cancellation from another thread.
  control_->addRule(Json{{"path", "/api/client/collections"}, {"stallBeforeHeadersMs", 8000}});
  auto ctx = Context::withCancel(Context::background());
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ctx->cancel();
  });
  start = Clock::now();
  Result<std::vector<accountCollection>> c = client().fetchCollections(ctx);
  canceller.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  ASSERT_FALSE(c.ok());
  EXPECT_NE(c.error().text().find("context canceled"), std::string::npos) << c.error().text();
}

TEST_F(WinHttpTest, DownloadsStreamAndVerify) {
  TempDir dir;
  const linkClient c = client();
  Result<fetchedIndex> index = c.fetchIndex(seconds(20), "sample", "");
  ASSERT_TRUE(index.ok()) << index.error().text();
  Result<fetchedIndex> same = c.fetchIndex(seconds(20), "sample", index->Index->ContentHash);
  ASSERT_TRUE(same.ok());
  EXPECT_TRUE(same->NotModified);

  Result<std::string> hash = c.downloadArchive(seconds(60), "sample", dir.sub("pet.petpack"));
  ASSERT_TRUE(hash.ok()) << hash.error().text();
  EXPECT_EQ(hash.value(), index->Index->ContentHash);

  const std::vector<petLinkFile>& files = index->Index->Files;
  expectFourWorkersDownloadEveryFile(c, "sample", files, dir);
  if (testing::Test::HasFatalFailure()) return;

  // A wrong length leaves no file; a cut body is a network failure.
  const petLinkFile& f = files[0];
  control_->addRule(Json{{"path", "/api/client/pets/sample/blob/" + f.Sha256}, {"extraBytes", 1}});
  Error longer = c.downloadBlob(seconds(60), "sample", dir.sub("longer"), f.Path, f.Size, f.Sha256);
  EXPECT_EQ(longer.text(), "文件校验失败: " + f.Path);
  control_->addRule(Json{{"path", "/api/client/pets/big/archive"}, {"generateBytes", 1'000'000}, {"cutAfterBytes", 300'000}});
  Result<std::string> cut = c.downloadArchive(seconds(60), "big", dir.sub("cut.petpack"));
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(isRequestFailed(cut.error())) << cut.error().text();
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(pathFromUtf8(dir.sub("longer")), ec));
}

}  // namespace
}  // namespace nimbet
