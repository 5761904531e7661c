#pragma once

// Time that passes only when a side thread sleeps: the thread's waits are recorded,
// and the thread is told to end after a given number of them.

#include <functional>
#include <vector>

#include "osmirapdf/desktop/system/side_threads.hpp"

namespace osmirapdf::desktop {

class FakeClock final : public SideClock {
 public:
  explicit FakeClock(int sleeps) : left_(sleeps) {}
  TimePoint now() override { return now_; }
  bool sleep_for(Duration duration) override {
    slept.push_back(duration);
    now_ += duration;
    if (on_sleep) on_sleep();
    return --left_ > 0;
  }
  std::vector<Duration> slept;
  std::function<void()> on_sleep;

 private:
  TimePoint now_{};
  int left_;
};

}  // namespace osmirapdf::desktop
