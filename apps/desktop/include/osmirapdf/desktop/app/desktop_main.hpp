#pragma once

// The desktop program's entry: the process mode chosen from the first argument.
// "--crash-monitor" there, with four more arguments, makes the process the crash
// monitor of the desktop program and its engines; anything else runs the
// application. The result is the exit code, 0 or 1.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/error/system_error.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kCrashMonitorSwitch = "--crash-monitor";

// A started crash monitor. Dropping it stops the monitor: it sets the stop flag,
// waits for its dump-serving thread and removes the socket file.
class CrashMonitorHandle {
 public:
  virtual ~CrashMonitorHandle() = default;
  // Whether the dump-serving thread has ended; never blocks.
  virtual bool finished() const = 0;
};

// What the entry runs, given by the program: the application (its event loop on
// this thread; the arguments are the process's, raw, the program name first) and
// the start of one crash monitor.
struct DesktopModes {
  std::function<std::expected<void, DesktopError>(std::span<const std::string> arguments)> run;
  std::function<std::expected<std::unique_ptr<CrashMonitorHandle>, SystemError>(
      const std::filesystem::path& socket, const std::filesystem::path& dump_folder, bool parent_watch)>
      run_crash_monitor;
};

// The exit code for the process arguments (raw bytes, the program name first).
int desktop_main(std::span<const std::string> arguments, const DesktopModes& modes);

// The arguments of main as raw byte strings.
std::vector<std::string> process_arguments(int argc, char** argv);

}  // namespace osmirapdf::desktop
