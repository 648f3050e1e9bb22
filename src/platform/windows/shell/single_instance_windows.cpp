#include "platform/windows/shell/single_instance_windows.hpp"

// after windows.h
#include <sddl.h>

#include <memory>

#include "build_settings.hpp"

#include "platform/windows/handle_windows.hpp"
#include "platform/windows/text_windows.hpp"

namespace vesk {
namespace {

// The namespace's prefix; the boundary, not the prefix, is what keeps others out of it.
constexpr wchar_t kNamespace[] = L"VeskDNS";
// SYSTEM and the Administrators only, owned by the Administrators.
constexpr wchar_t kObjectSddl[] = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

struct Boundary {
  HANDLE h = nullptr;
  ~Boundary() {
    if (h) DeleteBoundaryDescriptor(h);
  }
};

// Creates the namespace, or opens it when another elevated copy made it first. Null when the
// system has no private namespaces or the caller is not elevated.
HANDLE openAdminNamespace(SECURITY_ATTRIBUTES* sa) {
  Boundary boundary;
  boundary.h = CreateBoundaryDescriptorW(kNamespace, 0);
  if (!boundary.h) return nullptr;
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) return nullptr;
  if (!AddSIDToBoundaryDescriptor(&boundary.h, sid)) return nullptr;
  // The high integrity label as well: a process of lower integrity cannot create a namespace
  // of this boundary, even one whose token lists the Administrators group.
  BYTE label[SECURITY_MAX_SID_SIZE];
  size = sizeof label;
  if (!CreateWellKnownSid(WinHighLabelSid, nullptr, label, &size)) return nullptr;
  if (!AddIntegrityLabelToBoundaryDescriptor(&boundary.h, label)) return nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (HANDLE ns = CreatePrivateNamespaceW(sa, boundary.h, kNamespace)) return ns;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
    if (HANDLE ns = OpenPrivateNamespaceW(boundary.h, kNamespace)) return ns;
    // The other copy closed it in between: create it again.
  }
  return nullptr;
}

}  // namespace

std::wstring instanceObjectName(const std::string& key) {
  std::wstring name = widen(key);
  for (wchar_t& c : name) {
    if (c == L'\\') c = L'_';
  }
  return name;
}

std::optional<std::wstring> instanceMutexName(const std::string& key, bool inNamespace,
                                              bool globalFallback) {
  if (inNamespace) return std::wstring(kNamespace) + L"\\" + instanceObjectName(key);
  if (globalFallback) return L"Global\\" + instanceObjectName(key);
  return std::nullopt;
}

SingleInstance::SingleInstance(const std::string& key)
    : SingleInstance(key, /*globalFallback=*/build::testHooks) {}

SingleInstance::SingleInstance(const std::string& key, bool globalFallback) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(kObjectSddl, SDDL_REVISION_1, &raw, nullptr);
  const std::unique_ptr<void, LocalFreer> sd(raw);
  SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
  SECURITY_ATTRIBUTES* attributes = sd ? &sa : nullptr;

  namespace_ = openAdminNamespace(attributes);
  const std::optional<std::wstring> name =
      instanceMutexName(key, namespace_ != nullptr, globalFallback);
  if (!name) {
    // No name that only an elevated copy can take: a name others could take first would let
    // them keep the program, and its start-up restore, from running. It runs unlocked.
    acquired_ = true;
    return;
  }
  mutex_ = CreateMutexW(attributes, FALSE, name->c_str());
  if (!mutex_) {
    // A mutex that cannot be made must not keep the program from starting, unless the name
    // is taken by an object we may not open: then another copy holds it.
    acquired_ = GetLastError() != ERROR_ACCESS_DENIED;
    return;
  }
  acquired_ = GetLastError() != ERROR_ALREADY_EXISTS;
}

void tellAnotherCopyRuns(const std::string& title) {
  // clang-format off
  static constexpr char kText[] = "برنامه همین حالا روی این کامپیوتر باز است، شاید در حساب کاربری دیگری. همان را به کار ببرید.";
  // clang-format on
  MessageBoxW(nullptr, widen(kText).c_str(), widen(title).c_str(),
              MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_RTLREADING | MB_RIGHT);
}

SingleInstance::~SingleInstance() {
  if (mutex_) CloseHandle(mutex_);
  if (namespace_) ClosePrivateNamespace(namespace_, 0);
}

}  // namespace vesk
