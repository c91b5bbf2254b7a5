#include "support/pet_fixture.h"

#include <nlohmann/json.hpp>

namespace nimbet {

imagekit::Rgba8 solidImage(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  imagekit::Rgba8 img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = a;
    }
  }
  return img;
}

void writeManifest(const TempDir& dir, const std::vector<FixtureAction>& actions, const std::string& extra) {
  nlohmann::ordered_json animations = nlohmann::ordered_json::object();
  for (const FixtureAction& a : actions) {
    nlohmann::ordered_json declared = {{"fps", a.fps}, {"loop", a.loop}, {"hold_last_frame", a.holdLastFrame},
                                   {"frames", a.frames}};
    if (!a.label.empty()) declared["name"] = a.label;
    animations[a.name] = declared;
  }
  nlohmann::ordered_json m = {{"name", "fixture"}, {"animations", animations}};
  std::string text = m.dump();
  if (!extra.empty()) text.insert(text.size() - 1, "," + extra);
  dir.write("manifest.json", text);
}

}  // namespace nimbet
