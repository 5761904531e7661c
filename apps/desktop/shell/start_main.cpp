// The executable: what every launch does before the toolkit is loaded.
//
// A later launch only hands its command line to the running program, so it is done
// before the loader has mapped any of GTK's and WebKit's libraries: those are the
// window program's, a shared library this executable loads only for the first launch
// (and for the crash monitor, which is the window program's too).

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "osmirapdf/desktop/app/desktop_main.hpp"
#include "osmirapdf/desktop/system/app_config.hpp"
#include "osmirapdf/desktop/toolkit/graphics.hpp"
#include "single_instance.hpp"
#include "window_entry.hpp"

namespace {

using namespace osmirapdf::desktop;

void report_failure(std::string_view why) {
  std::fprintf(stderr, "Osmira PDF could not start: %.*s\n", static_cast<int>(why.size()), why.data());
}

// Beside this executable's own file, wherever it was started from: a path of the
// environment's (a library path, a changed folder) never chooses the code run.
std::optional<std::filesystem::path> window_library() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return std::nullopt;
  return program.parent_path().parent_path() / OSMIRA_WINDOW_LIBRARY;
}

int run_window(int argc, char** argv) {
  const auto library = window_library();
  if (!library) {
    report_failure("its own executable cannot be found");
    return 1;
  }
  // Bound at once, so that a library of the wrong build fails here and not at its
  // first call of a missing function.
  void* handle = ::dlopen(library->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    report_failure(why != nullptr ? why : library->c_str());
    return 1;
  }
  const auto entry = reinterpret_cast<WindowEntry>(::dlsym(handle, kWindowEntryName));
  if (entry == nullptr) {
    report_failure(library->string() + " has no window program");
    return 1;
  }
  return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == kCrashMonitorSwitch) return run_window(argc, argv);

  // Every launch counts its start, a later one too (the running program takes it back
  // when the launch arrives), and runs in the graphics environment decided; a re-run
  // replaces only this small image.
  prepare_graphics(kAppIdentifier);
  auto claim = InstanceClaim::claim(kAppIdentifier);
  if (claim.running) return hand_over_this_launch(*claim.running, argc, argv);
  // The window program claims the lock again as its application starts: a program
  // started in the meantime then gets this launch.
  claim.lock.reset();
  // The same process, its start counted and its environment settled: the window
  // program's preparation takes itself for this one's re-run and counts nothing.
  ::setenv(std::string(kGraphicsRerunVariable).c_str(), std::to_string(::getpid()).c_str(), 1);
  return run_window(argc, argv);
}
