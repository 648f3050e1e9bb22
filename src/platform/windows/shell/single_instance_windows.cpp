#include "platform/windows/shell/single_instance_windows.hpp"

#include "platform/windows/text_windows.hpp"

namespace vesk {

SingleInstance::SingleInstance(const std::string& key) {
  // "Local\" keeps instances of different sign-in sessions apart; a backslash is the only
  // character a kernel object name may not hold.
  std::wstring name = widen(key);
  for (wchar_t& c : name) {
    if (c == L'\\') c = L'_';
  }
  name.insert(0, L"Local\\");
  mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!mutex_) {
    // A mutex that cannot be made must not keep the program from starting, unless the name
    // is taken by an object we may not open: then another instance holds it.
    acquired_ = GetLastError() != ERROR_ACCESS_DENIED;
    return;
  }
  acquired_ = GetLastError() != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() {
  if (mutex_) CloseHandle(mutex_);
}

}  // namespace vesk
