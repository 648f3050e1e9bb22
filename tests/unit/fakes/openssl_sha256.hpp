#pragma once

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string_view>

#include "core/ports/sha256.hpp"

namespace vesk::test {

// The real digest for the core's tests, from the library the Linux program uses too.
class OpenSslSha256 : public Sha256 {
 public:
  OpenSslSha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
  void update(std::string_view bytes) override {
    EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
  }
  std::optional<Sha256Digest> finish() override {
    Sha256Digest d{};
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), d.data(), &n) != 1) return std::nullopt;
    return d;
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

}  // namespace vesk::test
