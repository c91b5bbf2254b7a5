// Loading a pet: the whole pipeline (manifest, header checks, decoding,
// premultiplying, scaling, mirroring) against the decoders alone on the same
// frames and the same number of threads, so that the pipeline's own cost
// shows as a ratio. A third pass does each frame's own work and nothing
// else: its file read once, decoded straight into its bitmaps (premultiplied,
// scaled, mirrored for the walk) on the same threads, with no manifest,
// path or header checks and no scheduling between them. The pipeline's
// ratio to that pass is what a load costs beyond its frames.
//
// Each iteration runs the three passes one after the other, so that a
// machine shared with other work slows them alike. The reported time is the
// pipeline's; the counters give each pass's time, the pipeline's ratio to
// the decoders (ratio) and to the frames' own work (frame_ratio), and the
// page faults of a load. For steadier figures:
// --benchmark_repetitions=5 --benchmark_report_aggregates_only.
//
// The bitmaps are made two ways (the second argument). Fresh: each bitmap on
// pages fresh from the system, as a DIB section's are; its first writes pay a
// page fault per 4 KiB (in these virtual machines about 17 us each, 185 for
// a 435 px frame), a cost of the window system's memory that any pipeline
// pays alike. Reused: the memory of deleted bitmaps serves the next ones, so
// the time is the pipeline's own work.

#include <benchmark/benchmark.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>

#include "anim/animation_set.h"
#include "anim/frame_bitmap.h"
#include "image/image_file.h"
#include "pets/manifest.h"
#include "platform/files.h"
#include "sample_pet.h"

namespace nimbet {
namespace {

// The sample pet (with its mirrored walk) written at one frame size.
struct SamplePet {
  std::string folder;
  std::vector<std::string> frames;  // distinct frame files, contents
  std::vector<std::string> paths;   // and their paths in the folder
  petManifest manifest;

