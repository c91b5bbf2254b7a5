#include "anim/animation_set.h"

#include <optional>
#include <set>
#include <unordered_map>

#include "anim/frame_bitmap.h"
#include "anim/image_decode.h"
#include "base/diag.h"
#include "base/files.h"
#include "base/format.h"
#include "base/path.h"
#include "pets/manifest.h"
#include "pets/pack_paths.h"

namespace nimbet {

namespace {

class Loader {
 public:
  Loader(Desktop& desktop, std::string_view folder, double scale, const FrameLimits& limits)
      : desktop_(desktop), folder_(folder), scale_(scale), limits_(limits) {}

  // Returns the bitmap for the path, making it on first use. False on failure
  // (its diagnostic already written).
  bool bitmap(const std::string& path, bool mirror, BitmapHandle& out) {
    auto& made = mirror ? mirrored_ : normal_;
    if (auto it = made.find(path); it != made.end()) {
      out = it->second;
      return true;
    }
    const DecodedImage* image = decode(path);
    if (image == nullptr) return false;
    FrameBitmap fb = createFrameBitmap(desktop_, *image, mirror, scale_);
    if (width_ == 0 && height_ == 0) {
      width_ = fb.width;
      height_ = fb.height;
    }
    made.emplace(path, fb.handle);
    out = fb.handle;
    return true;
  }

  // The decoded image is needed again only for a mirrored bitmap not made yet.
  void forget(const std::string& path) { cache_.erase(path); }

  void destroyAll() {
    std::set<BitmapHandle> handles;
    for (auto& [_, h] : normal_) handles.insert(h);
    for (auto& [_, h] : mirrored_) handles.insert(h);
    for (BitmapHandle h : handles) {
      if (h != 0) desktop_.deleteBitmap(h);
    }
  }

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }

 private:
  const DecodedImage* decode(const std::string& p) {
    if (auto it = cache_.find(p); it != cache_.end()) return &it->second;
    Result<std::string> resolved = safeAssetPath(folder_, p);
    if (!resolved.ok()) {
      diagnostic(format("动画帧路径越界：%s（%v）", p, resolved.error()));
      return nullptr;
    }
    Result<std::string> bytes = readFile(pathFromWindowsText(resolved.value()));
    if (!bytes.ok()) {
      diagnostic(format("动画帧打不开：%s（%v）", p, bytes.error()));
      return nullptr;
    }
    Result<ImageHeader> header = readImageHeader(bytes.value());
    if (!header.ok()) {
      diagnostic(format("动画帧 PNG 头损坏：%s（%v）", p, header.error()));
      return nullptr;
    }
    const std::int64_t w = header->width, h = header->height;
    if (w <= 0 || h <= 0 || w > limits_.maxSide || h > limits_.maxSide) {
      diagnostic(format("动画帧尺寸超限：%s（%dx%d）", p, w, h));
      return nullptr;
    }
    decodedPixels_ += w * h;
    if (decodedPixels_ > limits_.maxDecodedPixels) {
      diagnostic(format("动画帧解码规模超限，停在：%s", p));
      return nullptr;
    }
    Result<DecodedImage> image = decodeImage(bytes.value(), limits_.maxSide);
    if (!image.ok()) {
      diagnostic(format("动画帧解码失败：%s（%v）", p, image.error()));
      return nullptr;
    }
    return &cache_.insert_or_assign(p, std::move(image).value()).first->second;
  }

  Desktop& desktop_;
  std::string folder_;
  double scale_;
  FrameLimits limits_;
  std::unordered_map<std::string, DecodedImage> cache_;
  std::unordered_map<std::string, BitmapHandle> normal_;
  std::unordered_map<std::string, BitmapHandle> mirrored_;
  std::int64_t decodedPixels_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

}  // namespace

Result<AnimationSet> loadAnimations(Desktop& desktop, std::string_view folder, double displayScale,
                                    const FrameLimits& limits) {
  Result<petManifest> manifest = readManifest(folder);
  if (!manifest.ok()) return manifest.error();

  // Paths whose mirrored bitmap is still to be made keep their decoded image.
  std::set<std::string> pendingMirror;
  if (auto walk = manifest->Animations.find("walk"); walk != manifest->Animations.end()) {
    pendingMirror.insert(walk->second.Frames.begin(), walk->second.Frames.end());
  }

  Loader loader(desktop, folder, displayScale, limits);
  AnimationSet set;
  for (const auto& [name, spec] : manifest->Animations) {
    if (spec.Frames.empty()) {
      diagnostic(format("动作 %s 没有帧，跳过", name));
      continue;
    }
    loadedAnimation anim;
    anim.fps = std::max(1.0, spec.Fps);
    anim.loop = spec.Loop;
    anim.holdLastFrame = spec.HoldLastFrame;
    const bool isWalk = name == "walk";
    for (const std::string& path : spec.Frames) {
      BitmapHandle h = 0;
      bool ok = loader.bitmap(path, false, h);
      if (ok) anim.frames.push_back(h);
      if (ok && isWalk) {
        ok = loader.bitmap(path, true, h);
        if (ok) {
          anim.mirrored.push_back(h);
          pendingMirror.erase(path);
        }
      }
      if (!ok) {
        loader.destroyAll();
        return Error::plain(format("缺少或损坏的动画帧: %s", path));
      }
      if (!pendingMirror.contains(path)) loader.forget(path);
    }
    set.sequences.insert_or_assign(name, std::move(anim));
  }
  diagnostic(format("actions declared=%d loaded=%d | %s", manifest->Animations.size(), set.sequences.size(), folder));
  set.width = loader.width();
  set.height = loader.height();
  return set;
}

void destroyAnimations(Desktop& desktop, const AnimationMap& sequences) {
  std::set<BitmapHandle> handles;
  for (const auto& [_, anim] : sequences) {
    handles.insert(anim.frames.begin(), anim.frames.end());
    handles.insert(anim.mirrored.begin(), anim.mirrored.end());
  }
  for (BitmapHandle h : handles) {
    if (h != 0) desktop.deleteBitmap(h);
  }
}

}  // namespace nimbet
