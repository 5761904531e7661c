/*
 * Starts the crash monitor process, restarts it when it ends and collects the dumps of crashed
 * engines. start_native_crashes launches the first monitor, and start_native_crash_threads then
 * hands that process to a watcher thread and starts two side threads, one polling for engine dumps
 * and one gathering leftover reports. The watcher attaches the main process's capture to each new
 * monitor. The monitor's socket, pid and running flag are shared between the watcher and whoever
 * asks for engine_crash_socket.
 */
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>

#include <spdlog/spdlog.h>

#include "error/log.hpp"
#include "osmirapdf/desktop/crash/native_crashes.hpp"
#include "osmirapdf/desktop/crash/report_parts.hpp"
#include "osmirapdf/desktop/error/system_error.hpp"

extern char** environ;

namespace osmirapdf::desktop {

std::optional<StartedMonitor> start_crash_monitor(const std::filesystem::path& program,
                                                  const std::filesystem::path& base) {
  crash::CrashDumpDirs dirs = crash::crash_dump_dirs(base);
  std::vector<std::string> arguments = crash::crash_monitor_args(dirs);
  std::string path = program.string();
  // Holds bare pointers into path and arguments, so neither may change or go away before the
  // spawn.
  std::vector<char*> argv{path.data()};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The monitor gets /dev/null for its three standard streams, and everything from descriptor 3 up
  // is closed so that it inherits no open file of this process.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not report through errno.
  if (spawned != 0) {
    logger(kNativeCrashLogTarget)
        ->warn("the crash monitor could not start: {}", SystemError::from_errno(spawned).text());
    return std::nullopt;
  }
  return StartedMonitor{std::make_unique<ProcessHandle>(pid), std::move(dirs)};
}

// Needs a monitor that has started, since its process id is read here. An empty attacher is
// replaced by the real capture installer.
CrashMonitorState::CrashMonitorState(Starter start, const StartedMonitor& first, Attacher attach)
    : start_(std::move(start)), attach_(std::move(attach)), engine_socket_(first.dirs.engine_socket) {
  if (!attach_) attach_ = crash::install_crash_capture;
  pid_.store(static_cast<std::uint32_t>(first.process->id()));
  running_.store(true);
}

std::optional<CrashSocket> CrashMonitorState::engine_crash_socket() const {
  if (!running_.load()) return std::nullopt;
  const std::lock_guard held(socket_mutex_);
  return CrashSocket{engine_socket_, pid_.load()};
}

void CrashMonitorState::attach_main_capture(std::string_view main_socket, std::uint32_t pid) {
  const std::lock_guard held(capture_mutex_);
  // The old capture goes first, so after a failed attach there is none rather than one tied to a
  // monitor that has ended. The lock is held through the attempt, and main_capture_attached waits
  // for it.
  main_capture_.reset();
  auto capture = attach_(main_socket, pid, kMainAttachTimeout);
  if (!capture) {
    logger(kNativeCrashLogTarget)
        ->warn("the main process's native crashes won't leave a dump: {}", capture.error().text());
    return;
  }
  main_capture_.emplace(std::move(*capture));
}

bool CrashMonitorState::main_capture_attached() const {
  const std::lock_guard held(capture_mutex_);
  return main_capture_.has_value();
}

// Runs until monitoring stops, a start fails or the restarts are used up. With a limit of 2, the
// first and second ends each start a new monitor and the third returns. After it returns running_
// stays false, so engine_crash_socket gives nullopt.
void CrashMonitorState::watch_crash_monitor(std::unique_ptr<ProcessHandle> child) {
  for (int restarts = 0;; ++restarts) {
    (void)child->wait_description();
    running_.store(false);
    if (stopping_.load() || restarts >= kMaxMonitorRestarts) return;
    auto next = start_();
    if (!next) return;
    {
      const std::lock_guard held(socket_mutex_);
      engine_socket_ = next->dirs.engine_socket;
    }
    pid_.store(static_cast<std::uint32_t>(next->process->id()));
    // Set last, after the new socket and pid are stored, so that the new monitor is not announced
    // before its details are there.
    running_.store(true);
    attach_main_capture(next->dirs.main_socket, pid_.load());
    child = std::move(next->process);
  }
}

void CrashMonitorState::start_watcher(std::shared_ptr<CrashMonitorState> self, std::unique_ptr<ProcessHandle> child,
                                      std::string main_socket) {
  const std::lock_guard held(watcher_mutex_);
  try {
    // The thread holds a shared pointer to the state, which keeps it alive while the thread runs.
    // The lambda is mutable because the process handle is moved out of it.
    watcher_.emplace([self, child = std::move(child), main_socket = std::move(main_socket)]() mutable {
      const crash::ThreadSignalStack signal_stack;
      pthread_setname_np(pthread_self(), "crash-monitor");
      self->attach_main_capture(main_socket, self->pid_.load());
      self->watch_crash_monitor(std::move(child));
    });
  } catch (const std::system_error& error) {
    logger(kNativeCrashLogTarget)->warn("the crash monitor cannot be watched: {}", error.what());
  }
}

void CrashMonitorState::stop_crash_monitoring() {
  // Set before the join, so that a monitor ending from now on is not restarted by the watcher.
  stopping_.store(true);
  poll_stop_->store(true);
  {
    const std::lock_guard held(capture_mutex_);
    main_capture_.reset();
  }
  std::optional<std::thread> watcher;
  {
    const std::lock_guard held(watcher_mutex_);
    // Taken out under the lock but joined outside it, so the mutex is not held during the wait. A
    // second call finds no thread and returns.
    watcher = std::exchange(watcher_, std::nullopt);
  }
  if (watcher && watcher->joinable()) watcher->join();
}

}  // namespace osmirapdf::desktop

