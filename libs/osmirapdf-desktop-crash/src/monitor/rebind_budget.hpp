#pragma once

// How often a crash socket's server that failed is bound again: 16 times within a
// minute, the 17th failure ending serving. The minute runs from the start of serving,
// and anew from the first failure past it; a clock reading before its start counts
// as within it.

#include <chrono>

namespace osmirapdf::crash {

class RebindBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kWindow = std::chrono::seconds(60);
  static constexpr int kMaxRebinds = 16;

  explicit RebindBudget(Clock::time_point start) : window_start_(start) {}

  // Counts a failure at `now`; whether the server is bound again.
  [[nodiscard]] bool take(Clock::time_point now) {
    if (now > window_start_ && now - window_start_ > kWindow) {
      rebinds_ = 0;
      window_start_ = now;
    } else if (rebinds_ >= kMaxRebinds) {
      return false;
    }
    ++rebinds_;
    return true;
  }

 private:
  Clock::time_point window_start_;
  int rebinds_ = 0;
};

}  // namespace osmirapdf::crash
