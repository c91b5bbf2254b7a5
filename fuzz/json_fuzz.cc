// The lenient JSON reader every file and answer goes through.
//
// Properties: parsing never throws past its Result; a document that parses
// parses again to the same value after being written out; the lenient field
// reader copes with any member of any type; the overflow-tolerant mode
// accepts everything the strict mode accepts, with the same value.

#include <string>

#include "base/json.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbet;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  Result<Json> strict = parseJson(input);
  Result<Json> tolerant = parseJson(input, OutOfRangeNumbers::asNull);
  if (strict.ok()) {
    NIMBET_FUZZ_CHECK(tolerant.ok());
    NIMBET_FUZZ_CHECK(tolerant.value() == strict.value());
    const std::string written = strict->dump();
    Result<Json> again = parseJson(written);
    NIMBET_FUZZ_CHECK(again.ok());
    NIMBET_FUZZ_CHECK(again.value() == strict.value());

    // Read every member through the field reader with every accessor.
    if (strict->is_object()) {
      JsonFields fields(strict.value(), "fuzz");
      for (auto it = strict->begin(); it != strict->end(); ++it) {
        std::string text;
        bool flag = false;
        double number = 0;
        std::int64_t integer = 0;
        fields.text(it.key(), text);
        fields.boolean(it.key(), flag);
        fields.number(it.key(), number);
        fields.integer(it.key(), integer);
        (void)fields.object(it.key());
        (void)fields.array(it.key());
        NIMBET_FUZZ_CHECK(findMember(strict.value(), it.key()) != nullptr || it.value().is_null());
      }
    }
  }
  (void)parseJsonPrefix(input);
  return 0;
}
