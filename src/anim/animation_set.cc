#include "anim/animation_set.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include "anim/display_scale.h"
#include "anim/frame_bitmap.h"
#include "base/diag.h"
#include "base/format.h"
#include "base/path.h"
#include "base/texts.h"
#include "base/thread_group.h"
#include "image/image_decode.h"
#include "image/image_file.h"
#include "pets/manifest.h"
#include "pets/pack_paths.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

// One distinct frame path of a load, in the order in which a plain walk over
// the actions first needs it.
struct FrameJob {
  std::string path;
  std::string firstAction;  // the action that first needs the path
  bool mirror = false;
  // What its file gave.
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int32_t scaledWidth = 0;  // the size of its bitmaps
  std::int32_t scaledHeight = 0;
  std::string bytes;       // the file, from its one read until it is decoded (kept when bounded)
  std::string unreadable;  // why its bytes cannot be decoded, when it passes its checks
  bool keep = true;        // its bitmaps stay resident after the load
  bool built = false;      // decoded (or found undecodable), its bitmaps made when asked for
  // Results.
  std::exception_ptr thrown;  // its checks ended in an exception
  std::string diagnostic;     // set on failure
  bool overBudget = false;    // the pixels decoded in all went over the bound at it
  bool bitmapFailed = false;
  FrameBitmap normal;
  FrameBitmap mirrored;  // only when `mirror`

  std::int64_t bitmapBytes() const { return std::int64_t{scaledWidth} * scaledHeight * 4 * (mirror ? 2 : 1); }
  bool refused() const { return thrown || !diagnostic.empty(); }
};

// The order in which frames keep their bitmaps when not all fit: "idle"'s
// first, since the pet rests there and starts there, then the others in the
// order they are first needed.
std::vector<std::size_t> residencyOrder(std::size_t jobs, const std::unordered_map<std::string, std::size_t>& jobOf,
                                        const petManifest& manifest) {
  std::vector<std::size_t> order;
  if (auto idle = manifest.Animations.find("idle"); idle != manifest.Animations.end()) {
    for (const std::string& path : idle->second.Frames) order.push_back(jobOf.at(path));
  }
  for (std::size_t i = 0; i < jobs; ++i) order.push_back(i);
  return order;
}

