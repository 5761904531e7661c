// The crash monitor's dump of the real engine with a corpus document open: from the
// dump request's arrival to its acknowledgement, against `gcore -o FILE PID` of the
// same engine process just before, in the same run. The goal is at most a tenth of
// gcore's time.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/crash/dump_server.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/opened_files.hpp"

namespace {

namespace crash = osmirapdf::crash;
namespace desktop = osmirapdf::desktop;
using Clock = std::chrono::steady_clock;

// Times each dump from its request to the end of its file; the acknowledgement
// follows at once.
class TimingHandler final : public crash::DumpServerHandler {
 public:
  explicit TimingHandler(const std::filesystem::path& dumps) : folder_(dumps) {}
  std::expected<crash::StoredDump, crash::MonitorError> create_dump() override {
    return crash::store_crash_dump(folder_);
  }
  // Called on the serving thread, while the benchmark's thread sits in wait() or is about to enter
  // it.
  void dump_finished(std::optional<crash::StoredDump> written) override {
    // The clock is read before anything else, so that finishing the stored dump and deleting files
    // stay out of the measured time.
    const auto end = Clock::now();
    crash::finish_crash_dump(folder_, std::move(written));
    // Clears the folder after each dump, so dumps don't pile up over the rounds and each one
    // starts from the same state.
    for (const auto& path : crash::files_with_extension(folder_.dumps_dir(), "dmp")) std::filesystem::remove(path);
    const std::lock_guard lock(mutex_);
    seconds_ = std::chrono::duration<double>(end - start_).count();
    done_ = true;
    changed_.notify_all();
  }
  bool client_connected(std::size_t) override { return true; }
  bool client_disconnected(std::size_t) override { return true; }

  // Runs as the server's before-dump callback and marks the start that dump_finished later
  // subtracts.
  void started() {
    const std::lock_guard lock(mutex_);
    start_ = Clock::now();
  }
  // The last dump's time, once it is done; 0 after ten seconds without one.
  double wait() {
    // The predicate is tested before sleeping, so a dump that ended before this call is not
    // missed, and a spurious wake-up doesn't count as one.
    std::unique_lock lock(mutex_);
    const bool done = changed_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; });
    // Cleared under the lock so that the next round waits for its own dump and doesn't return this
    // one's time again.
    done_ = false;
    return done ? seconds_ : 0;
  }

 private:
  crash::DumpFolder folder_;
  // Guards start_, seconds_ and done_, which the serving thread writes and the benchmark's thread
  // reads or resets.
  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point start_;
  double seconds_ = 0;
  bool done_ = false;
};

void BM_MonitorDumpOfEngine(benchmark::State& state) {
  ::setenv("OSMIRA_PDF_PDFIUM_DIR", OSMIRA_PDFIUM_DIR, 1);
  const std::filesystem::path document = osmirapdf::bench::source_document("OSMIRA_MONITOR_BENCH_PDF");
  // A writable array, because mkdtemp replaces the X's in place; the folder's name is read from it
  // afterwards.
  char folder_name[] = "/tmp/osmira-monitor-bench-XXXXXX";
  if (::mkdtemp(folder_name) == nullptr) return state.SkipWithError("no temporary folder");
  const std::filesystem::path folder = folder_name;
  const std::string socket = (folder / "engines.sock").string();
  auto server = crash::DumpServer::bind(socket);
  if (!server) return state.SkipWithError("the crash socket could not be bound");
  TimingHandler handler(folder / "engines");
  (void)crash::prepare_dump_folder(folder / "engines");
  // Set before the serving thread exists, so the first request already finds it and gets a start
  // time.
  server->set_before_dump([&](const crash::CrashRequest&) { handler.started(); });
  std::atomic<bool> stop{false};
  std::thread serving([&] { (void)server->serve(handler, stop); });

  double dump_seconds = 0, gcore_seconds = 0;
  for (auto _ : state) {
    desktop::EngineConfig config;
    // Each round needs a new engine, as the signal further down ends the one before. The launch
    // hands it the socket's path and this process's own pid, because the dump server runs here on
    // a thread.
    auto engines = desktop::EngineClient::create(
        config,
        [&] {
          return desktop::EngineLaunch(OSMIRA_ENGINE_PROGRAM, {}, [&]() -> std::optional<desktop::CrashSocket> {
            return desktop::CrashSocket{socket, static_cast<std::uint32_t>(::getpid())};
          });
        });
    auto engine = engines->engine_for("main");
    if (!engine) return state.SkipWithError("the engine did not start");
    auto registered = engines->opened().register_file(document, "main");
    if (!registered || !desktop::request_open(*engines, "main", registered->doc, registered->len)) {
      return state.SkipWithError("the engine did not open the document");
    }
    const auto pid = (*engine)->running_pid();
    if (!pid) return state.SkipWithError("the engine's pid is unknown");
    const std::string core = (folder / "core").string();
    // gcore has to come before the signal: it leaves the process running, so the dump that follows
    // is of the same engine with the same document open.
    const auto gcore_start = Clock::now();
    if (osmirapdf::bench::run_quietly(std::vector<std::string>{"gcore", "-o", core, std::to_string(*pid)}) != 0) {
      return state.SkipWithError("gcore failed");
    }
    gcore_seconds += std::chrono::duration<double>(Clock::now() - gcore_start).count();
    // gcore adds the pid to the name it is given, so for pid 4242 the file to delete is core.4242.
    std::filesystem::remove(core + "." + std::to_string(*pid));
    ::kill(static_cast<pid_t>(*pid), SIGSEGV);
    const double seconds = handler.wait();
    if (seconds == 0) return state.SkipWithError("no dump was written");
    dump_seconds += seconds;
    // With manual timing this is the only time counted for the round; starting the engine, opening
    // the document and gcore are left out.
    state.SetIterationTime(seconds);
    engines->stop_all();
  }
  // The flag tells serve to return. The join must come before the folder is removed and before
  // handler and server go out of scope, as the thread uses both by reference.
  stop = true;
  serving.join();
  std::filesystem::remove_all(folder);
  const auto runs = static_cast<double>(state.iterations());
  // Seconds summed over the rounds become a mean in milliseconds: 0.2 s over 5 rounds gives 40.
  // The ratio below divides the two sums directly, since the number of rounds cancels out.
  state.counters["dump_ms"] = dump_seconds / runs * 1e3;
  state.counters["gcore_ms"] = gcore_seconds / runs * 1e3;
  state.counters["ratio_to_gcore"] = gcore_seconds > 0 ? dump_seconds / gcore_seconds : 0;
}
BENCHMARK(BM_MonitorDumpOfEngine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
