#pragma once

#include <string>

namespace vesk {

// Holds an exclusive lock on a file in the user's runtime folder for the life of the process; a
// second process of the same user with the same key fails to take it.
class SingleInstance {
 public:
  explicit SingleInstance(const std::string& key);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False when another process holds the lock.
  bool acquired() const { return acquired_; }

 private:
  int fd_ = -1;
  bool acquired_ = false;
};

}  // namespace vesk
