/*
 * Makes random hex tokens and checks a presented one against the expected one.
 */
#include "share/access_tokens.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <system_error>

namespace kelvo::share {

std::string make_token() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop
  // continues from what is already filled.
  while (filled < bytes.size()) {
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "no random bytes for a sharing token");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first: byte 0x3f becomes "3f", and small bytes keep their leading zero.
    token += digits[b >> 4];
    token += digits[b & 0xf];
  }
  return token;
}

bool tokens_equal(std::string_view given, std::string_view expected) {
  if (expected.empty()) return false;  // an unset token admits nobody
  // Every byte of the expected token is looked at whatever was given.
  unsigned difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    // XOR is zero only for equal bytes, and OR keeps any earlier mismatch, including the 1 set for
    // unequal lengths.
    difference |= g ^ static_cast<unsigned char>(expected[i]);
  }
  return difference == 0;
}

}  // namespace kelvo::share
