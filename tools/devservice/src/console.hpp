// What the program's main needs from the system: its arguments as UTF-8, and a wait for the
// console's request to stop.
#pragma once

#include <string>
#include <vector>

namespace vesk::devservice {

// The arguments after the program's name, as UTF-8.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Made before any thread starts; wait() returns once the console asks the process to stop
// (Ctrl+C, SIGTERM, the console window closing), naming the request.
class StopRequest {
 public:
  StopRequest();
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  std::string wait();
};

}  // namespace vesk::devservice
