// The HTTP seam over libcurl. Each exchange drives one easy handle inside its
// own multi handle, so that the calling thread can wait in short slices and
// notice the end of its context at once, and so that the body can be pulled
// by the reader (the transfer is paused while unread data is buffered).
// Connections live in the multi handle's cache; finished (multi, easy) pairs
// go back to a small pool of the client, so connections are reused within
// one client.

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "base/uri.h"
#include "platform/http.h"
#include "platform/http_proxy.h"

namespace nimbet::http {

namespace {

using Clock = std::chrono::steady_clock;

// Received body bytes held before the transfer is paused.
constexpr std::size_t kBufferLimit = 256 * 1024;
// Longest single wait, so that a cancellation by an ancestor context (which
// wakes nobody) is still noticed quickly.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Slot {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Slot() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~Slot() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
};

class SlotPool {
 public:
  explicit SlotPool(std::size_t maxIdle) : maxIdle_(maxIdle) {}

  std::unique_ptr<Slot> acquire() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        std::unique_ptr<Slot> s = std::move(idle_.back());
        idle_.pop_back();
        return s;
      }
    }
    return std::make_unique<Slot>();
  }

  void release(std::unique_ptr<Slot> slot) {
    std::lock_guard lock(mu_);
    if (idle_.size() < maxIdle_) idle_.push_back(std::move(slot));
  }

 private:
  std::mutex mu_;
  std::size_t maxIdle_;
  std::vector<std::unique_ptr<Slot>> idle_;
};

// One exchange; after send() it is the response's body reader.
class Exchange final : public BodyReader {
 public:
  Exchange(std::shared_ptr<SlotPool> pool, ContextPtr context, const ClientOptions& options)
      : pool_(std::move(pool)), context_(std::move(context)), options_(options), slot_(pool_->acquire()) {
    errorText_[0] = '\0';
  }

  ~Exchange() override {
    if (attached_) curl_multi_remove_handle(slot_->multi, slot_->easy);
    if (requestHeaders_ != nullptr) curl_slist_free_all(requestHeaders_);
    if (slot_->easy != nullptr && slot_->multi != nullptr) {
      curl_easy_reset(slot_->easy);
      pool_->release(std::move(slot_));
    }
  }

