#include "windows/win_test_util.hpp"

#include <atomic>
#include <fstream>
#include <sstream>

#include "platform/windows/text_windows.hpp"

namespace vesk::wintest {
namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::wstring& leaf) {
  static std::atomic<unsigned> counter{0};
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  path_ = fs::path(temp) / (leaf + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter++));
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  if (n > 0 && n < 32768) old_ = std::wstring(buf, n);
  SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

ScopedEnv::~ScopedEnv() {
  SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr);
}

fs::path exeDir() {
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
  return fs::path(std::wstring(buf, n)).parent_path();
}

std::string utf8(const fs::path& p) {
  return narrow(p.wstring());
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string taskDefinitionPath(const std::string& calls) {
  const std::string head = "/Create /F /TN \"VeskDNS restore\" /XML ";
  const std::size_t at = calls.find(head);
  if (at == std::string::npos) return {};
  const std::size_t from = at + head.size();
  return calls.substr(from, calls.find('\n', from) - from);
}

}  // namespace vesk::wintest
