#include "support/devservice_control.h"

#include <gtest/gtest.h>

namespace nimbet::testing_devservice {

Control::Control(std::string base) : base_(std::move(base)), http_(http::newClient()) {}

Json Control::call(const char* method, const std::string& path, const Json& body) {
  http::Request r;
  r.method = method;
  r.url = base_ + path;
  if (!body.is_null()) {
    r.body = body.dump();
    r.headers.add("Content-Type", "application/json");
  }
  auto ctx = Context::withTimeout(Context::background(), std::chrono::seconds(20));
  Result<http::Response> response = http_->send(ctx, r);
  if (!response.ok()) {
    ADD_FAILURE() << "devservice " << path << ": " << response.error().text();
    return Json();
  }
  http::BodyPrefix bytes = http::readAtMost(*response->body, 64 << 20);
  Result<Json> value = parseJson(bytes.bytes);
  if (response->status != 200 || !value.ok()) {
    ADD_FAILURE() << "devservice " << path << ": HTTP " << response->status << " " << bytes.bytes;
    return Json();
  }
  return value.value();
}

void Control::addRule(const Json& rule) { call("POST", "/__control/rules", rule); }

void Control::reset() { call("POST", "/__control/reset", Json::object()); }

std::string Control::issueCode(std::string_view code, bool expired) {
  Json body{{"expired", expired}};
  if (!code.empty()) body["code"] = std::string(code);
  Json answer = call("POST", "/__control/pair-codes", body);
  return answer.is_object() ? answer.value("code", "") : "";
}

deviceCredential Control::addDevice() {
  Json answer = call("POST", "/__control/devices", Json::object());
  if (!answer.is_object()) return {};
  return deviceCredential{answer.value("id", ""), answer.value("secret", "")};
}

void Control::unpair(const std::string& id) { call("POST", "/__control/devices/unpair", Json{{"id", id}}); }

Json Control::last() { return call("GET", "/__control/last", Json()); }

}  // namespace nimbet::testing_devservice
