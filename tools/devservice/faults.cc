#include "faults.h"

namespace nimbet::devservice {

Result<FaultRule> parseFaultRule(const Json& value) {
  if (!value.is_object()) return Error::plain("a rule must be a JSON object");
  FaultRule r;
  JsonFields f(value, "rule");
  std::int64_t n = 0;
  f.text("path", r.path);
  f.text("pathPrefix", r.pathPrefix);
  f.text("method", r.method);
  n = r.times;
  f.integer("times", n);
  r.times = static_cast<int>(n);
  auto optionalInt = [&](const char* key, std::optional<std::int64_t>& out) {
    if (findMember(value, key) == nullptr) return;
    std::int64_t v = 0;
    f.integer(key, v);
    out = v;
  };
  auto optionalText = [&](const char* key, std::optional<std::string>& out) {
    if (findMember(value, key) == nullptr) return;
    std::string v;
    f.text(key, v);
    out = v;
  };
  std::optional<std::int64_t> status;
  optionalInt("status", status);
  if (status) r.status = static_cast<int>(*status);
  optionalText("error", r.error);
  optionalText("body", r.body);
  f.text("contentType", r.contentType);
  optionalText("location", r.location);
  optionalInt("generateBytes", r.generateBytes);
  if (const Json* headers = f.object("headers")) {
    for (auto it = headers->begin(); it != headers->end(); ++it) {
      if (!it.value().is_string()) return Error::plain("rule.headers values must be strings");
      r.headers[it.key()] = it.value().get<std::string>();
    }
  }
  f.integer("stallBeforeHeadersMs", r.stallBeforeHeadersMs);
  optionalInt("stallAfterBytes", r.stallAfterBytes);
  f.integer("stallMs", r.stallMs);
  optionalInt("cutAfterBytes", r.cutAfterBytes);
  f.integer("padStart", r.padStart);
  f.integer("extraBytes", r.extraBytes);
  f.integer("dropBytes", r.dropBytes);
  f.boolean("corrupt", r.corrupt);
  optionalText("contentHash", r.contentHash);
  f.boolean("ignoreIfNoneMatch", r.ignoreIfNoneMatch);
  if (f.failed()) return f.error();
  return r;
}

void Faults::add(FaultRule rule) {
  std::lock_guard lock(mu_);
  rules_.push_back(std::move(rule));
}

void Faults::clear() {
  std::lock_guard lock(mu_);
  rules_.clear();
}

std::optional<FaultRule> Faults::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (!it->method.empty() && it->method != method) continue;
    if (!it->path.empty() && it->path != path) continue;
    if (!it->pathPrefix.empty() && path.rfind(it->pathPrefix, 0) != 0) continue;
    FaultRule rule = *it;
    if (it->times > 0 && --it->times == 0) rules_.erase(it);
    return rule;
  }
  return std::nullopt;
}

}  // namespace nimbet::devservice
