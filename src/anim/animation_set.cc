#include "anim/animation_set.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include "anim/display_scale.h"
#include "anim/frame_bitmap.h"
#include "base/diag.h"
#include "base/format.h"
#include "base/path.h"
#include "base/thread_group.h"
#include "image/image_decode.h"
#include "image/image_file.h"
#include "pets/manifest.h"
#include "pets/pack_paths.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

// One distinct frame path of a load, in the order in which a plain walk over
// the actions first needs it. The checks that depend on that order (the
// pixel budget) run first, one path after the other; decoding and scaling,
// the expensive part, then run on several threads. Results are taken in
// order, so the first failing path and its one diagnostic are the same as if
// everything ran on one thread.
struct FrameJob {
  std::string path;
  std::string firstAction;  // the action that first needs the path
  std::string file;         // resolved path (Windows form)
  bool mirror = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int32_t scaledWidth = 0;  // the size of its bitmaps
  std::int32_t scaledHeight = 0;
  bool keep = true;  // its bitmaps stay resident after the load
  // Results.
  std::string diagnostic;  // set on failure
  bool bitmapFailed = false;
  FrameBitmap normal;
  FrameBitmap mirrored;                        // only when `mirror`
  std::shared_ptr<const std::string> encoded;  // the file, kept when the set is bounded

  std::int64_t bitmapBytes() const { return std::int64_t{scaledWidth} * scaledHeight * 4 * (mirror ? 2 : 1); }
};

class Loader {
 public:
  Loader(BitmapStore& store, std::string_view folder, FrameScale scale, const FrameLimits& limits)
      : store_(store), folder_(folder), scale_(scale), limits_(limits) {}

  // Every frame's file is kept after the load, and only `keep` jobs keep
  // their bitmaps.
  void bound() { bounded_ = true; }

  // The cheap, order-dependent checks: path, file, header, size, budget.
  // False when the job fails (its diagnostic recorded).
  bool check(FrameJob& job) {
    Result<std::string> resolved = safeAssetPath(folder_, job.path);
    if (!resolved.ok()) return fail(job, format("动画帧路径越界：%s（%v）", job.path, resolved.error()));
    job.file = resolved.value();
    const fs::path file = pathFromWindowsText(job.file);
    Result<FilePtr> opened = openFile(file, "rb");
    if (!opened.ok()) return fail(job, format("动画帧打不开：%s（%v）", job.path, opened.error()));
    // Only the header's bytes: the whole file is read once, for decoding.
    const ImageFileHeader read = readImageFileHeader(opened.value().get(), file);
    if (read.readFailed) return fail(job, format("动画帧打不开：%s（%v）", job.path, read.header.error()));
    if (!read.header.ok()) return fail(job, format("动画帧 PNG 头损坏：%s（%v）", job.path, read.header.error()));
    job.width = read.header->width;
    job.height = read.header->height;
    if (job.width <= 0 || job.height <= 0 || job.width > limits_.maxSide || job.height > limits_.maxSide) {
      return fail(job, format("动画帧尺寸超限：%s（%dx%d）", job.path, job.width, job.height));
    }
    decodedPixels_ += job.width * job.height;
    if (decodedPixels_ > limits_.maxDecodedPixels) {
      return fail(job, format("动画帧解码规模超限，停在：%s", job.path));
    }
    job.scaledWidth = scaledSide(static_cast<std::int32_t>(job.width), scale_.pixels());
    job.scaledHeight = scaledSide(static_cast<std::int32_t>(job.height), scale_.pixels());
    return true;
  }

  // Decodes the frame and makes its bitmaps. Runs on any thread, so nothing
  // may escape it: a frame whose file, pixels or bitmap the process cannot
  // find the memory for is that frame's failure, not the end of the process.
  void build(FrameJob& job) {
    try {
      decodeAndMake(job);
    } catch (const std::bad_alloc&) {
      fail(job, format("动画帧解码失败：%s（%v）", job.path, Error::plain("image: out of memory")));
    }
  }

