/*
 * Tests the link client against a fake HTTP client that gives a fixed answer and records each
 * request. It covers base URL normalization and the https-only rule, per-segment escaping of
 * endpoints, default and authorization headers, and redirect handling. It also covers the pairing
 * request body, parsing of the pairing answer, dropping of collection items, the statuses accepted
 * as success and the wrapping of transport errors.
 */
#include "link/client.h"

#include <gtest/gtest.h>

#include "link/link_errors.h"
#include "support/fake_http.h"

namespace nimbet {
namespace {

using testing_http::FakeClient;

// The lambda captures status, body and headers by value, so the fake gives the same answer to
// every request.
std::shared_ptr<FakeClient> answering(int status, std::string body = "", http::Headers headers = {}) {
  return std::make_shared<FakeClient>([=](const http::Request&) -> Result<http::Response> {
    return testing_http::response(status, body, headers);
  });
}

TEST(LinkClient, NewLinkClientNormalizesTheBase) {
  // Surrounding spaces, the path and the query are dropped while the host's case is kept, leaving
  // scheme, host and port.
  Result<linkClient> c = newLinkClient(" https://Example.org:8443/ignored?x ", {}, answering(200));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->base(), "https://Example.org:8443");
  // A plain http base is refused, and the error quotes the base as given.
  Result<linkClient> bad = newLinkClient("http://192.168.1.10", {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "只允许 https 服务器地址: http://192.168.1.10");
}

TEST(LinkClient, EndpointEscapesEachSegment) {
  linkClient c = newLinkClient("https://svc.example", {}, answering(200)).value();
  EXPECT_EQ(c.endpoint({"pets"}), "https://svc.example/api/client/pets");
  // Each segment is percent-escaped on its own, so a slash inside a segment becomes %2F and adds
  // no path level.
  EXPECT_EQ(c.endpoint({"pets", "a b/c", "index"}), "https://svc.example/api/client/pets/a%20b%2Fc/index");
  EXPECT_EQ(c.endpoint({"pets", "p;1,2?#", "blob", "AB"}), "https://svc.example/api/client/pets/p%3B1%2C2%3F%23/blob/AB");
  EXPECT_EQ(c.endpoint({"pets", "..", "archive"}), "https://svc.example/api/client/pets/../archive");
}

TEST(LinkClient, RequestHeaders) {
  struct Case {
    deviceCredential device;
    const char* authorization;  // null: no header
  };
  // Authorization is sent only when both id and secret are non-empty, as "Bearer id.secret".
  const Case cases[] = {
      {{"dev1", "s3cret"}, "Bearer dev1.s3cret"},
      {{"dev1", ""}, nullptr},
      {{"", "s3cret"}, nullptr},
      {{"", ""}, nullptr},
  };
  for (const Case& c : cases) {
    linkClient client = newLinkClient("https://svc.example", c.device, answering(200)).value();
    Result<linkRequest> r = client.newRequest(Context::background(), "GET", client.endpoint({"pets"}));
    ASSERT_TRUE(r.ok());
    const http::Headers& h = r->request.headers;
    EXPECT_EQ(h.get("User-Agent"), "Nimbet/1.2.40 (windows)");
    EXPECT_EQ(h.get("accept"), "application/json");
    EXPECT_EQ(h.get("Accept-Language"), "zh-CN");
    if (c.authorization != nullptr) {
      EXPECT_EQ(h.get("Authorization"), c.authorization);
    } else {
      EXPECT_FALSE(h.has("Authorization")) << c.device.ID << "/" << c.device.Secret;
    }
  }
}

TEST(LinkClient, AsksForTheTextsInTheLanguageShown) {
  linkClient client = newLinkClient("https://svc.example", {}, answering(200)).value();
  // The language is read when the request is built, so setting Chinese again right after leaves
  // the header below unchanged.
  setLanguage(Language::english);
  Result<linkRequest> r = client.newRequest(Context::background(), "GET", client.endpoint({"pets"}));
  setLanguage(Language::chinese);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->request.headers.get("Accept-Language"), "en");
}

TEST(LinkClient, RedirectsWithALocationAreTransportFailures) {
  // Each listed redirect status with a location becomes a request failure. Its text starts with
  // the network-failure prefix and it is shown as the retry message.
  for (int status : {301, 302, 303, 307, 308}) {
    http::Headers location;
    location.add("location", "https://elsewhere.example/");
    linkClient c = newLinkClient("https://svc.example", {}, answering(status, "", location)).value();
    Result<std::vector<accountPet>> pets = c.fetchPets(Context::background());
    ASSERT_FALSE(pets.ok()) << status;
    EXPECT_TRUE(isRequestFailed(pets.error()));
    EXPECT_NE(pets.error().text().find("服务器返回了不允许的跳转"), std::string::npos) << pets.error().text();
    EXPECT_EQ(pets.error().text().rfind("网络请求失败: ", 0), 0u);
    EXPECT_EQ(linkErrorMessage(pets.error()), "网络不可用，稍后会自动重试");
  }
  // Without a location, or for other 3xx answers, the status is an ordinary
  // unaccepted answer.
  for (int status : {300, 302, 304, 305}) {
    http::Headers headers;
    // 302 gets no location here, while 300, 304 and 305 get one; all of them surface as an API
    // error carrying the status.
    if (status != 302) headers.add("Location", "https://elsewhere.example/");
    linkClient c = newLinkClient("https://svc.example", {}, answering(status, "", headers)).value();
    Result<std::vector<accountPet>> pets = c.fetchPets(Context::background());
    ASSERT_FALSE(pets.ok());
    ASSERT_NE(pets.error().apiError(), nullptr) << status;
    EXPECT_EQ(pets.error().apiError()->status, status);
    EXPECT_EQ(linkErrorMessage(pets.error()), "服务器返回错误（HTTP " + std::to_string(status) + "）");
  }
}

TEST(LinkClient, PairRequestBody) {
  struct Case {
    const char* code;
    deviceCredential device;
    bool send;
    const char* body;
  };
  const Case cases[] = {
      {"ABCDEFGH", {"dev1", "s1"}, true,
       R"({"code":"ABCD-EFGH","platform":"windows","appVersion":"1.2.40","device":{"id":"dev1","secret":"s1"}})"},
      {"ABCDEFGH", {"dev1", "s1"}, false, R"({"code":"ABCD-EFGH","platform":"windows","appVersion":"1.2.40"})"},
      {"ABCDEFGH", {"dev1", ""}, true, R"({"code":"ABCD-EFGH","platform":"windows","appVersion":"1.2.40"})"},
      {"ABCDEFG", {}, true, R"({"code":"ABCDEFG","platform":"windows","appVersion":"1.2.40"})"},
      {"ABCDEFGH", {"d<1>&", "s\"2"}, true,
       R"({"code":"ABCD-EFGH","platform":"windows","appVersion":"1.2.40","device":{"id":"d\u003c1\u003e\u0026","secret":"s\"2"}})"},
  };
  for (const Case& c : cases) {
    // A well-formed success answer, so pair succeeds and exactly one recorded request is left to
    // check.
    auto fake = answering(200, R"({"device":{"id":"new","secret":"x"},"pets":[]})");
    linkClient client = newLinkClient("https://svc.example", c.device, fake).value();
    ASSERT_TRUE(client.pair(Context::background(), c.code, c.send).ok());
    const std::vector<http::Request> requests = fake->requests();
    ASSERT_EQ(requests.size(), 1u);
    const http::Request& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "https://svc.example/api/client/pair");
    EXPECT_EQ(r.headers.get("Content-Type"), "application/json");
    ASSERT_TRUE(r.body);
    EXPECT_EQ(*r.body, c.body);
  }
}

