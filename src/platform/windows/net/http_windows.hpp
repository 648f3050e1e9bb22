#pragma once

#include "core/ports/http.hpp"

namespace vesk {

// The HTTP client on Windows: one asynchronous WinHTTP session with the system's proxy
// settings, shared by every request. Redirects are followed here rather than inside WinHTTP,
// so their limit, their schemes and the change of method are the same on every Windows version.
class WindowsHttp final : public Http {
 public:
  WindowsHttp();
  ~WindowsHttp() override;
  WindowsHttp(const WindowsHttp&) = delete;
  WindowsHttp& operator=(const WindowsHttp&) = delete;

  HttpResult send(const HttpRequest& request, const HttpBodySink& sink) override;

 private:
  void* session_ = nullptr;  // HINTERNET, owned
};

}  // namespace vesk
