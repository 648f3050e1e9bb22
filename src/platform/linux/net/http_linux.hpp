#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/ports/http.hpp"

namespace vesk {

// The HTTP client on Linux: libcurl with the system's CA store and the proxy variables of the
// environment. Finished handles are kept for the next request so their connections are reused.
class CurlHttp final : public Http {
 public:
  CurlHttp() : CurlHttp(std::string()) {}
  // Trusting the certificates of `caFile` instead of the system's store: for tests with a
  // local TLS server.
  explicit CurlHttp(std::string caFile);
  ~CurlHttp() override;
  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  HttpResult send(const HttpRequest& request, const HttpBodySink& sink) override;

 private:
  void* takeHandle();
  void giveBack(void* handle);

  const std::string caFile_;
  std::mutex m_;
  std::vector<void*> idle_;  // CURL easy handles, owned
};

}  // namespace vesk
