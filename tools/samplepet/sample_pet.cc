/*
 * Renders the sample pet frame by frame with drawCharacter, encodes each frame, and writes the
 * files under frames/ along with a manifest.json that lists each action's fps, loop flag and frame
 * paths. A private table of ActionDef rows, rebuilt by each call to actions(), drives
 * writeSamplePet. Each row's pose callback turns a frame index and its fraction of the cycle into
 * a Pose. writeOneFramePet takes only the idle row's first pose from that table, and iconImages
 * draws the default pose at each icon size. The gaze action is built separately: eight frames
 * whose pupils point round the compass, plus a direction map.
 */
#include "sample_pet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/path.h"
#include "character.h"

namespace nimbet::samplepet {

namespace {

// Picks both the encoder in encode and the suffix in extension; the two WebP kinds share ".webp".
enum class Format { png, webpLossless, webpLossy };

// One action of the table; holdLastFrame reaches the manifest only when true, and an empty label
// means no "name" key is written.
struct ActionDef {
  std::string name;
  Format format;
  int frames;
  double fps;
  bool loop;
  bool holdLastFrame;
  std::string label;  // "name" of a custom action
  // t runs from 0 to (frames-1)/frames and never reaches 1: with 8 frames it is 0, 0.125, …,
  // 0.875, so a full sine cycle ends one step before its start and loops without a repeated frame.
  std::function<Pose(int i, double t)> pose;  // t = i / frames
};

// A full turn in radians; t * kTau gives one cycle per action, while t * kTau / 2 gives half a
// sine that rises from 0 to a peak at t = 0.5 and falls back.
constexpr double kTau = 6.283185307179586;

std::vector<ActionDef> actions() {
  std::vector<ActionDef> a;
  a.push_back({"idle", Format::png, 8, 6, true, false, "", [](int i, double t) {
                 Pose p;
                 // Breathing of at most 2.5%: at i = 2, t = 0.25 and sin = 1, so squash = 0.975.
                 p.squash = 1.0 - 0.025 * std::sin(t * kTau);
                 // Frames 5 and 6 form the blink, first half-closed and then shut.
                 p.eyeOpen = i == 5 ? 0.45 : i == 6 ? 0.0 : 1.0;
                 return p;
               }});
  a.push_back({"lookaround", Format::png, 8, 5, false, false, "", [](int i, double) {
                 Pose p;
                 // One entry per frame, so the table must stay as long as the frame count of 8;
                 // entry 0 is never drawn, because the writer substitutes idle_00 there.
                 static const double xs[] = {0, -0.6, -1, -1, 0, 0.6, 1, 0.4};
                 p.lookX = xs[i];
                 p.mouth = (i == 2 || i == 6) ? Mouth::small : Mouth::smile;
                 return p;
               }});
  a.push_back({"sleep", Format::png, 6, 3, true, false, "", [](int, double t) {
                 Pose p;
                 p.eyeOpen = 0;
                 p.squash = 0.93 + 0.03 * std::sin(t * kTau);
                 p.mouth = Mouth::small;
                 p.leftArm = p.rightArm = 0.2;
                 p.extra = Extra::sleepZ;
                 p.extraPhase = t;
                 return p;
               }});
  a.push_back({"react", Format::webpLossless, 6, 12, false, false, "", [](int, double t) {
                 Pose p;
                 // For 6 frames, i = 3 gives t = 0.5 and sin = 1, so lift peaks at 18 px, squash
                 // at 1.06 and the arms at 2.0.
                 p.lift = 18 * std::sin(t * kTau / 2);
                 p.squash = 1.0 + 0.06 * std::sin(t * kTau / 2);
                 p.mouth = Mouth::open;
                 p.leftArm = p.rightArm = 1.2 + 0.8 * std::sin(t * kTau / 2);
                 p.extra = Extra::exclaim;
                 return p;
               }});
  a.push_back({"walk", Format::png, 8, 10, true, false, "", [](int, double t) {
                 Pose p;
                 p.legPhase = t * kTau;
                 // fabs makes two hops per cycle, one for each alternating step of legPhase.
                 p.lift = 2.5 * std::fabs(std::sin(t * kTau));
                 p.lean = 2;
                 p.lookX = 0.8;
                 p.leftArm = 0.5 - 0.35 * std::sin(t * kTau);
                 p.rightArm = 0.5 + 0.35 * std::sin(t * kTau);
                 return p;
               }});
  a.push_back({"greet", Format::webpLossless, 8, 8, false, false, "", [](int, double t) {
                 Pose p;
                 p.mouth = Mouth::open;
                 // kTau * 2 waves twice in one play; the arm swings between 1.95 and 2.85 radians.
                 p.rightArm = 2.4 + 0.45 * std::sin(t * kTau * 2);
                 p.happyEyes = true;
                 return p;
               }});
  a.push_back({"observe", Format::webpLossless, 6, 5, false, false, "", [](int i, double) {
                 Pose p;
                 p.lookX = i < 3 ? -0.8 : 0.8;
                 p.lookY = -0.5;
                 p.lean = i < 3 ? -3 : 3;
                 p.mouth = Mouth::small;
                 p.extra = Extra::question;
                 return p;
               }});
  a.push_back({"pickup", Format::png, 4, 10, false, true, "", [](int i, double) {
                 Pose p;
                 p.feetUp = true;
                 // Everything grows with i; the last frame (i = 3) has squash 1.12, lift 6 and
                 // arms 2.35, and holdLastFrame keeps that frame showing.
                 p.squash = 1.0 + 0.04 * i;
                 p.lift = 2.0 * i;
                 p.mouth = Mouth::open;
                 p.leftArm = p.rightArm = 1.0 + 0.45 * i;
                 p.eyeOpen = 1.0;
                 return p;
               }});
  a.push_back({"land", Format::png, 5, 12, false, false, "", [](int i, double) {
                 Pose p;
                 // Five values for the five frames; the first two are squashed flattest and also
                 // get narrowed eyes and a flat mouth.
                 static const double squash[] = {0.78, 0.86, 1.05, 0.97, 1.0};
                 p.squash = squash[i];
                 p.eyeOpen = i < 2 ? 0.3 : 1.0;
                 p.mouth = i < 2 ? Mouth::flat : Mouth::smile;
                 return p;
               }});
  a.push_back({"petted", Format::webpLossless, 6, 8, false, false, "", [](int, double t) {
                 Pose p;
                 p.happyEyes = true;
                 p.blush = 1.0;
                 p.squash = 0.96 + 0.04 * std::cos(t * kTau);
                 p.extra = Extra::heart;
                 p.extraPhase = t;
                 return p;
               }});
  a.push_back({"stretch", Format::webpLossy, 8, 8, false, false, "", [](int, double t) {
                 Pose p;
                 // With 8 frames s is about 0.38, 0.71, 0.92, 1, 0.92, 0.71, 0.38 for i = 1..7, so
                 // frames 2 to 6 open the mouth and i = 4 leaves the eyes at 0.1.
                 const double s = std::sin(t * kTau / 2);
                 p.squash = 1.0 + 0.12 * s;
                 p.leftArm = p.rightArm = 0.5 + 2.3 * s;
                 p.eyeOpen = 1.0 - 0.9 * s;
                 p.mouth = s > 0.5 ? Mouth::open : Mouth::smile;
                 return p;
               }});
  a.push_back({"kiss", Format::webpLossy, 6, 8, false, false, "", [](int, double t) {
                 Pose p;
                 p.mouth = Mouth::kiss;
                 p.eyeOpen = 0;
                 p.blush = 1.0;
                 p.lean = 3 * std::sin(t * kTau / 2);
                 p.extra = Extra::heart;
                 p.extraPhase = t;
                 return p;
               }});
  a.push_back({"hug", Format::webpLossy, 6, 8, false, false, "", [](int, double t) {
                 Pose p;
                 // Negative angles swing the arms inward, reaching -0.8 at mid-action.
                 p.leftArm = p.rightArm = -0.3 - 0.5 * std::sin(t * kTau / 2);
                 p.happyEyes = true;
                 p.blush = 0.9;
                 p.withHuggedHeart = true;
                 return p;
               }});
  a.push_back({"hoist", Format::webpLossless, 6, 8, false, false, "", [](int, double t) {
                 Pose p;
                 p.feetUp = true;
                 p.lift = 10 + 8 * std::sin(t * kTau / 2);
                 p.leftArm = p.rightArm = 2.6;
                 p.mouth = Mouth::open;
                 p.happyEyes = true;
                 p.extra = Extra::sparkle;
                 p.extraPhase = t;
                 return p;
               }});
  a.push_back({"propose", Format::webpLossy, 8, 6, false, false, "", [](int, double t) {
                 Pose p;
                 p.squash = 0.92;
                 p.rightArm = 1.4;
                 p.blush = 1.0;
                 p.lookX = 0.6;
                 p.mouth = Mouth::smile;
                 p.extra = Extra::ring;
                 p.extraPhase = t;
                 // Of the 8 frames only t = 0.75 and 0.875, frames 6 and 7, close the eyes.
                 p.eyeOpen = t > 0.7 ? 0.0 : 1.0;
                 return p;
               }});
  // The only row with a label, so it alone gets a "name" key in the manifest.
  a.push_back({"custom-dance", Format::png, 8, 8, false, false, "转圈跳舞", [](int, double t) {
                 Pose p;
                 p.lean = 10 * std::sin(t * kTau);
                 p.lift = 6 * std::fabs(std::sin(t * kTau));
                 p.leftArm = 1.5 + std::sin(t * kTau);
                 p.rightArm = 1.5 - std::sin(t * kTau);
                 p.happyEyes = true;
                 p.mouth = Mouth::open;
                 return p;
               }});
  return a;
}

// Index i is i × 45° clockwise from north, matching gazePose; the manifest maps each name to that
// index.
const char* const kDirections[8] = {"n", "ne", "e", "se", "s", "sw", "w", "nw"};

Pose gazePose(int i) {
  Pose p;
  // For i = 2 (east) the angle is 90°, giving lookX = 1 and lookY ≈ 0; for i = 0 lookY = -1, up,
  // because positive lookY points down.
  const double angle = i * kTau / 8;  // clockwise from north
  p.lookX = std::sin(angle);
  p.lookY = -std::cos(angle);
  return p;
}

std::string encode(const imagekit::Rgba8& img, Format f) {
  switch (f) {
    case Format::png: return imagekit::encodePng(img);
    case Format::webpLossless: return imagekit::encodeWebpLossless(img);
    case Format::webpLossy: return imagekit::encodeWebpLossy(img, 90);
  }
  return {};
}

const char* extension(Format f) { return f == Format::png ? ".png" : ".webp"; }

}  // namespace

bool writeSamplePet(const std::string& folder, const SamplePetOptions& options) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error_code overload turns failure into a false return instead of an exception; an existing
  // folder is not an error.
  fs::create_directories(pathFromUtf8(folder) / "frames", ec);
  if (ec) return false;

