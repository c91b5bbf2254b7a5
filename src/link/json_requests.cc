// The service operations that exchange JSON: pairing, the pet and collection
// lists and the pet index.

#include "base/format.h"
#include "base/json.h"
#include "base/text.h"
#include "base/texts.h"
#include "link/client.h"

namespace nimbet {

namespace {

constexpr std::size_t kMaxListEntries = 500;

// What each answer can hold at most, with room to spare: the parsed form of
// a JSON document takes many times its size, so a service that answers
// with far more than that (broken or hostile) must not reach the parser.
// Pairing and the pet list: up to 500 pets of a few hundred bytes each.
constexpr std::size_t kListBodyLimit = 1024 * 1024;
// Up to 500 collections of up to 500 short items.
constexpr std::size_t kCollectionsBodyLimit = 4 * 1024 * 1024;
// Up to 10,000 files, each a path (a Windows path's length at most, in
// practice) and a hash.
constexpr std::size_t kIndexBodyLimit = 8 * 1024 * 1024;

// The first JSON value of the body, read from at most `limit` bytes. A read
// error only matters when no complete value arrived before it.
Result<Json> readJsonBody(http::Response& response, std::size_t limit) {
  http::BodyPrefix prefix = http::readAtMost(*response.body, limit);
  Result<Json> value = parseJsonPrefix(prefix.bytes);
  if (!value.ok() && prefix.error) return prefix.error;
  return value;
}

// Reads and decodes a JSON answer; failures become `message` with the
// reader's text.
template <class T, class Decode>
Result<T> decodeBody(http::Response& response, std::size_t limit, Text message, Decode decode) {
  Result<Json> json = readJsonBody(response, limit);
  if (!json.ok()) return Error::plain(format(message, json.error()));
  Result<T> decoded = decode(json.value());
  if (!decoded.ok()) return Error::plain(format(message, decoded.error()));
  return decoded;
}

}  // namespace

Result<pairResponse> linkClient::pair(const ContextPtr& context, std::string_view code, bool sendCredential) const {
  std::string sent(code);
  if (sent.size() == 8) sent.insert(sent.begin() + 4, '-');
  const deviceCredential* credential = sendCredential && device_.valid() ? &device_ : nullptr;
  http::Headers headers;
  headers.add("Content-Type", "application/json");
  http::Response response =
      NIMBET_TRY(exchange(context, "POST", {"pair"}, encodePairRequest(sent, credential), headers, {200}));
  pairResponse answer = NIMBET_TRY(decodeBody<pairResponse>(response, kListBodyLimit, Text::linkPairReplyUnreadable, decodePairResponse));
  if (trimSpace(answer.Device.ID).empty()) return Error::plain(Text::linkPairReplyNoCredential);
  return answer;
}

Result<std::vector<accountPet>> linkClient::fetchPets(const ContextPtr& context) const {
  http::Response response = NIMBET_TRY(exchange(context, "GET", {"pets"}, std::nullopt, {}, {200}));
  std::vector<accountPet> pets =
      NIMBET_TRY(decodeBody<std::vector<accountPet>>(response, kListBodyLimit, Text::linkPetListUnreadable, decodePetList));
  if (pets.size() > kMaxListEntries) return Error::plain(Text::linkPetListTooLong);
  return pets;
}

Result<std::vector<accountCollection>> linkClient::fetchCollections(const ContextPtr& context) const {
  http::Response response = NIMBET_TRY(exchange(context, "GET", {"collections"}, std::nullopt, {}, {200}));
  std::vector<accountCollection> collections = NIMBET_TRY(
      decodeBody<std::vector<accountCollection>>(response, kCollectionsBodyLimit, Text::linkCollectionsUnreadable, decodeCollectionList));
  if (collections.size() > kMaxListEntries) return Error::plain(Text::linkCollectionListTooLong);
  for (accountCollection& c : collections) {
    // Each item may become a download: no more of them than the account
    // can list pets.
    if (c.Items.size() > kMaxListEntries) return Error::plain(Text::linkCollectionTooManyPets);
    std::erase_if(c.Items, [](const accountCollectionItem& item) { return item.ID.empty(); });
  }
  return collections;
}

Result<fetchedIndex> linkClient::fetchIndex(const ContextPtr& context, std::string_view petId,
                                            std::string_view knownHash) const {
  http::Headers headers;
  if (!knownHash.empty()) headers.add("If-None-Match", std::string(knownHash));
  http::Response response =
      NIMBET_TRY(exchange(context, "GET", {"pets", petId, "index"}, std::nullopt, headers, {200, 304}));
  fetchedIndex out;
  if (response.status == 304) {
    out.NotModified = true;
    return out;
  }
  petIndex index = NIMBET_TRY(decodeBody<petIndex>(response, kIndexBodyLimit, Text::linkIndexUnreadable, decodePetIndex));
  out.Files = NIMBET_TRY(index.normalize());
  out.Index = std::move(index);
  return out;
}

}  // namespace nimbet
