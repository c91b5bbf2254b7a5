// Loading a pet: the whole pipeline (manifest, header checks, decoding,
// premultiplying, scaling, mirroring) against the decoders alone on the same
// frames, so that the pipeline's own cost shows as a ratio.

#include <benchmark/benchmark.h>
#include <png.h>
#include <webp/decode.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "anim/animation_set.h"
#include "pets/manifest.h"
#include "platform/files.h"
#include "platform/sim/sim_desktop.h"
#include "sample_pet.h"

namespace nimbet {
namespace {

struct SamplePet {
  std::string folder;
  std::vector<std::string> frames;  // distinct frame files, contents
  std::int64_t pixels = 0;          // decoded pixels over the distinct frames

  SamplePet() {
    folder = (std::filesystem::temp_directory_path() / ("nimbet-bench-pet-" + randomDecimal())).string();
    samplepet::writeSamplePet(folder);
    petManifest m = readManifest(folder).value();
    std::set<std::string> paths;
    for (const auto& [_, a] : m.Animations) paths.insert(a.Frames.begin(), a.Frames.end());
    for (const std::string& p : paths) frames.push_back(readFile(folder + "/" + p).value());
    pixels = static_cast<std::int64_t>(paths.size()) * 160 * 160;
  }
  ~SamplePet() { std::filesystem::remove_all(folder); }
};

const SamplePet& pet() {
  static SamplePet p;
  return p;
}

void BM_LoadSamplePet(benchmark::State& state) {
  const SamplePet& p = pet();
  SimDesktop sim;
  std::FILE* quiet = std::freopen("/dev/null", "w", stderr);  // diagnostics off
  (void)quiet;
  for (auto _ : state) {
    Result<AnimationSet> set = loadAnimations(sim, p.folder, 0.85);
    benchmark::DoNotOptimize(set.ok());
  }
  state.counters["decoded_MP/s"] =
      benchmark::Counter(static_cast<double>(p.pixels) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadSamplePet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodersAlone(benchmark::State& state) {
  const SamplePet& p = pet();
  std::vector<std::uint8_t> out(160 * 160 * 4);
  for (auto _ : state) {
    for (const std::string& bytes : p.frames) {
      if (bytes.size() > 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
        image.format = PNG_FORMAT_RGBA;
        out.resize(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
      } else {
        int w = 0, h = 0;
        WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h);
        out.resize(static_cast<std::size_t>(w) * h * 4);
        WebPDecodeRGBAInto(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data(), out.size(), w * 4);
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["decoded_MP/s"] =
      benchmark::Counter(static_cast<double>(p.pixels) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodersAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace nimbet

