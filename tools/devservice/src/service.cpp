#include "service.hpp"

#include "address.hpp"
#include "files.hpp"
#include "http_util.hpp"
#include "log.hpp"
#include "routes.hpp"
#include "service_state.hpp"
#include "state_file.hpp"

#include "http_api.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vesk::devservice {

namespace {

// The error kind of a JSON refusal, for the console log.
std::string kindOf(const web::Response& res) {
  if (res.status < 400) return "";
  const auto body = nlohmann::json::parse(res.body, nullptr, false);
  if (!body.is_object()) return "";
  const auto it = body.find("error");
  return it != body.end() && it->is_string() ? " " + it->get<std::string>() : "";
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(pathOf(path), std::ios::binary);
  if (!in) return false;
  std::stringstream bytes;
  bytes << in.rdbuf();
  out = bytes.str();
  return bool(in) || in.eof();
}

}  // namespace

struct Service::Impl {
  std::unique_ptr<ServiceState> state;
  std::unique_ptr<StateWriter> writer;
  std::unique_ptr<web::Server> http;
  std::unique_ptr<DnsResponder> dns;
  std::thread listener;
  std::atomic<bool> listenerDone{false};
  int port = 0;

  ~Impl() {
    if (http) http->stop();
    if (listener.joinable()) listener.join();
    dns.reset();
  }
};

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Service::~Service() = default;

int Service::httpPort() const {
  return impl_->port;
}

std::vector<DnsResponder::Endpoint> Service::dnsEndpoints() const {
  return impl_->dns ? impl_->dns->endpoints() : std::vector<DnsResponder::Endpoint>{};
}

std::vector<std::string> Service::dnsFailures() const {
  return impl_->dns ? impl_->dns->failures() : std::vector<std::string>{};
}

Service::Started Service::start(const Options& options) {
  setLogQuiet(options.quiet);
  auto impl = std::make_unique<Impl>();

  std::string installer;
  if (options.installerFile.empty()) {
    installer = generatedInstaller();
  } else if (!readFile(options.installerFile, installer)) {
    return {nullptr, "cannot read the installer " + options.installerFile};
  }
  impl->state = std::make_unique<ServiceState>(options, std::move(installer));
  ServiceState& state = *impl->state;
  if (!options.webview2BootstrapperFile.empty()) {
    std::string bytes;
    if (!readFile(options.webview2BootstrapperFile, bytes)) {
      return {nullptr, "cannot read the bootstrapper " + options.webview2BootstrapperFile};
    }
    state.bootstrapper = std::make_shared<const std::string>(std::move(bytes));
  }

  if (!options.stateFile.empty()) {
    // A file that exists but cannot be read is left alone rather than overwritten.
    LoadedState loaded = readStateFile(options.stateFile);
    if (!loaded.error.empty()) return {nullptr, loaded.error};
    if (!loaded.state.is_null() && !state.accounts.load(loaded.state)) {
      return {nullptr, options.stateFile + " does not hold accounts"};
    }
    impl->writer = std::make_unique<StateWriter>(options.stateFile);
    state.accounts.setSaver(
        [writer = impl->writer.get()](nlohmann::json s, std::uint64_t v) { writer->write(s, v); });
  }

  const bool tls = !options.tlsCert.empty();
  if (tls) {
#ifdef VESK_DEVSERVICE_MINI_HTTP
    // The command line refuses the options already; a caller in-process learns it here.
    return {nullptr, kNoTlsInThisBuild};
#else
    impl->http = std::make_unique<web::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
#endif
  } else {
    impl->http = std::make_unique<web::Server>();
  }
  web::Server& http = *impl->http;
  if (!http.is_valid()) return {nullptr, "cannot use the TLS certificate or key"};

  ServiceState* shared = &state;  // handlers and threads keep this pointer, not the reference
  http.set_pre_routing_handler([shared](const web::Request& req, web::Response& res) {
    if (req.path.rfind("/dev/", 0) == 0) {
      // Test controls are for this machine only.
      if (isLoopback(req.remote_addr)) return web::Server::HandlerResponse::Unhandled;
      send(res, refusal(403, "forbidden"));
      return web::Server::HandlerResponse::Handled;
    }
    const auto fault = shared->faults.take(req.path);
    if (!fault) return web::Server::HandlerResponse::Unhandled;
    res.status = fault->status;
    if (fault->kind.empty()) {
      res.set_content("<html><body><h1>" + std::to_string(fault->status) + "</h1></body></html>",
                      "text/html");
    } else {
      send(res, refusal(fault->status, fault->kind));
    }
    return web::Server::HandlerResponse::Handled;
  });
  addApiRoutes(http, state);
  addDownloadRoutes(http, state, tls ? "https" : "http");
  addDevRoutes(http, state);
  http.set_error_handler([](const web::Request&, web::Response& res) {
    if (res.body.empty()) send(res, refusal(res.status, res.status == 404 ? "not_found" : "http"));
  });
  http.set_logger([](const web::Request& req, const web::Response& res) {
    // Method, path and outcome only: bodies and headers carry passwords and tokens.
    logLine("HTTP", plainPeerAddress(req.remote_addr) + " " + req.method + " " + req.path + " -> " +
                        std::to_string(res.status) + kindOf(res));
  });

  if (options.httpPort == 0) {
    impl->port = http.bind_to_any_port(options.httpHost);
    if (impl->port <= 0) return {nullptr, "cannot listen on " + options.httpHost};
  } else if (http.bind_to_port(options.httpHost, options.httpPort)) {
    impl->port = options.httpPort;
  } else {
    return {nullptr,
            "cannot listen on " + options.httpHost + ":" + std::to_string(options.httpPort)};
  }
  impl->listener = std::thread([server = &http, done = &impl->listenerDone] {
    server->listen_after_bind();
    *done = true;
  });
  // The server ignores stop() until its loop runs; wait for it, so that a service stopped right
  // after starting does not leave the listener blocked for ever.
  while (!http.is_running() && !impl->listenerDone) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  if (!options.dnsAddresses.empty()) {
    impl->dns = std::make_unique<DnsResponder>(
        options.dnsAddresses, std::uint16_t(options.dnsPort), state.dns,
        [shared](const std::string& source) { return shared->accounts.answersDns(source); });
  }
  return {std::unique_ptr<Service>(new Service(std::move(impl))), ""};
}

}  // namespace vesk::devservice
