// OpenSSL's libcrypto, loaded the first time one of its functions is called:
// only the SHA-256 of a download or of a kept archive needs it, and mapping
// and relocating it costs a run that reads a local file a third of its start.
// The functions sha256.cc calls are defined here and forward to the
// library's own; a library that cannot be loaded makes each fail as OpenSSL
// fails when it has no memory.

#include <openssl/evp.h>

#include "platform/core/loaded_library.h"

namespace {

const vexmark::LoadedLibrary& libcrypto() {
  static const vexmark::LoadedLibrary loaded("libcrypto.so.3");
  return loaded;
}

}  // namespace

extern "C" {

EVP_MD_CTX* EVP_MD_CTX_new() {
  VEXMARK_LOADED_FUNCTION(libcrypto(), EVP_MD_CTX_new);
  return target != nullptr ? target() : nullptr;
}

void EVP_MD_CTX_free(EVP_MD_CTX* context) {
  VEXMARK_LOADED_FUNCTION(libcrypto(), EVP_MD_CTX_free);
  if (target != nullptr) target(context);
}

const EVP_MD* EVP_sha256() {
  VEXMARK_LOADED_FUNCTION(libcrypto(), EVP_sha256);
  return target != nullptr ? target() : nullptr;
}

int EVP_DigestInit_ex(EVP_MD_CTX* context, const EVP_MD* type, ENGINE* engine) {
  VEXMARK_LOADED_FUNCTION(libcrypto(), EVP_DigestInit_ex);
  return target != nullptr ? target(context, type, engine) : 0;
}

int EVP_DigestUpdate(EVP_MD_CTX* context, const void* data, size_t count) {
  VEXMARK_LOADED_FUNCTION(libcrypto(), EVP_DigestUpdate);
  return target != nullptr ? target(context, data, count) : 0;
}

int EVP_DigestFinal_ex(EVP_MD_CTX* context, unsigned char* digest, unsigned int* size) {
  VEXMARK_LOADED_FUNCTION(libcrypto(), EVP_DigestFinal_ex);
  return target != nullptr ? target(context, digest, size) : 0;
}

}  // extern "C"
