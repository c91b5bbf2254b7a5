#include "support/fake_http.h"

#include <algorithm>
#include <cstring>

namespace nimbet::testing_http {

Result<std::size_t> StringBody::read(char* buffer, std::size_t size) {
  const std::size_t n = std::min(size, bytes_.size() - pos_);
  std::memcpy(buffer, bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

http::Response response(int status, std::string body, http::Headers headers) {
  http::Response r;
  r.status = status;
  r.headers = std::move(headers);
  r.body = std::make_unique<StringBody>(std::move(body));
  return r;
}

Result<http::Response> FakeClient::send(const ContextPtr& context, const http::Request& request) {
  {
    std::lock_guard lock(mu_);
    requests_.push_back(request);
  }
  if (Error e = context->err()) return e;
  return answer_(request);
}

std::vector<http::Request> FakeClient::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

}  // namespace nimbet::testing_http