  Result<Response> start(const Request& request) {
    if (slot_->easy == nullptr || slot_->multi == nullptr) return Error::plain("curl: out of memory");
    if (Error e = configure(request)) return e;
    if (curl_multi_add_handle(slot_->multi, slot_->easy) != CURLM_OK) return Error::plain("curl: cannot start transfer");
    attached_ = true;
    started_ = Clock::now();
    for (;;) {
      if (Error e = pump()) return e;
      if (headersDone_) break;
      if (finished_) return transferError();
      if (Error e = context_->err()) return e;
      if (Error e = checkHeaderTimeout()) return e;
      wait();
    }
    Response response;
    response.status = status_;
    response.headers = std::move(headers_);
    return response;
  }

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (failure_) return failure_;
    for (;;) {
      if (pos_ < data_.size()) {
        const std::size_t n = std::min(size, data_.size() - pos_);
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        if (pos_ == data_.size()) {
          data_.clear();
          pos_ = 0;
        }
        return n;
      }
      if (finished_) {
        if (result_ != CURLE_OK) return failure_ = transferError();
        return std::size_t{0};
      }
      if (Error e = context_->err()) return failure_ = e;
      if (paused_) {
        paused_ = false;
        curl_easy_pause(slot_->easy, CURLPAUSE_CONT);
      }
      if (Error e = pump()) return failure_ = e;
      if (pos_ < data_.size() || finished_) continue;
      wait();
    }
  }

 private:
  Error configure(const Request& request) {
    CURL* h = slot_->easy;
    std::optional<UriReference> uri = parseUriReference(request.url);
    const std::string scheme = lowerAscii(uri->scheme.value_or("http"));
    int port = scheme == "https" ? 443 : 80;
    if (uri->port && !uri->port->empty()) {
      if (uri->port->size() > 5 || std::stoi(*uri->port) > 65535) return Error::plain(format("invalid port in \"%s\"", request.url));
      port = std::stoi(*uri->port);
    }
    const std::string proxy =
        NIMBET_TRY(proxyForRequest(ProxySettings::fromEnvironment(), scheme, uri->hostName(), port));

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy text makes curl ignore its own reading of the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Name resolution, TCP connect and TLS handshake all count here.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(options_.connectTimeout, options_.tlsHandshakeTimeout).count()));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    const long keepAlive = std::max<long>(1, static_cast<long>(options_.keepAliveInterval.count() / 1000));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, keepAlive);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, keepAlive);
    curl_easy_setopt(h, CURLOPT_EXPECT_100_TIMEOUT_MS, static_cast<long>(options_.expectContinueTimeout.count()));
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Exchange::onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);

    if (request.method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET" && !request.body) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      const std::string& body = request.body ? *request.body : std::string();
      if (request.body || request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
      }
    }

    // Send exactly the caller's fields: curl's own defaults for Accept,
    // Content-Type and Expect are switched off unless the caller set them.
    for (const Header& f : request.headers.all()) {
      std::string line = f.value.empty() ? f.name + ";" : f.name + ": " + f.value;
      requestHeaders_ = curl_slist_append(requestHeaders_, line.c_str());
    }
    for (const char* name : {"Accept", "Content-Type", "Expect"}) {
      if (!request.headers.has(name)) requestHeaders_ = curl_slist_append(requestHeaders_, (std::string(name) + ":").c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, requestHeaders_);
    return {};
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (self->headersDone_) return n;  // trailers
    if (line.rfind("HTTP/", 0) == 0) {
      self->pending_ = Headers();
      self->pendingStatus_ = 0;
      std::size_t sp = line.find(' ');
      if (sp != std::string_view::npos) {
        for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
          self->pendingStatus_ = self->pendingStatus_ * 10 + (line[i] - '0');
        }
      }
      return n;
    }
    if (line.empty()) {
      // The end of one header block; interim 1xx answers are skipped.
      if (self->pendingStatus_ >= 200 || self->pendingStatus_ < 100) {
        self->status_ = self->pendingStatus_;
        self->headers_ = std::move(self->pending_);
        self->headersDone_ = true;
      }
      return n;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !self->pending_.all().empty()) {
      return n;  // obsolete line folding: ignored
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    self->pending_.add(std::string(line.substr(0, colon)), std::string(value));
    return n;
  }

  static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    if (self->data_.size() - self->pos_ >= kBufferLimit) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (self->pos_ > 0 && self->pos_ == self->data_.size()) {
      self->data_.clear();
      self->pos_ = 0;
    }
    self->data_.append(data, n);
    return n;
  }

  Error pump() {
    int running = 0;
    CURLMcode mc = curl_multi_perform(slot_->multi, &running);
    if (mc != CURLM_OK) return Error::plain(format("curl: %s", curl_multi_strerror(mc)));
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(slot_->multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == slot_->easy) {
        finished_ = true;
        result_ = msg->data.result;
      }
    }
    return {};
  }

  void wait() {
    auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(kWaitSlice);
    if (std::optional<Clock::time_point> deadline = context_->deadline()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      slice = std::clamp(left + std::chrono::milliseconds(1), std::chrono::milliseconds(0), slice);
    }
    curl_multi_poll(slot_->multi, nullptr, 0, static_cast<int>(slice.count()), nullptr);
  }

  // The header timeout counts from the moment the request is about to be
  // sent (after connecting and the TLS handshake).
  Error checkHeaderTimeout() {
    curl_off_t pretransfer = 0;
    if (curl_easy_getinfo(slot_->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) != CURLE_OK || pretransfer <= 0) {
      return {};
    }
    const auto sent = started_ + std::chrono::microseconds(pretransfer);
    if (Clock::now() - sent > options_.responseHeaderTimeout) return Error::plain("timeout awaiting response headers");
    return {};
  }

  Error transferError() const {
    if (result_ == CURLE_OK) return Error::plain("curl: the transfer ended without a response");
    if (errorText_[0] != '\0') return Error::plain(format("curl: %s", errorText_));
    return Error::plain(format("curl: %s", curl_easy_strerror(result_)));
  }

  std::shared_ptr<SlotPool> pool_;
  ContextPtr context_;
  ClientOptions options_;
  std::unique_ptr<Slot> slot_;
  curl_slist* requestHeaders_ = nullptr;
  char errorText_[CURL_ERROR_SIZE];
  bool attached_ = false;
  Clock::time_point started_;

  Headers pending_;
  int pendingStatus_ = 0;
  Headers headers_;
  int status_ = 0;
  bool headersDone_ = false;

  std::string data_;
  std::size_t pos_ = 0;
  bool paused_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  Error failure_;
};

class CurlClient final : public Client {
 public:
  explicit CurlClient(const ClientOptions& options)
      : options_(options), pool_(std::make_shared<SlotPool>(static_cast<std::size_t>(std::max(0, options.maxIdleConnectionsPerHost)))) {}

  Result<Response> send(const ContextPtr& context, const Request& request) override {
    if (Error e = checkRequest(request)) return e;
    if (Error e = context->err()) return e;
    auto exchange = std::make_unique<Exchange>(pool_, context, options_);
    Response response = NIMBET_TRY(exchange->start(request));
    response.body = std::move(exchange);
    return response;
  }

 private:
  ClientOptions options_;
  std::shared_ptr<SlotPool> pool_;
};

}  // namespace

std::shared_ptr<Client> newClient(const ClientOptions& options) {
  globalInit();
  return std::make_shared<CurlClient>(options);
}

}  // namespace nimbet::http
