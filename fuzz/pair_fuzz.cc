// Pair codes, pair links and server bases: everything a user, a spool line,
// the command line or the environment may hand the account link.
//
// Properties: a normalised code is eight alphabet characters and normalises
// to itself; every accepted input gives such a code; a command-line link's
// code is the code of the same text as input; a normalised server base is an
// https origin or a loopback http origin and normalises to itself.

#include "base/uri.h"
#include "fuzz_support.h"
#include "link/pair_code.h"
#include "link/server_base.h"

namespace {

using namespace nimbet;

void checkCode(const Result<std::string>& code) {
  if (!code.ok()) return;
  NIMBET_FUZZ_CHECK(code->size() == 8);
  NIMBET_FUZZ_CHECK(code->find_first_not_of(kPairCodeAlphabet) == std::string::npos);
  Result<std::string> again = normalizePairCode(code.value());
  NIMBET_FUZZ_CHECK(again.ok() && again.value() == code.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkCode(normalizePairCode(input));
  checkCode(parsePairInput(input));
  checkCode(pairCodeFromDeepLink(input));
  if (std::optional<std::string> fromArgument = commandLinePairArgument(input)) {
    checkCode(*fromArgument);
    Result<std::string> asInput = parsePairInput(input);
    NIMBET_FUZZ_CHECK(asInput.ok() && asInput.value() == *fromArgument);
  }

  Result<std::string> base = normalizeServerBase(input);
  if (base.ok()) {
    NIMBET_FUZZ_CHECK(base->starts_with("https://") || base->starts_with("http://"));
    Result<std::string> again = normalizeServerBase(base.value());
    NIMBET_FUZZ_CHECK(again.ok() && again.value() == base.value());
    if (base->starts_with("http://")) {
      const std::optional<UriReference> uri = parseUriReference(base.value());
      NIMBET_FUZZ_CHECK(uri && isLoopbackHost(uri->hostName()));
    }
  }
  (void)serverBaseFromSetting(input);
  if (std::optional<std::string> decoded = percentDecode(input)) (void)escapePathSegment(*decoded);
  return 0;
}
