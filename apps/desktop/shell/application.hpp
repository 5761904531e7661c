#pragma once

// The single-instance GTK application: its start-up, the first command line (which
// sets the program up) and those of later launches, its event loop, and the ends of
// a run: exit with a code, or the program started again in place.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/os/glib_ptr.hpp"
#include "single_instance.hpp"

typedef struct _GtkApplication GtkApplication;

namespace osmirapdf::desktop {

// What the application calls, on the main thread.
struct ApplicationHandlers {
  // GTK's start-up, before any command line.
  std::function<void()> started;
  // The first command line, once; a failure ends the run with exit code 1.
  std::function<std::expected<void, DesktopError>()> set_up;
  // The arguments (the program name first) and folder of each later launch.
  std::function<void(std::vector<std::string> arguments, std::optional<std::filesystem::path> current_dir)>
      second_launch;
  // Before an exit that was asked for, and at shutdown after a set-up that worked.
  std::function<void()> exit_requested;
  std::function<void()> shut_down;
};

class Application {
 public:
  Application(std::string_view identifier, ApplicationHandlers handlers);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the event loop; the exit code. Set-up's failure is kept for `setup_failure`.
  // A launch that finds the program running already, over the session bus or
  // without one, hands it its command line and ends with 0 (1 when it did not answer).
  int run(int argc, char** argv);
  const std::optional<DesktopError>& setup_failure() const { return setup_failure_; }

  // The first launch's command line, the program name first, and its folder.
  const std::vector<std::string>& arguments() const { return arguments_; }
  const std::optional<std::filesystem::path>& current_dir() const { return current_dir_; }
  static std::optional<std::filesystem::path> executable();
  // Installed as bin/<program> beside lib/<program>/.
  static std::optional<std::filesystem::path> resource_dir();

  // On the main thread: ends the event loop with the code.
  void request_exit(int code);
  // This process's program again, with its arguments. After an update has replaced
  // the AppImage, `program` names the new image: /proc/self/exe is the old image's
  // mounted binary.
  [[noreturn]] void restart(const std::filesystem::path& program = "/proc/self/exe");

  GtkApplication* gtk() const { return app_.get(); }

 private:
  void on_command_line(std::vector<std::string> arguments, std::optional<std::filesystem::path> cwd);
  void set_up(std::vector<std::string> arguments, std::optional<std::filesystem::path> cwd);

  ApplicationHandlers handlers_;
  std::string identifier_;
  os::GObjectPtr<GtkApplication> app_;
  // Held by the program that runs for its configuration folder.
  std::unique_ptr<InstanceLock> instance_;
  std::vector<std::string> arguments_;
  std::optional<std::filesystem::path> current_dir_;
  std::optional<DesktopError> setup_failure_;
  bool set_up_ = false;
  int exit_code_ = 0;
};

}  // namespace osmirapdf::desktop
