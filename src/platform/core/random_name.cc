/*
 * Draws one random byte for each character of the suffix and maps it to a letter or digit by
 * remainder.
 */
#include "platform/core/random_name.h"

#include <sys/random.h>
#include <cerrno>

#include <array>
#include <string_view>

namespace vexmark {

std::string random_name_suffix() {
  static constexpr std::string_view ALPHABET =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, RANDOM_NAME_LENGTH> bytes{};
  ssize_t got;
  // A signal can interrupt the call before it gives bytes; then it is made again.
  do {
    got = ::getrandom(bytes.data(), bytes.size(), 0);
  } while (got < 0 && errno == EINTR);
  std::string suffix;
  for (const unsigned char byte : bytes) suffix += ALPHABET[byte % ALPHABET.size()];
  return suffix;
}

}  // namespace vexmark
