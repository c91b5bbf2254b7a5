#include "support/pack_fixture.h"

#include "base/json_write.h"
#include "imagekit/image_write.h"

namespace nimbet::fixture {

std::string framePng(int width, int height) { return imagekit::encodePng(imagekit::Rgba8(width, height)); }

std::string idleManifest(std::string_view name, std::string_view characterID, const std::vector<std::string>& frames,
                         std::string_view schemaVersion) {
  std::string out = "{\"schema_version\":";
  appendJsonString(out, schemaVersion);
  out += ",\"name\":";
  appendJsonString(out, name);
  out += ",\"character_id\":";
  appendJsonString(out, characterID);
  out += ",\"animations\":{\"idle\":{\"fps\":4,\"loop\":true,\"frames\":[";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (i > 0) out += ',';
    appendJsonString(out, frames[i]);
  }
  out += "]}}}";
  return out;
}

ZipBuilder& addSimplePet(ZipBuilder& zip, std::string_view name, std::string_view characterID) {
  return zip.file("manifest.json", idleManifest(name, characterID)).file("idle.png", framePng());
}

}  // namespace nimbet::fixture
