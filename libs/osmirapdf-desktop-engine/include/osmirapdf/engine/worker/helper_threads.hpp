#pragma once

// Threads "engine-helper" that lend the worker their cores for work it can split into
// parts that touch no shared mutable state (each part is told which thread runs it,
// so that it can keep state of its own per thread). The worker hands out one run at a
// time and takes a part of it itself; the run ends when every part has.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace osmirapdf::engine {

class HelperThreads {
 public:
  // `count` helpers beside the calling thread; none runs every part on it.
  explicit HelperThreads(std::size_t count);
  // Waits for the helpers to end; no run may be going on.
  ~HelperThreads();
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  // The threads a run has, the caller's included.
  std::size_t threads() const { return helpers_.size() + 1; }

  // Calls part(thread, index) once for every index below `parts`, the parts taken in
  // order by whichever thread is free, and returns once every one has returned.
  // `thread` is 0 on the calling thread and 1.. on the helpers. The first exception a
  // part threw is thrown again here, after the rest of the run has ended.
  using Part = std::function<void(std::size_t thread, std::size_t index)>;
  void run(std::size_t parts, const Part& part);

 private:
  void serve(std::size_t thread);
  // Takes parts of the current run until none is left.
  void take_parts(std::size_t thread);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // Guarded by mutex_.
  const Part* part_ = nullptr;
  std::size_t parts_ = 0;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::uint64_t generation_ = 0;
  std::exception_ptr failure_;
  bool stopping_ = false;
  std::vector<std::jthread> helpers_;
};

// The helpers the engine keeps for a machine with these processors available to it:
// one fewer than them, at most three.
std::size_t helper_count_for(std::size_t processors);

// The processors the calling thread may run on.
std::size_t usable_processors();

}  // namespace osmirapdf::engine
