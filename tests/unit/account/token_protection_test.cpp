#include <gtest/gtest.h>

#include <string>

#include "core/account/token_protection.hpp"
#include "core/text/base64.hpp"
#include "unit/fakes/fake_protector.hpp"

namespace vesk {
namespace {

TEST(Base64, StandardAlphabetWithPadding) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\xBF\x00", 4), "+/+/AA=="},  // the two non-alphanumeric letters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, AnythingElseIsNotBase64) {
  for (const char* text : {"Zm9v YmFy", "Zm9v!mFy", "Zm9vYmF", "Zg", "Zg=", "Z===", "====",
                           "Zg==Zg==", "Zm=v", "Zm9v\n", "Zm9v-_8=", "\xD9\x85\xD8\xAA"}) {
    EXPECT_FALSE(base64Decode(text).has_value()) << text;
  }
}

TEST(TokenProtection, RoundTripAndTheQuietFailures) {
  test::FakeProtector user;
  const std::string tokens[] = {"t", "eyJhbGciOi.J9.x-_", std::string(3000, 'k'), "توکن"};
  for (const auto& token : tokens) EXPECT_EQ(unprotect(&user, protect(&user, token)), token);
  EXPECT_EQ(protect(&user, "tok"), base64Encode("user1:tok"));

  // Empty in, empty out, without asking the protector.
  user.calls = 0;
  EXPECT_EQ(protect(&user, ""), "");
  EXPECT_EQ(unprotect(&user, ""), "");
  EXPECT_EQ(user.calls, 0);

  // Not base64: refused before the protector is asked.
  EXPECT_EQ(unprotect(&user, "dXNlcjE6 dG9r"), "");
  EXPECT_EQ(unprotect(&user, "dXNlcjE6dG9r!"), "");
  EXPECT_EQ(user.calls, 0);

  // Valid base64 that is no blob of this user.
  test::FakeProtector other("user2:");
  EXPECT_EQ(unprotect(&user, protect(&other, "tok")), "");
  EXPECT_EQ(unprotect(&user, base64Encode("garbage")), "");

  // A protector that fails, or none at all.
  user.broken = true;
  EXPECT_EQ(protect(&user, "tok"), "");
  EXPECT_EQ(protect(nullptr, "tok"), "");
  EXPECT_EQ(unprotect(nullptr, base64Encode("user1:tok")), "");
}

}  // namespace
}  // namespace vesk
