// The installer download over loopback: downloadUpdate with the platform's HTTP client, file
// and SHA-256 against the same file fetched by curl and checked by sha256sum, in one run.
//
//   VESK_BENCH_MIB=256 build/linux/tests/bench/vesk_bench_download   (the file's size in MiB)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/update/update_download.hpp"
#include "platform/linux/net/http_linux.hpp"
#include "platform/linux/system_linux.hpp"
#include "unit/fakes/forwarding_system.hpp"

extern char** environ;

namespace vesk {
namespace {

namespace fs = std::filesystem;

// The file, served from memory by an in-process server on a loopback port, and a scratch
// folder for every contender's copy.
struct Bench {
  fs::path dir;
  std::string file;
  std::string digest;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  Bench() {
    dir = fs::temp_directory_path() / ("vesk-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const char* mib = std::getenv("VESK_BENCH_MIB");
    const std::size_t size = (mib ? std::strtoul(mib, nullptr, 10) : 256) << 20;
    file.resize(size);
    std::mt19937_64 gen(42);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      const auto v = gen();
      std::memcpy(file.data() + i, &v, 8);
    }
    LinuxSystem sys;
    auto h = sys.newSha256();
    h->update(file);
    digest = lowerHex(*h->finish());

    server.Get("/setup.exe", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(file.size(), "application/octet-stream",
                               [this](std::size_t at, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(file.data() + at,
                                                   std::min<std::size_t>(length, 1 << 20));
                               });
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Bench() {
    server.stop();
    thread.join();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/setup.exe"; }
};

Bench& bench() {
  static Bench b;
  return b;
}

// The platform's services with the scratch folder as the temporary folder.
class BenchSystem : public test::ForwardingSystem {
 public:
  using ForwardingSystem::ForwardingSystem;
  std::string tempDir() override { return bench().dir.string(); }
  std::string updateDownloadRoot() override { return bench().dir.string(); }
  std::optional<std::string> startInstaller(const std::string&, const std::string&) override {
    return "not here";
  }
};

void BM_DownloadUpdate(benchmark::State& state) {
  Bench& b = bench();
  CurlHttp http;
  LinuxSystem real;
  BenchSystem sys(real);
  const AppUpdate offer{7, "", b.url(), "", b.digest};
  for (auto _ : state) {
    const Downloaded got =
        downloadUpdate(http, sys, offer, std::chrono::minutes(15), [](std::int64_t) {});
    if (got.error) {
      state.SkipWithError(got.error->text.c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.file.size()));
}

// Runs /bin/sh with a fixed script and the given arguments; returns its standard output.
std::string shell(const char* script, std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<std::string> argv = {"sh", "-c", script, "bench"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/bin/sh", &fa, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; rc == 0 && (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(out[0]);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  return text;
}

// curl saves the file, then sha256sum reads it back: the usual way by hand.
void BM_CurlThenSha256sum(benchmark::State& state) {
  Bench& b = bench();
  const std::string copy = (b.dir / "curl-then.exe").string();
  for (auto _ : state) {
    const std::string out = shell("curl -s -o \"$2\" \"$1\" && sha256sum \"$2\"", {b.url(), copy});
    if (out.substr(0, 64) != b.digest) {
      state.SkipWithError("curl or sha256sum failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.file.size()));
}

// curl's output piped through tee into sha256sum: file and digest at once, in two processes.
void BM_CurlPipedIntoSha256sum(benchmark::State& state) {
  Bench& b = bench();
  const std::string copy = (b.dir / "curl-piped.exe").string();
  for (auto _ : state) {
    const std::string out = shell("curl -s -o - \"$1\" | tee \"$2\" | sha256sum", {b.url(), copy});
    if (out.substr(0, 64) != b.digest) {
      state.SkipWithError("curl or sha256sum failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.file.size()));
}

BENCHMARK(BM_DownloadUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlThenSha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlPipedIntoSha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vesk

BENCHMARK_MAIN();
