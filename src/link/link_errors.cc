#include "link/link_errors.h"

#include "base/format.h"
#include "base/json.h"
#include "base/text.h"

namespace nimbet {

namespace {

constexpr std::size_t kErrorBodyLimit = 64 * 1024;
constexpr std::size_t kServiceDetailLimit = 80;

struct CodeText {
  std::string_view code;
  std::string_view text;
};

constexpr CodeText kCodeTexts[] = {
    {"pair_used", "配对码已被使用，请重新生成"},
    {"pair_expired", "配对码已过期，请在网页重新获取"},
    {"pair_invalid", "配对码无效"},
    {"device_invalid", "设备凭据已失效，请重新连接账号"},
    {"device_unpaired", "请先连接账号"},
    {"pet_missing", "服务器上暂时找不到这只宠物"},
    {"pet_unavailable", "服务器上暂时找不到这只宠物"},
    {"pet_forbidden", "这只宠物不属于当前账号"},
};

std::string apiMessage(const ApiError& api) {
  for (const CodeText& entry : kCodeTexts) {
    if (api.code == entry.code) return std::string(entry.text);
  }
  switch (api.status) {
    case 401:
      return "设备凭据已失效，请重新连接账号";
    case 403:
      return "请先连接账号";
    case 404:
      return "配对码无效";
    case 409:
      return "配对码已被使用，请重新生成";
    case 410:
      return "配对码已过期，请在网页重新获取";
    case 429:
      return "请求过于频繁，请稍后再试";
    default:
      break;
  }
  if (api.status >= 500) return "服务器暂时不可用，稍后会自动重试";
  std::string text = "服务器返回错误（";
  // The status and the service's own code: outside text, kept short and
  // unable to reorder the message around it.
  text.append(displayText(api.text(), kServiceDetailLimit)).append("）");
  return text;
}

}  // namespace

const Error& errRequestFailed() {
  static const Error marker = Error::ofKind(ErrorKind::requestFailed, "网络请求失败");
  return marker;
}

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
  if (isRequestFailed(error) || error.is(ErrorKind::deadline)) return "网络不可用，稍后会自动重试";
  return error.text();
}

}  // namespace nimbet