TEST(LinkClient, PairAnswers) {
  struct Case {
    std::string body;
    const char* error;  // null: success
  };
  // Keys match case-insensitively and an empty secret is accepted. An id that is blank after
  // trimming, a missing device or a null body is a missing-credentials error.
  const Case cases[] = {
      {R"({"device":{"id":"d2","secret":""},"pets":[{"id":"p","name":"n","updatedAt":5,"sizeBytes":7}]})", nullptr},
      {R"({"Device":{"ID":" d2 ","Secret":"s"}})", nullptr},
      {R"({"device":{"id":"   ","secret":"s"}})", "配对响应缺少设备凭据"},
      {R"({"pets":[]})", "配对响应缺少设备凭据"},
      {"null", "配对响应缺少设备凭据"},
  };
  for (const Case& c : cases) {
    linkClient client = newLinkClient("https://svc.example", {}, answering(200, c.body)).value();
    Result<pairResponse> r = client.pair(Context::background(), "ABCDEFGH", true);
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok()) << c.body << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r.ok()) << c.body;
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  // The trim is used only for the blank check; the id comes back with its spaces.
  linkClient client = newLinkClient("https://svc.example", {}, answering(200, R"({"device":{"id":" d2 ","secret":""}})")).value();
  Result<pairResponse> r = client.pair(Context::background(), "ABCDEFGH", true);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->Device.ID, " d2 ");  // returned exactly as received
  EXPECT_EQ(r->Device.Secret, "");

  // Broken JSON, an empty body, wrong shapes and wrong field types (a fractional updatedAt, a
  // numeric id) all give the parse-failure prefix, not the missing-credentials text.
  for (const char* unreadable : {"{", "", "[]", R"({"device":"d"})", R"({"pets":[{"updatedAt":1.5}]})",
                                 R"({"device":{"id":1}})"}) {
    linkClient c = newLinkClient("https://svc.example", {}, answering(200, unreadable)).value();
    Result<pairResponse> bad = c.pair(Context::background(), "ABCDEFGH", true);
    ASSERT_FALSE(bad.ok()) << unreadable;
    EXPECT_EQ(bad.error().text().rfind("配对响应无法解析: ", 0), 0u) << bad.error().text();
  }
}

