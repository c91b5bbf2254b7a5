// Lists, the index and the error answers, against the local account service.

#include <functional>

#include "base/format.h"
#include "link/link_errors.h"
#include "link/pet_index.h"
#include "native/link_service_fixture.h"
#include "platform/crypto.h"

namespace nimbet {
namespace {

using ListTest = LinkServiceTest;

Json petList(int n) {
  Json pets = Json::array();
  for (int i = 0; i < n; ++i) pets.push_back(Json{{"id", format("p%d", i)}, {"name", "n"}});
  return Json{{"pets", pets}};
}

Json collectionList(int n) {
  Json list = Json::array();
  for (int i = 0; i < n; ++i) list.push_back(Json{{"id", format("c%d", i)}, {"items", Json::array()}});
  return Json{{"collections", list}};
}

TEST_F(ListTest, PetsOfTheFolder) {
  Result<std::vector<accountPet>> pets = client().fetchPets(seconds(20));
  ASSERT_TRUE(pets.ok()) << pets.error().text();
  std::vector<std::string> ids;
  for (const accountPet& p : pets.value()) ids.push_back(p.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"mini", "sample", "secret", "tiny"}));
  EXPECT_GT(pets.value()[0].SizeBytes, 0);
  EXPECT_GT(pets.value()[0].UpdatedAt, 1'600'000'000);
  EXPECT_EQ(control->last()["target"], "/api/client/pets");
}

TEST_F(ListTest, CredentialRefusals) {
  struct Case {
    deviceCredential held;
    const char* message;
  };
  const Case cases[] = {
      {{}, "请先连接账号"},
      {{device.ID, "wrong"}, "设备凭据已失效，请重新连接账号"},
  };
  for (const Case& c : cases) {
    Result<std::vector<accountPet>> pets = client(c.held).fetchPets(seconds(20));
    ASSERT_FALSE(pets.ok());
    EXPECT_EQ(linkErrorMessage(pets.error()), c.message);
  }
  control->unpair(device.ID);
  Result<std::vector<accountCollection>> r = client().fetchCollections(seconds(20));
  ASSERT_FALSE(r.ok());
  ASSERT_NE(r.error().apiError(), nullptr);
  EXPECT_EQ(r.error().apiError()->code, "device_unpaired");
}

TEST_F(ListTest, ListLengthLimits) {
  for (int n : {500, 501}) {
    control->addRule(Json{{"path", "/api/client/pets"}, {"body", petList(n).dump()}});
    Result<std::vector<accountPet>> pets = client().fetchPets(seconds(20));
    control->addRule(Json{{"path", "/api/client/collections"}, {"body", collectionList(n).dump()}});
    Result<std::vector<accountCollection>> collections = client().fetchCollections(seconds(20));
    if (n == 500) {
      ASSERT_TRUE(pets.ok()) << pets.error().text();
      EXPECT_EQ(pets->size(), 500u);
      EXPECT_EQ(pets.value()[499].ID, "p499");  // the service's order
      ASSERT_TRUE(collections.ok()) << collections.error().text();
      EXPECT_EQ(collections->size(), 500u);
    } else {
      ASSERT_FALSE(pets.ok());
      EXPECT_EQ(pets.error().text(), "宠物列表过长");
      ASSERT_FALSE(collections.ok());
      EXPECT_EQ(collections.error().text(), "主题集合列表过长");
    }
  }
}

TEST_F(ListTest, EachAnswerIsBoundedByWhatItCanHold) {
  struct Case {
    std::string path;
    std::size_t limit;
    std::string value;
    std::function<Error()> fetch;
    std::string unreadable;
  };
  const std::string hash(64, 'a');
  const std::string contentHash = contentHashForFiles({{"manifest.json", hash}});
  const Case cases[] = {
      {"/api/client/pets", 1024 * 1024, R"({"pets":[{"id":"p"}]})",
       [&] { return client().fetchPets(seconds(30)).error(); }, "宠物列表无法解析: "},
      {"/api/client/pair", 1024 * 1024, R"({"device":{"id":"d","secret":"s"},"pets":[]})",
       [&] { return client().pair(seconds(30), "ABCD2345", false).error(); }, "配对响应无法解析: "},
      {"/api/client/collections", 4 * 1024 * 1024, R"({"collections":[]})",
       [&] { return client().fetchCollections(seconds(30)).error(); }, "主题集合无法解析: "},
      {"/api/client/pets/sample/index", 8 * 1024 * 1024,
       R"({"petId":"sample","contentHash":")" + contentHash + R"(","files":[{"path":"manifest.json","sha256":")" + hash +
           R"(","size":2}]})",
       [&] { return client().fetchIndex(seconds(30), "sample", "").error(); }, "索引无法解析: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Ends within the limit: what follows is never read.
    control->addRule(
        Json{{"path", c.path}, {"padStart", c.limit - c.value.size()}, {"body", c.value + std::string(1000, '!')}});
    const Error within = c.fetch();
    EXPECT_FALSE(within.failed()) << within.text();
    // Does not end within the limit: unreadable, before it is parsed.
    control->addRule(Json{{"path", c.path}, {"padStart", c.limit - c.value.size() + 1}, {"body", c.value}});
    const Error cut = c.fetch();
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut.text().rfind(c.unreadable, 0), 0u) << cut.text();
    EXPECT_FALSE(isRequestFailed(cut));
  }
}

