#pragma once

// Native crashes while the program runs: the crash monitor process (this program
// started with "--crash-monitor"), restarted when it dies; the program's own
// attachment to it; the dumps it writes, each summarised once by the engine program
// in its summary mode and then deleted; and the queue where an engine crash's
// hand-off finds the summary of its process.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/crash/monitor.hpp"
#include "osmirapdf/crash/summary.hpp"
#include "osmirapdf/desktop/crash/crash_facts.hpp"
#include "osmirapdf/desktop/crash/crash_report.hpp"
#include "osmirapdf/desktop/crash/dump_files.hpp"
#include "osmirapdf/desktop/process/engine_process.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kNativeCrashLogTarget = "osmirapdf_desktop_lib::crash::native";
inline constexpr std::string_view kSummarizeDumpSwitch = "--summarize-dump";

inline constexpr std::uintmax_t kMaxDumpFile = 64u << 20;
inline constexpr std::size_t kMaxSummaryOutput = 1u << 20;
inline constexpr std::chrono::seconds kSummaryTimeout{10};
inline constexpr std::size_t kSummaryQueueCapacity = 16;
inline constexpr std::chrono::seconds kDumpSummaryWait{8};
inline constexpr std::chrono::milliseconds kDumpPollPeriod{250};
inline constexpr std::size_t kLeftoverReports = 3;
inline constexpr int kMaxMonitorRestarts = 5;
inline constexpr std::chrono::seconds kMainAttachTimeout{25};

// What every summary run needs; copies share the lock, so one run at a time goes in
// the whole process.
struct DumpSummaryContext {
  std::filesystem::path engine_program;
  DumpSummaryLogSink log = make_dump_summary_log_sink();
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::chrono::milliseconds timeout = kSummaryTimeout;
  // Starts the run's writer and reader threads; the tests' can fail.
  std::function<std::thread(std::function<void()>)> start_thread = [](std::function<void()> body) {
    return std::thread(std::move(body));
  };
};

// Summarises one dump through the engine program and deletes the file, whatever the
// outcome; nothing when the file is too large, unreadable, or the child gives no
// single summary within the time allowed.
[[nodiscard]] std::optional<crash::DumpSummary> spawn_dump_summary(const DumpSummaryContext& context,
                                                                   const std::filesystem::path& dump);

// The folder's dump files, oldest first; empty when it cannot be read.
[[nodiscard]] std::vector<DumpEntry> list_dumps(const std::filesystem::path& folder);

// The summaries the engine dump watcher found, oldest first, at most 16.
class DumpSummaryQueue {
 public:
  // Drops the oldest when full, then wakes every waiter.
  void push(crash::DumpSummary summary);
  // Takes the first summary of `pid`, waiting until `wait` has passed.
  [[nodiscard]] std::optional<crash::DumpSummary> take(std::uint32_t pid, std::chrono::milliseconds wait);
  [[nodiscard]] std::vector<crash::DumpSummary> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<crash::DumpSummary> entries_;
};

// The native part of the engine process's summary, waiting for it up to `wait`.
[[nodiscard]] std::optional<Native> wait_for_dump_summary(DumpSummaryQueue& queue, std::uint32_t pid,
                                                          std::chrono::milliseconds wait = kDumpSummaryWait);

// "crash-dump-poll": summarises every engine dump into the queue, every 250 ms,
// until `stop` is set.
void poll_engine_dumps(const std::filesystem::path& folder, const DumpSummaryContext& context,
                       DumpSummaryQueue& queue, const std::atomic<bool>& stop);

// "crash-leftover": the three newest dumps of the program's own earlier crashes as
// the facts of their reports, newest first, the frames of this build named; the
// older dumps are deleted unread.
[[nodiscard]] std::vector<CrashFacts> collect_leftover_reports(const std::filesystem::path& base,
                                                           const DumpSummaryContext& context);

// A started monitor process: its id and where it writes.
struct StartedMonitor {
  std::unique_ptr<ProcessHandle> process;
  crash::CrashDumpDirs dirs;
};