  // ordered_json keeps insertion order, so actions appear in table order and keys in the order
  // they are set.
  nlohmann::ordered_json animations = nlohmann::ordered_json::object();
  auto frameName = [](const std::string& action, int i, Format f) {
    char n[16];
    // Zero-pads the index: action "walk", i = 3 and PNG give "frames/walk_03.png".
    std::snprintf(n, sizeof n, "%02d", i);
    return "frames/" + action + "_" + n + extension(f);
  };
  for (const ActionDef& def : actions()) {
    nlohmann::ordered_json declared = nlohmann::ordered_json::object();
    if (!def.label.empty()) declared["name"] = def.label;
    declared["fps"] = def.fps;
    declared["loop"] = def.loop;
    if (def.holdLastFrame) declared["hold_last_frame"] = true;
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (int i = 0; i < def.frames; ++i) {
      // The look-around starts from the idle pose: the same file serves both.
      if (def.name == "lookaround" && i == 0) {
        // The idle row comes first in the table, so this file has already been written by the time
        // lookaround refers to it.
        frames.push_back(frameName("idle", 0, Format::png));
        continue;
      }
      const std::string rel = frameName(def.name, i, def.format);
      const imagekit::Rgba8 img = drawCharacter(def.pose(i, static_cast<double>(i) / def.frames), options.frameSize);
      // The first failed write ends the run; frames already written stay, and no manifest is
      // written.
      if (!imagekit::writeFile(utf8Path(pathFromUtf8(folder) / pathFromUtf8(rel)), encode(img, def.format))) return false;
      frames.push_back(rel);
    }
    declared["frames"] = frames;
    animations[def.name] = declared;
  }

