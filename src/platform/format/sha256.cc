/*
 * Streams bytes through one OpenSSL digest context that the object owns: the constructor starts
 * SHA-256, update() feeds it, and hex_digest() finishes it and spells the result in hex. A
 * moved-from object holds no context, so it can only be destroyed or assigned to.
 */
#include "platform/format/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace vexmark {

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->md = EVP_MD_CTX_new();
  // Both fail only when memory runs out.
  if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
    throw std::bad_alloc();
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(context_->md, data, size); }

std::string Sha256::hex_digest() {
  static constexpr char HEX[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest, &length);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x3f gives "3f".
    hex += HEX[digest[i] >> 4];
    hex += HEX[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace vexmark
