/*
 * Builds errors as immutable shared nodes; wrap links a new node to its cause's node, and is() and
 * apiError() walk that chain from the outermost error inward.
 */
#include "base/error.h"

namespace nimbet {

std::string ApiError::text() const {
  std::string out;
  // Code "quota" with status 429 gives "quota (HTTP 429)"; an empty code gives "HTTP 429".
  if (!code.empty()) {
    out.append(code).append(" (HTTP ").append(std::to_string(status)).append(")");
  } else {
    out.append("HTTP ").append(std::to_string(status));
  }
  return out;
}

Error Error::plain(std::string text) { return ofKind(ErrorKind::plain, std::move(text)); }

Error Error::ofKind(ErrorKind kind, std::string text) {
  auto d = std::make_shared<Data>();
  d->text = std::move(text);
  d->kind = kind;
  return Error(std::move(d));
}

Error Error::api(ApiError api) {
  auto d = std::make_shared<Data>();
  d->text = api.text();
  d->kind = ErrorKind::api;
  d->api = std::move(api);
  return Error(std::move(d));
}

// The new node keeps the default kind plain, so kind() reports plain while is() still finds the
// cause's kind; wrapping success leaves no cause.
Error Error::wrap(std::string text, Error cause) {
  auto d = std::make_shared<Data>();
  d->text = std::move(text);
  d->cause = std::move(cause.data_);
  return Error(std::move(d));
}

const std::string& Error::text() const {
  // A static empty string keeps the returned reference valid when there is no data.
  static const std::string empty;
  return data_ ? data_->text : empty;
}

ErrorKind Error::kind() const { return data_ ? data_->kind : ErrorKind::plain; }

bool Error::is(ErrorKind kind) const {
  for (const Data* d = data_.get(); d != nullptr; d = d->cause.get()) {
    if (d->kind == kind) return true;
  }
  return false;
}

const ApiError* Error::apiError() const {
  for (const Data* d = data_.get(); d != nullptr; d = d->cause.get()) {
    if (d->api) return &*d->api;
  }
  return nullptr;
}

Error Error::cause() const { return data_ ? Error(data_->cause) : Error(); }

}  // namespace nimbet