  nlohmann::ordered_json gazeFrames = nlohmann::ordered_json::array();
  nlohmann::ordered_json directions = nlohmann::ordered_json::object();
  // Eight steps, one per entry in kDirections.
  for (int i = 0; i < 8; ++i) {
    const std::string rel = frameName("gaze", i, Format::png);
    if (!imagekit::writeFile(utf8Path(pathFromUtf8(folder) / pathFromUtf8(rel)),
                             imagekit::encodePng(drawCharacter(gazePose(i), options.frameSize)))) {
      return false;
    }
    gazeFrames.push_back(rel);
    directions[kDirections[i]] = i;
  }
  // Added after the loop over the table, so gaze is the last animation in the manifest.
  animations["gaze"] = {{"name", "张望"}, {"fps", 1}, {"loop", false}, {"frames", gazeFrames}};

  nlohmann::ordered_json manifest = {
      {"schema_version", "desktop-pet/0.1"},
      {"name", "小团子"},
      {"character_id", "nimbet-sample-dango"},
      {"animations", animations},
      {"gaze_tracking",
       {{"action", "gaze"},
        {"anchor", {{"x", 0.5}, {"y", 0.6}}},
        {"dead_zone", 0.09},
        {"invert_x", false},
        {"invert_y", false},
        {"direction_frames", directions}}},
  };
  // The manifest is written last, only after every frame has been written; dump(2) indents by two
  // spaces, and a newline ends the file.
  return imagekit::writeFile(utf8Path(pathFromUtf8(folder) / "manifest.json"), manifest.dump(2) + "\n");
}

