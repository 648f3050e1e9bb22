// SHA-256 from OpenSSL's libcrypto, through the EVP interface.
#include <openssl/evp.h>

#include <memory>

#include "platform/linux/system_linux.hpp"

namespace vesk {
namespace {

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// One incremental computation. ok_ holds while the context can take more bytes; once false it
// stays false, so a failed step makes later updates do nothing and finish return nothing, and the
// caller needs to check only finish.
class OpenSslSha256 final : public Sha256 {
 public:
  OpenSslSha256() : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
  }

  void update(std::string_view bytes) override {
    if (ok_ && !bytes.empty()) ok_ = EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) == 1;
  }

  std::optional<Sha256Digest> finish() override {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length) != 1 ||
        length != digest.size()) {
      ok_ = false;
      return std::nullopt;
    }
    // A finalized context must not be updated or finalized again without a new init; this makes
    // later calls skip it.
    ok_ = false;  // one digest per computation
    return digest;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx_;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<Sha256> LinuxSystem::newSha256() {
  return std::make_unique<OpenSslSha256>();
}

}  // namespace vesk
