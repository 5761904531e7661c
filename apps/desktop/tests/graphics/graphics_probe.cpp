// Runs the graphics preparation of a real start and prints what the process saw
// afterwards, on standard output (standard error joins it): its pid before the
// preparation, its graphics state and the variables the preparation decides. A
// re-run prints its own "start" line again, with the same pid.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "osmirapdf/desktop/toolkit/graphics.hpp"

int main() {
  ::dup2(STDOUT_FILENO, STDERR_FILENO);
  using namespace osmirapdf::desktop;
  const char* rerun = std::getenv("OSMIRA_GRAPHICS_RERUN");
  std::printf("start %d %s\n", static_cast<int>(::getpid()), rerun == nullptr ? "-" : rerun);
  std::fflush(stdout);
  GraphicsHost host;
  const char* driver = std::getenv("PROBE_NVIDIA_DRIVER");
  host.nvidia_driver = driver == nullptr ? "/nonexistent/nvidia/version" : driver;
  prepare_graphics("org.osmira.pdf", host);
  std::printf("state %s\n", graphics_state_json(graphics_state()).c_str());
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE",
                           "__NV_DISABLE_EXPLICIT_SYNC", "OSMIRA_GRAPHICS_ENV", "OSMIRA_GRAPHICS_RERUN"}) {
    const char* value = std::getenv(name);
    std::printf("env %s=%s\n", name, value == nullptr ? "(unset)" : value);
  }
  return 0;
}
