#include "core/update/update_command.hpp"

namespace vesk {

std::string installerCommand(const std::string& installer, const std::string& program,
                             const std::string& ping) {
  const std::string echo = ping == "ping" ? ping : "\"" + ping + "\"";
  // start takes its first quoted argument as the window title, so an empty one precedes the path.
  std::string text = echo + " -n 5 127.0.0.1 >nul & start \"\" /wait \"" + installer + "\" /S";
  if (!program.empty()) text += " & start \"\" \"" + program + "\"";
  return text;
}

}  // namespace vesk
