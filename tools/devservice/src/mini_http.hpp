// A small HTTP/1.1 server for the builds that have no cpp-httplib library (Windows). It offers
// the part of cpp-httplib's server interface that the stand-in uses, with the same names, so
// that the routes are written once: exact paths for GET (also answering HEAD) and POST, a
// pre-routing handler, an error handler for statuses from 400 on, a logger, query parameters
// (with '+' read as a space), keep-alive, and request bodies with a Content-Length. A chunked
// request body is refused with 411. One thread per connection.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net.hpp"

namespace vesk::devservice::minihttp {

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, CaseLess>;
using Params = std::multimap<std::string, std::string>;

struct Request {
  std::string method;
  std::string path;  // decoded, without the query
  std::string version;
  Headers headers;
  Params params;
  std::string body;
  std::string remote_addr;

  std::string get_header_value(const std::string& key) const;
  bool has_param(const std::string& key) const;
  std::string get_param_value(const std::string& key) const;
};

struct Response {
  int status = -1;  // -1 until a handler sets it
  Headers headers;
  std::string body;

  void set_header(const std::string& key, const std::string& value);
  void set_content(const std::string& content, const std::string& contentType);
};

class Server {
 public:
  enum class HandlerResponse { Handled, Unhandled };
  using Handler = std::function<void(const Request&, Response&)>;
  using PreRouting = std::function<HandlerResponse(const Request&, Response&)>;
  using Logger = std::function<void(const Request&, const Response&)>;

  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  Server& Get(const std::string& path, Handler handler);
  Server& Post(const std::string& path, Handler handler);
  void set_pre_routing_handler(PreRouting handler) { preRouting_ = std::move(handler); }
  void set_error_handler(Handler handler) { errorHandler_ = std::move(handler); }
  void set_logger(Logger logger) { logger_ = std::move(logger); }

  bool is_valid() const { return true; }
  // The port listened on, or -1.
  int bind_to_any_port(const std::string& host);
  bool bind_to_port(const std::string& host, int port);
  // Accepts connections until stop(); returns once every connection has ended.
  bool listen_after_bind();
  bool is_running() const { return running_; }
  void stop();

  // The answer to one request, as the connection loop makes it (for tests of the parsing).
  Response handle(Request& request);

 private:
  void serveConnection(Socket connection, std::string peer);

  std::map<std::string, Handler> gets_;
  std::map<std::string, Handler> posts_;
  PreRouting preRouting_;
  Handler errorHandler_;
  Logger logger_;

  Socket listener_;
  Waker waker_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopped_{false};

  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex connectionsMu_;  // guards connections_ only
  std::vector<Connection> connections_;
};

}  // namespace vesk::devservice::minihttp
