#pragma once
// The HTTP client seam: one request, one response whose body is read as a
// stream. libcurl implements it natively (posix/http_curl.cc), WinHTTP on
// Windows (win32/http_winhttp.cc).
//
// Every exchange is bounded by a Context: when it is cancelled or its
// deadline passes, a pending send() or body read ends promptly with the
// context's error. Redirects are never followed (a 3xx is returned like any
// other answer), no cookies are kept, server certificates are checked
// against the system's trust store, and proxies come from HTTPS_PROXY,
// HTTP_PROXY and NO_PROXY (see http_proxy.h).

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace nimbet::http {

struct Header {
  std::string name;
  std::string value;
};

// An ordered list of header fields; names compare without regard to ASCII
// case.
class Headers {
 public:
  void add(std::string name, std::string value);
  // Replaces every field of that name by one with `value`.
  void set(std::string_view name, std::string value);
  // The first value of `name`, or null.
  const std::string* find(std::string_view name) const;
  // The first value of `name`, or empty text.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const { return find(name) != nullptr; }
  const std::vector<Header>& all() const { return fields_; }

 private:
  std::vector<Header> fields_;
};

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string url;     // absolute http or https URL, ASCII, already escaped
  Headers headers;
  std::optional<std::string> body;  // sent with its length when present
};

// The body of one response. Destroying the reader ends the exchange (a
// connection with unread data is closed, not reused). Not thread-safe: one
// reader is used by one thread at a time.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Reads up to `size` bytes into `buffer`: the count read, 0 at the end of
  // the body, or the failure (a broken or cut transfer, or the context's
  // error once it is done).
  virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
};

struct Response {
  int status = 0;
  Headers headers;  // of the final answer (interim 1xx answers are skipped)
  std::unique_ptr<BodyReader> body;  // never null for a response from send()
};

struct ClientOptions {
  std::chrono::milliseconds connectTimeout{15'000};
  std::chrono::milliseconds tlsHandshakeTimeout{15'000};
  // From the request being sent until the status line and headers arrive.
  std::chrono::milliseconds responseHeaderTimeout{30'000};
  // How long to wait for "100 Continue" when a request asks for it.
  std::chrono::milliseconds expectContinueTimeout{1'000};
  std::chrono::milliseconds keepAliveInterval{30'000};
  int maxIdleConnectionsPerHost = 4;
};

// One HTTP client with its own pool of connections. send() may be called
// from several threads at once.
class Client {
 public:
  virtual ~Client() = default;
  // Carries out one exchange up to the response headers. Errors are
  // transport failures in the platform library's words ("timeout awaiting
  // response headers" for the header timeout), a refused request (see
  // checkRequest), or the context's error when it ended first.
  virtual Result<Response> send(const ContextPtr& context, const Request& request) = 0;
};

// Reads until the end of the body or until `limit` bytes have arrived.
// `error` is set when reading failed; `bytes` holds what arrived before.
struct BodyPrefix {
  std::string bytes;
  Error error;
};
BodyPrefix readAtMost(BodyReader& body, std::size_t limit);

// The platform's client.
std::shared_ptr<Client> newClient(const ClientOptions& options = {});

// Checks what both transports require of a request: a token method, an
// absolute http or https URL, and header names and values of printable ASCII
// (so no line breaks can reach the wire).
Error checkRequest(const Request& request);

}  // namespace nimbet::http
