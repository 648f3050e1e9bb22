#include "routes.hpp"

#include "http_util.hpp"

namespace vesk::devservice {

void addDownloadRoutes(web::Server& server, ServiceState& state, std::string scheme) {
  Catalog* catalog = &state.catalog;
  const std::string fallbackHost =
      state.options.httpHost + ":" + std::to_string(state.options.httpPort);
  server.Get(kManifestPath,
             [catalog, scheme, fallbackHost](const web::Request& req, web::Response& res) {
               // The installer's address uses the host the client asked for, so that it works
               // whichever name or address the client was built with.
               std::string host = req.get_header_value("Host");
               if (host.empty()) host = fallbackHost;
               send(res, Reply{200, catalog->manifest(scheme + "://" + host)});
             });
  server.Get(kInstallerPath, [catalog](const web::Request&, web::Response& res) {
    const auto bytes = catalog->installer();
    res.set_content(*bytes, "application/octet-stream");
  });
  // Without a file the path has no route, and the service answers 404 as for any other.
  if (auto bytes = state.bootstrapper) {
    server.Get(kBootstrapperPath, [bytes](const web::Request&, web::Response& res) {
      res.set_content(*bytes, "application/octet-stream");
    });
  }
}

}  // namespace vesk::devservice
