#pragma once
// The frames of a pet whose bitmaps would not fit its memory budget. Every
// distinct frame keeps its encoded file bytes (a small fraction of its
// bitmap), and bitmaps are made from those bytes when a frame is about to
// show, through the same decoder and scaler as the load, so a rebuilt bitmap
// is bit-identical to the one the load would have kept. Holding the bytes
// rather than reading the file again keeps that true while the pet's folder
// is replaced by an update.
//
// Frames are numbered from 1; the number stands in for the bitmap in the
// animation lists. Window thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anim/display_scale.h"
#include "base/error.h"
#include "platform/bitmap.h"

namespace nimbet {

class FrameCache {
 public:
  FrameCache(BitmapStore& store, FrameScale scale, std::int64_t budgetBytes);

  // Adds one frame: its path (for diagnostics), its file's bytes (shared by
  // its normal and mirrored frames), whether it is the mirrored one, the
  // size of its bitmap in bytes, and the bitmap the load made, if it kept
  // one. Gives the frame's number.
  BitmapHandle add(std::string path, std::shared_ptr<const std::string> encoded, bool mirror, std::int64_t bytes,
                   OwnedBitmap bitmap);

  // The bitmap of a frame that is to be shown now, made when it is not
  // resident. Other frames, least recently used first, make room for it;
  // the frame shown last stays. 0 when the frame cannot be made (memory):
  // the window keeps showing what it shows.
  BitmapHandle show(BitmapHandle frame);
  // Makes the frame resident ahead of its turn, so that showing it costs
  // nothing. Keeps the frame shown last.
  void prepare(BitmapHandle frame);

  bool resident(BitmapHandle frame) const {
    return frame != 0 && frame <= frames_.size() && static_cast<bool>(frames_[frame - 1].bitmap);
  }
  std::int64_t residentBytes() const { return residentBytes_; }
  // The frames' file bytes held to make them from.
  std::int64_t encodedBytes() const { return encodedBytes_; }
  std::int64_t budgetBytes() const { return budget_; }
  // How many bitmaps were made after the load.
  std::int64_t rebuilds() const { return rebuilds_; }

 private:
  struct Frame {
    std::string path;
    std::shared_ptr<const std::string> encoded;
    bool mirror = false;
    std::int64_t bytes = 0;
    OwnedBitmap bitmap;
    std::uint64_t lastUse = 0;
    bool reported = false;  // its failure to be made was written once
  };

  Frame* find(BitmapHandle frame);
  bool makeResident(Frame& f);
  bool failed(Frame& f, const Error& why);
  void makeRoom(std::int64_t needed, const Frame& keep);

  BitmapStore& store_;
  FrameScale scale_;
  std::int64_t budget_;
  std::vector<Frame> frames_;
  std::int64_t residentBytes_ = 0;
  std::int64_t encodedBytes_ = 0;
  std::uint64_t clock_ = 0;
  BitmapHandle shown_ = 0;
  std::int64_t rebuilds_ = 0;
};

}  // namespace nimbet
