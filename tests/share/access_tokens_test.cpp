/*
 * Checks the form and uniqueness of 200 generated tokens, then compares one fixed token with near
 * misses.
 */
#include "share/access_tokens.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kelvo::share {
namespace {

TEST(AccessTokens, AreThirtyTwoHexDigitsAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string token = make_token();
    ASSERT_EQ(token.size(), 32u) << token;
    ASSERT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  // The set drops duplicates, so a single repeated token would leave it at 199 or fewer.
  EXPECT_EQ(seen.size(), 200u);
}

// The near misses differ in the first digit, the last digit, the length or the case, so a
// comparison that stops early or looks at just the common prefix fails at least one.
TEST(AccessTokens, OnlyTheWholeTokenMatches) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* given;
    bool equal;
  } cases[] = {
      {"0123456789abcdef0123456789abcdef", true},
      {"0123456789abcdef0123456789abcdee", false},   // last digit differs
      {"1123456789abcdef0123456789abcdef", false},   // first digit differs
      {"0123456789abcdef0123456789abcde", false},    // one short
      {"0123456789abcdef0123456789abcdef0", false},  // one long
      {"", false},
      {"0123456789ABCDEF0123456789ABCDEF", false},  // case matters
  };
  for (const Case& c : cases) EXPECT_EQ(tokens_equal(c.given, token), c.equal) << c.given;
  EXPECT_FALSE(tokens_equal("", ""));  // an unset token admits nobody
}

}  // namespace
}  // namespace kelvo::share
