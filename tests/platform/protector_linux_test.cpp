// Token protection on Linux with a real Secret Service. The tests named Keyring* need the
// private keyring that with_keyring.sh provides and skip without it.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/account/token_protection.hpp"
#include "core/text/base64.hpp"
#include "platform/linux/protector_linux.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

TEST(SecretServiceProtector, WithoutAKeyringProtectionFailsQuietly) {
  // A session bus address where nothing listens.
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string keep = saved ? saved : "";
  const auto nowhere = std::filesystem::temp_directory_path() / "vesk-no-such-bus";
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + nowhere.string()).c_str(), 1);

  SecretServiceProtector p("test");
  EXPECT_FALSE(p.protect("tok").has_value());
  EXPECT_FALSE(p.unprotect(std::string(1, '\x01') + std::string(40, 'x')).has_value());
  // The stored form is then empty: signed in for this run only.
  EXPECT_EQ(protect(&p, "tok"), "");

  if (saved) {
    setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("VESK_TEST_KEYRING")) GTEST_SKIP() << "needs with_keyring.sh";
  }
};

TEST_F(Keyring, RoundTripForAnyToken) {
  SecretServiceProtector p("test");
  for (const std::string token : {std::string("t"), std::string("eyJhbGciOiJIUzI1NiJ9.e30.sig"),
                                  std::string(5000, 'z'), std::string("توکن\0با صفر", 20)}) {
    const auto a = p.protect(token);
    const auto b = p.protect(token);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);  // a fresh nonce every time
    // The plain text does not show through (a one-letter token may well occur by chance).
    if (token.size() > 8) EXPECT_EQ(a->find(token), std::string::npos);
    EXPECT_EQ(p.unprotect(*a), token);
    EXPECT_EQ(p.unprotect(*b), token);
  }
  // Through the stored text form, and by a later instance: the key lives in the keyring.
  const std::string stored = protect(&p, "session-token");
  ASSERT_FALSE(stored.empty());
  SecretServiceProtector later("test");
  EXPECT_EQ(unprotect(&later, stored), "session-token");
}

TEST_F(Keyring, ForeignAndDamagedBlobsAreRefused) {
  SecretServiceProtector p("test");
  SecretServiceProtector someoneElse("another-user");
  const std::string blob = p.protect("token").value();
  auto flipped = [&](std::size_t i) {
    std::string b = blob;
    b[i] = static_cast<char>(b[i] ^ 0x01);
    return b;
  };
  const std::string refused[] = {
      someoneElse.protect("token").value(),
      flipped(0),                // version
      flipped(5),                // nonce
      flipped(14),               // ciphertext
      flipped(blob.size() - 1),  // tag
      blob.substr(0, blob.size() - 1),
      blob + "x",
      "",
      std::string(64, '\x01'),
  };
  for (const auto& b : refused) EXPECT_FALSE(p.unprotect(b).has_value()) << base64Encode(b);
  EXPECT_EQ(unprotect(&p, "not base64!"), "");
}

// Last in this file: it locks the keyring, which only the user could open again.
TEST_F(Keyring, ALockedKeyringFailsWithoutAskingTheUser) {
  SecretServiceProtector p("test");
  const std::string blob = p.protect("token").value();

  GError* error = nullptr;
  SecretService* service =
      secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr);
  GList* collections = secret_service_get_collections(service);
  EXPECT_GT(secret_service_lock_sync(service, collections, nullptr, nullptr, &error), 0);
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);
  g_clear_error(&error);

  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(p.unprotect(blob).has_value());
  EXPECT_FALSE(SecretServiceProtector("fresh-key").protect("token").has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

}  // namespace
}  // namespace vesk
