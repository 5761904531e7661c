/*
 * Sleeps for the whole duration on the monotonic clock, so changes to the wall clock don't alter
 * it, and returns at once for zero or negative input.
 */
#include "osmirapdf/desktop/system/monotonic_sleep.hpp"

#include <time.h>

#include <cerrno>
#include <cstdlib>

namespace osmirapdf::desktop {

void monotonic_sleep(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  // Splits into whole seconds and the remainder: 1.5 s becomes 1 s and 500000000 ns.
  timespec left{static_cast<time_t>(seconds.count()), static_cast<long>((duration - seconds).count())};
  for (;;) {
    timespec rest{};
    const int result = clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &rest);
    if (result == 0) return;
    // clock_nanosleep returns the error number instead of setting errno. On EINTR, rest holds the
    // unslept time and the loop goes on with that.
    if (result != EINTR) std::abort();
    left = rest;
  }
}

}  // namespace osmirapdf::desktop
