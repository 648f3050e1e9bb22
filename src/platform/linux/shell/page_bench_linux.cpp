#include "platform/linux/shell/page_bench_linux.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.hpp"
#include "platform/shell_trace.hpp"

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;

// Both read the environment only in a development build; a release build has no code of it.
bool traceOn() {
  if constexpr (build::testHooks) {
    static const bool on = [] {
      const char* path = std::getenv("VESK_SHELL_TRACE");
      return path && *path;
    }();
    return on;
  } else {
    return false;
  }
}

int benchCount() {
  if constexpr (build::testHooks) {
    static const int n = [] {
      const char* v = std::getenv("VESK_BENCH_PAGE");
      return v ? std::max(0, std::atoi(v)) : 0;
    }();
    return n;
  } else {
    return 0;
  }
}

// Two frames: the first callback runs before a frame is drawn, the second once it has been.
constexpr char kTwoFrames[] =
    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));";

struct Run {
  WebKitWebView* view = nullptr;
  PageBench bench;
  int n = 0;
  Clock::time_point burstStart;
};

// Arrival times of the page's GetState calls while the call measurement runs (UI thread only).
std::vector<Clock::time_point>* arrivals = nullptr;

// Runs `body` as an async function in the page and calls `done` when its promise settles.
void runInPage(Run* run, const std::string& body, void (*done)(Run*)) {
  struct Pending {
    Run* run;
    void (*done)(Run*);
  };
  webkit_web_view_call_async_javascript_function(
      run->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        if (error) {
          shellTrace(std::string("bench failed: ") + error->message);
          g_error_free(error);
          delete pending->run;
          return;
        }
        pending->done(pending->run);
      },
      new Pending{run, done});
}

void traceBurst(Run* run) {
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - run->burstStart);
  shellTrace("bench events " + std::to_string(run->n) + " " + std::to_string(us.count()));
  delete run;
}

// The page counts the state events it has rendered (its own subscriber runs first) and settles
// a promise at the last; the events are sent from another thread, as the core sends them.
void startBurst(Run* run) {
  const std::string arm = "const b = {seen: 0, n: " + std::to_string(run->n) +
                          "}; b.reached = new Promise(r => { b.done = r; });"
                          "window.vesk.on('state', () => { if (++b.seen === b.n) b.done(); });"
                          "window.__veskBench = b; return 0;";
  runInPage(
      run, arm, +[](Run* r) {
        const std::string json = r->bench.stateJson();
        r->burstStart = Clock::now();
        std::thread([emit = r->bench.emitState, json, n = r->n] {
          for (int i = 0; i < n; ++i) emit(json);
        }).detach();
        runInPage(r, std::string("await window.__veskBench.reached; ") + kTwoFrames + " return 0;",
                  &traceBurst);
      });
}

void traceCalls(Run* run) {
  std::vector<double> trips;
  for (std::size_t i = 1; i < arrivals->size(); ++i) {
    trips.push_back(
        std::chrono::duration<double, std::micro>((*arrivals)[i] - (*arrivals)[i - 1]).count());
  }
  delete arrivals;
  arrivals = nullptr;
  std::sort(trips.begin(), trips.end());
  auto at = [&](double q) {
    return trips.empty() ? 0.0 : trips[std::min(trips.size() - 1, std::size_t(q * trips.size()))];
  };
  shellTrace("bench calls " + std::to_string(trips.size()) + " p50 " +
             std::to_string(static_cast<long>(at(0.50))) + " p99 " +
             std::to_string(static_cast<long>(at(0.99))));
  startBurst(run);
}

void startCalls(Run* run) {
  arrivals = new std::vector<Clock::time_point>();
  arrivals->reserve(static_cast<std::size_t>(run->n) + 1);
  runInPage(run,
            "for (let i = 0; i <= " + std::to_string(run->n) +
                "; i++) await window.vesk.call('GetState'); return 0;",
            &traceCalls);
}

void traceFirstPaint(Run* run) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  shellTrace("first paint " +
             std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
  if (run->n > 0) {
    startCalls(run);
  } else {
    delete run;
  }
}

}  // namespace

void pageBenchLoaded(WebKitWebView* view, PageBench bench) {
  static bool painted = false;
  if (!traceOn() || painted) return;
  painted = true;
  auto* run = new Run{view, std::move(bench), benchCount(), {}};
  runInPage(run, std::string(kTwoFrames) + " return 0;", &traceFirstPaint);
}

bool pageBenchTimingCalls() {
  return arrivals != nullptr;
}

void pageBenchMessage(std::string_view message) {
  if (arrivals && message.find("\"GetState\"") != std::string_view::npos) {
    arrivals->push_back(Clock::now());
  }
}

}  // namespace vesk
