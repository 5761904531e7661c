#pragma once

#include <chrono>

namespace osmirapdf::desktop {

// Sleeps on the monotonic clock; a signal that interrupts the sleep does not shorten
// it. Any other failure is a programming error and aborts the process.
void monotonic_sleep(std::chrono::nanoseconds duration);

}  // namespace osmirapdf::desktop
