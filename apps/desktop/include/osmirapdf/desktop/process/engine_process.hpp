#pragma once

// One engine process as its supervisor sees it: the launch of the program with its
// three pipes, and the handle that kills it, waits for it and tells how it ended.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/error/system_error.hpp"

namespace osmirapdf::desktop {

// The engine's address-space limit: 2 GiB.
inline constexpr std::uint64_t kEngineMemoryLimit = 2'147'483'648;

// The target of the supervisor's notes and of the engine's standard-error lines.
inline constexpr std::string_view kEngineLogTarget = "osmirapdf_desktop::engine";

// How a process ended, from its raw wait status: "exit status: 0", "killed
// (SIGKILL)", "crash: signal: 11 (SIGSEGV) (core dumped)", ...
std::string wait_status_description(int status);

// A child process. The handle does not own the process's pipes.
class ProcessHandle {
 public:
  explicit ProcessHandle(pid_t pid) : pid_(pid) {}
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  // A process never waited for stays a zombie: the handle reaps it when dropped.
  ~ProcessHandle();

  pid_t id() const { return pid_; }
  // SIGKILL; a process already gone (or reaped) is left alone.
  void kill();
  // Waits for the end and describes it; later calls give the same text. A failed
  // wait is "unknown (" and the error's text and ")".
  std::string wait_description();

 private:
  pid_t pid_;
  std::optional<std::string> ended_;
};

inline constexpr std::string_view kCrashSocketSwitch = "--crash-socket";

// The crash monitor's socket, passed to every engine while it is ready.
struct CrashSocket {
  std::string name;
  std::uint32_t server_pid = 0;
};

// The process as started: the ends of its three pipes (owned; close-on-exec) and
// its handle. The standard-error thread already reads the third.
struct SpawnedEngine {
  int input = -1;   // the engine's standard input
  int output = -1;  // the engine's standard output
  std::unique_ptr<ProcessHandle> process;
  bool monitored = false;  // started with the crash monitor's socket

  SpawnedEngine() = default;
  SpawnedEngine(SpawnedEngine&& other) noexcept;
  SpawnedEngine& operator=(SpawnedEngine&&) = delete;
  ~SpawnedEngine();
};

// Closes `fd` when it is open and leaves it -1, so that a second call does nothing.
void close_fd(int& fd);

using StderrSink = std::shared_ptr<const std::function<void(std::string line)>>;

// How one window's engine is started.
class EngineLaunch {
 public:
  EngineLaunch(std::filesystem::path program, std::vector<std::string> base_arguments,
               std::function<std::optional<CrashSocket>()> crash_socket = {})
      : program_(std::move(program)), base_(std::move(base_arguments)), crash_socket_(std::move(crash_socket)) {}

  // The base arguments, the crash socket while it is ready, then the memory limit.
  std::vector<std::string> arguments() const;
  // Starts the program and its "engine-stderr" thread, which logs each line of the
  // standard error under the engine's target, or hands it to `stderr_sink`.
  [[nodiscard]] std::expected<SpawnedEngine, SystemError> spawn(const StderrSink& stderr_sink = nullptr) const;

 private:
  std::filesystem::path program_;
  std::vector<std::string> base_;
  std::function<std::optional<CrashSocket>()> crash_socket_;
};

// Makes one launch for each new window engine.
using EngineLaunchFactory = std::function<EngineLaunch()>;

}  // namespace osmirapdf::desktop
