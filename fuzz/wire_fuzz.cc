// The account service's answers: every decoder, the check of a pet index and
// the update plan built from it.
//
// Properties: decoders fail only by their Result; a device credential written
// by the player reads back unchanged; an index that passes its check has
// only valid, distinct pack paths, a manifest, sizes within the limit and
// the content hash of its files; an update plan keeps every file of the index
// once, in order, and reuses exactly the files installed with the same hash.

#include "base/json.h"
#include "base/text.h"
#include "fuzz_support.h"
#include "link/pet_index.h"
#include "link/wire_formats.h"
#include "pets/pack_paths.h"

namespace {

using namespace nimbet;

void checkIndex(const petIndex& index) {
  Result<FileMap> files = index.normalize();
  if (!files.ok()) return;
  NIMBET_FUZZ_CHECK(files->size() == index.Files.size());
  NIMBET_FUZZ_CHECK(files->contains("manifest.json"));
  NIMBET_FUZZ_CHECK(contentHashForFiles(files.value()) == lowerAscii(index.ContentHash));
  std::int64_t total = 0;
  for (const petLinkFile& f : index.Files) {
    NIMBET_FUZZ_CHECK(!validPackPath(f.Path).failed());
    NIMBET_FUZZ_CHECK(f.Size >= 0);
    total += f.Size;
  }
  NIMBET_FUZZ_CHECK(total <= kMaxPackBytes);

  // Installed: every second file as it is, the others changed.
  FileMap installed;
  std::size_t i = 0;
  for (const auto& [path, hash] : files.value()) {
    installed[path] = (i++ % 2 == 0) ? hash : std::string(64, '0');
  }
  const petUpdatePlan plan = planPetUpdate(installed, index.Files);
  NIMBET_FUZZ_CHECK(plan.Reuse.size() + plan.Download.size() == index.Files.size());
  for (const petLinkFile& f : plan.Reuse) NIMBET_FUZZ_CHECK(equalFoldAscii(installed.at(f.Path), f.Sha256));
  for (const petLinkFile& f : plan.Download) {
    auto it = installed.find(f.Path);
    NIMBET_FUZZ_CHECK(it == installed.end() || !equalFoldAscii(it->second, f.Sha256));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Result<Json> value = parseJsonPrefix(input);
  if (!value.ok()) return 0;

  if (Result<deviceCredential> device = decodeDeviceCredential(value.value()); device.ok()) {
    Result<Json> written = parseJson(encodeDeviceCredential(device.value()));
    NIMBET_FUZZ_CHECK(written.ok());
    Result<deviceCredential> again = decodeDeviceCredential(written.value());
    NIMBET_FUZZ_CHECK(again.ok() && again->ID == device->ID && again->Secret == device->Secret);
    (void)encodePairRequest("ABCDEFGH", &device.value());
  }
  (void)decodePairResponse(value.value());
  (void)decodePetList(value.value());
  (void)decodeCollectionList(value.value());

  Result<petIndex> index = decodePetIndex(value.value());
  if (index.ok()) {
    checkIndex(index.value());
    // The same index with the content hash its files have, so that the
    // checks behind the hash are reached too.
    FileMap lowered;
    for (const petLinkFile& f : index->Files) lowered[f.Path] = lowerAscii(f.Sha256);
    petIndex rehashed = index.value();
    rehashed.ContentHash = contentHashForFiles(lowered);
    checkIndex(rehashed);
  }
  return 0;
}
