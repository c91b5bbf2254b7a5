/*
 * Builds the account service client and its requests. Construction normalizes the server base and
 * attaches a transport. endpoint and newRequest build the URL and the standard headers, doRequest
 * sends and refuses redirects, and exchange chains these and keeps only the listed statuses.
 * Transport and redirect failures become requestFailed with the method and URL; an unaccepted
 * status becomes Error::api.
 */
#include "link/client.h"

#include "base/format.h"
#include "base/texts.h"
#include "base/uri.h"
#include "link/link_errors.h"
#include "link/server_base.h"

namespace nimbet {

http::ClientOptions linkClientOptions() {
  http::ClientOptions o;
  o.connectTimeout = std::chrono::seconds(15);
  o.tlsHandshakeTimeout = std::chrono::seconds(15);
  o.keepAliveInterval = std::chrono::seconds(30);
  o.responseHeaderTimeout = std::chrono::seconds(30);
  o.expectContinueTimeout = std::chrono::seconds(1);
  o.maxIdleConnectionsPerHost = 4;
  return o;
}

Result<linkClient> newLinkClient(std::string_view base, deviceCredential device) {
  // Normalizing here first means a bad base fails before any HTTP client is created, since
  // newClient runs only after the try succeeds.
  const std::string normalized = NIMBET_TRY(normalizeServerBase(base));
  return newLinkClient(normalized, std::move(device), http::newClient(linkClientOptions()));
}

Result<linkClient> newLinkClient(std::string_view base, deviceCredential device, std::shared_ptr<http::Client> transport) {
  std::string normalized = NIMBET_TRY(normalizeServerBase(base));
  linkClient c;
  c.base_ = std::move(normalized);
  c.device_ = std::move(device);
  c.http_ = std::move(transport);
  return c;
}

std::string linkClient::endpoint(std::initializer_list<std::string_view> segments) const {
  std::string url = base_ + "/api/client/";
  bool first = true;
  for (std::string_view s : segments) {
    // The separator goes only between segments, so {"pets", id, "index"} gives
    // base/api/client/pets/id/index with no trailing slash.
    if (!first) url += '/';
    first = false;
    url += escapePathSegment(s);
  }
  return url;
}

Result<linkRequest> linkClient::newRequest(ContextPtr context, std::string method, std::string url,
                                           std::optional<std::string> body) const {
  if (method.empty()) return Error::plain("empty request method");
  linkRequest r;
  r.context = std::move(context);
  r.request.method = std::move(method);
  r.request.url = std::move(url);
  r.request.body = std::move(body);
  r.request.headers.add("User-Agent", "Nimbet/" NIMBET_VERSION " (windows)");
  r.request.headers.add("Accept", "application/json");
  // The service's own words (a pet's name aside) in the language shown.
  r.request.headers.add("Accept-Language", std::string(acceptLanguage(currentLanguage())));
  // An incomplete credential sends no Authorization header at all, never half a token.
  if (device_.valid()) r.request.headers.add("Authorization", "Bearer " + device_.ID + "." + device_.Secret);
  return r;
}

Result<http::Response> linkClient::doRequest(const linkRequest& r) const {
  const auto failure = [&](const Error& cause) {
    // The message puts the method and the quoted URL before the cause, so the user sees which call
    // failed.
    return requestFailed(Error::plain(format("%s \"%s\": %v", r.request.method, r.request.url, cause)));
  };
  Result<http::Response> response = http_->send(r.context, r.request);
  if (!response.ok()) return failure(response.error());
  switch (response->status) {
    // A redirect status is refused only when it names a Location; without one, the response is
    // returned like any other status for the caller to judge.
    case 301: case 302: case 303: case 307: case 308:
      if (!response->headers.get("Location").empty()) return failure(Error::plain(Text::linkRedirectRefused));
      break;
    default:
      break;
  }
  return response;
}

Result<http::Response> linkClient::exchange(const ContextPtr& context, const char* method,
                                            std::initializer_list<std::string_view> segments,
                                            std::optional<std::string> body, const http::Headers& extraHeaders,
                                            std::initializer_list<int> accepted) const {
  linkRequest request = NIMBET_TRY(newRequest(context, method, endpoint(segments), std::move(body)));
  // Extra headers are added after the standard ones; they do not replace them.
  for (const http::Header& h : extraHeaders.all()) request.request.headers.add(h.name, h.value);
  http::Response response = NIMBET_TRY(doRequest(request));
  // A status outside accepted, even a successful one, becomes the service's error.
  for (int status : accepted) {
    if (response.status == status) return response;
  }
  return Error::api(responseError(response));
}

}  // namespace nimbet