// Starts `program` "--crash-monitor" with fresh sockets under `base`, its standard
// streams on the null device; logs its failure and gives nothing.
[[nodiscard]] std::optional<StartedMonitor> start_crash_monitor(const std::filesystem::path& program,
                                                                const std::filesystem::path& base);

// The monitor as the program sees it while it runs, shared by the watcher thread,
// the engine starter and the shutdown.
class CrashMonitorState {
 public:
  using Starter = std::function<std::optional<StartedMonitor>()>;
  using Attacher = std::function<std::expected<crash::CrashCapture, crash::CaptureError>(
      std::string_view socket, std::uint32_t pid, std::chrono::milliseconds timeout)>;

  // `start` makes each new monitor; `attach` the program's own capture (the real
  // one unless a test gives another).
  CrashMonitorState(Starter start, const StartedMonitor& first, Attacher attach = {});

  // While a monitor runs, its engine socket and process id.
  [[nodiscard]] std::optional<CrashSocket> engine_crash_socket() const;
  [[nodiscard]] bool running() const { return running_.load(); }
  [[nodiscard]] bool stopping() const { return stopping_.load(); }

  // Replaces the program's own attachment (up to 25 s; concurrent ones wait).
  void attach_main_capture(std::string_view main_socket, std::uint32_t pid);
  [[nodiscard]] bool main_capture_attached() const;

  // Waits for the monitor to end and starts another, at most five times, unless
  // stopping. Runs on the watcher thread.
  void watch_crash_monitor(std::unique_ptr<ProcessHandle> child);
  // Starts the watcher thread "crash-monitor": it attaches to the first monitor and
  // then watches it.
  void start_watcher(std::shared_ptr<CrashMonitorState> self, std::unique_ptr<ProcessHandle> child,
                     std::string main_socket);
  // At shutdown: no more restarts, the attachment detached, the watcher joined, the
  // dump poll stopped.
  void stop_crash_monitoring();

  // The dump poll's stop flag, set by stop_crash_monitoring.
  [[nodiscard]] std::shared_ptr<std::atomic<bool>> poll_stop() const { return poll_stop_; }

 private:
  Starter start_;
  Attacher attach_;
  mutable std::mutex socket_mutex_;
  std::string engine_socket_;
  mutable std::mutex capture_mutex_;
  std::optional<crash::CrashCapture> main_capture_;
  std::atomic<std::uint32_t> pid_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::mutex watcher_mutex_;
  std::optional<std::thread> watcher_;
  std::shared_ptr<std::atomic<bool>> poll_stop_ = std::make_shared<std::atomic<bool>>(false);
};

// What set-up registers once the first monitor runs.
struct NativeCrashes {
  std::shared_ptr<CrashMonitorState> monitor;
  std::shared_ptr<DumpSummaryQueue> queue = std::make_shared<DumpSummaryQueue>();
  DumpSummaryContext summaries;
  crash::CrashDumpDirs dirs;  // the first monitor's
  std::filesystem::path base;
  std::unique_ptr<ProcessHandle> first_monitor;  // until the watcher takes it
};

// Starts the first monitor under `base` and makes the state that restarts it.
[[nodiscard]] std::shared_ptr<NativeCrashes> start_native_crashes(const std::filesystem::path& executable,
                                                                  const std::filesystem::path& base,
                                                                  DumpSummaryContext summaries);

// The threads "crash-monitor", "crash-dump-poll" and "crash-leftover"; the last
// hands the reports it made to `keep_leftovers`.
void start_native_crash_threads(NativeCrashes& crashes, std::function<void(std::vector<CrashFacts>)> keep_leftovers);

// The engine crash hand-off: when a dump is expected, the native part of the
// process's summary and the run time its dump tells, once it arrives, waiting up
// to 8 s.
void attach_engine_dump(NativeCrashes* crashes, std::uint32_t pid, CrashFacts& facts, bool dump_expected);

}  // namespace osmirapdf::desktop
