// Failures that tests arrange in advance: the next requests to a path get a given status
// instead of their normal answer (for example a failed e-mail sending, 502, on sign-up).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vesk::devservice {

struct Fault {
  int status = 500;
  std::string kind;  // sent as {"error": kind}; empty: an HTML page, as a broken proxy would send
  int times = 1;
};

class Faults {
 public:
  void add(const std::string& path, Fault fault);
  // The fault for this request, counting it as used; nothing when none is pending.
  std::optional<Fault> take(const std::string& path);
  void clear();

 private:
  std::mutex mu_;
  std::map<std::string, Fault> pending_;
};

}  // namespace vesk::devservice
