/*
 * Runs the numbered parts of one task on the calling thread and on helpers that sleep between
 * runs. run() publishes the task under mutex_ and raises generation_; serve() notices the new
 * number and joins the caller in take_parts(), where next_ gives out each index once. run()
 * returns only when no index is left and running_ is back to 0, so no thread still uses the part
 * it was given by reference.
 */
#include "osmirapdf/engine/worker/helper_threads.hpp"

#include <sched.h>
#include <sys/prctl.h>

#include <algorithm>
#include <utility>

#include "osmirapdf/crash/capture.hpp"

namespace osmirapdf::engine {

HelperThreads::HelperThreads(std::size_t count) {
  helpers_.reserve(count);
  for (std::size_t thread = 1; thread <= count; ++thread) {
    helpers_.emplace_back([this, thread] { serve(thread); });
  }
}

HelperThreads::~HelperThreads() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  helpers_.clear();
}

void HelperThreads::run(std::size_t parts, const Part& part) {
  if (parts == 0) return;
  {
    const std::lock_guard lock(mutex_);
    part_ = &part;
    parts_ = parts;
    next_ = 0;
    running_ = 0;
    failure_ = nullptr;
    ++generation_;
  }
  // One part is the caller's own; a run of one wakes no one.
  if (parts > 1) wake_.notify_all();
  take_parts(0);
  std::exception_ptr failure;
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return next_ >= parts_ && running_ == 0; });
    part_ = nullptr;
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

void HelperThreads::take_parts(std::size_t thread) {
  std::unique_lock lock(mutex_);
  while (part_ != nullptr && next_ < parts_) {
    const std::size_t index = next_++;
    const Part& part = *part_;
    ++running_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      part(thread, index);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    --running_;
    // The first failure is kept for run() to rethrow; the parts still left are run all the same.
    if (failure && !failure_) failure_ = std::move(failure);
  }
  // The caller tests the count itself before it waits, so only a helper has to signal.
  if (thread != 0 && running_ == 0) done_.notify_all();
}

void HelperThreads::serve(std::size_t thread) {
  ::prctl(PR_SET_NAME, "engine-helper", 0, 0, 0);
  const crash::ThreadSignalStack signal_stack;
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  while (true) {
    // Comparing generations means a run announced while this helper was still busy is not missed.
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    lock.unlock();
    take_parts(thread);
    lock.lock();
  }
}

std::size_t helper_count_for(std::size_t processors) {
  // One processor is left for the caller: 1 gives 0 helpers, 2 gives 1, 8 gives 3.
  return std::min<std::size_t>(processors > 0 ? processors - 1 : 0, 3);
}

std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
}

}  // namespace osmirapdf::engine
