#include "base/json.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <limits>
#include <new>
#include <streambuf>

#include "base/format.h"
#include "base/text.h"
#include "base/texts.h"

namespace nimbet {

namespace {

// Each invalid byte becomes U+FFFD. Outside strings this keeps the document
// invalid; inside strings it is what a tolerant reader would show.
std::string replaceInvalidBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 16);
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out += bytes[i++];
      continue;
    }
    Utf8Step st = decodeUtf8(bytes, i);
    if (st.length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes, i, st.length);
      i += st.length;
    }
  }
  return out;
}

// Replaces every number token outside strings whose value overflows a double
// by "null". Everything else, malformed text included, is left for the
// parser to judge.
std::string nullOutOfRangeNumbers(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  bool inString = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < bytes.size()) {
        out += bytes[i + 1];
        i += 2;
        continue;
      }
      if (c == '"') inString = false;
      ++i;
      continue;
    }
    if (c == '"') {
      inString = true;
      out += c;
      ++i;
      continue;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t j = i + 1;
      while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == '.' ||
                                  bytes[j] == 'e' || bytes[j] == 'E' || bytes[j] == '+' || bytes[j] == '-')) {
        ++j;
      }
      const std::string token(bytes.substr(i, j - i));
      // The C locale's decimal point is ".", as JSON's; nothing here sets another.
      if (std::isinf(std::strtod(token.c_str(), nullptr))) {
        out += "null";
      } else {
        out += token;
      }
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

const char* typeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    default: return "null";
  }
}

}  // namespace

Result<Json> parseJson(std::string_view bytes, OutOfRangeNumbers numbers) {
  std::string fixed;
  if (!isValidUtf8(bytes)) {
    fixed = replaceInvalidBytes(bytes);
    bytes = fixed;
  }
  std::string nulled;
  if (numbers == OutOfRangeNumbers::asNull) {
    nulled = nullOutOfRangeNumbers(bytes);
    bytes = nulled;
  }
  try {
    return Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::exception& e) {
    return Error::plain(e.what());
  } catch (const std::bad_alloc&) {
    return Error::plain(Text::jsonTooLarge);
  }
}

namespace {

// Reads from memory without copying it into a string stream.
class MemoryBuffer : public std::streambuf {
 public:
  explicit MemoryBuffer(std::string_view bytes) {
    char* p = const_cast<char*>(bytes.data());
    setg(p, p, p + bytes.size());
  }
};

}  // namespace

Result<Json> parseJsonPrefix(std::string_view bytes) {
  std::string fixed;
  if (!isValidUtf8(bytes)) {
    fixed = replaceInvalidBytes(bytes);
    bytes = fixed;
  }
  MemoryBuffer buffer(bytes);
  std::istream in(&buffer);
  Json value;
  try {
    // The stream operator parses one value and leaves the rest unread.
    in >> value;
  } catch (const Json::exception& e) {
    return Error::plain(e.what());
  } catch (const std::bad_alloc&) {
    return Error::plain(Text::jsonTooLarge);
  }
  return value;
}

const Json* findMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const Json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (equalFoldAscii(it.key(), key)) found = &it.value();
  }
  if (found != nullptr && found->is_null()) return nullptr;
  return found;
}

bool jsonInteger(const Json& value, std::int64_t& out) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    out = value.get<std::int64_t>();
    return true;
  }
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  return false;
}

Error expectObject(const Json& value, std::string_view context) {
  if (value.is_object() || value.is_null()) return {};
  return Error::plain(format(Text::jsonNotAnObject, context, typeName(value)));
}

JsonFields::JsonFields(const Json& object, std::string context, bool keepAll)
    : object_(object), context_(std::move(context)), keepAll_(keepAll) {}

const Error& JsonFields::error() const {
  static const Error kNone;
  return failures_.empty() ? kNone : failures_.front().error;
}

void JsonFields::fail(Error error, std::string where) {
  if (keepAll_ || failures_.empty()) failures_.push_back({std::move(error), std::move(where)});
}

void JsonFields::fail(const JsonFields& nested) {
  for (const Failure& f : nested.failures()) fail(f.error, f.where);
}

void JsonFields::failType(std::string_view key, std::string_view expected) {
  const Json* v = findMember(object_, key);
  std::string where = context_.empty() ? std::string(key) : context_ + "." + std::string(key);
  Error error = Error::plain(format(Text::jsonWrongType, where, expected, v ? typeName(*v) : "null"));
  fail(std::move(error), std::move(where));
}

void JsonFields::text(std::string_view key, std::string& out) {
  const Json* v = findMember(object_, key);
  if (v == nullptr) return;
  if (!v->is_string()) return failType(key, "string");
  out = v->get<std::string>();
}

void JsonFields::boolean(std::string_view key, bool& out) {
  const Json* v = findMember(object_, key);
  if (v == nullptr) return;
  if (!v->is_boolean()) return failType(key, "boolean");
  out = v->get<bool>();
}

void JsonFields::number(std::string_view key, double& out) {
  const Json* v = findMember(object_, key);
  if (v == nullptr) return;
  if (!v->is_number()) return failType(key, "number");
  out = v->get<double>();
}

void JsonFields::integer(std::string_view key, std::int64_t& out) {
  const Json* v = findMember(object_, key);
  if (v == nullptr) return;
  std::int64_t value = 0;
  if (!jsonInteger(*v, value)) return failType(key, "integer");
  out = value;
}

const Json* JsonFields::object(std::string_view key) {
  const Json* v = findMember(object_, key);
  if (v == nullptr) return nullptr;
  if (!v->is_object()) {
    failType(key, "object");
    return nullptr;
  }
  return v;
}

const Json* JsonFields::array(std::string_view key) {
  const Json* v = findMember(object_, key);
  if (v == nullptr) return nullptr;
  if (!v->is_array()) {
    failType(key, "array");
    return nullptr;
  }
  return v;
}

}  // namespace nimbet