TEST_F(ListTest, ACollectionHoldsNoMoreItemsThanAListHoldsPets) {
  for (int n : {500, 501}) {
    Json items = Json::array();
    for (int i = 0; i < n; ++i) items.push_back(Json{{"id", format("p%d", i)}, {"name", "n"}});
    const Json body{{"collections", Json::array({Json{{"id", "c"}, {"title", "t"}, {"items", items}}})}};
    control->addRule(Json{{"path", "/api/client/collections"}, {"body", body.dump()}});
    Result<std::vector<accountCollection>> collections = client().fetchCollections(seconds(20));
    if (n == 500) {
      ASSERT_TRUE(collections.ok()) << collections.error().text();
      EXPECT_EQ(collections.value()[0].Items.size(), 500u);
    } else {
      ASSERT_FALSE(collections.ok());
      EXPECT_EQ(collections.error().text(), "主题集合里的宠物过多");
    }
  }
}

TEST_F(ListTest, UnreadableAnswers) {
  struct Case {
    const char* path;
    const char* body;
    const char* prefix;
  };
  const Case cases[] = {
      {"/api/client/pets", R"({"pets":[{"id":7}]})", "宠物列表无法解析: "},
      {"/api/client/collections", R"({"collections":{}})", "主题集合无法解析: "},
      {"/api/client/pets/tiny/index", "not json", "索引无法解析: "},
  };
  for (const Case& c : cases) {
    control->addRule(Json{{"path", c.path}, {"body", c.body}});
  }
  Result<std::vector<accountPet>> pets = client().fetchPets(seconds(20));
  Result<std::vector<accountCollection>> collections = client().fetchCollections(seconds(20));
  Result<fetchedIndex> index = client().fetchIndex(seconds(20), "tiny", "");
  ASSERT_FALSE(pets.ok());
  ASSERT_FALSE(collections.ok());
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(pets.error().text().rfind(cases[0].prefix, 0), 0u) << pets.error().text();
  EXPECT_EQ(collections.error().text().rfind(cases[1].prefix, 0), 0u) << collections.error().text();
  EXPECT_EQ(index.error().text().rfind(cases[2].prefix, 0), 0u) << index.error().text();
}

TEST_F(ListTest, DefaultCollection) {
  Result<std::vector<accountCollection>> r = client().fetchCollections(seconds(20));
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->size(), 1u);
  ASSERT_EQ(r.value()[0].Items.size(), 4u);
  EXPECT_EQ(r.value()[0].Items[3].ID, "tiny");
  EXPECT_EQ(r.value()[0].Items[3].Position, 3);
}

TEST_F(ListTest, IndexAndNotModified) {
  Result<fetchedIndex> r = client().fetchIndex(seconds(20), "tiny", "");
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_TRUE(r->Index);
  EXPECT_FALSE(r->NotModified);
  EXPECT_EQ(r->Index->PetID, "tiny");
  EXPECT_EQ(r->Files.size(), 3u);
  EXPECT_EQ(r->Files.at("a.png"), sha256Hex("abc"));
  EXPECT_EQ(r->Index->ContentHash, contentHashForFiles(r->Files));
  EXPECT_FALSE(control->last()["headers"].contains("if-none-match"));

  // The known hash goes out unchanged; the service answers 304 and no body
  // is read.
  std::string upper = r->Index->ContentHash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Result<fetchedIndex> same = client().fetchIndex(seconds(20), "tiny", upper);
  ASSERT_TRUE(same.ok()) << same.error().text();
  EXPECT_TRUE(same->NotModified);
  EXPECT_FALSE(same->Index);
  EXPECT_EQ(control->last()["headers"]["if-none-match"], upper);

  Result<fetchedIndex> changed = client().fetchIndex(seconds(20), "tiny", std::string(64, '0'));
  ASSERT_TRUE(changed.ok());
  EXPECT_FALSE(changed->NotModified);
  EXPECT_TRUE(changed->Index);
}

