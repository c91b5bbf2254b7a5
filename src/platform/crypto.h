#pragma once
// SHA-256 and the operating system's cryptographic random source (CNG on
// Windows, libcrypto elsewhere).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace nimbet {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest; the object must not be updated afterwards.
  std::array<std::uint8_t, 32> finish();
  // The digest as 64 lower-case hex digits.
  std::string finishHex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string sha256Hex(std::string_view bytes);
std::string lowerHex(const std::uint8_t* data, std::size_t size);

// Fills the buffer from the system's cryptographic random source.
Error cryptoRandom(void* buffer, std::size_t size);

}  // namespace nimbet
