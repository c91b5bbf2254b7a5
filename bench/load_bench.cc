// Loading a pet: the whole pipeline (manifest, header checks, decoding,
// premultiplying, scaling, mirroring) against the decoders alone on the same
// frames and the same number of threads, so that the pipeline's own cost
// shows as a ratio.
//
// Each iteration runs both, one after the other, so that a machine shared
// with other work slows both alike. The reported time is the pipeline's;
// the counters give both times, their ratio (pipeline / decoders) and the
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
#include <set>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>

#include "anim/animation_set.h"
#include "pets/manifest.h"
#include "platform/files.h"
#include "sample_pet.h"

namespace nimbet {
namespace {

// The sample pet (with its mirrored walk) written at one frame size.
struct SamplePet {
  std::string folder;
  std::vector<std::string> frames;  // distinct frame files, contents

  explicit SamplePet(int frameSize) {
    folder = (std::filesystem::temp_directory_path() /
              ("nimbet-bench-pet-" + std::to_string(frameSize) + "-" + randomDecimal()))
                 .string();
    samplepet::SamplePetOptions options;
    options.frameSize = frameSize;
    if (!samplepet::writeSamplePet(folder, options)) std::abort();
    petManifest m = readManifest(folder).value();
    std::set<std::string> paths;
    for (const auto& [_, a] : m.Animations) paths.insert(a.Frames.begin(), a.Frames.end());
    for (const std::string& p : paths) frames.push_back(readFile(folder + "/" + p).value());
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

// The decoders alone: the distinct frames shared out over the loader's
// number of threads, each thread with its own reused output buffer.
void decodeAll(const SamplePet& p) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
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
  };
  // As the loader: min(frames, hardware threads, 4), this thread included.
  const std::size_t threads =
      std::min<std::size_t>({p.frames.size(), std::max(1u, std::thread::hardware_concurrency()), 4});
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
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
  if (!loadAnimations(store, p.folder, kScale).ok()) state.SkipWithError("the sample pet did not load");
  decodeAll(p);
  using Clock = std::chrono::steady_clock;
  double pipeline = 0, decoders = 0;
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
  state.counters["faults"] = static_cast<double>(faults) / n;
}
BENCHMARK(BM_LoadVsDecoders)
    ->ArgNames({"px", "reused"})
    ->ArgsProduct({{160, 512}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace nimbet
