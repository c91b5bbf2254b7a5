// The HTTP seam over WinHTTP, used in asynchronous mode: the calling thread
// starts each step (send, receive headers, query data, read) and waits for
// its completion in short slices, checking its context. When the context
// ends it closes the request handle and returns at once. A blocking WinHTTP
// call cannot be relied on to return when its handle is closed from another
// thread (Wine keeps waiting on the socket), so nothing here ever blocks in
// WinHTTP.
//
// Everything WinHTTP may still touch after the caller has gone (the request
// body, the read buffer, the handles) lives in a shared State that keeps
// itself alive until WinHTTP reports that the request handle is closing.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/format.h"
#include "base/text.h"
#include "base/uri.h"
#include "platform/http.h"
#include "platform/http_proxy.h"
#include "platform/win32/win32_support.h"

namespace nimbet::http {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWaitSlice = std::chrono::milliseconds(20);
constexpr DWORD kReadBufferSize = 256 * 1024;
// Wine reports an expired receive-response timeout as WSAETIMEDOUT.
constexpr DWORD kWsaTimedOut = 10060;

std::wstring wide(std::string_view utf8) {
  std::u16string s = utf16Ptr(utf8);
  return std::wstring(s.begin(), s.end());
}

std::string narrow(const wchar_t* text, std::size_t length) {
  return utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::string winHttpMessage(DWORD code) {
  wchar_t* raw = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const UniqueLocal<wchar_t> buffer(raw);
  std::string text;
  if (n > 0 && buffer) text = std::string(trimSpace(narrow(buffer.get(), n)));
  return text.empty() ? format("winhttp error %d", static_cast<int>(code))
                      : format("winhttp error %d: %s", static_cast<int>(code), text);
}

class Session {
 public:
  explicit Session(const ClientOptions& options) {
    handle_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                          WINHTTP_FLAG_ASYNC);
    if (handle_ == nullptr) return;
    // Resolve and connect: the connect budget; send (the TLS handshake
    // happens while sending); receive: none, a slow body is bounded by the
    // context only. The wait for the headers has its own option per request.
    const int connect = static_cast<int>(options.connectTimeout.count());
    const int send = static_cast<int>(options.tlsHandshakeTimeout.count());
    WinHttpSetTimeouts(handle_, connect, connect, send, 0);
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(handle_, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    // HTTP/2 where the system offers it; older systems ignore the option.
    DWORD http2 = WINHTTP_PROTOCOL_FLAG_HTTP2;
    WinHttpSetOption(handle_, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &http2, sizeof http2);
  }
  ~Session() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  HINTERNET handle() const { return handle_; }

 private:
  HINTERNET handle_ = nullptr;
};

enum class Completion { none, sent, headers, dataAvailable, read, failed };

struct State {
  std::mutex mu;
  std::condition_variable cv;
  Completion completion = Completion::none;
  DWORD count = 0;
  DWORD error = 0;
  std::shared_ptr<State> self;  // released when the request handle closes

  std::shared_ptr<Session> session;
  HINTERNET connect = nullptr;
  HINTERNET request = nullptr;
  bool requestClosed = false;
  std::string body;
  std::vector<char> buffer;

  ~State() {
    if (connect != nullptr) WinHttpCloseHandle(connect);
  }

  void closeRequest() {
    HINTERNET h = nullptr;
    {
      std::lock_guard lock(mu);
      if (requestClosed || request == nullptr) return;
      requestClosed = true;
      h = request;
    }
    WinHttpCloseHandle(h);
  }
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* st = reinterpret_cast<State*>(context);
  if (st == nullptr) return;
  std::shared_ptr<State> last;  // may hold the last reference; dropped after notifying
  {
    std::lock_guard lock(st->mu);
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        st->completion = Completion::sent;
        break;
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        st->completion = Completion::headers;
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        st->completion = Completion::dataAvailable;
        st->count = info != nullptr ? *static_cast<DWORD*>(info) : 0;
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        st->completion = Completion::read;
        st->count = length;
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        st->completion = Completion::failed;
        st->error = info != nullptr ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
        break;
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        last = std::move(st->self);
        break;
      default:
        return;
    }
  }
  st->cv.notify_all();
}

class Exchange final : public BodyReader {
 public:
  Exchange(std::shared_ptr<State> state, ContextPtr context) : st_(std::move(state)), context_(std::move(context)) {}
  ~Exchange() override { st_->closeRequest(); }

