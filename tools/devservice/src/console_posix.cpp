// Arguments and stop signals on POSIX systems.
#include <pthread.h>
#include <signal.h>

#include <cstring>

#include "console.hpp"

namespace vesk::devservice {
namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

StopRequest::StopRequest() {
  // Blocked before any thread starts, so that every thread inherits the mask and only wait()
  // receives them.
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A client that disconnects mid-response must not end the process.
  signal(SIGPIPE, SIG_IGN);
}

StopRequest::~StopRequest() = default;

std::string StopRequest::wait() {
  const sigset_t set = stopSignals();
  int number = 0;
  sigwait(&set, &number);
  return strsignal(number);
}

}  // namespace vesk::devservice
