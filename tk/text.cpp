#include "tk/text.h"

#include <algorithm>
#include <cstddef>

namespace kelvo::tk {

namespace {

bool continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return byte >= low && byte <= high;
}

// The length of the UTF-8 character at the start of rest, or 0 when none begins there; `valid`
// is set to how many of its first bytes belong to a character (at least 1), so that a cut
// sequence is replaced once.
std::size_t character_length(std::string_view rest, std::size_t& valid) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  valid = 1;
  std::size_t length = 0;
  unsigned char low = 0x80;   // the second byte's range, narrower after some leads
  unsigned char high = 0xBF;  // (Unicode's table of well-formed sequences)
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= rest.size()) return 0;
    const auto byte = static_cast<unsigned char>(rest[i]);
    if (!(i == 1 ? continuation(byte, low, high) : continuation(byte))) return 0;
    valid = i + 1;
  }
  return length;
}

}  // namespace

std::string shown_text(std::string_view bytes) {
  const bool plain = std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte != 0 && byte < 0x80;
  });
  if (plain) return std::string(bytes);
  std::string shown;
  shown.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0) {
      shown += nul_mark;
      ++i;
    } else if (byte < 0x80) {
      shown += bytes[i];
      ++i;
    } else {
      std::size_t valid = 1;
      const std::size_t length = character_length(bytes.substr(i), valid);
      if (length > 0) {
        shown += bytes.substr(i, length);
        i += length;
      } else {
        shown += replacement_mark;
        i += valid;
      }
    }
  }
  return shown;
}

}  // namespace kelvo::tk
