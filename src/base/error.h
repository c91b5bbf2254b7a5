#pragma once
// Errors as values. An Error is either success (the default) or a failure
// carrying the sentence meant for the user, in the program's language, optionally wrapping the
// error that caused it so that callers can still recognise the cause (for
// example a transport failure inside a download error).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/texts.h"

namespace nimbet {

// What kind of failure an error is, for callers that must tell them apart.
enum class ErrorKind : std::uint8_t {
  plain,          // the text is the whole story
  api,            // an answer of the account service that was not accepted
  requestFailed,  // an HTTP exchange could not be carried out
  deadline,       // a context deadline expired
  cancelled,      // the work was cancelled
};

// The service's answer when it was not the expected success.
struct ApiError {
  int status = 0;
  std::string code;  // trimmed; may be empty
  std::string text() const;
};

class [[nodiscard]] Error {
 public:
  Error() = default;  // success

  static Error plain(std::string text);
  static Error plain(Text text) { return plain(std::string(tr(text))); }
  static Error api(ApiError api);
  // A new error whose text is `text` and whose cause stays recognisable.
  static Error wrap(std::string text, Error cause);
  static Error ofKind(ErrorKind kind, std::string text);

  bool failed() const { return data_ != nullptr; }
  explicit operator bool() const { return failed(); }

  // The full text; empty for success.
  const std::string& text() const;
  ErrorKind kind() const;
  // Whether this error or any error it wraps is of the kind.
  bool is(ErrorKind kind) const;
  // The first ApiError in the chain, or none.
  const ApiError* apiError() const;
  Error cause() const;

 private:
  struct Data {
    std::string text;
    ErrorKind kind = ErrorKind::plain;
    std::optional<ApiError> api;
    std::shared_ptr<const Data> cause;
  };
  explicit Error(std::shared_ptr<const Data> d) : data_(std::move(d)) {}
  std::shared_ptr<const Data> data_;
};

// A value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !error_.failed(); }
  const Error& error() const { return error_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Error error_;
};

}  // namespace nimbet

// Evaluates `expr`, a Result<T>; on failure returns its error, unchanged,
// from the enclosing function (which must return Error or a Result), and
// otherwise yields the value, moved out:
//
//   OpenedPack pack = NIMBET_TRY(openPackForReading(path));
//
// Use it only where the error goes up as it is; where it is wrapped, turned
// into another text or looked at, write the test out. It is a GCC/Clang
// statement expression, so that `return` leaves the caller rather than a
// helper; inside a lambda it returns from the lambda.
#define NIMBET_TRY(expr)                                 \
  __extension__({                                        \
    auto nimbetTry_ = (expr);                            \
    if (!nimbetTry_.ok()) return nimbetTry_.error();     \
    std::move(nimbetTry_).value();                       \
  })
