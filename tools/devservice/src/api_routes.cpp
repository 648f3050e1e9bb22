#include "routes.hpp"

#include "http_util.hpp"

#include <functional>
#include <vector>

namespace vesk::devservice {
namespace {

// A POST whose body must be an object with the named text members.
void postWith(web::Server& server, const char* path, std::vector<const char*> members,
              std::function<Reply(const std::vector<std::string>&)> handle) {
  server.Post(path, [members, handle](const web::Request& req, web::Response& res) {
    const auto body = objectBody(req);
    if (!body) return send(res, refusal(400, "bad_request"));
    std::vector<std::string> values;
    for (const char* name : members) {
      auto value = textMember(*body, name);
      if (!value) return send(res, refusal(400, "bad_request"));
      values.push_back(std::move(*value));
    }
    send(res, handle(values));
  });
}

}  // namespace

void addApiRoutes(web::Server& server, ServiceState& state) {
  // Handlers outlive this call: they hold pointers into the state that Service owns.
  Accounts* accounts = &state.accounts;
  PeerView* peers = &state.peers;
  postWith(server, "/api/v1/auth/signup", {"email", "password"},
           [accounts](const auto& v) { return accounts->signup(v[0], v[1]); });
  postWith(server, "/api/v1/auth/login", {"email", "password"},
           [accounts](const auto& v) { return accounts->login(v[0], v[1]); });
  postWith(server, "/api/v1/auth/verify", {"email", "code"},
           [accounts](const auto& v) { return accounts->verify(v[0], v[1]); });
  postWith(server, "/api/v1/auth/resend", {"email"},
           [accounts](const auto& v) { return accounts->resend(v[0]); });

  server.Post("/api/v1/auth/logout", [accounts](const web::Request& req, web::Response& res) {
    send(res, accounts->logout(bearerToken(req)));
  });
  server.Get("/api/v1/me", [accounts, peers](const web::Request& req, web::Response& res) {
    send(res, accounts->me(bearerToken(req), peers->seen(req.remote_addr)));
  });
  server.Post("/api/v1/me/ip", [accounts, peers](const web::Request& req, web::Response& res) {
    const std::string ip = peers->seen(req.remote_addr);
    send(res, accounts->registerIp(bearerToken(req), ip, peers->judge(ip)));
  });
}

}  // namespace vesk::devservice
