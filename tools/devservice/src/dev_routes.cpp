#include "routes.hpp"

#include "http_util.hpp"
#include "log.hpp"
#include "time_text.hpp"

namespace vesk::devservice {

using nlohmann::json;

namespace {

using DevHandler = std::function<Reply(const json& body)>;

void devPost(web::Server& server, const char* path, DevHandler handle) {
  server.Post(path, [path, handle](const web::Request& req, web::Response& res) {
    // An empty body counts as an empty object, so that a bare POST works for /dev/reset.
    const auto body = req.body.empty() ? std::optional<json>(json::object()) : objectBody(req);
    if (!body) return send(res, refusal(400, "bad_request"));
    const Reply reply = handle(*body);
    if (reply.status < 400) logLine("DEV", std::string(path) + " " + body->dump());
    send(res, reply);
  });
}

json dnsSettings(const DnsControl& dns) {
  return json{{"silent", dns.silent.load()}, {"delay_ms", dns.delayMs.load()}};
}

}  // namespace

void addDevRoutes(web::Server& server, ServiceState& state) {
  ServiceState* s = &state;

  server.Get("/dev/codes", [s](const web::Request& req, web::Response& res) {
    const std::string email = req.get_param_value("email");
    const auto info = s->accounts.lastCode(email);
    if (!info) return send(res, refusal(404, "not_found"));
    send(res, Reply{200, json{{"email", email},
                              {"code", info->code},
                              {"used", info->used},
                              {"sent_at", rfc3339(info->sentAt)},
                              {"expires_at", rfc3339(info->expiresAt)}}});
  });

  devPost(server, "/dev/plan", [s](const json& body) {
    const auto email = textMember(body, "email");
    if (!email) return refusal(400, "bad_request");
    json fields = body;
    fields.erase("email");
    return s->accounts.setPlan(*email, fields);
  });

  devPost(server, "/dev/dns", [s](const json& body) {
    const auto silent = body.find("silent");
    const auto delay = body.find("delay_ms");
    if ((silent != body.end() && !silent->is_boolean()) ||
        (delay != body.end() && (!delay->is_number_integer() || delay->get<int>() < 0))) {
      return refusal(400, "bad_request");
    }
    if (silent != body.end()) s->dns.silent = silent->get<bool>();
    if (delay != body.end()) s->dns.delayMs = delay->get<int>();
    return Reply{200, dnsSettings(s->dns)};
  });

  devPost(server, "/dev/manifest", [s](const json& body) { return s->catalog.change(body); });

  devPost(server, "/dev/fail", [s](const json& body) {
    const auto path = textMember(body, "path");
    const auto status = body.find("status");
    const auto times = body.find("times");
    if (!path || path->rfind("/dev/", 0) == 0 || status == body.end() ||
        !status->is_number_integer() || status->get<int>() < 100 || status->get<int>() > 599 ||
        (times != body.end() && !times->is_number_integer())) {
      return refusal(400, "bad_request");
    }
    s->faults.add(*path, Fault{status->get<int>(), textMember(body, "error").value_or(""),
                               times == body.end() ? 1 : times->get<int>()});
    return Reply{};
  });

  devPost(server, "/dev/peer", [s](const json& body) {
    const auto address = body.find("address");
    const auto foreign = body.find("foreign");
    if (address == body.end() || !(address->is_string() || address->is_null()) ||
        (foreign != body.end() && !foreign->is_boolean())) {
      return refusal(400, "bad_request");
    }
    s->peers.pretend(address->is_null() ? "" : address->get<std::string>(),
                     foreign != body.end() && foreign->get<bool>());
    return Reply{};
  });

  devPost(server, "/dev/clock", [s](const json& body) {
    const auto advance = body.find("advance_ms");
    if (advance == body.end() || !advance->is_number_integer() ||
        advance->get<std::int64_t>() < 0) {
      return refusal(400, "bad_request");
    }
    s->clock.advance(advance->get<std::int64_t>());
    return Reply{200, json{{"now", rfc3339(s->clock.nowMs())}}};
  });

  devPost(server, "/dev/reset", [s](const json&) {
    s->accounts.clear();
    s->faults.clear();
    s->catalog.reset();
    s->peers.pretend("", false);
    s->clock.reset();
    s->dns.silent = s->options.dnsSilent;
    s->dns.delayMs = s->options.dnsDelayMs;
    return Reply{};
  });
}

}  // namespace vesk::devservice
