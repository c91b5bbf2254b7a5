// The pair-link spool: the quoted lines a second start writes and the
// running player reads.
//
// Properties: any text written as a line reads back as that very text, with
// no line break inside the line; a line that reads is read the same after it
// was written again; taking a spool of any bytes never fails, leaves no file
// behind, and gives only texts that round-trip; a text taken for a pet pack
// path is never a pair link and names a .petpack.

#include <filesystem>

#include "account/spool.h"
#include "fuzz_support.h"
#include "link/pair_code.h"
#include "pets/pack_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbet;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string line = quoteSpoolLink(input);
  NIMBET_FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
  NIMBET_FUZZ_CHECK(unquoteSpoolLink(line) == std::optional<std::string>(input));
  if (std::optional<std::string> text = unquoteSpoolLink(input)) {
    NIMBET_FUZZ_CHECK(unquoteSpoolLink(quoteSpoolLink(*text)) == text);
  }

  if (isPetPackPath(input)) {
    NIMBET_FUZZ_CHECK(!commandLinePairArgument(input) && !parsePairInput(input).ok() && hasPetPackExtension(input));
  }

  const std::string folder = fuzz::scratchFolder() + "/spool";
  fuzz::resetFolder(folder);
  NIMBET_FUZZ_CHECK(fuzz::writeFile(folder + "/import-spool.txt", input));
  for (const std::string& link : takeSpool(folder + "/import-spool.txt")) {
    NIMBET_FUZZ_CHECK(unquoteSpoolLink(quoteSpoolLink(link)) == std::optional<std::string>(link));
  }
  NIMBET_FUZZ_CHECK(std::filesystem::is_empty(folder));
  return 0;
}
