#pragma once
// The sample pet's character, drawn procedurally: a round, peach-coloured
// dumpling with small ears, big eyes and stubby arms. One Pose describes a
// frame; drawCharacter renders it with anti-aliased shapes.

#include "../imagekit/image_write.h"

namespace nimbet::samplepet {

enum class Mouth { smile, open, small, flat, kiss };
enum class Extra { none, sleepZ, heart, sparkle, ring, exclaim, question };

struct Pose {
  double squash = 1.0;      // vertical scale of the body (below 1: squashed)
  double lift = 0;          // pixels the whole body rises
  double lean = 0;          // horizontal body offset in pixels
  double eyeOpen = 1.0;     // 0 closed, 1 open
  bool happyEyes = false;   // ^ ^ eyes
  double lookX = 0;         // pupil offset, -1..1
  double lookY = 0;         // pupil offset, -1..1 (positive down)
  Mouth mouth = Mouth::smile;
  double leftArm = 0.5;     // arm angle in radians from pointing down, outward positive
  double rightArm = 0.5;
  double legPhase = 0;      // walking: feet alternate with sin(legPhase)
  bool feetUp = false;      // dangling when picked up
  double blush = 0.6;       // cheek opacity
  Extra extra = Extra::none;
  double extraPhase = 0;    // 0..1 animation of the extra
  bool withHuggedHeart = false;
};

inline constexpr int kFrameSize = 160;

imagekit::Rgba8 drawCharacter(const Pose& pose, int size = kFrameSize);

}  // namespace nimbet::samplepet
