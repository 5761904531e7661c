#pragma once

// The main thread, which runs GLib's default main context and alone may touch GTK
// and the web views, and the blocking pool beside it for work that waits.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>

#include "osmirapdf/desktop/error/error.hpp"

typedef struct _GThreadPool GThreadPool;

namespace osmirapdf::desktop {

class MainThread {
 public:
  // Runs the task on the main thread (at once when called there); fails once the
  // event loop has ended.
  [[nodiscard]] std::expected<void, ShellError> post(std::function<void()> task);
  // Runs `task` on the main thread and waits for it; false when it could not run.
  bool run_and_wait(const std::function<void()>& task);
  // The event loop is over: nothing more is posted.
  void end() { ended_.store(true); }

  // Queues the task on the main context whether or not the loop still runs: for
  // what must be released there even while the program ends.
  static void invoke(std::function<void()> task);

 private:
  std::atomic<bool> ended_{false};
};

// A pool of threads that grows with the work, for tasks that block.
class BlockingPool {
 public:
  BlockingPool();
  // Waits for no task: one still running at exit is the process's to end.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void spawn(std::function<void()> task);

 private:
  GThreadPool* pool_;
};

}  // namespace osmirapdf::desktop
