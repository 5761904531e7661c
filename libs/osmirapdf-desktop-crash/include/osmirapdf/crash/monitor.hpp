#pragma once

// The crash monitor: a process of its own (the desktop program started with
// "--crash-monitor") that serves two crash sockets, the desktop program's and the
// engines', each on a thread "crash-dumps" with a dump folder of its own, and writes
// the minidumps of the processes that crash while connected.

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/crash/storage.hpp"

namespace osmirapdf::crash {

// The monitor's four arguments, in their order.
struct CrashDumpDirs {
  std::string main_socket;
  std::filesystem::path main_dumps;
  std::string engine_socket;
  std::filesystem::path engine_dumps;
};

// Fresh socket paths, and the dump folders under "crashes"/"dumps" of `base`.
[[nodiscard]] CrashDumpDirs crash_dump_dirs(const std::filesystem::path& base);

// A new socket path for `kind` ("main" or "engines"): in XDG_RUNTIME_DIR when that
// names a directory, else in the temporary folder (TMPDIR, else "/tmp"); a path
// longer than 100 bytes is replaced by a new name in "/tmp".
[[nodiscard]] std::string crash_socket_path(std::string_view kind);

// The same with the two variables given (none: unset).
[[nodiscard]] std::string crash_socket_path(std::string_view kind, const std::optional<std::string>& runtime_dir,
                                            const std::optional<std::string>& temporary_dir);

inline constexpr std::size_t kMaxSocketPath = 100;

// "--crash-monitor" and the four folders' and sockets' arguments, to follow the
// program's own path.
[[nodiscard]] std::vector<std::string> crash_monitor_args(const CrashDumpDirs& dirs);

// A socket being served. Dropping it stops the serving thread, waits for it and
// removes the socket file.
class CrashMonitor {
 public:
  struct State;

  explicit CrashMonitor(std::unique_ptr<State> state);
  CrashMonitor(CrashMonitor&&) noexcept;
  CrashMonitor& operator=(CrashMonitor&&) noexcept;
  ~CrashMonitor();

  [[nodiscard]] const std::string& socket_path() const;
  // Whether the serving thread has ended; never blocks.
  [[nodiscard]] bool finished() const;

 private:
  void stop();
  std::unique_ptr<State> state_;
};

// Prepares the dump folder, binds the socket and serves it on a thread "crash-dumps".
// With `is_main`, serving ends when the last client goes, or when none has connected
// within 30 seconds (watched by a thread "crash-monitor-wait"). A server that fails
// is bound again, up to 16 times within a minute.
[[nodiscard]] std::expected<CrashMonitor, MonitorError> run_crash_monitor(const std::string& socket_path,
                                                                          const std::filesystem::path& dumps_dir,
                                                                          bool is_main);

}  // namespace osmirapdf::crash
