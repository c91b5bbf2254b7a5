#include "link/wire_formats.h"

#include <gtest/gtest.h>

namespace nimbet {
namespace {

Json parsed(const char* text) { return parseJson(text).value(); }

TEST(WireFormats, PetListIsReadLeniently) {
  Result<std::vector<accountPet>> pets = decodePetList(parsed(
      R"({"PETS":[{"Id":"p1","NAME":"小团子","updatedAt":1700000000123,"sizeBytes":42,"extra":{"x":1}},null,{}],"other":1})"));
  ASSERT_TRUE(pets.ok()) << pets.error().text();
  ASSERT_EQ(pets->size(), 3u);
  EXPECT_EQ(pets.value()[0].ID, "p1");
  EXPECT_EQ(pets.value()[0].Name, "小团子");
  EXPECT_EQ(pets.value()[0].UpdatedAt, 1700000000123);
  EXPECT_EQ(pets.value()[0].SizeBytes, 42);
  EXPECT_EQ(pets.value()[1].ID, "");
  EXPECT_TRUE(decodePetList(parsed("null")).ok());
  EXPECT_TRUE(decodePetList(parsed(R"({"pets":null})")).value().empty());
}

TEST(WireFormats, WrongTypesMakeTheBodyUnreadable) {
  for (const char* body : {R"([])", R"("pets")", R"({"pets":{}})", R"({"pets":[1]})", R"({"pets":[{"id":5}]})",
                           R"({"pets":[{"updatedAt":"5"}]})", R"({"pets":[{"sizeBytes":1.0}]})",
                           R"({"pets":[{"sizeBytes":9223372036854775808}]})"}) {
    EXPECT_FALSE(decodePetList(parsed(body)).ok()) << body;
  }
  for (const char* body : {R"({"collections":[{"items":[{"position":"1"}]}]})", R"({"collections":[{"title":[]}]})"}) {
    EXPECT_FALSE(decodeCollectionList(parsed(body)).ok()) << body;
  }
  for (const char* body : {R"({"files":[{"size":"1"}]})", R"({"contentHash":1})", R"({"files":[{"path":null,"sha256":{}}]})"}) {
    EXPECT_FALSE(decodePetIndex(parsed(body)).ok()) << body;
  }
}

TEST(WireFormats, IndexFields) {
  Result<petIndex> i = decodePetIndex(parsed(
      R"({"petId":"p","name":" 团子 ","characterId":"c","contentHash":"H","files":[{"path":"manifest.json","size":-1,"sha256":"S"}]})"));
  ASSERT_TRUE(i.ok());
  EXPECT_EQ(i->PetID, "p");
  EXPECT_EQ(i->Name, " 团子 ");
  EXPECT_EQ(i->CharacterID, "c");
  EXPECT_EQ(i->ContentHash, "H");
  ASSERT_EQ(i->Files.size(), 1u);
  EXPECT_EQ(i->Files[0].Size, -1);  // validated later, by normalize
  EXPECT_EQ(i->Files[0].Sha256, "S");
}

TEST(WireFormats, CredentialJson) {
  EXPECT_EQ(encodeDeviceCredential({"d1", "s/1"}), R"({"id":"d1","secret":"s/1"})");
  Result<deviceCredential> d = decodeDeviceCredential(parsed(R"({"ID":"d1","Secret":"s"})"));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->ID, "d1");
  EXPECT_EQ(d->Secret, "s");
  EXPECT_FALSE(decodeDeviceCredential(parsed(R"({"id":1})")).ok());
  EXPECT_FALSE(decodeDeviceCredential(parsed(R"("x")")).ok());
}

}  // namespace
}  // namespace nimbet
