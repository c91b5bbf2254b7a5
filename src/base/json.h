#pragma once
// Lenient JSON reading, the one way every file and body of the system is read:
// object keys match field names without regard to (ASCII) case, unknown keys
// are ignored, JSON null counts as absent, and a value of the wrong type is an
// error that the caller may treat as fatal for the document (manifests, link
// state, service answers) or only for that field (settings).
//
// Invalid UTF-8 inside strings is read as U+FFFD, one per bad byte, instead of
// failing the whole document.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace nimbet {

using Json = nlohmann::ordered_json;

// What a number too large for a double (such as 1e400) does to a document:
// fail it, or read as null (absent), so that only the field it stands in
// falls back to its default.
enum class OutOfRangeNumbers { fail, asNull };

// Parses one JSON document (trailing non-space text is an error).
Result<Json> parseJson(std::string_view bytes, OutOfRangeNumbers numbers = OutOfRangeNumbers::fail);

// Parses the first JSON value of `bytes` and ignores whatever follows it, as
// a reader of one value from a stream does (service answers). A value cut
// off by the end of `bytes` is an error.
Result<Json> parseJsonPrefix(std::string_view bytes);

// The value of the member whose key equals `key` without regard to case; when
// several match, the last one in the document wins. Null for a missing member,
// a JSON null member, or when `object` is not an object.
const Json* findMember(const Json& object, std::string_view key);

// Reads the members of one JSON object into fields. Each accessor leaves its
// output untouched when the member is absent or null, and records a type
// error (the first one is kept) when the member has the wrong type.
class JsonFields {
 public:
  // An error recorded, and the value it concerns ("animations.idle.fps";
  // empty when the recorder did not say).
  struct Failure {
    Error error;
    std::string where;
  };

  // `context` names the object in error texts (e.g. "animations.idle").
  // `keepAll` keeps every error instead of the first alone, for readers that
  // show an author all that is wrong at once.
  JsonFields(const Json& object, std::string context, bool keepAll = false);

  void text(std::string_view key, std::string& out);
  void boolean(std::string_view key, bool& out);
  void number(std::string_view key, double& out);
  void integer(std::string_view key, std::int64_t& out);
  // A member that must be an object (or array): returns it, or null when
  // absent/null or of the wrong type (which is recorded).
  const Json* object(std::string_view key);
  const Json* array(std::string_view key);

  // Records a type error found by the caller in a nested value, which
  // `where` names.
  void fail(Error error, std::string where = {});
  // Records the errors kept by the reader of a nested object.
  void fail(const JsonFields& nested);
  void failType(std::string_view key, std::string_view expected);

  const Error& error() const;
  bool failed() const { return !failures_.empty(); }
  bool keepsAll() const { return keepAll_; }
  // The errors kept, in the order recorded: every one with `keepAll`, else
  // the first.
  const std::vector<Failure>& failures() const { return failures_; }

 private:
  const Json& object_;
  std::string context_;
  bool keepAll_ = false;
  std::vector<Failure> failures_;
};

// Checks that a decoded value is an object; the text names what was expected.
Error expectObject(const Json& value, std::string_view context);

// Integer check for values decoded outside JsonFields (map values and the like).
bool jsonInteger(const Json& value, std::int64_t& out);

}  // namespace nimbet
