#include "test_support.hpp"

#include "unique_fd.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace vesk::devservice::test {

Options testOptions() {
  Options o;
  o.httpHost = "127.0.0.1";
  o.httpPort = 0;
  o.dnsAddresses = {"127.0.0.1"};
  o.dnsPort = 0;
  o.quiet = true;
  return o;
}

void ServiceTest::startService(const Options& options) {
  http_.reset();
  service_.reset();
  Service::Started started = Service::start(options);
  ASSERT_TRUE(started.service) << started.error;
  service_ = std::move(started.service);
  http_ = std::make_unique<httplib::Client>("127.0.0.1", service_->httpPort());
  http_->set_read_timeout(5, 0);
}

namespace {

Answer toAnswer(const httplib::Result& result) {
  Answer a;
  if (!result) return a;
  a.status = result->status;
  a.raw = result->body;
  a.body = json::parse(result->body, nullptr, false);
  if (a.body.is_discarded()) a.body = nullptr;
  return a;
}

httplib::Headers authorization(const std::string& token) {
  if (token.empty()) return {};
  return {{"Authorization", "Bearer " + token}};
}

}  // namespace

Answer ServiceTest::post(const std::string& path, const json& body, const std::string& token) {
  const std::string text = body.is_null() ? "" : body.dump();
  return toAnswer(http_->Post(path.c_str(), authorization(token), text, "application/json"));
}

Answer ServiceTest::postRaw(const std::string& path, const std::string& body) {
  return toAnswer(http_->Post(path.c_str(), body, "application/json"));
}

Answer ServiceTest::get(const std::string& path, const std::string& token) {
  return toAnswer(http_->Get(path.c_str(), authorization(token)));
}

std::string ServiceTest::lastCode(const std::string& email) {
  const Answer a = get("/dev/codes?email=" + email);
  EXPECT_EQ(a.status, 200) << a.raw;
  return a.body.is_object() ? a.body.value("code", "") : "";
}

std::string ServiceTest::signUpAndVerify(const std::string& email, const std::string& password) {
  const Answer signup = post("/api/v1/auth/signup", {{"email", email}, {"password", password}});
  EXPECT_EQ(signup.status, 200) << signup.raw;
  const Answer verify = post("/api/v1/auth/verify", {{"email", email}, {"code", lastCode(email)}});
  EXPECT_EQ(verify.status, 200) << verify.raw;
  return verify.body.is_object() ? verify.body.value("token", "") : "";
}

std::vector<std::uint8_t> probeQuery(std::uint16_t id, const std::string& name) {
  std::vector<std::uint8_t> q{
      std::uint8_t(id >> 8), std::uint8_t(id), 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    q.push_back(std::uint8_t(dot - start));
    q.insert(q.end(), name.begin() + std::ptrdiff_t(start), name.begin() + std::ptrdiff_t(dot));
    start = dot + 1;
  }
  q.insert(q.end(), {0, 0, 1, 0, 1});
  return q;
}

std::optional<std::vector<std::uint8_t>> ServiceTest::askDns(std::uint16_t id, int timeoutMs) {
  const auto endpoints = service_->dnsEndpoints();
  EXPECT_FALSE(endpoints.empty());
  if (endpoints.empty()) return std::nullopt;
  UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(endpoints[0].port);
  ::inet_pton(AF_INET, endpoints[0].address.c_str(), &to.sin_addr);
  const auto query = probeQuery(id, "dns.vesk.test");
  ::sendto(socket.get(), query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to),
           sizeof to);
  pollfd fd{socket.get(), POLLIN, 0};
  if (::poll(&fd, 1, timeoutMs) != 1) return std::nullopt;
  std::vector<std::uint8_t> reply(1500);
  const ssize_t n = ::recv(socket.get(), reply.data(), reply.size(), 0);
  if (n < 0) return std::nullopt;
  reply.resize(std::size_t(n));
  return reply;
}

}  // namespace vesk::devservice::test
