#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "build_settings.hpp"
#include "core/api.hpp"
#include "core/context.hpp"
#include "core/state.hpp"
#include "core/store.hpp"
#include "core/tasks.hpp"
#include "core/timings.hpp"
#include "platform/ports.hpp"

namespace vesk {

// The application object bound to the page. One lock, `mu_`, guards the settings record, the
// plain token, the State and the connection's cancel operation; it is never held across a
// request, a child process or an event.
class App {
 public:
  explicit App(Ports ports, Timings timings = {});
  // The program never destroys its App (it ends the process after the shell returns); tests do,
  // and this stops and joins every background task first.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Lifecycle hooks called by the shell.
  void startup(Shell& shell);
  bool beforeClose();

  // Bound operations, in the page's alphabetical table.
  void CancelVerify();
  void CheckUpdate();
  void Disconnect();
  State GetState();
  void Login(std::string email, std::string password);
  void Logout();
  void OpenSite(const std::string& path);
  void OpenUpdate();
  void Refresh();
  void ResendCode();
  void SetTheme(const std::string& theme);
  void ShowSignup(bool show);
  void Signup(std::string email, std::string password, std::string repeat);
  void SnoozeUpdate();
  void Toggle();
  void Verify(std::string code);

  // The one way to change State: mutate under the lock, then announce the whole record.
  // `mutate` only assigns fields; it must not call back into App.
  template <class F>
  void update(F&& mutate) {
    {
      std::lock_guard lock(mu_);
      mutate(st_);
    }
    emit();
  }

  // Waits for every background task; for tests, after the work they started has settled.
  void joinTasksForTest() { tasks_.joinAll(); }

 private:
  void emit();
  void restoreAll();
  std::string unprotect(const std::string& stored);
  // The download task of one update attempt: download, verify, start the installer, quit.
  void installUpdate(const AppUpdate& offer);
  // Account session: take a new token, drop it, and whether a token is still the one held.
  void signedIn(const std::string& token);
  void forget();
  bool holdsToken(const std::string& token);

  Ports ports_;
  Timings t_;
  ApiClient api_{ports_.http, t_.requestTimeout, std::string(build::apiBase),
                 std::string(build::appVersion)};
  std::atomic<Shell*> ctx_{nullptr};  // stored once by startup, read without the lock
  ContextPtr root_ = Context::make();
  TaskGroup tasks_;

  // Orders emissions: each copy is taken and handed to the shell (which only queues it) in one
  // step, so the page never receives an older State after a newer one. Never held with mu_ across
  // anything but the copy.
  std::mutex emitMu_;

  std::mutex mu_;
  Settings set_;
  std::string token_;
  State st_;
  std::function<void()> cancel_;
};

}  // namespace vesk
