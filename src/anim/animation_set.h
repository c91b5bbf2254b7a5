#pragma once
// A pet's animations, decoded once into window-ready bitmaps. Bitmaps are
// shared: each distinct frame path gets one normal bitmap (and, for "walk",
// one mirrored bitmap), so the lists hold repeated handles and the set owns
// each distinct bitmap once, deleting it when the set goes.
//
// A pet whose bitmaps would exceed the memory budget keeps only the frames it
// shows and is about to show: its lists hold frame numbers instead, which
// bitmapFor() turns into bitmaps, made again from the frame's bytes when
// needed.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "anim/frame_cache.h"
#include "base/error.h"
#include "pets/pack_limits.h"
#include "platform/bitmap.h"

namespace nimbet {

// An entry of an animation's frame list: the frame's bitmap, or, in a set
// whose frames are made on demand (bound to a FrameCache), the number of
// the cache's frame. AnimationSet::bitmapFor turns either into the bitmap.
using FrameRef = BitmapHandle;

struct loadedAnimation {
  double fps = 1;  // never below 1
  bool loop = false;
  bool holdLastFrame = false;
  std::vector<FrameRef> frames;
  std::vector<FrameRef> mirrored;  // only for "walk"
};

// Ordered by name; looked up by any string type without building a key.
using AnimationMap = std::map<std::string, loadedAnimation, std::less<>>;

class AnimationSet {
 public:
  AnimationSet() = default;
  AnimationSet(AnimationSet&&) noexcept = default;
  AnimationSet& operator=(AnimationSet&&) noexcept = default;

  AnimationMap sequences;
  std::int32_t width = 0;  // frame size, which is also the window size
  std::int32_t height = 0;

  // Takes a bitmap that the lists refer to; it is deleted with the set.
  void own(OwnedBitmap bitmap) { bitmaps_.push_back(std::move(bitmap)); }
  // Makes the lists hold the numbers of `cache`'s frames.
  void bound(std::unique_ptr<FrameCache> cache) { cache_ = std::move(cache); }

  // The bitmap to show for an entry of a list (0: nothing can be shown). In
  // a set that keeps every bitmap the entry is the bitmap.
  BitmapHandle bitmapFor(FrameRef frame) { return cache_ ? cache_->show(frame) : frame; }
  // Readies the entry that shows next, so that its turn costs nothing.
  void prepare(FrameRef frame) {
    if (cache_) cache_->prepare(frame);
  }
  // The frames are made on demand within a memory budget; none when every
  // bitmap is kept.
  const FrameCache* cache() const { return cache_.get(); }

 private:
  std::vector<OwnedBitmap> bitmaps_;
  std::unique_ptr<FrameCache> cache_;
};

// The memory for a pet's bitmaps beyond which it keeps only the frames it
// plays (a build setting, in bytes).
std::int64_t frameMemoryBudget();

// The bounds of one load: the side of a frame and the pixels decoded in all,
// and the bitmap memory kept resident.
struct FrameLimits {
  std::int32_t maxSide = kMaxPackFrameSide;
  std::int64_t maxDecodedPixels = kMaxPackDecodedPixels;
  std::int64_t residentBytes = frameMemoryBudget();
};

// Loads the pet in `folder` at the display scale. On failure no bitmap of the
// load is left behind and the error is the user-facing text ("CreateDIBSection
// 失败" when the window system refuses a bitmap).
Result<AnimationSet> loadAnimations(BitmapStore& store, std::string_view folder, FrameScale scale,
                                    const FrameLimits& limits = {});

}  // namespace nimbet
