// Pairing against the local account service.

#include "link/link_errors.h"
#include "link/pair_code.h"
#include "native/link_service_fixture.h"

namespace nimbet {
namespace {

using PairTest = LinkServiceTest;

TEST_F(PairTest, SendsTheBodyAndHeadersExactly) {
  control->issueCode("ABCD-EFGH");
  // The code goes in without its dash, yet the body checked below carries "ABCD-EFGH", so pair
  // sends the code in its dashed form.
  Result<pairResponse> r = client().pair(seconds(20), "ABCDEFGH", true);
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The service knew the credential: it keeps it and sends no secret.
  EXPECT_EQ(r->Device.ID, device.ID);
  EXPECT_EQ(r->Device.Secret, "");

  Json last = control->last();
  EXPECT_EQ(last["method"], "POST");
  EXPECT_EQ(last["target"], "/api/client/pair");
  // The device object appears in the body only when a credential is held and sent. Compare the
  // body checked in the next test, which has none.
  EXPECT_EQ(last["body"], R"({"code":"ABCD-EFGH","platform":"windows","appVersion":"1.2.40","device":{"id":")" +
                              device.ID + R"(","secret":")" + device.Secret + R"("}})");
  EXPECT_EQ(last["headers"]["content-type"], "application/json");
  EXPECT_EQ(last["headers"]["user-agent"], "Nimbet/1.2.40 (windows)");
  EXPECT_EQ(last["headers"]["accept"], "application/json");
  // The bearer token is the device id and secret joined by a dot.
  EXPECT_EQ(last["headers"]["authorization"], "Bearer " + device.ID + "." + device.Secret);
  // The length must equal the byte size of the very body the service recorded.
  EXPECT_EQ(last["headers"]["content-length"], std::to_string(last["body"].get<std::string>().size()));
}

TEST_F(PairTest, WithoutCredentialGetsANewOne) {
  struct Case {
    deviceCredential held;
    bool send;
  };
  // Three ways to pair without sending a credential: one is held but not sent, one has an empty
  // secret, and one is absent. Each gets a new id and secret.
  const Case cases[] = {{device, false}, {{device.ID, ""}, true}, {{}, true}};
  for (const Case& c : cases) {
    const std::string code = control->issueCode();
    Result<std::string> canonical = normalizePairCode(code);
    ASSERT_TRUE(canonical.ok());
    Result<pairResponse> r = client(c.held).pair(seconds(20), canonical.value(), c.send);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_FALSE(r->Device.ID.empty());
    EXPECT_NE(r->Device.ID, device.ID);
    EXPECT_FALSE(r->Device.Secret.empty());
    const std::string body = control->last()["body"];
    EXPECT_EQ(body, R"({"code":")" + code + R"(","platform":"windows","appVersion":"1.2.40"})");
    // Passing false to pair only keeps the credential out of the body. A valid held credential
    // still goes out as the authorization header, as in the first case.
    EXPECT_EQ(control->last()["headers"].contains("authorization"), c.held.valid());
    // The pets of the account come with the answer.
    bool sample = false;
    for (const accountPet& p : r->Pets) sample = sample || p.ID == "sample";
    EXPECT_TRUE(sample);
    // The new credential works.
    EXPECT_TRUE(client(r->Device).fetchPets(seconds(20)).ok());
  }
}

TEST_F(PairTest, ServiceRefusals) {
  control->issueCode("ABCD-EFGH");
  // This pairing uses up ABCDEFGH, so the first case below meets a used code.
  ASSERT_TRUE(client().pair(seconds(20), "ABCDEFGH", true).ok());
  // The true argument yields a code the service treats as expired, as the 410 case shows.
  const std::string expired = control->issueCode("", true);
  const std::string fresh = control->issueCode();
  struct Case {
    std::string code;
    deviceCredential held;
    int status;
    const char* apiCode;
    const char* message;
  };
  const Case cases[] = {
      {"ABCDEFGH", device, 409, "pair_used", "配对码已被使用，请重新生成"},
      {normalizePairCode(expired).value(), device, 410, "pair_expired", "配对码已过期，请在网页重新获取"},
      {"ZZZZZZZZ", device, 404, "pair_invalid", "配对码无效"},
      {normalizePairCode(fresh).value(), {"dev-unknown", "nope"}, 401, "device_invalid", "设备凭据已失效，请重新连接账号"},
  };
  for (const Case& c : cases) {
    Result<pairResponse> r = client(c.held).pair(seconds(20), c.code, true);
    ASSERT_FALSE(r.ok()) << c.code;
    const ApiError* api = r.error().apiError();
    ASSERT_NE(api, nullptr) << r.error().text();
    EXPECT_EQ(api->status, c.status);
    EXPECT_EQ(api->code, c.apiCode);
    // linkErrorMessage turns the service's error into the text shown to the user.
    EXPECT_EQ(linkErrorMessage(r.error()), c.message);
  }
  // A refused credential does not use up the code: pairing afresh works.
  EXPECT_TRUE(client({}).pair(seconds(20), normalizePairCode(fresh).value(), false).ok());
}

}  // namespace
}  // namespace nimbet