  explicit SamplePet(int frameSize) {
    folder = (std::filesystem::temp_directory_path() /
              ("nimbet-bench-pet-" + std::to_string(frameSize) + "-" + randomDecimal()))
                 .string();
    samplepet::SamplePetOptions options;
    options.frameSize = frameSize;
    if (!samplepet::writeSamplePet(folder, options)) std::abort();
    manifest = readManifest(folder).value();
    std::set<std::string> distinct;
    for (const auto& [_, a] : manifest.Animations) distinct.insert(a.Frames.begin(), a.Frames.end());
    for (const std::string& p : distinct) {
      frames.push_back(readFile(folder + "/" + p).value());
      paths.push_back(p);
    }
  }
  ~SamplePet() { std::filesystem::remove_all(folder); }
  SamplePet(const SamplePet&) = delete;
  SamplePet& operator=(const SamplePet&) = delete;
};

// Written once per size, when a benchmark first needs it.
const SamplePet& pet(int frameSize) {
  if (frameSize == 512) {
    static SamplePet large(512);
    return large;
  }
  static SamplePet small(160);
  return small;
}

// libpng to straight 8-bit RGBA, with the product decoder's transforms.
void decodePng(const std::string& bytes, std::vector<std::uint8_t>& out, std::vector<png_bytep>& rows) {
  struct Source {
    const std::string* bytes;
    std::size_t offset;
  } source{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_read_fn(png, &source, [](png_structp p, png_bytep dst, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    if (s->bytes->size() - s->offset < n) png_error(p, "unexpected EOF");
    std::memcpy(dst, s->bytes->data() + s->offset, n);
    s->offset += n;
  });
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colorType, nullptr, nullptr, nullptr);
  png_set_expand(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  if (out.size() < rowBytes * h) out.resize(rowBytes * h);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.data() + y * rowBytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

// libwebp to straight 8-bit RGBA, as the product decodes it.
void decodeWebp(const std::string& bytes, std::vector<std::uint8_t>& out) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPDecoderConfig config;
  WebPInitDecoderConfig(&config);
  if (WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK) std::abort();
  const std::size_t size = static_cast<std::size_t>(config.input.width) * config.input.height * 4;
  if (out.size() < size) out.resize(size);
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.data();
  config.output.u.RGBA.stride = config.input.width * 4;
  config.output.u.RGBA.size = size;
  if (WebPDecode(data, bytes.size(), &config) != VP8_STATUS_OK) std::abort();
  WebPFreeDecBuffer(&config.output);
}

// `work` on the loader's number of threads: min(frames, hardware threads,
// 4), this thread included.
template <typename Work>
void onLoaderThreads(const SamplePet& p, Work work) {
  const std::size_t threads =
      std::min<std::size_t>({p.frames.size(), std::max(1u, std::thread::hardware_concurrency()), 4});
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

// The decoders alone: the distinct frames shared out over the loader's
// threads, each thread with its own reused output buffer.
void decodeAll(const SamplePet& p) {
  std::atomic<std::size_t> next{0};
  onLoaderThreads(p, [&] {
    std::vector<std::uint8_t> out;
    std::vector<png_bytep> rows;
    for (std::size_t i = next++; i < p.frames.size(); i = next++) {
      const std::string& bytes = p.frames[i];
      if (bytes.size() > 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0) {
        decodePng(bytes, out, rows);
      } else {
        decodeWebp(bytes, out);
      }
      benchmark::DoNotOptimize(out.data());
    }
  });
}

// The bitmaps a load of `p` keeps of each of its distinct frames, as `set`
// (a load of it) shows: every one, or in a set whose frames are made on
// demand those resident after the load.
std::vector<FrameBitmaps> keptBitmaps(const SamplePet& p, const AnimationSet& set) {
  std::map<std::string, FrameBitmaps> kept;
  for (const std::string& path : p.paths) kept[path] = FrameBitmaps::none;
  auto keep = [&](const std::string& path, FrameRef ref, bool mirrored) {
    if (set.cache() != nullptr && !set.cache()->resident(ref)) return;
    // A mirrored bitmap is only ever made with its normal one.
    if (mirrored || kept[path] == FrameBitmaps::normalAndMirrored) {
      kept[path] = FrameBitmaps::normalAndMirrored;
    } else {
      kept[path] = FrameBitmaps::normal;
    }
  };
  for (const auto& [name, a] : p.manifest.Animations) {
    const loadedAnimation& loaded = set.sequences.at(name);
    for (std::size_t k = 0; k < a.Frames.size(); ++k) {
      keep(a.Frames[k], loaded.frames[k], false);
      if (k < loaded.mirrored.size()) keep(a.Frames[k], loaded.mirrored[k], true);
    }
  }
  std::vector<FrameBitmaps> result;
  for (const std::string& path : p.paths) result.push_back(kept[path]);
  return result;
}

// Each frame's own work alone: its file read once and decoded straight into
// the bitmaps the load keeps of it (`kept`), made through `store` one at a
// time as the loader makes them. The bitmaps go into `made`, for the caller
// to delete outside the timed part.
void frameWorkAll(const SamplePet& p, const std::vector<FrameBitmaps>& kept, BitmapStore& store, double scale,
                  std::vector<OwnedBitmap>& made) {
  std::atomic<std::size_t> next{0};
  std::mutex allocation, keep;
  onLoaderThreads(p, [&] {
    for (std::size_t i = next++; i < p.frames.size(); i = next++) {
      ImageFileRead file = readImageFileOnce(p.folder + "/" + p.paths[i]);
      if (file.openError || !file.header.header.ok() || !file.contents.bytes.ok()) std::abort();
      FrameRequest request{scale};
      request.bitmaps = kept[i];
      request.width = file.header.header->width;
      request.height = file.header.header->height;
      Result<DecodedFrame> frame = decodeFrameBitmaps(store, file.contents.bytes.value(), 1024, request, &allocation);
      if (!frame.ok() || frame->bitmapFailed) std::abort();
      const std::lock_guard lock(keep);
      if (frame->normal) made.push_back(std::move(frame->normal->bitmap));
      if (frame->mirrored) made.push_back(std::move(frame->mirrored->bitmap));
    }
  });
}

// Bitmaps on pages fresh from the system, returned to it on deletion.
class FreshStore : public BitmapStore {
 public:
  ~FreshStore() {
    for (const auto& [memory, bytes] : live_) munmap(memory, bytes);
  }
  BitmapHandle createBitmap(std::int32_t width, std::int32_t height, std::uint8_t** pixels) override {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return 0;
    live_.emplace(memory, bytes);
    *pixels = static_cast<std::uint8_t*>(memory);
    return reinterpret_cast<BitmapHandle>(memory);
  }
  void deleteBitmap(BitmapHandle bitmap) override {
    auto it = live_.find(reinterpret_cast<void*>(bitmap));
    munmap(it->first, it->second);
    live_.erase(it);
  }

 private:
  std::map<void*, std::size_t> live_;
};

// Bitmaps whose memory, once deleted and zeroed, serves the next bitmap of
// its size.
class ReusingStore : public BitmapStore {
 public:
  BitmapHandle createBitmap(std::int32_t width, std::int32_t height, std::uint8_t** pixels) override {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    std::unique_ptr<std::uint8_t[]> memory;
    if (auto it = spare_.find(bytes); it != spare_.end()) {
      memory = std::move(it->second);
      spare_.erase(it);
    } else {
      memory = std::make_unique<std::uint8_t[]>(bytes);
    }
    *pixels = memory.get();
    const BitmapHandle handle = next_++;
    live_.emplace(handle, Block{bytes, std::move(memory)});
    return handle;
  }
  void deleteBitmap(BitmapHandle bitmap) override {
    auto it = live_.find(bitmap);
    // A store's new bitmaps are zeroed; here that happens as a bitmap goes,
    // outside the timed part, as the system zeroes pages ahead of need.
    std::memset(it->second.memory.get(), 0, it->second.bytes);
    spare_.emplace(it->second.bytes, std::move(it->second.memory));
    live_.erase(it);
  }

 private:
  struct Block {
    std::size_t bytes;
    std::unique_ptr<std::uint8_t[]> memory;
  };
  BitmapHandle next_ = 1;
  std::map<BitmapHandle, Block> live_;
  std::multimap<std::size_t, std::unique_ptr<std::uint8_t[]>> spare_;
};

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Arguments: the frame size of the sample pet, and whether bitmap memory is
// fresh (0) or reused (1).
void BM_LoadVsDecoders(benchmark::State& state) {
  const SamplePet& p = pet(static_cast<int>(state.range(0)));
  constexpr double kScale = 0.85;
  FreshStore fresh;
  ReusingStore reusing;
  BitmapStore& store = state.range(1) != 0 ? static_cast<BitmapStore&>(reusing) : fresh;
  std::FILE* quiet = std::freopen("/dev/null", "w", stderr);  // the loader's diagnostics off
  (void)quiet;
  // One untimed round first: the files in the page cache, the reused
  // store's memory in place.
  std::vector<FrameBitmaps> kept;
  {
    Result<AnimationSet> set = loadAnimations(store, p.folder, kScale);
    if (!set.ok()) return state.SkipWithError("the sample pet did not load");
    kept = keptBitmaps(p, set.value());
  }
  decodeAll(p);
  using Clock = std::chrono::steady_clock;
  double pipeline = 0, decoders = 0, frameWork = 0;
  long faults = 0;
  for (auto _ : state) {
    Clock::time_point t0, t1;
    {
      const long f0 = minorFaults();
      t0 = Clock::now();
      Result<AnimationSet> set = loadAnimations(store, p.folder, kScale);
      t1 = Clock::now();
      faults += minorFaults() - f0;
      if (!set.ok()) state.SkipWithError("the sample pet did not load");
    }  // the bitmaps go outside the timed part
    const Clock::time_point t2 = Clock::now();
    decodeAll(p);
    const Clock::time_point t3 = Clock::now();
    {
      std::vector<OwnedBitmap> made;
      const Clock::time_point t4 = Clock::now();
      frameWorkAll(p, kept, store, kScale, made);
      frameWork += std::chrono::duration<double>(Clock::now() - t4).count();
    }  // as the pipeline's, outside the timed part
    const double loaded = std::chrono::duration<double>(t1 - t0).count();
    pipeline += loaded;
    decoders += std::chrono::duration<double>(t3 - t2).count();
    state.SetIterationTime(loaded);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["frames"] = static_cast<double>(p.frames.size());
  state.counters["pipeline_ms"] = pipeline * 1e3 / n;
  state.counters["decoders_ms"] = decoders * 1e3 / n;
  state.counters["ratio"] = decoders > 0 ? pipeline / decoders : 0;
  state.counters["frame_work_ms"] = frameWork * 1e3 / n;
  state.counters["frame_ratio"] = frameWork > 0 ? pipeline / frameWork : 0;
  state.counters["faults"] = static_cast<double>(faults) / n;
}
BENCHMARK(BM_LoadVsDecoders)
    ->ArgNames({"px", "reused"})
    ->ArgsProduct({{160, 512}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace nimbet