 private:
  void decodeAndMake(FrameJob& job) {
    ImageFileBytes bytes = readImageFile(pathFromWindowsText(job.file));
    if (bytes.tooLarge) {
      // No honest frame is that large: it fails as an undecodable one does.
      fail(job, format("动画帧解码失败：%s（%v）", job.path, bytes.bytes.error()));
      return;
    }
    if (!bytes.bytes.ok()) {
      fail(job, format("动画帧无法回读：%s（%v）", job.path, bytes.bytes.error()));
      return;
    }
    if (bounded_) job.encoded = std::make_shared<const std::string>(std::move(bytes.bytes.value()));
    // Decoded straight into the bitmaps (a frame not kept is only decoded):
    // only the sides its header gave get bitmaps, and a decode failure is
    // reported before a bitmap failure, as when the image came first.
    const FrameBitmaps wanted = !job.keep  ? FrameBitmaps::none
                                : job.mirror ? FrameBitmaps::normalAndMirrored
                                             : FrameBitmaps::normal;
    Result<DecodedFrame> frame =
        decodeFrameBitmaps(store_, bounded_ ? *job.encoded : bytes.bytes.value(), limits_.maxSide,
                           {scale_, wanted, static_cast<std::int32_t>(job.width), static_cast<std::int32_t>(job.height)},
                           &storeMutex_);
    bytes = {};
    if (frame.ok() && (frame->width != job.width || frame->height != job.height)) {
      frame = Error::plain("image size differs from its header");
    }
    if (!frame.ok()) {
      fail(job, format("动画帧解码失败：%s（%v）", job.path, frame.error()));
      return;
    }
    if (!job.keep) return;
    if (frame->bitmapFailed) {
      job.bitmapFailed = true;
      return;
    }
    job.normal = std::move(*frame->normal);
    if (job.mirror) job.mirrored = std::move(*frame->mirrored);
  }

  static bool fail(FrameJob& job, std::string diagnostic) {
    job.diagnostic = std::move(diagnostic);
    return false;
  }

  BitmapStore& store_;
  std::string folder_;
  FrameScale scale_;
  FrameLimits limits_;
  std::int64_t decodedPixels_ = 0;
  bool bounded_ = false;
  std::mutex storeMutex_;
};

void runJobs(Loader& loader, std::vector<FrameJob>& jobs, std::size_t count) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) loader.build(jobs[i]);
  };
  const std::size_t threads = std::min<std::size_t>({count, std::max(1u, std::thread::hardware_concurrency()), 4});
  // A helper thread that cannot start only makes the load slower: this
  // thread works through the jobs too.
  ThreadGroup pool;
  for (std::size_t t = 1; t < threads; ++t) {
    if (pool.start(work)) break;
  }
  work();
  pool.join();
}

// When the bitmaps of every frame would not fit the budget, picks the frames
// that keep theirs after the load: "idle"'s first, since the pet rests there
// and starts there, then the others in the order they are first needed, as
// long as they fit. True when the set is bounded.
bool chooseResident(std::vector<FrameJob>& jobs, const std::unordered_map<std::string, std::size_t>& jobOf,
                    const petManifest& manifest, std::int64_t budget) {
  std::int64_t all = 0;
  for (const FrameJob& job : jobs) all += job.bitmapBytes();
  if (all <= budget) return false;
  std::vector<std::size_t> order;
  if (auto idle = manifest.Animations.find("idle"); idle != manifest.Animations.end()) {
    for (const std::string& path : idle->second.Frames) order.push_back(jobOf.at(path));
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) order.push_back(i);
  for (FrameJob& job : jobs) job.keep = false;
  std::int64_t kept = 0;
  for (std::size_t i : order) {
    FrameJob& job = jobs[i];
    if (job.keep || kept + job.bitmapBytes() > budget) continue;
    job.keep = true;
    kept += job.bitmapBytes();
  }
  return true;
}

}  // namespace

std::int64_t frameMemoryBudget() { return std::int64_t{NIMBET_FRAME_MEMORY_BUDGET_MB} * 1024 * 1024; }

