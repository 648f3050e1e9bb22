#include "mini_http.hpp"

#include <algorithm>
#include <charconv>
#include <exception>

namespace vesk::devservice::minihttp {
namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
constexpr int kIdleTimeoutMs = 5000;   // an idle kept-alive connection
constexpr int kReadTimeoutMs = 30000;  // a request that arrives in parts
constexpr int kMaxRequestsPerConnection = 100;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string decode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out.push_back(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void parseQuery(std::string_view query, Params& params) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    if (!item.empty()) {
      const std::size_t eq = item.find('=');
      const std::string_view key = item.substr(0, eq);
      const std::string_view value = eq == std::string_view::npos ? "" : item.substr(eq + 1);
      params.emplace(decode(key, true), decode(value, true));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return status < 400 ? "OK" : "Error";
  }
}

// Reads from a connection into a buffer, waiting no longer than a limit and ending early when
// the server stops.
class Reader {
 public:
  Reader(const Socket& s, NativeSocket wake) : s_(s), wake_(wake) {}

  // Appends what arrives within timeoutMs; false at the end of the stream, on an error, a
  // timeout or a stop.
  bool more(std::string& buffer, int timeoutMs) {
    const NativeSocket both[2] = {s_.get(), wake_};
    std::vector<bool> ready;
    if (!waitReadable(both, timeoutMs, ready) || ready[1] || !ready[0]) return false;
    char chunk[16384];
    const long n = receiveSome(s_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, std::size_t(n));
    return true;
  }

 private:
  const Socket& s_;
  NativeSocket wake_;
};

}  // namespace

bool CaseLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lower(x) < lower(y); });
}

std::string Request::get_header_value(const std::string& key) const {
  const auto it = headers.find(key);
  return it == headers.end() ? "" : it->second;
}

bool Request::has_param(const std::string& key) const {
  return params.count(key) > 0;
}

std::string Request::get_param_value(const std::string& key) const {
  const auto it = params.find(key);
  return it == params.end() ? "" : it->second;
}

void Response::set_header(const std::string& key, const std::string& value) {
  headers.emplace(key, value);
}

void Response::set_content(const std::string& content, const std::string& contentType) {
  body = content;
  headers.erase("Content-Type");
  headers.emplace("Content-Type", contentType);
}

Server::Server() = default;

Server::~Server() {
  stop();
  std::lock_guard lock(connectionsMu_);
  for (Connection& c : connections_) {
    if (c.thread.joinable()) c.thread.join();
  }
}

Server& Server::Get(const std::string& path, Handler handler) {
  gets_[path] = std::move(handler);
  return *this;
}

Server& Server::Post(const std::string& path, Handler handler) {
  posts_[path] = std::move(handler);
  return *this;
}

int Server::bind_to_any_port(const std::string& host) {
  return bind_to_port(host, 0) ? int(localPort(listener_)) : -1;
}

bool Server::bind_to_port(const std::string& host, int port) {
  if (!waker_.valid()) return false;
  std::string error;
  listener_ = listenTcp(host, std::uint16_t(port), error);
  return bool(listener_);
}

void Server::stop() {
  stopped_ = true;
  waker_.wake();
}