bool writeOneFramePet(const std::string& folder, const SamplePetOptions& options) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(pathFromUtf8(folder) / "frames", ec);
  if (ec) return false;

  const std::vector<ActionDef> all = actions();
  // Looks the row up by name rather than by position.
  const auto idle = std::find_if(all.begin(), all.end(), [](const ActionDef& a) { return a.name == "idle"; });
  if (idle == all.end()) return false;
  const std::string rel = "frames/idle_00.png";
  if (!imagekit::writeFile(utf8Path(pathFromUtf8(folder) / pathFromUtf8(rel)),
                           imagekit::encodePng(drawCharacter(idle->pose(0, 0.0), options.frameSize)))) {
    return false;
  }
  nlohmann::ordered_json manifest = {
      {"schema_version", "desktop-pet/0.1"},
      {"name", "一帧团子"},
      {"character_id", "nimbet-sample-dango-one-frame"},
      {"animations", {{"idle", {{"fps", idle->fps}, {"loop", idle->loop}, {"frames", nlohmann::ordered_json::array({rel})}}}}},
  };
  return imagekit::writeFile(utf8Path(pathFromUtf8(folder) / "manifest.json"), manifest.dump(2) + "\n");
}

std::vector<imagekit::Rgba8> iconImages(const std::vector<int>& sizes) {
  std::vector<imagekit::Rgba8> out;
  for (int s : sizes) {
    Pose p;
    // Only sizes below 32 get happy eyes; with {16, 24, 32, 48, 256} that means 16 and 24.
    p.happyEyes = s < 32;
    out.push_back(drawCharacter(p, s));
  }
  return out;
}

}  // namespace nimbet::samplepet