Result<AnimationSet> loadAnimations(BitmapStore& store, std::string_view folder, FrameScale scale,
                                    const FrameLimits& limits) {
  Result<petManifest> manifest = readManifest(folder);
  if (!manifest.ok()) return manifest.error();

  // The distinct paths in the order they are first needed.
  std::vector<FrameJob> jobs;
  std::unordered_map<std::string, std::size_t> jobOf;
  for (const auto& [name, declared] : manifest->Animations) {
    for (const std::string& path : declared.Frames) {
      auto [it, added] = jobOf.try_emplace(path, jobs.size());
      if (added) {
        jobs.emplace_back();
        jobs.back().path = path;
        jobs.back().firstAction = name;
      }
      if (name == "walk") jobs[it->second].mirror = true;
    }
  }

  Loader loader(store, folder, scale, limits);
  std::size_t checked = 0;
  while (checked < jobs.size() && loader.check(jobs[checked])) ++checked;
  // Only a load that can succeed needs its residency chosen.
  const bool bounded = checked == jobs.size() && chooseResident(jobs, jobOf, manifest.value(), limits.residentBytes);
  if (bounded) loader.bound();
  runJobs(loader, jobs, checked);

  auto reportSkipped = [&](const std::string* before) {
    for (const auto& [name, declared] : manifest->Animations) {
      if (before != nullptr && name >= *before) break;
      if (declared.Frames.empty()) diagnostic(skippedActionText(name));
    }
  };

  // Take the results in order: the first failure decides. The bitmaps made
  // so far go with the jobs.
  for (FrameJob& job : jobs) {
    if (job.diagnostic.empty() && !job.bitmapFailed) continue;
    if (job.bitmapFailed) return Error::plain("CreateDIBSection 失败");
    reportSkipped(&job.firstAction);
    diagnostic(job.diagnostic);
    return Error::plain(format("缺少或损坏的动画帧: %s", job.path));
  }

  AnimationSet set;
  if (!jobs.empty()) {
    set.width = jobs.front().scaledWidth;
    set.height = jobs.front().scaledHeight;
  }
  // What the lists hold for each job: its bitmaps, or in a bounded set the
  // numbers of its frames in the cache, which takes the bitmaps kept.
  std::vector<std::pair<BitmapHandle, BitmapHandle>> entries(jobs.size());
  if (bounded) {
    auto cache = std::make_unique<FrameCache>(store, scale, limits.residentBytes);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      FrameJob& job = jobs[i];
      const std::int64_t bytes = std::int64_t{job.scaledWidth} * job.scaledHeight * 4;
      entries[i].first = cache->add(job.path, job.encoded, false, bytes, std::move(job.normal.bitmap));
      if (job.mirror)
        entries[i].second = cache->add(job.path, job.encoded, true, bytes, std::move(job.mirrored.bitmap));
    }
    set.bound(std::move(cache));
  } else {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      entries[i] = {jobs[i].normal.bitmap.get(), jobs[i].mirrored.bitmap.get()};
      set.own(std::move(jobs[i].normal.bitmap));
      if (jobs[i].mirrored.bitmap) set.own(std::move(jobs[i].mirrored.bitmap));
    }
  }
  reportSkipped(nullptr);
  for (const auto& [name, declared] : manifest->Animations) {
    if (declared.Frames.empty()) continue;
    loadedAnimation anim;
    anim.fps = std::max(1.0, declared.Fps);
    anim.loop = declared.Loop;
    anim.holdLastFrame = declared.HoldLastFrame;
    for (const std::string& path : declared.Frames) {
      const auto& [normal, mirrored] = entries[jobOf.at(path)];
      anim.frames.push_back(normal);
      if (name == "walk") anim.mirrored.push_back(mirrored);
    }
    set.sequences.insert_or_assign(name, std::move(anim));
  }
  diagnostic(format("actions declared=%d loaded=%d | %s", manifest->Animations.size(), set.sequences.size(), folder));
  return set;
}

}  // namespace nimbet
