#pragma once
// Errors of the account link and the sentence the user sees for each.
//
// Three kinds reach the user: answers of the service that were not accepted
// (Error::api with an ApiError), transport failures (errors wrapping the
// errRequestFailed marker, text "网络请求失败: <cause>"), and plain errors
// whose text is already the message. linkErrorMessage turns any of them into
// the user's text.

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/http.h"

namespace nimbet {

// The request-failure marker: an error of kind ErrorKind::requestFailed, text
// "网络请求失败"; made at each call, so that its text is never looked up before
// the language is chosen.
Error errRequestFailed();

// A transport failure: "网络请求失败: " + the cause's text, wrapping the
// marker so that it stays recognisable.
Error requestFailed(const Error& cause);

// Whether `error` is or wraps the marker.
bool isRequestFailed(const Error& error);

// The service's answer to a request whose status the caller does not accept:
// the status and the trimmed "error" member of the body's JSON object (at
// most 64 KiB are read; an unreadable body gives an empty code). Reads the
// body; the caller then drops the response.
ApiError responseError(http::Response& response);

// The user's text for an error of the account link; empty for success.
std::string linkErrorMessage(const Error& error);

}  // namespace nimbet
