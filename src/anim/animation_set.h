#pragma once
// A pet's animations, decoded once into window-ready bitmaps. Bitmaps are
// shared: each distinct frame path gets one normal bitmap (and, for "walk",
// one mirrored bitmap), so the lists hold repeated handles and the set owns
// each distinct handle once.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/desktop.h"

namespace nimbet {

struct loadedAnimation {
  double fps = 1;  // never below 1
  bool loop = false;
  bool holdLastFrame = false;
  std::vector<BitmapHandle> frames;
  std::vector<BitmapHandle> mirrored;  // only for "walk"
};

// Ordered by name; looked up by any string type without building a key.
using AnimationMap = std::map<std::string, loadedAnimation, std::less<>>;

struct AnimationSet {
  AnimationMap sequences;
  std::int32_t width = 0;   // frame size, which is also the window size
  std::int32_t height = 0;
};

inline constexpr std::int32_t kMaxFrameSide = 1024;
inline constexpr std::int64_t kMaxDecodedPixels = 200'000'000;

// The bounds of one load: the side of a frame and the pixels decoded in all.
struct FrameLimits {
  std::int32_t maxSide = kMaxFrameSide;
  std::int64_t maxDecodedPixels = kMaxDecodedPixels;
};

// Loads the pet in `folder` at the display scale. On failure no bitmap of the
// load is left behind and the error is the user-facing text.
Result<AnimationSet> loadAnimations(Desktop& desktop, std::string_view folder, double displayScale,
                                    const FrameLimits& limits = {});

// Deletes every distinct bitmap of the set once.
void destroyAnimations(Desktop& desktop, const AnimationMap& sequences);

}  // namespace nimbet
