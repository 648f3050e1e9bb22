#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace vesk {

// Measurements for the benchmarks, taken in the real window and written to the shell trace. They
// run only when the trace is on; without VESK_BENCH_PAGE they record only the first paint.
// Every function here runs on the UI thread.
struct PageBench {
  // Delivers a "state" event with this data to the page, as the program does.
  std::function<void(std::string json)> emitState;
  // The data of the state events of the burst.
  std::function<std::string()> stateJson;
};

// Call when a load of the page has finished: traces "first paint <microseconds since the epoch>"
// once the page has drawn a frame, then, when VESK_BENCH_PAGE holds a count N, runs N+1 GetState
// calls from the page (traces "bench calls <round trips in microseconds>") and a burst of N state
// events (traces "bench events <N> <microseconds until the page drew the last>").
void pageBenchLoaded(WebKitWebView* view, PageBench bench);

// Call for every bridge message as it arrives from the page: the round trips are the gaps between
// the arrivals of the page's back-to-back calls, timed here since the page's clock is too coarse.
void pageBenchMessage(std::string_view message);

// Whether the page's calls are being timed (UI thread only). Their trace lines are left out
// meanwhile: a release build writes none, and each is a write to a file.
bool pageBenchTimingCalls();

}  // namespace vesk
