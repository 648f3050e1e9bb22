#pragma once

#include <windows.h>

#include <string>

namespace vesk {

// Owns a named mutex in the session's namespace for the life of the process; a second process
// (or a second object) with the same key finds that the mutex already exists.
class SingleInstance {
 public:
  explicit SingleInstance(const std::string& key);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False when another holder of the same key exists.
  bool acquired() const { return acquired_; }

 private:
  HANDLE mutex_ = nullptr;
  bool acquired_ = false;
};

}  // namespace vesk
