// The sandbox tests' child: arranges what a case asks for (a second thread, the crash
// link), then runs the engine's sandbox self-test.
//   sandbox_child [--memory-limit BYTES] [--crash-fd FD --crash-pid PID] [--extra-thread]

#include <unistd.h>

#include <string_view>
#include <thread>

#include "osmirapdf/engine/selftest.hpp"
#include "osmirapdf/syntax/number_text.hpp"

int main(int argc, char** argv) {
  osmirapdf::engine::SandboxConfig config;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const auto value = [&] {
      return i + 1 < argc ? osmirapdf::syntax::read_uint64(argv[++i]) : std::nullopt;
    };
    if (option == "--memory-limit") {
      config.memory_limit = value().value_or(0);
    } else if (option == "--crash-fd") {
      config.crash_socket_fd = static_cast<int>(value().value_or(0));
    } else if (option == "--crash-pid") {
      config.crash_server_pid = static_cast<std::uint32_t>(value().value_or(0));
    } else if (option == "--extra-thread") {
      // Blocks for the life of the process.
      std::thread([] {
        for (;;) ::pause();
      }).detach();
    } else {
      return 2;
    }
  }
  return osmirapdf::engine::run_sandbox_selftest(config);
}