TEST(LinkClient, CollectionsDropItemsWithoutId) {
  // Items with an empty id and null items are dropped while a whitespace id is kept; a collection
  // left with no items is still returned.
  const char* body = R"({"collections":[
    {"id":"c1","title":"T","items":[{"id":"","name":"gone"},{"id":"a","position":2},{"id":" ","name":"kept"},null]},
    {"id":"c2","items":[{"id":""}]}]})";
  linkClient c = newLinkClient("https://svc.example", {}, answering(200, body)).value();
  Result<std::vector<accountCollection>> r = c.fetchCollections(Context::background());
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->size(), 2u);
  ASSERT_EQ(r.value()[0].Items.size(), 2u);
  EXPECT_EQ(r.value()[0].Items[0].ID, "a");
  EXPECT_EQ(r.value()[0].Items[0].Position, 2);
  EXPECT_EQ(r.value()[0].Items[1].ID, " ");
  EXPECT_TRUE(r.value()[1].Items.empty());
}

TEST(LinkClient, AcceptedStatusesOnly) {
  // Lists accept 200 only: 201, 204 and 304 become API errors with their status even with a valid
  // body.
  for (int status : {201, 204, 304}) {
    linkClient c = newLinkClient("https://svc.example", {}, answering(status, R"({"pets":[]})")).value();
    Result<std::vector<accountPet>> r = c.fetchPets(Context::background());
    ASSERT_FALSE(r.ok());
    ASSERT_NE(r.error().apiError(), nullptr);
    EXPECT_EQ(r.error().apiError()->status, status);
  }
  // 304 is a success only for the index.
  auto fake = answering(304, "ignored");
  linkClient c = newLinkClient("https://svc.example", {}, fake).value();
  Result<fetchedIndex> idx = c.fetchIndex(Context::background(), "p 1", "ABC");
  ASSERT_TRUE(idx.ok());
  EXPECT_TRUE(idx->NotModified);
  EXPECT_FALSE(idx->Index);
  // The etag goes out as If-None-Match only when non-empty, and the pet id is escaped in the path.
  EXPECT_EQ(fake->requests()[0].headers.get("If-None-Match"), "ABC");
  EXPECT_EQ(fake->requests()[0].url, "https://svc.example/api/client/pets/p%201/index");
  ASSERT_TRUE(c.fetchIndex(Context::background(), "p", "").ok());
  EXPECT_FALSE(fake->requests()[1].headers.has("If-None-Match"));
}

TEST(LinkClient, TransportFailuresAreWrapped) {
  auto fake = std::make_shared<FakeClient>(
      [](const http::Request&) -> Result<http::Response> { return Error::plain("connection refused"); });
  linkClient c = newLinkClient("https://svc.example", {}, fake).value();
  Result<std::vector<accountPet>> r = c.fetchPets(Context::background());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(isRequestFailed(r.error()));
  // The wrapped text names the method and the quoted URL before the transport's own message.
  EXPECT_EQ(r.error().text(), "网络请求失败: GET \"https://svc.example/api/client/pets\": connection refused");
}

}  // namespace
}  // namespace nimbet
