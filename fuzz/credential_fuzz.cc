// device.bin: the stored device credential, whatever the file holds.
//
// Properties: reading never fails for a readable file; a credential read is
// complete; after reading, no credential is left in the clear; what is saved
// reads back the same.

#include "account/credential_store.h"
#include "fuzz_support.h"
#include "platform/files.h"
#include "platform/sim/sim_data_protection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbet;
  const std::string folder = fuzz::scratchFolder() + "/credential";
  fuzz::resetFolder(folder);
  NIMBET_FUZZ_CHECK(fuzz::writeFile(folder + "/device.bin", std::string_view(reinterpret_cast<const char*>(data), size)));
  SimDataProtection protection;
  Result<storedCredential> read = readDeviceCredential(protection, folder);
  NIMBET_FUZZ_CHECK(read.ok());
  if (!read->valid()) return 0;
  Result<std::string> after = readFile(folder + "/device.bin");
  NIMBET_FUZZ_CHECK(after.ok() && !after.value().starts_with("plain1\n"));
  NIMBET_FUZZ_CHECK(!saveDeviceCredential(protection, folder, read->device.ID, read->device.Secret, read->issuer));
  Result<storedCredential> again = readDeviceCredential(protection, folder);
  NIMBET_FUZZ_CHECK(again.ok() && again->device.ID == read->device.ID && again->device.Secret == read->device.Secret &&
                    again->issuer == read->issuer);
  return 0;
}
