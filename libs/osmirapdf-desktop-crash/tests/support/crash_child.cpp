// A process that installs crash capture and then crashes, for the capture tests:
//   crash-child SOCKET SERVER_PID TIMEOUT_MS MODE
// MODE "segv" faults at address 16; "panic" marks a panic first; "abort" aborts. An installation
// failure prints its text and exits with 3.

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "osmirapdf/crash/capture.hpp"

int main(int argc, char** argv) {
  if (argc != 5) return 64;
  auto capture = osmirapdf::crash::install_crash_capture(
      argv[1], static_cast<std::uint32_t>(std::stoul(argv[2])), std::chrono::milliseconds(std::stoi(argv[3])));
  if (!capture) {
    std::fputs(capture.error().text().c_str(), stdout);
    return 3;
  }
  if (std::string_view(argv[4]) == "abort") std::abort();
  if (std::string_view(argv[4]) == "panic") osmirapdf::crash::panic_in_progress = true;
  // An address the compiler cannot see as null, so that the fault is the kernel's.
  volatile std::uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
  return 4;
}
