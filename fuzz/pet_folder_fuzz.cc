// A pet folder as the player meets it: the import's check of an unpacked pet,
// the list of all its problems for the author, and the frame loader, on a
// manifest and frames that are all input.
//
// The input is the manifest, then up to four frame files, separated by
// "\n--\n"; the frames are named f0.png, f1.png, f2.webp and f3.webp.
//
// Properties: none fails other than by its result; the list refuses the pet
// exactly when the import's check does, and first with the same text; a
// loaded set has a frame size and only frames of that size's source; every
// bitmap a load made is gone once its set is (failed loads included).

#include "anim/animation_set.h"
#include "behavior/gaze.h"
#include "fuzz_support.h"
#include "pets/pack_import.h"
#include "pets/pet_problems.h"
#include "platform/sim/sim_desktop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbet;
  static constexpr const char* kFrameNames[] = {"f0.png", "f1.png", "f2.webp", "f3.webp"};
  const std::vector<std::string_view> parts =
      fuzz::splitParts(std::string_view(reinterpret_cast<const char*>(data), size), 5);
  const std::string folder = fuzz::scratchFolder() + "/pet";
  fuzz::resetFolder(folder);
  NIMBET_FUZZ_CHECK(fuzz::writeFile(folder + "/manifest.json", parts[0]));
  for (std::size_t i = 1; i < parts.size(); ++i) {
    NIMBET_FUZZ_CHECK(fuzz::writeFile(folder + "/" + kFrameNames[i - 1], parts[i]));
  }

  const Result<petManifest> checked = validatePetDirectory(folder);
  const PetCheck listed = checkPetFolder(folder);
  NIMBET_FUZZ_CHECK(listed.refused() == !checked.ok());
  if (!checked.ok()) NIMBET_FUZZ_CHECK(listed.problems.front().text == checked.error().text());

  SimDesktop sim;
  {
    // A small pixel budget keeps each run fast; the bound itself is checked.
    FrameLimits limits;
    limits.maxSide = 256;
    limits.maxDecodedPixels = 1'000'000;
    Result<AnimationSet> set = loadAnimations(sim, folder, 0.85, limits);
    if (set.ok()) {
      NIMBET_FUZZ_CHECK(set->width > 0 && set->height > 0);
      NIMBET_FUZZ_CHECK(set->sequences.contains("idle"));
      for (const auto& [name, animation] : set->sequences) {
        NIMBET_FUZZ_CHECK(!animation.frames.empty());
        for (BitmapHandle frame : animation.frames) NIMBET_FUZZ_CHECK(sim.bitmaps.contains(frame));
      }
      (void)resolveGazeTracking(folder, set->sequences);
    }
  }
  NIMBET_FUZZ_CHECK(sim.bitmaps.empty());
  NIMBET_FUZZ_CHECK(sim.badDeletes.empty());
  return 0;
}
