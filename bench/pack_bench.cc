// Throughput of the pack checks on a realistic pet: hashing a downloaded
// archive (inflate, CRC-32, SHA-256) and importing it (the same plus writing
// every file, checking the manifest and the frame headers, and moving the
// folder into the library).
//
// The pack is generated once per run: the sample character drawn at 512 x 512
// with noise on its body, so that the frames compress like real artwork
// rather than like flat shapes. With NIMBET_BENCH_PACK set, the archive is
// kept at that path (and reused when it exists), so that other tools can be
// timed on the same bytes (see compare-unzip.sh).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "base/path.h"
#include "character.h"
#include "imagekit/image_write.h"
#include "link/pack_hash.h"
#include "packkit.h"
#include "pets/pack_import.h"
#include "platform/files.h"

namespace nimbet {
namespace {

constexpr int kFrameSide = 512;
constexpr int kActions = 24;
constexpr int kFramesPerAction = 12;  // 288 frames

imagekit::Rgba8 noisyFrame(int action, int frame, std::mt19937& rng) {
  samplepet::Pose pose;
  const double t = static_cast<double>(frame) / kFramesPerAction;
  pose.squash = 0.95 + 0.05 * std::sin(t * 6.283);
  pose.lookX = std::sin(action + t * 6.283);
  pose.leftArm = 0.3 + 0.1 * (action % 7);
  pose.rightArm = 0.5 + t;
  pose.lift = 6 * t;
  imagekit::Rgba8 img = samplepet::drawCharacter(pose, kFrameSide);
  std::uniform_int_distribution<int> noise(-10, 10);
  for (std::size_t i = 0; i < img.px.size(); i += 4) {
    if (img.px[i + 3] == 0) continue;
    for (int c = 0; c < 3; ++c) img.px[i + c] = static_cast<std::uint8_t>(std::clamp(img.px[i + c] + noise(rng), 0, 255));
  }
  return img;
}

bool writePetFolder(const fs::path& folder) {
  std::mt19937 rng(20240611);
  std::string animations;
  for (int a = 0; a < kActions; ++a) {
    const std::string action = a == 0 ? "idle" : "act" + std::to_string(a);
    std::string frames;
    for (int f = 0; f < kFramesPerAction; ++f) {
      const std::string rel = "frames/" + action + "_" + std::to_string(f) + ".png";
      if (!imagekit::writeFile(utf8Path(folder / pathFromUtf8(rel)), imagekit::encodePng(noisyFrame(a, f, rng)))) {
        return false;
      }
      frames += (f > 0 ? ",\"" : "\"") + rel + "\"";
    }
    animations += (a > 0 ? ",\"" : "\"") + action + "\":{\"fps\":8,\"loop\":true,\"frames\":[" + frames + "]}";
  }
  const std::string manifest = "{\"schema_version\":\"desktop-pet/0.1\",\"name\":\"Bench\",\"character_id\":\"bench\","
                               "\"animations\":{" + animations + "}}\n";
  return imagekit::writeFile(utf8Path(folder / "manifest.json"), manifest);
}

struct BenchPack {
  fs::path scratch;
  std::string archive;
  std::int64_t unpackedBytes = 0;
  std::int64_t archiveBytes = 0;
  std::size_t files = 0;

  BenchPack() {
    scratch = fs::temp_directory_path() / pathFromUtf8("nimbet-bench-" + randomDecimal());
    fs::create_directories(scratch / "pet" / "frames");
    const char* keep = std::getenv("NIMBET_BENCH_PACK");
    archive = keep != nullptr && *keep != '\0' ? std::string(keep) : utf8Path(scratch / "bench.petpack");
    std::error_code ec;
    if (!fs::exists(pathFromUtf8(archive), ec)) {
      if (!writePetFolder(scratch / "pet")) std::abort();
      if (Error e = packkit::packFolder(utf8Path(scratch / "pet"), archive)) {
        std::fprintf(stderr, "pack: %s\n", e.text().c_str());
        std::abort();
      }
    }
    Result<petPackContents> contents = hashPetPackContents(archive);
    if (!contents.ok()) {
      std::fprintf(stderr, "hash: %s\n", contents.error().text().c_str());
      std::abort();
    }
    files = contents->Files.size();
    archiveBytes = static_cast<std::int64_t>(fs::file_size(pathFromUtf8(archive)));
    // The unpacked size: import once and measure.
    fs::create_directories(scratch / "lib");
    Result<petInfo> pet = importPetPack(archive, utf8Path(scratch / "lib"), "");
    if (!pet.ok()) std::abort();
    for (const auto& e : fs::recursive_directory_iterator(pathFromUtf8(pet->dir))) {
      if (e.is_regular_file()) unpackedBytes += static_cast<std::int64_t>(e.file_size());
    }
    fs::remove_all(pathFromUtf8(pet->dir));
    std::fprintf(stderr, "bench pack: %s, %zu files, %.1f MiB archive, %.1f MiB unpacked\n", archive.c_str(), files,
                 archiveBytes / 1048576.0, unpackedBytes / 1048576.0);
  }
  ~BenchPack() {
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }
};

BenchPack& benchPack() {
  static BenchPack pack;
  return pack;
}

void report(benchmark::State& state, std::int64_t bytesPerIteration) {
  state.SetBytesProcessed(state.iterations() * bytesPerIteration);
  state.counters["MiB/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * bytesPerIteration / 1048576.0,
                                               benchmark::Counter::kIsRate);
}

void BM_HashPetPackContents(benchmark::State& state) {
  BenchPack& pack = benchPack();
  for (auto _ : state) {
    Result<petPackContents> contents = hashPetPackContents(pack.archive);
    if (!contents.ok()) state.SkipWithError(contents.error().text().c_str());
    benchmark::DoNotOptimize(contents);
  }
  report(state, pack.unpackedBytes);
}
BENCHMARK(BM_HashPetPackContents)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_ImportPetPack(benchmark::State& state) {
  BenchPack& pack = benchPack();
  const std::string library = utf8Path(pack.scratch / "lib");
  for (auto _ : state) {
    Result<petInfo> pet = importPetPack(pack.archive, library, "");
    if (!pet.ok()) {
      state.SkipWithError(pet.error().text().c_str());
      break;
    }
    state.PauseTiming();
    fs::remove_all(pathFromUtf8(pet->dir));
    state.ResumeTiming();
  }
  report(state, pack.unpackedBytes);
}
BENCHMARK(BM_ImportPetPack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_ValidatePetDirectory(benchmark::State& state) {
  BenchPack& pack = benchPack();
  const std::string library = utf8Path(pack.scratch / "lib");
  Result<petInfo> pet = importPetPack(pack.archive, library, "");
  if (!pet.ok()) {
    state.SkipWithError(pet.error().text().c_str());
    return;
  }
  for (auto _ : state) {
    Result<petManifest> m = validatePetDirectory(pet->dir);
    if (!m.ok()) state.SkipWithError(m.error().text().c_str());
    benchmark::DoNotOptimize(m);
  }
  fs::remove_all(pathFromUtf8(pet->dir));
}
BENCHMARK(BM_ValidatePetDirectory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace nimbet
