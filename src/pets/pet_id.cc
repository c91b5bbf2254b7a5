#include <cstdint>
#include <cstdio>

#include "pets/pack_import.h"
#include "platform/crypto.h"

namespace nimbet {

Result<std::string> newPetID() {
  std::uint8_t b[16];
  if (Error e = cryptoRandom(b, sizeof b)) return e;
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const std::string hex = lowerHex(b, sizeof b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

}  // namespace nimbet
