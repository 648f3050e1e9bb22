#include "platform/windows/shell/webview2_options_windows.hpp"

#include <atomic>
#include <cstring>
#include <utility>

namespace vesk {
namespace {

// The oldest runtime the program works with; the runtime compares it with its own version.
constexpr wchar_t kTargetVersion[] = L"94.0.992.31";

HRESULT copyOut(const std::wstring& value, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, value.c_str(), bytes);
  return S_OK;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// Only read by the runtime: the setters refuse, so what the program chose is what it gets.
class EnvironmentOptions final : public wv2::ICoreWebView2EnvironmentOptions {
 public:
  explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) ||
        IsEqualIID(riid, wv2::IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<wv2::ICoreWebView2EnvironmentOptions*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* out) override {
    return copyOut(arguments_, out);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* out) override { return copyOut(L"", out); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* out) override {
    return copyOut(kTargetVersion, out);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_NOTIMPL;
  }

 private:
  std::atomic<ULONG> refs_{1};
  const std::wstring arguments_;
};
#pragma GCC diagnostic pop

}  // namespace

Com<wv2::ICoreWebView2EnvironmentOptions> environmentOptions(std::wstring browserArguments) {
  Com<wv2::ICoreWebView2EnvironmentOptions> options;
  *options.put() = new EnvironmentOptions(std::move(browserArguments));
  return options;
}

}  // namespace vesk
