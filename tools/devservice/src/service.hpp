// The running stand-in: HTTP (account API, downloads, development controls) and the DNS servers.
// Used by the program and, in-process, by tests.
#pragma once

#include "dns_responder.hpp"
#include "options.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vesk::devservice {

class Service {
 public:
  struct Started {
    std::unique_ptr<Service> service;
    std::string error;  // set when the service could not start
  };

  // Starts everything. A DNS address that cannot be bound is reported on the console and
  // skipped; HTTP keeps running.
  static Started start(const Options& options);

  ~Service();  // stops and waits for every thread
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  int httpPort() const;
  std::vector<DnsResponder::Endpoint> dnsEndpoints() const;
  std::vector<std::string> dnsFailures() const;

 private:
  struct Impl;
  explicit Service(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk::devservice
