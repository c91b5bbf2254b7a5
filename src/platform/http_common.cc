#include "platform/http.h"

#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "base/uri.h"

namespace nimbet::http {

namespace {

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

bool isFieldValue(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

}  // namespace

void Headers::add(std::string name, std::string value) { fields_.push_back({std::move(name), std::move(value)}); }

void Headers::set(std::string_view name, std::string value) {
  std::erase_if(fields_, [&](const Header& h) { return equalFoldAscii(h.name, name); });
  fields_.push_back({std::string(name), std::move(value)});
}

const std::string* Headers::find(std::string_view name) const {
  for (const Header& h : fields_) {
    if (equalFoldAscii(h.name, name)) return &h.value;
  }
  return nullptr;
}

std::string Headers::get(std::string_view name) const {
  const std::string* v = find(name);
  return v != nullptr ? *v : std::string();
}

BodyPrefix readAtMost(BodyReader& body, std::size_t limit) {
  BodyPrefix out;
  char buffer[64 * 1024];
  while (out.bytes.size() < limit) {
    Result<std::size_t> n = body.read(buffer, std::min(sizeof buffer, limit - out.bytes.size()));
    if (!n.ok()) {
      out.error = n.error();
      break;
    }
    if (n.value() == 0) break;
    out.bytes.append(buffer, n.value());
  }
  return out;
}

Error checkRequest(const Request& request) {
  if (!isToken(request.method)) return Error::plain(format("invalid method \"%s\"", request.method));
  const std::optional<UriReference> uri = parseUriReference(request.url);
  const bool web = uri && uri->scheme && (equalFoldAscii(*uri->scheme, "http") || equalFoldAscii(*uri->scheme, "https"));
  if (!web || !uri->authority || uri->host.empty()) {
    return Error::plain(format("unsupported URL \"%s\"", request.url));
  }
  for (const Header& h : request.headers.all()) {
    if (!isToken(h.name)) return Error::plain(format("invalid header field name \"%s\"", h.name));
    if (!isFieldValue(h.value)) return Error::plain(format("invalid header field value for \"%s\"", h.name));
  }
  return {};
}

}  // namespace nimbet::http
