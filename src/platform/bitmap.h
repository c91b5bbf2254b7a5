#pragma once
// Frame bitmaps: window-ready 32-bit pixel buffers made by the window system
// (DIB sections on Windows), and the owner that deletes one when it goes.

#include <cstdint>
#include <utility>

namespace nimbet {

// Opaque handle of a frame bitmap (a 32-bit top-down DIB section on Windows).
// 0 means none.
using BitmapHandle = std::uintptr_t;

// Makes and deletes frame bitmaps: 32-bit, top-down, rows of 4 * width bytes,
// blue, green, red, alpha, premultiplied. A pet load calls these from its
// worker threads, one call at a time.
class BitmapStore {
 public:
  // `pixels` receives the pixel memory, valid until the bitmap is deleted.
  // Every byte of a new bitmap is 0 (transparent black), so a writer may
  // leave transparent parts unwritten: their pages then need not be touched.
  // For a DIB section made without a section handle the system allocates the
  // memory, as committed pages, which it hands out zero-filled (the Win32
  // tests check it). Returns 0 on failure.
  virtual BitmapHandle createBitmap(std::int32_t width, std::int32_t height, std::uint8_t** pixels) = 0;
  virtual void deleteBitmap(BitmapHandle bitmap) = 0;

 protected:
  ~BitmapStore() = default;
};

// One bitmap, deleted through its store when the owner goes. Move-only.
class OwnedBitmap {
 public:
  OwnedBitmap() = default;
  OwnedBitmap(BitmapStore& store, BitmapHandle handle) : store_(&store), handle_(handle) {}
  OwnedBitmap(OwnedBitmap&& other) noexcept
      : store_(other.store_), handle_(std::exchange(other.handle_, 0)) {}
  OwnedBitmap& operator=(OwnedBitmap&& other) noexcept {
    if (this != &other) {
      reset();
      store_ = other.store_;
      handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
  }
  OwnedBitmap(const OwnedBitmap&) = delete;
  OwnedBitmap& operator=(const OwnedBitmap&) = delete;
  ~OwnedBitmap() { reset(); }

  BitmapHandle get() const { return handle_; }
  explicit operator bool() const { return handle_ != 0; }
  void reset() {
    if (handle_ != 0) store_->deleteBitmap(std::exchange(handle_, 0));
  }

 private:
  BitmapStore* store_ = nullptr;
  BitmapHandle handle_ = 0;
};

}  // namespace nimbet
