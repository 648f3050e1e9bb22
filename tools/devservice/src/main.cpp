// vesk-devservice: runs the local stand-in of the account service until interrupted.
#include "console.hpp"
#include "log.hpp"
#include "options.hpp"
#include "service.hpp"

#include <cstdio>
#include <string>
#include <vector>

using namespace vesk::devservice;

int main(int argc, char** argv) {
  const ParsedOptions parsed = parseOptions(commandLineArguments(argc, argv));
  if (parsed.help) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "vesk-devservice: %s\n\n%s", parsed.error.c_str(), usage().c_str());
    return 2;
  }
  const Options& options = parsed.options;

  // Before any thread starts: see StopRequest.
  StopRequest stop;

  Service::Started started = Service::start(options);
  if (!started.service) {
    std::fprintf(stderr, "vesk-devservice: %s\n", started.error.c_str());
    return 1;
  }
  const Service& service = *started.service;

  const std::string scheme = options.tlsCert.empty() ? "http" : "https";
  logLine("START", "account service on " + scheme + "://" + options.httpHost + ":" +
                       std::to_string(service.httpPort()) + " (test controls under /dev/)");
  for (const auto& endpoint : service.dnsEndpoints()) {
    logLine("START",
            "DNS server on " + endpoint.address + ":" + std::to_string(endpoint.port) + " (UDP)");
    if (endpoint.port != 53) {
      logLine("START", "note: clients ask DNS servers on port 53 only");
    }
  }
  for (const auto& failure : service.dnsFailures()) {
    logLine("START", "DNS server not started: " + failure + "; the HTTP service keeps running");
  }
  if (options.dnsAddresses.empty()) logLine("START", "DNS servers off");

  logLine("STOP", "stopping (" + stop.wait() + ")");
  started.service.reset();
  return 0;
}
