// The service operations that exchange JSON: pairing, the pet and collection
// lists and the pet index.

#include "base/format.h"
#include "base/json.h"
#include "base/text.h"
#include "link/client.h"

namespace nimbet {

namespace {

constexpr std::size_t kJsonBodyLimit = 16 * 1024 * 1024;
constexpr std::size_t kMaxListEntries = 500;

// The first JSON value of the body, read from at most 16 MiB. A read error
// only matters when no complete value arrived before it.
Result<Json> readJsonBody(http::Response& response) {
  http::BodyPrefix prefix = http::readAtMost(*response.body, kJsonBodyLimit);
  Result<Json> value = parseJsonPrefix(prefix.bytes);
  if (!value.ok() && prefix.error) return prefix.error;
  return value;
}

// Reads and decodes a JSON answer; failures become `message` with the
// reader's text.
template <class T, class Decode>
Result<T> decodeBody(http::Response& response, const char* message, Decode decode) {
  Result<Json> json = readJsonBody(response);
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
  Result<http::Response> response =
      exchange(context, "POST", {"pair"}, encodePairRequest(sent, credential), headers, {200});
  if (!response.ok()) return response.error();
  Result<pairResponse> answer = decodeBody<pairResponse>(response.value(), "配对响应无法解析: %v", decodePairResponse);
  if (!answer.ok()) return answer;
  if (trimSpace(answer->Device.ID).empty()) return Error::plain("配对响应缺少设备凭据");
  return answer;
}

Result<std::vector<accountPet>> linkClient::fetchPets(const ContextPtr& context) const {
  Result<http::Response> response = exchange(context, "GET", {"pets"}, std::nullopt, {}, {200});
  if (!response.ok()) return response.error();
  Result<std::vector<accountPet>> pets =
      decodeBody<std::vector<accountPet>>(response.value(), "宠物列表无法解析: %v", decodePetList);
  if (!pets.ok()) return pets;
  if (pets->size() > kMaxListEntries) return Error::plain("宠物列表过长");
  return pets;
}

Result<std::vector<accountCollection>> linkClient::fetchCollections(const ContextPtr& context) const {
  Result<http::Response> response = exchange(context, "GET", {"collections"}, std::nullopt, {}, {200});
  if (!response.ok()) return response.error();
  Result<std::vector<accountCollection>> collections =
      decodeBody<std::vector<accountCollection>>(response.value(), "主题集合无法解析: %v", decodeCollectionList);
  if (!collections.ok()) return collections;
  if (collections->size() > kMaxListEntries) return Error::plain("主题集合列表过长");
  for (accountCollection& c : collections.value()) {
    std::erase_if(c.Items, [](const accountCollectionItem& item) { return item.ID.empty(); });
  }
  return collections;
}

Result<fetchedIndex> linkClient::fetchIndex(const ContextPtr& context, std::string_view petId,
                                            std::string_view knownHash) const {
  http::Headers headers;
  if (!knownHash.empty()) headers.add("If-None-Match", std::string(knownHash));
  Result<http::Response> response = exchange(context, "GET", {"pets", petId, "index"}, std::nullopt, headers, {200, 304});
  if (!response.ok()) return response.error();
  fetchedIndex out;
  if (response->status == 304) {
    out.NotModified = true;
    return out;
  }
  Result<petIndex> index = decodeBody<petIndex>(response.value(), "索引无法解析: %v", decodePetIndex);
  if (!index.ok()) return index.error();
  Result<FileMap> files = index->normalize();
  if (!files.ok()) return files.error();
  out.Index = std::move(index).value();
  out.Files = std::move(files).value();
  return out;
}

}  // namespace nimbet
