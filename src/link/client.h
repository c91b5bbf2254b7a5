#pragma once
// The account service client. A linkClient knows the server base, carries
// the device credential and owns an HTTP client with the fixed timeouts and
// the no-redirect policy. It never changes after newLinkClient and may be
// used by several threads at once (the parallel file downloads of one
// update share one client). Callers make a fresh client for each account
// operation, so connections are reused only within that operation.
//
// The operations (pairing, lists, index, downloads) are methods; each one
// takes a context that bounds it, closes the response before returning, and
// turns an unaccepted status into Error::api(responseError(...)) and a
// transport failure into requestFailed(...). Their messages are the user's
// texts (see link_errors.h).

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/progress.h"
#include "link/device_credential.h"
#include "link/pet_index.h"
#include "link/wire_formats.h"
#include "platform/http.h"

namespace nimbet {

// A request bound to the context that ends it.
struct linkRequest {
  ContextPtr context;
  http::Request request;
};

// What the index request gives: the validated index and its file map, or
// only the not-modified flag when the known content hash is still current.
struct fetchedIndex {
  std::optional<petIndex> Index;
  FileMap Files;
  bool NotModified = false;
};

class linkClient {
 public:
  const std::string& base() const { return base_; }
  const deviceCredential& device() const { return device_; }

  // base + "/api/client/" + the segments, each escaped as one path segment
  // (see escapePathSegment), joined with "/".
  std::string endpoint(std::initializer_list<std::string_view> segments) const;

  // A request with "User-Agent", "Accept" and, when the credential is
  // complete, "Authorization: Bearer ID.Secret". Fails for an empty method.
  Result<linkRequest> newRequest(ContextPtr context, std::string method, std::string url,
                                 std::optional<std::string> body = std::nullopt) const;

  // Sends the request: the response whatever its status, or a transport
  // failure wrapping errRequestFailed. A 301, 302, 303, 307 or 308 that names
  // a new location is such a failure ("服务器返回了不允许的跳转"); redirects are
  // never followed.
  Result<http::Response> doRequest(const linkRequest& request) const;

  // POST pair. `code` is canonical (8 characters, sent as XXXX-XXXX); the
  // credential is sent only when `sendCredential` is set and it is complete.
  Result<pairResponse> pair(const ContextPtr& context, std::string_view code, bool sendCredential) const;

  // GET pets: at most 500 entries, in the service's order.
  Result<std::vector<accountPet>> fetchPets(const ContextPtr& context) const;

  // GET collections: at most 500; items without an id are dropped.
  Result<std::vector<accountCollection>> fetchCollections(const ContextPtr& context) const;

  // GET pets/ID/index, with "If-None-Match" when `knownHash` is not empty. The
  // index is validated (petIndex::normalize).
  Result<fetchedIndex> fetchIndex(const ContextPtr& context, std::string_view petId, std::string_view knownHash) const;

  // GET pets/ID/archive into `destination` (UTF-8 path; created or truncated,
  // mode 0600), at most 512 MiB. Gives the trimmed "X-Content-Hash" (may be
  // empty). A partly written file is left for the caller to delete. The
  // bytes read are reported to `progress`, and the answer's length, when
  // it announces one, is its total.
  Result<std::string> downloadArchive(const ContextPtr& context, std::string_view petId,
                                      std::string_view destination, Progress* progress = nullptr) const;

  // GET pets/ID/blob/SHA into `destination` (UTF-8 path; created exclusively,
  // mode 0644, only once the answer is 200), checked against `size` and
  // `sha256` while it streams. On every failure the file is removed.
  Error downloadBlob(const ContextPtr& context, std::string_view petId, std::string_view destination,
                     std::string_view relativePath, std::int64_t size, std::string_view sha256) const;

 private:
  friend Result<linkClient> newLinkClient(std::string_view, deviceCredential, std::shared_ptr<http::Client>);

  // Builds, sends and checks the status of one exchange of an operation.
  Result<http::Response> exchange(const ContextPtr& context, const char* method,
                                  std::initializer_list<std::string_view> segments, std::optional<std::string> body,
                                  const http::Headers& extraHeaders, std::initializer_list<int> accepted) const;

  std::string base_;
  deviceCredential device_;
  std::shared_ptr<http::Client> http_;
};

// The HTTP settings of every link client: 15 s connect and TLS handshake,
// 30 s keep-alive, 30 s for the response headers, 1 s for 100 Continue, four
// idle connections.
http::ClientOptions linkClientOptions();

// A client for `base` (normalized with normalizeServerBase; its error is
// returned unchanged) with its own HTTP client.
Result<linkClient> newLinkClient(std::string_view base, deviceCredential device);
// The same over a given transport (tests and tools).
Result<linkClient> newLinkClient(std::string_view base, deviceCredential device, std::shared_ptr<http::Client> transport);

}  // namespace nimbet
