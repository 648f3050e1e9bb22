// Bound operations whose flows have not landed yet. They are bound so the page can call them,
// and do nothing until their flow replaces them: none of them pretends to an outcome.
#include "core/app.hpp"

namespace vesk {

std::string App::unprotect(const std::string&) {
  return {};
}

void App::CancelVerify() {}
void App::Login(std::string, std::string) {}
void App::Logout() {}
void App::Refresh() {}
void App::ResendCode() {}
void App::ShowSignup(bool) {}
void App::Signup(std::string, std::string, std::string) {}
void App::Verify(std::string) {}

void App::Disconnect() {}
void App::Toggle() {}

void App::CheckUpdate() {}
void App::SnoozeUpdate() {}
void App::OpenUpdate() {}

}  // namespace vesk
