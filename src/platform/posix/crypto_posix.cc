#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

#include "platform/crypto.h"
#include "base/texts.h"

namespace nimbet {

namespace {
struct DigestFreer {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};
}  // namespace

struct Sha256::State {
  // Owned here, so that it is freed also when the constructor throws.
  std::unique_ptr<EVP_MD_CTX, DigestFreer> ctx;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx.reset(EVP_MD_CTX_new());
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 unavailable");
  }
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(state_->ctx.get(), data, size); }

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> out{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(state_->ctx.get(), out.data(), &n);
  return out;
}

Error cryptoRandom(void* buffer, std::size_t size) {
  if (RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(size)) != 1) {
    return Error::plain(Text::randomUnavailable);
  }
  return {};
}

}  // namespace nimbet
