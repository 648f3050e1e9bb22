// What Wine's WinVerifyTrust does not insist on: a signature is valid only through a chain that
// ends in a root the machine trusts. Windows only; the same executable skips it under Wine.
#include <windows.h>
// after windows.h
#include <wincrypt.h>
#include <wintrust.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/windows/handle_windows.hpp"
#include "platform/windows/installer_signature_windows.hpp"
#include "windows/win_test_util.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Adds a certificate to the machine's trusted roots and takes it out again at the end.
class MachineRoot {
 public:
  explicit MachineRoot(const fs::path& cer) {
    const std::string der = wintest::readFile(cer);
    store_ =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (store_ && !der.empty()) {
      CertAddEncodedCertificateToStore(
          store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
          static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &cert_);
    }
  }
  ~MachineRoot() {
    if (cert_) CertDeleteCertificateFromStore(cert_);  // frees the context too
    if (store_) CertCloseStore(store_, 0);
  }
  MachineRoot(const MachineRoot&) = delete;
  MachineRoot& operator=(const MachineRoot&) = delete;
  bool added() const { return cert_ != nullptr; }

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT cert_ = nullptr;
};

TEST(AuthenticodeOnWindows, ASignatureCountsOnlyThroughARootTheMachineTrusts) {
  if (wintest::underWine()) {
    GTEST_SKIP() << "Wine's WinVerifyTrust accepts a chain without a trusted root";
  }
  const fs::path signing = wintest::exeDir() / L"signing";
  const fs::path file = signing / L"signed-b.exe";
  const UniqueHandle held(
      CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held.valid()) << "cannot open " << wintest::utf8(file);

  const auto untrusted = checkSignerName(held.get(), file.wstring(), L"Vesk Test Publisher b");
  ASSERT_TRUE(untrusted) << "a self-signed publisher passed without its root";
  EXPECT_EQ(untrusted->status, static_cast<std::uint32_t>(CERT_E_UNTRUSTEDROOT))
      << untrusted->reason;

  MachineRoot root(signing / L"b.cer");
  ASSERT_TRUE(root.added()) << "the test root could not be added (run elevated)";
  const auto trusted = checkSignerName(held.get(), file.wstring(), L"Vesk Test Publisher b");
  EXPECT_FALSE(trusted) << trusted->reason;
}

}  // namespace
}  // namespace vesk
