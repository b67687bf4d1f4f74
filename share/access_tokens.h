// The secrets carried in a sharing link: 128 random bits each, written as 32 hex digits.
#pragma once

#include <string>
#include <string_view>

namespace kelvo::share {

// 16 bytes from the kernel's random source as lowercase hex; throws std::system_error when
// the kernel gives none.
std::string make_token();

// Compares in time that depends only on the lengths, never on where the first difference is.
bool tokens_equal(std::string_view given, std::string_view expected);

}  // namespace kelvo::share
