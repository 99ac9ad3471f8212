#pragma once
// SHA-256 of a stream of bytes, through OpenSSL's EVP interface.

#include <cstddef>
#include <memory>
#include <string>

namespace vexmark {

class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  // Adds `size` bytes to the digest.
  void update(const void* data, std::size_t size);
  // The digest of everything added, as 64 lower-case hex digits; ends the hashing.
  std::string hex_digest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace vexmark
