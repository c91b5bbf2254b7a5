#include "platform/crypto.h"

namespace nimbet {

std::string lowerHex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 0xF];
  }
  return out;
}

std::string Sha256::finishHex() {
  std::array<std::uint8_t, 32> d = finish();
  return lowerHex(d.data(), d.size());
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finishHex();
}

}  // namespace nimbet
