/*
 * Seals short texts with AES-256-GCM under a key kept in the desktop keyring. Each call of protect
 * or unprotect opens its own connection to the keyring, fetches the key into a Key that is wiped
 * on return, and hands it to seal or open. Only protect may create a key, when the lookup gives
 * none. Failures of the keyring or of the cipher come back as an empty optional without a reason.
 */
#include "platform/linux/protector_linux.hpp"

#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <memory>
#include <utility>

namespace vesk {
namespace {

constexpr unsigned char kVersion = 1;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Authenticated with each blob but not stored in it: seal and open must pass the same bytes, and
// changing them makes existing blobs unreadable.
constexpr std::string_view kAad = "VeskDNS token";

// Both the search and the creation of the key go by this schema, so another schema name or
// attribute name would leave stored keys unfound.
const SecretSchema kSchema = {
    "com.veskdns.client.TokenKey",
    SECRET_SCHEMA_NONE,
    {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

// The key in memory, wiped when it goes.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
// Drops the reference to each item as well as the list's own nodes.
struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// A private connection to the Secret Service; null when none is reachable.
GPtr<SecretService> openService() {
  GError* error = nullptr;
  SecretService* s = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                              SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  g_clear_error(&error);
  return GPtr<SecretService>(s);
}

std::unique_ptr<GHashTable, HashUnref> attributesFor(const std::string& name) {
  return std::unique_ptr<GHashTable, HashUnref>(
      secret_attributes_build(&kSchema, "key", name.c_str(), nullptr));
}

// The stored key, when present and readable without unlocking anything.
bool lookupKey(SecretService* service, const std::string& name, Key& key) {
  auto attrs = attributesFor(name);
  GError* error = nullptr;
  // Without SECRET_SEARCH_ALL at most one item comes back, and without SECRET_SEARCH_UNLOCK a
  // locked one comes without its secret.
  std::unique_ptr<GList, ItemListFree> items(secret_service_search_sync(
      service, &kSchema, attrs.get(), SECRET_SEARCH_LOAD_SECRETS, nullptr, &error));
  g_clear_error(&error);
  if (!items) return false;
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_item_get_secret(static_cast<SecretItem*>(items->data)));
  if (!value) return false;  // locked
  gsize size = 0;
  const gchar* bytes = secret_value_get(value.get(), &size);
  // A secret of another length counts as no key, so protect goes on to createKey, while unprotect
  // fails.
  if (!bytes || size != kKeySize) return false;
  std::memcpy(key.bytes.data(), bytes, kKeySize);
  return true;
}

// Makes and stores a new key in the default keyring, only when that keyring is already open:
// creating or unlocking one would ask the user.
bool createKey(SecretService* service, const std::string& name, Key& key) {
  GError* error = nullptr;
  GPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
  // Also resets error to null, as it must be before it is passed to the next call below.
  g_clear_error(&error);
  if (!collection || secret_collection_get_locked(collection.get())) return false;
  if (RAND_bytes(key.bytes.data(), kKeySize) != 1) return false;
  std::unique_ptr<SecretValue, ValueUnref> value(secret_value_new(
      reinterpret_cast<const gchar*>(key.bytes.data()), kKeySize, "application/octet-stream"));
  auto attrs = attributesFor(name);
  // With REPLACE an item of the same attributes is overwritten, and blobs sealed under its key can
  // no longer be opened.
  GPtr<SecretItem> item(secret_item_create_sync(collection.get(), &kSchema, attrs.get(),
                                                "Vesk DNS sign-in key", value.get(),
                                                SECRET_ITEM_CREATE_REPLACE, nullptr, &error));
  g_clear_error(&error);
  // A key that could not be stored must not be used: what it sealed could never be opened again.
  return item != nullptr;
}

std::optional<std::string> seal(const Key& key, const std::string& plain) {
  // Sized once for all parts: a text of 5 bytes gives 1 + 12 + 5 + 16 = 34, with the ciphertext at
  // offset 13 and the tag at 18.
  std::string blob(1 + kNonceSize + plain.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  out[0] = kVersion;
  unsigned char* nonce = out + 1;
  unsigned char* cipher = nonce + kNonceSize;
  // A new nonce for every blob, since GCM loses its protection when one is repeated under the same
  // key.
  if (RAND_bytes(nonce, kNonceSize) != 1) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  int tail = 0;
  // The order is fixed: key and nonce, then the associated data (null output), then the text, and
  // the tag only after the final step. GCM does not pad, so the ciphertext is as long as the text.
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(kAad.data()),
                        static_cast<int>(kAad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), cipher, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), cipher + n, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plain.size()) != 1) {
    return std::nullopt;
  }
  return blob;
}

std::optional<std::string> open(const Key& key, const std::string& blob) {
  if (blob.size() < 1 + kNonceSize + kTagSize) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  if (in[0] != kVersion) return std::nullopt;
  const unsigned char* nonce = in + 1;
  const unsigned char* cipher = nonce + kNonceSize;
  // The length check above keeps this from wrapping below zero; a blob of 34 bytes gives 5, and
  // one of 29 an empty text.
  const std::size_t size = blob.size() - 1 - kNonceSize - kTagSize;
  std::array<unsigned char, kTagSize> tag;
  std::memcpy(tag.data(), cipher + size, kTagSize);
  std::string plain(size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  int tail = 0;
  // DecryptUpdate writes text that is not yet verified; only DecryptFinal compares the tag, which
  // must be set before it. Hence the text is wiped on failure and returned only after the last
  // step.
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(kAad.data()),
                        static_cast<int>(kAad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &n, cipher, static_cast<int>(size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + n, &tail) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;  // another key, or a damaged blob
  }
  return plain;
}

}  // namespace

SecretServiceProtector::SecretServiceProtector(std::string keyName)
    : keyName_(std::move(keyName)) {}

std::optional<std::string> SecretServiceProtector::protect(const std::string& plain) {
  auto service = openService();
  if (!service) return std::nullopt;
  Key key;
  if (!lookupKey(service.get(), keyName_, key) && !createKey(service.get(), keyName_, key)) {
    return std::nullopt;
  }
  return seal(key, plain);
}

std::optional<std::string> SecretServiceProtector::unprotect(const std::string& blob) {
  if (blob.size() < 1 + kNonceSize + kTagSize || blob[0] != static_cast<char>(kVersion)) {
    return std::nullopt;  // not ours: no need to ask the keyring
  }
  auto service = openService();
  if (!service) return std::nullopt;
  Key key;
  // No key is created here: a new one could not open a blob sealed earlier.
  if (!lookupKey(service.get(), keyName_, key)) return std::nullopt;
  return open(key, blob);
}

}  // namespace vesk