  // Starts an operation that completes through the callback, and waits.
  template <class Start>
  Result<Completion> run(Start start, const char* stage) {
    {
      std::lock_guard lock(st_->mu);
      st_->completion = Completion::none;
    }
    if (!start()) return fail(GetLastError(), stage);
    std::unique_lock lock(st_->mu);
    for (;;) {
      if (st_->completion != Completion::none) {
        const Completion c = st_->completion;
        if (c == Completion::failed) {
          const DWORD code = st_->error;
          lock.unlock();
          return fail(code, stage);
        }
        return c;
      }
      if (Error e = context_->err()) {
        lock.unlock();
        st_->closeRequest();
        return e;
      }
      auto slice = std::chrono::duration_cast<Clock::duration>(kWaitSlice);
      if (std::optional<Clock::time_point> deadline = context_->deadline()) {
        slice = std::clamp(*deadline - Clock::now() + std::chrono::milliseconds(1), Clock::duration::zero(), slice);
      }
      st_->cv.wait_for(lock, slice);
    }
  }

  Error fail(DWORD code, const char* stage) {
    st_->closeRequest();
    if (Error e = context_->err()) return e;
    if (code == ERROR_WINHTTP_TIMEOUT || code == kWsaTimedOut) {
      if (std::strcmp(stage, "headers") == 0) return Error::plain("timeout awaiting response headers");
      return Error::plain(format("%s: timeout", stage));
    }
    return Error::plain(winHttpMessage(code));
  }

  Result<Response> start(const Request& request, DWORD headerTimeoutMs) {
    HINTERNET h = st_->request;
    DWORD timeout = headerTimeoutMs;
    WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &timeout, sizeof timeout);

    std::wstring lines;
    for (const Header& f : request.headers.all()) lines += wide(f.name + ": " + f.value + "\r\n");
    if (!lines.empty() &&
        !WinHttpAddRequestHeaders(h, lines.c_str(), static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return fail(GetLastError(), "headers");
    }

    if (request.body) st_->body = *request.body;
    const DWORD length = static_cast<DWORD>(st_->body.size());
    void* data = st_->body.empty() ? WINHTTP_NO_REQUEST_DATA : st_->body.data();
    NIMBET_TRY(run(
        [&] {
          return WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length,
                                    reinterpret_cast<DWORD_PTR>(st_.get())) != FALSE;
        },
        "send"));
    NIMBET_TRY(run([&] { return WinHttpReceiveResponse(h, nullptr) != FALSE; }, "headers"));

    Response response;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return fail(GetLastError(), "status");
    }
    response.status = static_cast<int>(status);
    response.headers = rawHeaders(h);
    // WinHTTP (at least Wine's) reports a connection closed short of the
    // announced length as a normal end; count the bytes to tell them apart.
    const bool bodyless = request.method == "HEAD" || status == 204 || status == 304 || status / 100 == 1;
    if (const std::string* length = response.headers.find("Content-Length"); length != nullptr && !bodyless) {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(length->c_str(), &end, 10);
      if (!length->empty() && end != nullptr && *end == '\0') expected_ = n;
    }
    return response;
  }

  Result<std::size_t> read(char* out, std::size_t size) override {
    if (failure_) return failure_;
    if (ended_) return std::size_t{0};
    if (pos_ == have_) {
      pos_ = have_ = 0;
      HINTERNET h = st_->request;
      Result<Completion> avail = run([&] { return WinHttpQueryDataAvailable(h, nullptr) != FALSE; }, "read");
      if (!avail.ok()) return failure_ = avail.error();
      DWORD available = 0;
      {
        std::lock_guard lock(st_->mu);
        available = st_->count;
      }
      if (available == 0) return finish();
      const DWORD want = std::min<DWORD>(available, static_cast<DWORD>(st_->buffer.size()));
      Result<Completion> done = run([&] { return WinHttpReadData(h, st_->buffer.data(), want, nullptr) != FALSE; }, "read");
      if (!done.ok()) return failure_ = done.error();
      {
        std::lock_guard lock(st_->mu);
        have_ = st_->count;
      }
      if (have_ == 0) return finish();
    }
    const std::size_t n = std::min(size, have_ - pos_);
    std::memcpy(out, st_->buffer.data() + pos_, n);
    pos_ += n;
    received_ += n;
    return n;
  }

 private:
  static Headers rawHeaders(HINTERNET h) {
    Headers headers;
    DWORD bytes = 0;
    WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return headers;
    std::wstring raw(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX)) {
      return headers;
    }
    raw.resize(bytes / sizeof(wchar_t));
    const std::string text = narrow(raw.data(), raw.size());
    std::size_t start = text.find("\r\n");  // skip the status line
    while (start != std::string::npos && start + 2 < text.size()) {
      start += 2;
      std::size_t end = text.find("\r\n", start);
      std::string_view line = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
      start = end;
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) continue;
      headers.add(std::string(line.substr(0, colon)), std::string(trimSpace(line.substr(colon + 1))));
    }
    return headers;
  }

  // The end of the body: an error when fewer bytes came than announced.
  Result<std::size_t> finish() {
    ended_ = true;
    if (expected_ && received_ < *expected_) {
      return failure_ = Error::plain(format("unexpected end of body after %d of %d bytes",
                                            static_cast<long long>(received_), static_cast<long long>(*expected_)));
    }
    return std::size_t{0};
  }

  std::shared_ptr<State> st_;
  ContextPtr context_;
  std::optional<unsigned long long> expected_;
  unsigned long long received_ = 0;
  std::size_t pos_ = 0;
  std::size_t have_ = 0;
  bool ended_ = false;
  Error failure_;
};

