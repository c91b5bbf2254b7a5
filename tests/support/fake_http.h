#pragma once
// A scripted HTTP transport for unit tests of the link client: it records
// every request and answers from a function.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http.h"

namespace nimbet::testing_http {

// A body served from memory; counts what the reader took.
class StringBody : public http::BodyReader {
 public:
  explicit StringBody(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override;
  std::size_t consumed() const { return pos_; }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

http::Response response(int status, std::string body, http::Headers headers = {});

class FakeClient : public http::Client {
 public:
  using Answer = std::function<Result<http::Response>(const http::Request&)>;
  explicit FakeClient(Answer answer) : answer_(std::move(answer)) {}

  Result<http::Response> send(const ContextPtr& context, const http::Request& request) override;
  std::vector<http::Request> requests() const;

 private:
  Answer answer_;
  mutable std::mutex mu_;
  std::vector<http::Request> requests_;
};

}  // namespace nimbet::testing_http