TEST_F(ListTest, InvalidIndexIsRefused) {
  Result<fetchedIndex> good = client().fetchIndex(seconds(20), "tiny", "");
  ASSERT_TRUE(good.ok());
  petIndex tampered = good->Index.value();
  tampered.Files[0].Size = -1;
  Json files = Json::array();
  for (const petLinkFile& f : tampered.Files) files.push_back(Json{{"path", f.Path}, {"size", f.Size}, {"sha256", f.Sha256}});
  Json body{{"petId", "tiny"}, {"contentHash", tampered.ContentHash}, {"files", files}};
  control->addRule(Json{{"path", "/api/client/pets/tiny/index"}, {"body", body.dump()}});
  Result<fetchedIndex> r = client().fetchIndex(seconds(20), "tiny", "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "索引体积非法: " + tampered.Files[0].Path);
}

TEST_F(ListTest, PetErrorAnswers) {
  struct Case {
    const char* pet;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"nobody", "pet_missing", "服务器上暂时找不到这只宠物"},
      {"broken", "pet_unavailable", "服务器上暂时找不到这只宠物"},
      {"secret", "pet_forbidden", "这只宠物不属于当前账号"},
  };
  for (const Case& c : cases) {
    Result<fetchedIndex> r = client().fetchIndex(seconds(20), c.pet, "");
    ASSERT_FALSE(r.ok()) << c.pet;
    ASSERT_NE(r.error().apiError(), nullptr);
    EXPECT_EQ(r.error().apiError()->code, c.code);
    EXPECT_EQ(linkErrorMessage(r.error()), c.message);
  }
  // Codes are trimmed; an error body cut by the 64 KiB limit gives no code.
  control->addRule(Json{{"path", "/api/client/pets"}, {"status", 404}, {"body", "{\"error\":\"  pet_missing \\t\"}"}});
  Result<std::vector<accountPet>> trimmed = client().fetchPets(seconds(20));
  ASSERT_NE(trimmed.error().apiError(), nullptr);
  EXPECT_EQ(trimmed.error().apiError()->code, "pet_missing");
  control->addRule(Json{{"path", "/api/client/pets"},
                        {"status", 404},
                        {"body", "{\"error\":\"pet_missing\",\"pad\":\"" + std::string(70'000, 'x') + "\"}"}});
  Result<std::vector<accountPet>> cut = client().fetchPets(seconds(20));
  ASSERT_NE(cut.error().apiError(), nullptr);
  EXPECT_EQ(cut.error().apiError()->code, "");
  EXPECT_EQ(linkErrorMessage(cut.error()), "配对码无效");
  // Any status the operation does not list, success or not.
  control->addRule(Json{{"path", "/api/client/pets"}, {"status", 204}, {"body", ""}});
  Result<std::vector<accountPet>> noContent = client().fetchPets(seconds(20));
  EXPECT_EQ(linkErrorMessage(noContent.error()), "服务器返回错误（HTTP 204）");
}

TEST_F(ListTest, RedirectsAreNeverFollowed) {
  control->addRule(Json{{"path", "/api/client/pets"}, {"status", 302}, {"location", base() + "/api/client/collections"}});
  Result<std::vector<accountPet>> r = client().fetchPets(seconds(20));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(isRequestFailed(r.error()));
  EXPECT_NE(r.error().text().find("服务器返回了不允许的跳转"), std::string::npos) << r.error().text();
  EXPECT_EQ(linkErrorMessage(r.error()), "网络不可用，稍后会自动重试");
  EXPECT_EQ(control->last()["path"], "/api/client/pets");  // the new location was not asked for

  control->addRule(Json{{"path", "/api/client/pets"}, {"status", 302}, {"body", ""}});
  Result<std::vector<accountPet>> bare = client().fetchPets(seconds(20));
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(linkErrorMessage(bare.error()), "服务器返回错误（HTTP 302）");
}

TEST_F(ListTest, UnreachableServiceIsANetworkFailure) {
  // Nothing listens on port 1 of the loopback interface.
  linkClient c = newLinkClient("http://127.0.0.1:1", device).value();
  Result<std::vector<accountPet>> r = c.fetchPets(seconds(20));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(isRequestFailed(r.error()));
  EXPECT_EQ(linkErrorMessage(r.error()), "网络不可用，稍后会自动重试");
}

}  // namespace
}  // namespace nimbet