namespace osmirapdf::desktop {
namespace {

// A side thread of its own name; one that cannot start is logged and left out.
void start_side_thread(const char* name, std::function<void()> body) {
  try {
    // Detached, so nothing waits for it and the body must own all it uses. The name is kept as a
    // bare pointer and has to outlive the thread, as the literals passed below do.
    std::thread([name, body = std::move(body)] {
      const crash::ThreadSignalStack signal_stack;
      pthread_setname_np(pthread_self(), name);
      body();
    }).detach();
  } catch (const std::system_error& error) {
    logger(kNativeCrashLogTarget)->warn("could not start {}: {}", name, error.what());
  }
}

}  // namespace

std::shared_ptr<NativeCrashes> start_native_crashes(const std::filesystem::path& executable,
                                                    const std::filesystem::path& base, DumpSummaryContext summaries) {
  auto first = start_crash_monitor(executable, base);
  if (!first) return nullptr;
  auto crashes = std::make_shared<NativeCrashes>();
  // The state reads the process id through first, so this must come before the handle is moved out
  // below. The starter keeps copies of both paths for later restarts.
  crashes->monitor = std::make_shared<CrashMonitorState>(
      [executable, base] { return start_crash_monitor(executable, base); }, *first);
  crashes->summaries = std::move(summaries);
  crashes->dirs = first->dirs;
  crashes->base = base;
  crashes->first_monitor = std::move(first->process);
  return crashes;
}

void start_native_crash_threads(NativeCrashes& crashes, std::function<void(std::vector<CrashFacts>)> keep_leftovers) {
  // The handle is moved away here, so a later call finds it empty and starts no second watcher.
  if (crashes.first_monitor) {
    crashes.monitor->start_watcher(crashes.monitor, std::move(crashes.first_monitor), crashes.dirs.main_socket);
  }
  // Linux allows a thread name 15 characters, and this one uses them all. The folder is copied,
  // and the queue and stop flag are kept by the thread itself.
  start_side_thread("crash-dump-poll", [folder = crashes.dirs.engine_dumps, summaries = crashes.summaries,
                                        queue = crashes.queue, stop = crashes.monitor->poll_stop()] {
    poll_engine_dumps(folder, summaries, *queue, *stop);
  });
  start_side_thread("crash-leftover", [base = crashes.base, summaries = crashes.summaries,
                                       keep = std::move(keep_leftovers)] {
    auto reports = collect_leftover_reports(base, summaries);
    if (keep) keep(std::move(reports));
  });
}

void attach_engine_dump(NativeCrashes* crashes, std::uint32_t pid, CrashFacts& facts, bool dump_expected) {
  if (crashes == nullptr || !dump_expected) return;
  // Waits no longer than kDumpSummaryWait for the dump of this pid. Without a summary the facts
  // stay as they were, and the report goes on with no native part.
  if (auto summary = crashes->queue->take(pid, kDumpSummaryWait)) {
    facts.native = report_from_summary(*summary);
    facts.uptime_seconds = summary->uptime_seconds;
  }
}

}  // namespace osmirapdf::desktop
