#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/ports/http.hpp"

namespace vesk::test {

// Answers requests from a script and records them. A reply's body arrives in the chunks given,
// so tests can split a body anywhere; `fed` counts how many the reader asked for, `stopped`
// tells whether it said it had seen enough.
class FakeHttp : public Http {
 public:
  struct Reply {
    HttpResult::Outcome outcome = HttpResult::Outcome::Answered;
    int status = 200;
    std::vector<std::string> chunks;
    std::string error;  // Malformed only
  };

  static Reply json(int status, std::string body) {
    return {HttpResult::Outcome::Answered, status, {std::move(body)}, ""};
  }
  static Reply noAnswer() { return {HttpResult::Outcome::NoAnswer, 0, {}, ""}; }

  // Decides each reply; the default answers 200 with an empty object.
  void respond(std::function<Reply(const HttpRequest&)> handler) {
    std::lock_guard lock(m_);
    handler_ = std::move(handler);
  }

  HttpResult send(const HttpRequest& request, const HttpBodySink& sink) override {
    std::function<Reply(const HttpRequest&)> handler;
    {
      std::lock_guard lock(m_);
      requests_.push_back(request);
      handler = handler_;
    }
    const Reply reply = handler ? handler(request) : json(200, "{}");
    HttpResult result{reply.outcome, reply.status, reply.error};
    if (reply.outcome != HttpResult::Outcome::Answered) return result;
    int fed = 0;
    bool stopped = false;
    for (const auto& chunk : reply.chunks) {
      ++fed;
      if (!sink(chunk)) {
        stopped = true;
        break;
      }
    }
    std::lock_guard lock(m_);
    fed_ = fed;
    stopped_ = stopped;
    return result;
  }

  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(m_);
    return requests_;
  }
  int fed() const {
    std::lock_guard lock(m_);
    return fed_;
  }
  bool stopped() const {
    std::lock_guard lock(m_);
    return stopped_;
  }

 private:
  mutable std::mutex m_;
  std::function<Reply(const HttpRequest&)> handler_;
  std::vector<HttpRequest> requests_;
  int fed_ = 0;
  bool stopped_ = false;
};

}  // namespace vesk::test
