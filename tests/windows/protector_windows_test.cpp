// DPAPI through the Protector port: what is protected comes back, garbage is refused.
#include <gtest/gtest.h>

#include "platform/windows/protector_windows.hpp"

namespace vesk {
namespace {

// Sends a short text with non-ASCII bytes and a NUL, then one of 5000 characters, through protect
// and unprotect and expects both back unchanged; a text that is no blob, a blob with one changed
// byte and half a blob must each give no result.
TEST(WindowsProtector, RoundTripsAndRefusesGarbage) {
  WindowsProtector p;
  for (const std::string plain : {std::string("token-\xD9\x85\x00z", 9), std::string(5000, 'x')}) {
    const auto blob = p.protect(plain);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->find(plain), std::string::npos) << "the blob does not hold the plain text";
    const auto back = p.unprotect(*blob);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);
  }
  EXPECT_FALSE(p.unprotect("not a protected blob at all"));
  const auto blob = p.protect("secret");
  ASSERT_TRUE(blob);
  std::string broken = *blob;
  // XOR with a non-zero constant changes the byte whatever its value was.
  broken.back() = static_cast<char>(broken.back() ^ 0x5A);
  EXPECT_FALSE(p.unprotect(broken)) << "a changed blob fails its check";
  EXPECT_FALSE(p.unprotect(blob->substr(0, blob->size() / 2)));
}

}  // namespace
}  // namespace vesk