bool Server::listen_after_bind() {
  if (!listener_) return false;
  running_ = true;
  const NativeSocket both[2] = {listener_.get(), waker_.handle()};
  std::vector<bool> ready;
  while (!stopped_) {
    if (!waitReadable(both, -1, ready) || ready[1]) break;
    if (!ready[0]) continue;
    std::string peer;
    Socket connection = acceptTcp(listener_, peer);
    if (!connection) continue;
    std::lock_guard lock(connectionsMu_);
    // Threads of ended connections are joined as new ones come.
    std::erase_if(connections_, [](Connection& c) {
      if (!*c.done) return false;
      c.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back(
        {std::thread([this, done, c = std::move(connection), p = std::move(peer)]() mutable {
           serveConnection(std::move(c), std::move(p));
           *done = true;
         }),
         done});
  }
  listener_.reset();
  std::vector<Connection> ending;
  {
    std::lock_guard lock(connectionsMu_);
    ending.swap(connections_);
  }
  for (Connection& c : ending) c.thread.join();
  running_ = false;
  return true;
}

Response Server::handle(Request& req) {
  Response res;
  try {
    bool handled = preRouting_ && preRouting_(req, res) == HandlerResponse::Handled;
    if (!handled) {
      const bool get = req.method == "GET" || req.method == "HEAD";
      const auto& routes = get ? gets_ : posts_;
      if (!get && req.method != "POST") {
        res.status = 400;
      } else if (const auto it = routes.find(req.path); it != routes.end()) {
        it->second(req, res);
        if (res.status == -1) res.status = 200;
      } else {
        res.status = 404;
      }
    }
    if (res.status == -1) res.status = 200;
  } catch (const std::exception&) {
    // As cpp-httplib does: a handler that throws gets the client a 500, not a lost connection.
    res = Response{};
    res.status = 500;
  }
  if (res.status >= 400 && errorHandler_) errorHandler_(req, res);
  return res;
}

void Server::serveConnection(Socket connection, std::string peer) {
  Reader reader(connection, waker_.handle());
  std::string buffer;
  for (int served = 0; served < kMaxRequestsPerConnection && !stopped_; ++served) {
    // The head of the request.
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHeaderBytes) return;
      if (!reader.more(buffer, buffer.empty() ? kIdleTimeoutMs : kReadTimeoutMs)) return;
    }
    Request req;
    req.remote_addr = peer;
    Response refusal;
    const std::string_view head(buffer.data(), headEnd);
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const std::size_t sp1 = requestLine.find(' ');
    const std::size_t sp2 = requestLine.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) {
      refusal.status = 400;
    } else {
      req.method = std::string(requestLine.substr(0, sp1));
      req.version = std::string(requestLine.substr(sp2 + 1));
      const std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
      const std::size_t question = target.find('?');
      req.path = decode(target.substr(0, question), false);
      if (question != std::string_view::npos) parseQuery(target.substr(question + 1), req.params);
      if (req.version != "HTTP/1.1" && req.version != "HTTP/1.0") refusal.status = 400;
    }
    std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      const std::string_view line = rest.substr(0, end);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) {
        refusal.status = 400;
        break;
      }
      req.headers.emplace(std::string(line.substr(0, colon)),
                          std::string(trim(line.substr(colon + 1))));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 2);
    }
    buffer.erase(0, headEnd + 4);

    // The body.
    std::size_t length = 0;
    if (refusal.status == -1) {
      const std::string lengthText = req.get_header_value("Content-Length");
      if (!req.get_header_value("Transfer-Encoding").empty()) {
        refusal.status = 411;
      } else if (!lengthText.empty()) {
        const auto [p, ec] =
            std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length);
        if (ec != std::errc() || p != lengthText.data() + lengthText.size()) {
          refusal.status = 400;
        } else if (length > kMaxBodyBytes) {
          refusal.status = 413;
        }
      }
    }
    if (refusal.status == -1) {
      while (buffer.size() < length) {
        if (!reader.more(buffer, kReadTimeoutMs)) return;
      }
      req.body = buffer.substr(0, length);
      buffer.erase(0, length);
    }

    Response res;
    bool keepAlive = false;
    if (refusal.status != -1) {
      // The rest of the stream cannot be read as requests any more.
      res = std::move(refusal);
      if (errorHandler_) errorHandler_(req, res);
    } else {
      res = handle(req);
      const std::string connectionHeader = req.get_header_value("Connection");
      keepAlive = req.version == "HTTP/1.1" && !sameText(connectionHeader, "close");
    }
    keepAlive = keepAlive && !stopped_ && served + 1 < kMaxRequestsPerConnection;

    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
    for (const auto& [key, value] : res.headers) out += key + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    out += keepAlive ? "Connection: Keep-Alive\r\n\r\n" : "Connection: close\r\n\r\n";
    const bool sent =
        sendAll(connection, out.data(), out.size()) &&
        (req.method == "HEAD" || sendAll(connection, res.body.data(), res.body.size()));
    if (logger_) logger_(req, res);
    if (sent && !keepAlive) {
      // A close with unread input resets the connection, and the client may lose the answer
      // before reading it (a refused body still on its way): the sending side ends first and
      // what still comes is read and dropped, briefly.
      shutdownSending(connection);
      std::string dropped;
      for (int i = 0; i < 64 && reader.more(dropped, 200); ++i) dropped.clear();
    }
    if (!sent || !keepAlive) return;
  }
}

}  // namespace vesk::devservice::minihttp
