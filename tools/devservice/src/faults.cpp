#include "faults.hpp"

namespace vesk::devservice {

void Faults::add(const std::string& path, Fault fault) {
  std::lock_guard lock(mu_);
  if (fault.times <= 0) {
    pending_.erase(path);
  } else {
    pending_[path] = std::move(fault);
  }
}

std::optional<Fault> Faults::take(const std::string& path) {
  std::lock_guard lock(mu_);
  const auto it = pending_.find(path);
  if (it == pending_.end()) return std::nullopt;
  Fault fault = it->second;
  if (--it->second.times <= 0) pending_.erase(it);
  return fault;
}

void Faults::clear() {
  std::lock_guard lock(mu_);
  pending_.clear();
}

}  // namespace vesk::devservice
