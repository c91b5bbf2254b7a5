#include "link/wire_formats.h"

#include "base/json_write.h"

namespace nimbet {

namespace {

// Decodes every element of an array member with `decode`; null elements give
// empty records, as they would for a missing object.
template <class T, class Decode>
void decodeArray(JsonFields& fields, std::string_view key, std::vector<T>& out, Decode decode) {
  const Json* array = fields.array(key);
  if (array == nullptr) return;
  out.clear();
  out.reserve(array->size());
  std::size_t index = 0;
  for (const Json& element : *array) {
    const std::string where = std::string(key) + "[" + std::to_string(index++) + "]";
    if (Error e = expectObject(element, where)) return fields.fail(e);
    T item;
    if (Error e = decode(element, where, item)) return fields.fail(e);
    out.push_back(std::move(item));
  }
}

Error decodeCredentialFields(const Json& object, std::string context, deviceCredential& out) {
  JsonFields f(object, std::move(context));
  f.text("id", out.ID);
  f.text("secret", out.Secret);
  return f.error();
}

Error decodePet(const Json& object, const std::string& context, accountPet& out) {
  JsonFields f(object, context);
  f.text("id", out.ID);
  f.text("name", out.Name);
  f.integer("updatedAt", out.UpdatedAt);
  f.integer("sizeBytes", out.SizeBytes);
  return f.error();
}

Error decodeItem(const Json& object, const std::string& context, accountCollectionItem& out) {
  JsonFields f(object, context);
  f.text("id", out.ID);
  f.text("name", out.Name);
  f.integer("position", out.Position);
  return f.error();
}

Error decodeCollection(const Json& object, const std::string& context, accountCollection& out) {
  JsonFields f(object, context);
  f.text("id", out.ID);
  f.text("title", out.Title);
  f.text("description", out.Description);
  f.integer("updatedAt", out.UpdatedAt);
  decodeArray(f, "items", out.Items, decodeItem);
  return f.error();
}

Error decodeFile(const Json& object, const std::string& context, petLinkFile& out) {
  JsonFields f(object, context);
  f.text("path", out.Path);
  f.integer("size", out.Size);
  f.text("sha256", out.Sha256);
  return f.error();
}

}  // namespace

std::string encodeDeviceCredential(const deviceCredential& device) {
  std::string out = "{\"id\":";
  appendJsonString(out, device.ID);
  out += ",\"secret\":";
  appendJsonString(out, device.Secret);
  out += '}';
  return out;
}

std::string encodePairRequest(std::string_view code, const deviceCredential* device) {
  std::string out = "{\"code\":";
  appendJsonString(out, code);
  out += ",\"platform\":\"windows\",\"appVersion\":\"" NIMBET_VERSION "\"";
  if (device != nullptr) {
    out += ",\"device\":";
    out += encodeDeviceCredential(*device);
  }
  out += '}';
  return out;
}

Result<deviceCredential> decodeDeviceCredential(const Json& value) {
  if (Error e = expectObject(value, "device")) return e;
  deviceCredential out;
  if (Error e = decodeCredentialFields(value, "", out)) return e;
  return out;
}

Result<pairResponse> decodePairResponse(const Json& value) {
  if (Error e = expectObject(value, "pairResponse")) return e;
  pairResponse out;
  JsonFields f(value, "");
  if (const Json* device = f.object("device")) {
    if (Error e = decodeCredentialFields(*device, "device", out.Device)) f.fail(e);
  }
  decodeArray(f, "pets", out.Pets, decodePet);
  if (f.failed()) return f.error();
  return out;
}

Result<std::vector<accountPet>> decodePetList(const Json& value) {
  if (Error e = expectObject(value, "petListResponse")) return e;
  std::vector<accountPet> out;
  JsonFields f(value, "");
  decodeArray(f, "pets", out, decodePet);
  if (f.failed()) return f.error();
  return out;
}

Result<std::vector<accountCollection>> decodeCollectionList(const Json& value) {
  if (Error e = expectObject(value, "collectionListResponse")) return e;
  std::vector<accountCollection> out;
  JsonFields f(value, "");
  decodeArray(f, "collections", out, decodeCollection);
  if (f.failed()) return f.error();
  return out;
}

Result<petIndex> decodePetIndex(const Json& value) {
  if (Error e = expectObject(value, "petIndex")) return e;
  petIndex out;
  JsonFields f(value, "");
  f.text("petId", out.PetID);
  f.text("name", out.Name);
  f.text("characterId", out.CharacterID);
  f.text("contentHash", out.ContentHash);
  decodeArray(f, "files", out.Files, decodeFile);
  if (f.failed()) return f.error();
  return out;
}

}  // namespace nimbet
