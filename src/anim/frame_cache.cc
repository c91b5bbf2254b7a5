#include "anim/frame_cache.h"

#include <new>
#include <optional>
#include <utility>

#include "anim/frame_bitmap.h"
#include "base/diag.h"
#include "base/format.h"
#include "base/texts.h"
#include "image/image_decode.h"
#include "pets/pack_limits.h"

namespace nimbet {

FrameCache::FrameCache(BitmapStore& store, FrameScale scale, std::int64_t budgetBytes)
    : store_(store), scale_(scale), budget_(budgetBytes) {}

BitmapHandle FrameCache::add(std::string path, std::shared_ptr<const std::string> encoded, bool mirror,
                             std::int64_t bytes, OwnedBitmap bitmap) {
  // A walked frame's mirror shares its file's bytes, added right after it.
  if (frames_.empty() || frames_.back().encoded != encoded) encodedBytes_ += std::ssize(*encoded);
  Frame& f = frames_.emplace_back();
  f.path = std::move(path);
  f.encoded = std::move(encoded);
  f.mirror = mirror;
  f.bytes = bytes;
  if (bitmap) residentBytes_ += bytes;
  f.bitmap = std::move(bitmap);
  return frames_.size();
}

FrameCache::Frame* FrameCache::find(BitmapHandle frame) {
  if (frame == 0 || frame > frames_.size()) return nullptr;
  return &frames_[frame - 1];
}

BitmapHandle FrameCache::show(BitmapHandle frame) {
  Frame* f = find(frame);
  if (f == nullptr) return 0;
  if (!f->bitmap && !makeResident(*f)) return 0;
  f->lastUse = ++clock_;
  shown_ = frame;
  return f->bitmap.get();
}

void FrameCache::prepare(BitmapHandle frame) {
  Frame* f = find(frame);
  if (f == nullptr) return;
  if (f->bitmap || makeResident(*f)) f->lastUse = ++clock_;
}

bool FrameCache::failed(Frame& f, const Error& why) {
  if (!std::exchange(f.reported, true)) diagnostic(format("动画帧无法重建：%s（%v）", f.path, why));
  return false;
}

bool FrameCache::makeResident(Frame& f) {
  makeRoom(f.bytes, f);
  // The bytes decoded at the load decode the same way again; only memory
  // can fail here, and then the window keeps its current frame.
  try {
    Result<DecodedImage> image = decodeImage(*f.encoded, kMaxPackFrameSide);
    std::optional<FrameBitmap> made;
    if (image.ok()) made = createFrameBitmap(store_, image.value(), f.mirror, scale_);
    if (!made) return failed(f, image.ok() ? Error::plain(Text::animBitmapFailed) : image.error());
    f.bitmap = std::move(made->bitmap);
  } catch (const std::bad_alloc&) {
    return failed(f, Error::plain("out of memory"));
  }
  residentBytes_ += f.bytes;
  ++rebuilds_;
  return true;
}

// Drops the least recently used bitmaps until `needed` more bytes fit. The
// frame on screen and the one being made stay even when the budget cannot
// hold them: the budget bounds what is kept, not what is shown.
void FrameCache::makeRoom(std::int64_t needed, const Frame& keep) {
  while (residentBytes_ + needed > budget_) {
    Frame* oldest = nullptr;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      Frame& f = frames_[i];
      if (!f.bitmap || &f == &keep || i + 1 == shown_) continue;
      if (oldest == nullptr || f.lastUse < oldest->lastUse) oldest = &f;
    }
    if (oldest == nullptr) return;
    oldest->bitmap.reset();
    residentBytes_ -= oldest->bytes;
  }
}

}  // namespace nimbet
