#include "link/link_errors.h"

#include "base/format.h"
#include "base/json.h"
#include "base/text.h"
#include "base/texts.h"

namespace nimbet {

namespace {

constexpr std::size_t kErrorBodyLimit = 64 * 1024;
constexpr std::size_t kServiceDetailLimit = 80;

struct CodeText {
  std::string_view code;
  Text text;
};

constexpr CodeText kCodeTexts[] = {
    {"pair_used", Text::linkPairCodeUsed},
    {"pair_expired", Text::linkPairCodeExpired},
    {"pair_invalid", Text::linkPairCodeInvalid},
    {"device_invalid", Text::linkDeviceInvalid},
    {"device_unpaired", Text::linkNotLinked},
    {"pet_missing", Text::linkPetNotOnServer},
    {"pet_unavailable", Text::linkPetNotOnServer},
    {"pet_forbidden", Text::linkPetNotYours},
};

std::string apiMessage(const ApiError& api) {
  for (const CodeText& entry : kCodeTexts) {
    if (api.code == entry.code) return std::string(tr(entry.text));
  }
  switch (api.status) {
    case 401:
      return std::string(tr(Text::linkDeviceInvalid));
    case 403:
      return std::string(tr(Text::linkNotLinked));
    case 404:
      return std::string(tr(Text::linkPairCodeInvalid));
    case 409:
      return std::string(tr(Text::linkPairCodeUsed));
    case 410:
      return std::string(tr(Text::linkPairCodeExpired));
    case 429:
      return std::string(tr(Text::linkTooManyRequests));
    default:
      break;
  }
  if (api.status >= 500) return std::string(tr(Text::linkServerUnavailable));
  // The status and the service's own code: outside text, kept short and
  // unable to reorder the message around it.
  return format(Text::linkServerError, displayText(api.text(), kServiceDetailLimit));
}

}  // namespace

Error errRequestFailed() { return Error::ofKind(ErrorKind::requestFailed, std::string(tr(Text::linkRequestFailed))); }

Error requestFailed(const Error& cause) {
  return Error::wrap(format("%w: %v", errRequestFailed(), cause), errRequestFailed());
}

bool isRequestFailed(const Error& error) { return error.is(ErrorKind::requestFailed); }

ApiError responseError(http::Response& response) {
  ApiError api;
  api.status = response.status;
  if (!response.body) return api;
  http::BodyPrefix prefix = http::readAtMost(*response.body, kErrorBodyLimit);
  Result<Json> value = parseJsonPrefix(prefix.bytes);
  if (!value.ok() || !value->is_object()) return api;
  const Json* code = findMember(value.value(), "error");
  if (code != nullptr && code->is_string()) api.code = std::string(trimSpace(code->get<std::string>()));
  return api;
}

std::string linkErrorMessage(const Error& error) {
  if (!error) return std::string();
  if (const ApiError* api = error.apiError()) return apiMessage(*api);
  if (isRequestFailed(error) || error.is(ErrorKind::deadline)) return std::string(tr(Text::linkNetworkUnavailable));
  return error.text();
}

}  // namespace nimbet
