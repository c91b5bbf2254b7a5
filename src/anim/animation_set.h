#pragma once
// A pet's animations, decoded once into window-ready bitmaps. Bitmaps are
// shared: each distinct frame path gets one normal bitmap (and, for "walk",
// one mirrored bitmap), so the lists hold repeated handles and the set owns
// each distinct bitmap once, deleting it when the set goes.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pets/pack_limits.h"
#include "platform/bitmap.h"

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

class AnimationSet {
 public:
  AnimationSet() = default;
  AnimationSet(AnimationSet&&) noexcept = default;
  AnimationSet& operator=(AnimationSet&&) noexcept = default;

  AnimationMap sequences;
  std::int32_t width = 0;   // frame size, which is also the window size
  std::int32_t height = 0;

  // Takes a bitmap that the lists refer to; it is deleted with the set.
  void own(OwnedBitmap bitmap) { bitmaps_.push_back(std::move(bitmap)); }

 private:
  std::vector<OwnedBitmap> bitmaps_;
};

// The bounds of one load: the side of a frame and the pixels decoded in all.
struct FrameLimits {
  std::int32_t maxSide = kMaxPackFrameSide;
  std::int64_t maxDecodedPixels = kMaxPackDecodedPixels;
};

// Loads the pet in `folder` at the display scale. On failure no bitmap of the
// load is left behind and the error is the user-facing text ("CreateDIBSection
// 失败" when the window system refuses a bitmap).
Result<AnimationSet> loadAnimations(BitmapStore& store, std::string_view folder, double displayScale,
                                    const FrameLimits& limits = {});

}  // namespace nimbet
