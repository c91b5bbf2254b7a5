/*
 * Protects data for tests by putting a tag made from the user name and the entropy in front of the
 * data with every byte XORed; unprotecting checks that tag and XORs the rest again. Both
 * directions reject empty data first, then use up one scripted failure if any remain.
 */
#include "platform/sim/sim_data_protection.h"
#include "base/texts.h"

#include "platform/crypto.h"

namespace nimbet {

namespace {

// Length of the tag prefix, cut from the hash text; unprotected input must be longer than this to
// carry any data.
constexpr std::size_t kTagLength = 16;

std::string scramble(std::string_view data) {
  std::string out(data);
  for (char& c : out) c = static_cast<char>(c ^ 0x5A);
  return out;
}

}  // namespace

bool SimDataProtection::failNow() {
  int n = failures_.load();
  // Decrements only while positive; a lost race reloads n and checks again, so concurrent callers
  // together take exactly the failures scripted.
  while (n > 0) {
    if (failures_.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

std::string SimDataProtection::tag(std::string_view entropy) const {
  // The newline keeps the user name and the entropy apart in the hashed text.
  return sha256Hex(user_ + '\n' + std::string(entropy)).substr(0, kTagLength);
}

Result<std::string> SimDataProtection::protect(std::string_view data, std::string_view entropy) {
  if (data.empty()) return Error::plain(Text::protectEmptyData);
  if (failNow()) return Error::plain(kFailureText);
  return tag(entropy) + scramble(data);
}

Result<std::string> SimDataProtection::unprotect(std::string_view data, std::string_view entropy) {
  if (data.empty()) return Error::plain(Text::protectEmptyData);
  if (failNow()) return Error::plain(kFailureText);
  // Another user's or another entropy's data, or damaged data.
  if (data.size() <= kTagLength || data.substr(0, kTagLength) != tag(entropy)) {
    return Error::plain("数据无效。");
  }
  return scramble(data.substr(kTagLength));
}

}  // namespace nimbet
