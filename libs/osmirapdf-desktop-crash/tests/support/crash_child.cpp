// A process that installs crash capture and then crashes, for the capture tests:
//   crash-child SOCKET SERVER_PID TIMEOUT_MS MODE
// MODE "segv" faults at address 16; "panic" marks a panic first; "abort" aborts;
// "thread-overflow" overflows the stack of a thread that has its own signal stack;
// "late-segv" faults after two seconds of sleep; "wait" sleeps in pause() until a
// signal ends it. An installation failure prints its text and exits with 3.

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

#include "osmirapdf/crash/capture.hpp"

namespace {

// A depth no stack reaches, which the compiler cannot see through.
volatile int bottomless = 1 << 30;

// Recurses until the stack runs out; the frame's array keeps it from becoming a loop.
[[gnu::noinline]] int overflow(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == bottomless) return 0;
  return overflow(depth + 1) + frame[0];
}

// Sleeps in a system call until a signal ends the process, as a program waiting for
// its next event does.
[[gnu::noinline]] void wait_in_system_call() {
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 64;
  auto capture = osmirapdf::crash::install_crash_capture(
      argv[1], static_cast<std::uint32_t>(std::stoul(argv[2])), std::chrono::milliseconds(std::stoi(argv[3])));
  if (!capture) {
    std::fputs(capture.error().text().c_str(), stdout);
    return 3;
  }
  if (std::string_view(argv[4]) == "abort") std::abort();
  if (std::string_view(argv[4]) == "thread-overflow") {
    std::thread([] {
      const osmirapdf::crash::ThreadSignalStack signal_stack;
      (void)overflow(0);
    }).join();
  }
  if (std::string_view(argv[4]) == "panic") osmirapdf::crash::panic_in_progress = true;
  if (std::string_view(argv[4]) == "late-segv") std::this_thread::sleep_for(std::chrono::seconds(2));
  if (std::string_view(argv[4]) == "wait") wait_in_system_call();
  // An address the compiler cannot see as null, so that the fault is the kernel's.
  volatile std::uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
  return 4;
}
