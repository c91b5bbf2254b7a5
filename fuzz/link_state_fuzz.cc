// link-state.json: read tolerantly, written exactly.
//
// Properties: reading never fails; the linked pets are exactly entries whose
// folder exists under that very name (no id aliases another folder); what is
// written reads back as the same state, and writing that again gives the
// same bytes.

#include "fuzz_support.h"
#include "link/link_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbet;
  const std::string folder = fuzz::scratchFolder() + "/link-state";
  fuzz::resetFolder(folder);
  NIMBET_FUZZ_CHECK(fuzz::writeFile(folder + "/link-state.json",
                                    std::string_view(reinterpret_cast<const char*>(data), size)));
  fuzz::resetFolder(folder + "/pets/p1");
  fuzz::resetFolder(folder + "/pets/p2");
  const linkStateFile read = readLinkStateFile(folder);
  for (const petLinkState& pet : linkedPetStates(folder, folder + "/pets")) {
    NIMBET_FUZZ_CHECK(pet.LocalDirID == "p1" || pet.LocalDirID == "p2");
  }

  NIMBET_FUZZ_CHECK(!writeLinkStateFile(folder, read.PairedServerBase, read.Pets).failed());
  const linkStateFile again = readLinkStateFile(folder);
  NIMBET_FUZZ_CHECK(again.PairedServerBase == read.PairedServerBase);
  NIMBET_FUZZ_CHECK(again.Pets.size() == read.Pets.size());
  NIMBET_FUZZ_CHECK(encodeLinkStateFile(again) == encodeLinkStateFile(read));
  return 0;
}
