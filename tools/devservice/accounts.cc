#include "accounts.h"

#include <random>

#include "link/pair_code.h"

namespace nimbet::devservice {

namespace {

std::string randomText(std::string_view alphabet, int length) {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (int i = 0; i < length; ++i) out += alphabet[pick(gen)];
  return out;
}

}  // namespace

std::string canonicalCode(const std::string& code) {
  Result<std::string> c = normalizePairCode(code);
  return c.ok() ? c.value() : std::string();
}

std::string Accounts::issueCode(const std::optional<std::string>& fixed, bool expired) {
  std::lock_guard lock(mu_);
  std::string code = fixed ? canonicalCode(*fixed) : std::string();
  while (code.empty() || (!fixed && codes_.count(code) != 0)) code = randomText(kPairCodeAlphabet, 8);
  Code& c = codes_[code];
  c.used = false;
  c.expires = expired ? std::chrono::steady_clock::now() - std::chrono::seconds(1) : std::chrono::steady_clock::now() + lifetime_;
  return code.substr(0, 4) + "-" + code.substr(4);
}

PairOutcome Accounts::pair(const std::string& code, const std::optional<Device>& presented, Device& out) {
  std::lock_guard lock(mu_);
  auto it = codes_.find(canonicalCode(code));
  if (it == codes_.end()) return PairOutcome::invalidCode;
  if (it->second.used) return PairOutcome::usedCode;
  if (std::chrono::steady_clock::now() >= it->second.expires) return PairOutcome::expiredCode;
  if (presented) {
    auto d = devices_.find(presented->id);
    if (d == devices_.end() || d->second.secret != presented->secret) return PairOutcome::invalidDevice;
    d->second.unpaired = false;
    it->second.used = true;
    out = Device{presented->id, ""};
    return PairOutcome::kept;
  }
  it->second.used = true;
  out.id = "dev-" + randomText("0123456789abcdef", 16);
  out.secret = randomText("0123456789abcdef", 40);
  devices_[out.id] = DeviceState{out.secret, false};
  return PairOutcome::paired;
}

Device Accounts::addDevice(const std::optional<Device>& fixed) {
  std::lock_guard lock(mu_);
  Device d = fixed ? *fixed : Device{"dev-" + randomText("0123456789abcdef", 16), randomText("0123456789abcdef", 40)};
  devices_[d.id] = DeviceState{d.secret, false};
  return d;
}

bool Accounts::unpair(const std::string& id) {
  std::lock_guard lock(mu_);
  auto d = devices_.find(id);
  if (d == devices_.end()) return false;
  d->second.unpaired = true;
  return true;
}

Accounts::Auth Accounts::authorize(const std::string& header) {
  constexpr std::string_view kBearer = "Bearer ";
  if (header.rfind(kBearer, 0) != 0) return Auth::missing;
  const std::string token = header.substr(kBearer.size());
  const std::size_t dot = token.find('.');
  if (dot == std::string::npos) return Auth::invalid;
  std::lock_guard lock(mu_);
  auto d = devices_.find(token.substr(0, dot));
  if (d == devices_.end() || d->second.secret != token.substr(dot + 1)) return Auth::invalid;
  return d->second.unpaired ? Auth::unpaired : Auth::ok;
}

}  // namespace nimbet::devservice