// When the bitmaps of every frame would not fit the budget, picks the frames
// that keep theirs after the load: in `order`, as long as they fit. True
// when the set is bounded.
bool chooseResident(std::vector<FrameJob>& jobs, const std::vector<std::size_t>& order, std::int64_t budget) {
  std::int64_t all = 0;
  for (const FrameJob& job : jobs) all += job.bitmapBytes();
  if (all <= budget) return false;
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

// Reads, checks, decodes and scales the frames of a load on a few threads,
// each frame file read once. The checks that depend on the order of the
// frames (the pixel budget, and that a frame comes to nothing when one
// before it is refused) are taken in that order as the reads come in; a
// frame is decoded once every frame up to it has passed them. Whether the
// set is bounded is known only once every header is in, so until then a
// frame is decoded with its bitmaps as long as the frames up to it fit the
// budget, as they would all stay if the rest fit too; a bounded set then
// drops the bitmaps it does not keep. The results are taken in order
// afterwards, so the first failing path and its one diagnostic are the same
// as if everything ran on one thread, one frame after the other.
class Loader {
 public:
  Loader(BitmapStore& store, std::string_view folder, FrameScale scale, const FrameLimits& limits,
         std::vector<FrameJob>& jobs, std::vector<std::size_t> residencyOrder)
      : store_(store),
        folder_(folder),
        scale_(scale),
        limits_(limits),
        jobs_(jobs),
        order_(std::move(residencyOrder)),
        read_(jobs.size(), false),
        ready_(jobs.size()),
        end_(jobs.size()) {}

  void run() {
    auto work = [this] { this->work(); };
    // The system is asked once: the answer reads a file on some systems.
    static const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>({jobs_.size(), processors, 4});
    // A helper thread that cannot start only makes the load slower: this
    // thread works through the frames too.
    ThreadGroup pool;
    for (std::size_t t = 1; t < threads; ++t) {
      if (pool.start(work)) break;
    }
    work();
    pool.join();
  }

  // Every frame's file is kept after the load, and only `keep` frames keep
  // their bitmaps.
  bool bounded() const { return residency_ == Residency::chosen; }

 private:
  // Whether the frames keep their bitmaps: not known yet, all of them (also
  // when a load fails at its checks), or those chooseResident picked.
  enum class Residency { open, all, chosen };

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (readyHead_ < readyTail_) {
        const std::size_t i = ready_[readyHead_++];
        if (i > failedAt_) continue;  // a frame before it failed: nothing of it counts
        FrameJob& job = jobs_[i];
        const bool bitmaps = job.keep;
        lock.unlock();
        build(job, bitmaps);
        lock.lock();
        settle(i);
        continue;
      }
      if (nextRead_ < end_) {
        const std::size_t i = nextRead_++;
        ++readsUnderWay_;
        lock.unlock();
        read(jobs_[i]);
        lock.lock();
        --readsUnderWay_;
        read_[i] = true;
        const std::size_t ready = readyTail_;
        passChecks();
        if (readyTail_ != ready || readsUnderWay_ == 0) wake_.notify_all();
        continue;
      }
      // Frames become ready only as reads come in.
      if (readsUnderWay_ == 0) return;
      wake_.wait(lock);
    }
  }

  // The checks of one frame that depend on nothing else: path, file, header,
  // size. Runs on any thread; what it finds stays with the frame.
  void read(FrameJob& job) {
    try {
      check(job);
    } catch (...) {
      job.thrown = std::current_exception();
    }
  }

  void check(FrameJob& job) {
    Result<std::string> resolved = safeAssetPath(folder_, job.path);
    if (!resolved.ok()) return fail(job, format("动画帧路径越界：%s（%v）", job.path, resolved.error()));  // diagnostic
    ImageFileRead file = readImageFileOnce(pathFromWindowsText(resolved.value()));
    if (file.openError) return fail(job, format("动画帧打不开：%s（%v）", job.path, file.openError));  // diagnostic
    const ImageFileHeader& head = file.header;
    if (head.readFailed) return fail(job, format("动画帧打不开：%s（%v）", job.path, head.header.error()));  // diagnostic
    if (!head.header.ok()) return fail(job, format("动画帧 PNG 头损坏：%s（%v）", job.path, head.header.error()));  // diagnostic
    job.width = head.header->width;
    job.height = head.header->height;
    if (job.width <= 0 || job.height <= 0 || job.width > limits_.maxSide || job.height > limits_.maxSide) {
      return fail(job, format("动画帧尺寸超限：%s（%dx%d）", job.path, job.width, job.height));  // diagnostic
    }
    job.scaledWidth = scaledSide(static_cast<std::int32_t>(job.width), scale_.pixels());
    job.scaledHeight = scaledSide(static_cast<std::int32_t>(job.height), scale_.pixels());
    ImageFileBytes& contents = file.contents;
    if (contents.tooLarge || contents.outOfMemory) {
      // No honest frame is that large: it fails as an undecodable one does.
      job.unreadable = format("动画帧解码失败：%s（%v）", job.path, contents.bytes.error());  // diagnostic
    } else if (!contents.bytes.ok()) {
      job.unreadable = format("动画帧无法回读：%s（%v）", job.path, contents.bytes.error());  // diagnostic
    } else {
      job.bytes = std::move(contents.bytes.value());
    }
  }

  // Takes the frames whose reads are in, in order, through the checks that
  // depend on the frames before them. Under the lock; allocates nothing.
  void passChecks() {
    while (checked_ < end_ && read_[checked_]) {
      FrameJob& job = jobs_[checked_];
      if (job.refused()) return stop();
      pixels_ += job.width * job.height;
      if (pixels_ > limits_.maxDecodedPixels) {
        job.overBudget = true;
        return stop();
      }
      bitmapBytes_ += job.bitmapBytes();
      ++checked_;
      if (residency_ == Residency::open && bitmapBytes_ <= limits_.residentBytes) admitUpTo(checked_);
    }
    if (checked_ == jobs_.size() && residency_ == Residency::open) decide();
  }

  // The frame at checked_ failed its checks: no frame after it is read or
  // made. Those before it are made, with their bitmaps as in a set that
  // keeps all, since a decode or a bitmap that fails among them is the
  // load's first problem.
  void stop() {
    end_ = checked_;
    residency_ = Residency::all;
    admitUpTo(checked_);
  }

  // Every frame passed its checks.
  void decide() {
    if (!chooseResident(jobs_, order_, limits_.residentBytes)) {
      residency_ = Residency::all;
      for (FrameJob& job : jobs_) {
        if (job.built) release(job);
      }
      return;  // every frame was admitted already
    }
    residency_ = Residency::chosen;
    for (FrameJob& job : jobs_) {
      if (job.built && !job.keep) dropBitmaps(job);
    }
    admitUpTo(jobs_.size());
  }

  void admitUpTo(std::size_t end) {
    for (; admitted_ < end; ++admitted_) ready_[readyTail_++] = admitted_;
  }

  // A frame is made. Under the lock.
  void settle(std::size_t i) {
    FrameJob& job = jobs_[i];
    job.built = true;
    if (!job.diagnostic.empty()) {
      // Nothing after the first failure counts: no more reads or frames past it.
      failedAt_ = std::min(failedAt_, i);
      end_ = std::min(end_, i);
    }
    if (residency_ == Residency::all) release(job);
    if (residency_ == Residency::chosen && !job.keep) dropBitmaps(job);
  }

  // A frame of a set that is not bounded needs its file no more.
  static void release(FrameJob& job) { std::string().swap(job.bytes); }

  // Bitmaps made before the set turned out bounded, for a frame it does not
  // keep: they go, and so does a failure to make them, which a frame made
  // without bitmaps cannot have.
  void dropBitmaps(FrameJob& job) {
    std::lock_guard store(storeMutex_);
    job.normal = {};
    job.mirrored = {};
    job.bitmapFailed = false;
  }

  // Decodes the frame and makes its bitmaps, when asked for. Runs on any
  // thread, so nothing may escape it: a frame whose pixels or bitmap the
  // process cannot find the memory for is that frame's failure, not the end
  // of the process.
  void build(FrameJob& job, bool bitmaps) {
    try {
      decodeAndMake(job, bitmaps);
    } catch (const std::bad_alloc&) {
      fail(job, format("动画帧解码失败：%s（%v）", job.path, Error::plain("image: out of memory")));  // diagnostic
    }
  }

  void decodeAndMake(FrameJob& job, bool bitmaps) {
    if (!job.unreadable.empty()) return fail(job, std::move(job.unreadable));
    // Decoded straight into the bitmaps (a frame not kept is only decoded):
    // only the sides its header gave get bitmaps, and a decode failure is
    // reported before a bitmap failure, as when the image came first.
    const FrameBitmaps wanted = !bitmaps      ? FrameBitmaps::none
                                : job.mirror ? FrameBitmaps::normalAndMirrored
                                             : FrameBitmaps::normal;
    Result<DecodedFrame> frame =
        decodeFrameBitmaps(store_, job.bytes, limits_.maxSide,
                           {scale_, wanted, static_cast<std::int32_t>(job.width), static_cast<std::int32_t>(job.height)},
                           &storeMutex_);
    if (frame.ok() && (frame->width != job.width || frame->height != job.height)) {
      frame = Error::plain("image size differs from its header");
    }
    if (!frame.ok()) return fail(job, format("动画帧解码失败：%s（%v）", job.path, frame.error()));  // diagnostic
    if (!bitmaps) return;
    if (frame->bitmapFailed) {
      job.bitmapFailed = true;
      return;
    }
    job.normal = std::move(*frame->normal);
    if (job.mirror) job.mirrored = std::move(*frame->mirrored);
  }

  static void fail(FrameJob& job, std::string diagnostic) { job.diagnostic = std::move(diagnostic); }

  BitmapStore& store_;
  std::string folder_;
  FrameScale scale_;
  FrameLimits limits_;
  std::vector<FrameJob>& jobs_;
  const std::vector<std::size_t> order_;
  std::mutex storeMutex_;  // one store call at a time

  // The state the threads share, under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<bool> read_;          // its file is read and its own checks done
  std::vector<std::size_t> ready_;  // frames to make, each once, in the order admitted
  std::size_t readyHead_ = 0;
  std::size_t readyTail_ = 0;
  std::size_t nextRead_ = 0;
  std::size_t end_;  // no frame from here on is read
  std::size_t readsUnderWay_ = 0;
  std::size_t checked_ = 0;   // the frames before it passed every check
  std::size_t admitted_ = 0;  // the frames before it are ready or made
  std::size_t failedAt_ = static_cast<std::size_t>(-1);
  std::int64_t pixels_ = 0;
  std::int64_t bitmapBytes_ = 0;  // of the frames that passed
  Residency residency_ = Residency::open;
};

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

  Loader loader(store, folder, scale, limits, jobs, residencyOrder(jobs.size(), jobOf, manifest.value()));
  loader.run();
  const bool bounded = loader.bounded();

  auto reportSkipped = [&](const std::string* before) {
    for (const auto& [name, declared] : manifest->Animations) {
      if (before != nullptr && name >= *before) break;
      if (declared.Frames.empty()) diagnostic(skippedActionText(name));
    }
  };

  // Take the results in order: the first failure decides. The bitmaps made
  // so far go with the jobs.
  for (FrameJob& job : jobs) {
    if (job.thrown) std::rethrow_exception(job.thrown);
    if (job.overBudget) job.diagnostic = format("动画帧解码规模超限，停在：%s", job.path);  // diagnostic
    if (job.diagnostic.empty() && !job.bitmapFailed) continue;
    if (job.bitmapFailed) return Error::plain(Text::animBitmapFailed);
    reportSkipped(&job.firstAction);
    diagnostic(job.diagnostic);
    return Error::plain(format(Text::animFrameMissingOrDamaged, job.path));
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
      auto encoded = std::make_shared<const std::string>(std::move(job.bytes));
      entries[i].first = cache->add(job.path, encoded, false, bytes, std::move(job.normal.bitmap));
      if (job.mirror) entries[i].second = cache->add(job.path, encoded, true, bytes, std::move(job.mirrored.bitmap));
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