// Sets the proxy of one request; nothing when it goes direct.
Error applyProxy(HINTERNET request, const std::string& proxyUrl) {
  if (proxyUrl.empty()) return {};
  std::optional<UriReference> uri = parseUriReference(proxyUrl);
  if (!uri || !equalFoldAscii(uri->scheme.value_or(""), "http")) {
    return Error::plain(format("unsupported proxy \"%s\": only http proxies are available", proxyUrl));
  }
  std::wstring server = wide(uri->hostPort());
  WINHTTP_PROXY_INFO info{};
  info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  info.lpszProxy = server.data();
  info.lpszProxyBypass = nullptr;
  if (!WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info)) {
    return Error::plain(winHttpMessage(GetLastError()));
  }
  if (uri->userinfo) {
    std::string_view info8 = *uri->userinfo;
    std::size_t colon = info8.find(':');
    std::wstring user = wide(percentDecode(info8.substr(0, colon)).value_or(""));
    std::wstring pass = wide(colon == std::string_view::npos ? "" : percentDecode(info8.substr(colon + 1)).value_or(""));
    WinHttpSetOption(request, WINHTTP_OPTION_PROXY_USERNAME, user.data(), static_cast<DWORD>(user.size()));
    WinHttpSetOption(request, WINHTTP_OPTION_PROXY_PASSWORD, pass.data(), static_cast<DWORD>(pass.size()));
  }
  return {};
}

class WinHttpClient final : public Client {
 public:
  explicit WinHttpClient(const ClientOptions& options) : options_(options), session_(std::make_shared<Session>(options)) {}

  Result<Response> send(const ContextPtr& context, const Request& request) override {
    if (Error e = checkRequest(request)) return e;
    if (Error e = context->err()) return e;
    if (session_->handle() == nullptr) return Error::plain(winHttpMessage(GetLastError()));

    const std::optional<UriReference> uri = parseUriReference(request.url);
    const bool https = equalFoldAscii(uri->scheme.value_or(""), "https");
    int port = https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    if (uri->port && !uri->port->empty()) {
      if (uri->port->size() > 5 || std::stoi(*uri->port) > 65535) return Error::plain(format("invalid port in \"%s\"", request.url));
      port = std::stoi(*uri->port);
    }
    const std::string proxy = NIMBET_TRY(
        proxyForRequest(ProxySettings::fromEnvironment(), https ? "https" : "http", uri->hostName(), port));

    auto st = std::make_shared<State>();
    st->session = session_;
    st->buffer.resize(kReadBufferSize);
    st->connect = WinHttpConnect(session_->handle(), wide(uri->hostName()).c_str(), static_cast<INTERNET_PORT>(port), 0);
    if (st->connect == nullptr) return Error::plain(winHttpMessage(GetLastError()));
    std::string target = uri->path.empty() ? "/" : uri->path;
    if (uri->query) target += "?" + *uri->query;
    st->request = WinHttpOpenRequest(st->connect, wide(request.method).c_str(), wide(target).c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                                         (https ? WINHTTP_FLAG_SECURE : 0));
    if (st->request == nullptr) return Error::plain(winHttpMessage(GetLastError()));

    // From here on the State lives until WinHTTP reports the handle closing.
    st->self = st;
    DWORD_PTR contextValue = reinterpret_cast<DWORD_PTR>(st.get());
    WinHttpSetOption(st->request, WINHTTP_OPTION_CONTEXT_VALUE, &contextValue, sizeof contextValue);
    if (WinHttpSetStatusCallback(st->request, onStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      const DWORD code = GetLastError();
      st->self.reset();
      st->closeRequest();
      return Error::plain(winHttpMessage(code));
    }
    DWORD disable = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(st->request, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);

    auto exchange = std::make_unique<Exchange>(st, context);
    if (Error e = applyProxy(st->request, proxy)) return e;
    Response response =
        NIMBET_TRY(exchange->start(request, static_cast<DWORD>(options_.responseHeaderTimeout.count())));
    response.body = std::move(exchange);
    return response;
  }

 private:
  ClientOptions options_;
  std::shared_ptr<Session> session_;
};

}  // namespace

std::shared_ptr<Client> newClient(const ClientOptions& options) { return std::make_shared<WinHttpClient>(options); }

}  // namespace nimbet::http
