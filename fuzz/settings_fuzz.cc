// settings.json: read leniently, written exactly.
//
// Properties: reading never fails and always gives a scale of the table;
// what is written reads back as the same settings.

#include "anim/display_scale.h"
#include "fuzz_support.h"
#include "shell/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbet;
  const std::string folder = fuzz::scratchFolder() + "/settings";
  fuzz::resetFolder(folder);
  NIMBET_FUZZ_CHECK(fuzz::writeFile(folder + "/settings.json",
                                    std::string_view(reinterpret_cast<const char*>(data), size)));
  const playerSettings read = readSettings(folder);
  NIMBET_FUZZ_CHECK(normalizeDisplayScale(read.DisplayScale) == read.DisplayScale);

  NIMBET_FUZZ_CHECK(!writeSettings(folder, read.ActivePetID, read.QuietMode, read.DisplayScale).failed());
  const playerSettings again = readSettings(folder);
  NIMBET_FUZZ_CHECK(again.QuietMode == read.QuietMode);
  NIMBET_FUZZ_CHECK(again.DisplayScale == read.DisplayScale);
  // Text is written as valid UTF-8: invalid bytes read as U+FFFD become real
  // U+FFFD characters, which read back unchanged.
  NIMBET_FUZZ_CHECK(again.ActivePetID == read.ActivePetID);
  return 0;
}
