#include "platform/crypto.h"

#include <gtest/gtest.h>

namespace nimbet {
namespace {

TEST(Sha256, KnownDigestsAndStreaming) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  h.update("a");
  h.update("bc");
  EXPECT_EQ(h.finishHex(), sha256Hex("abc"));
}

TEST(CryptoRandom, FillsBuffers) {
  std::uint8_t a[32] = {}, b[32] = {};
  ASSERT_FALSE(cryptoRandom(a, sizeof a).failed());
  ASSERT_FALSE(cryptoRandom(b, sizeof b).failed());
  EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));
}

}  // namespace
}  // namespace nimbet
