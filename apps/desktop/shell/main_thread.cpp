/*
 * Carries closures to the main context or to pool threads, boxing each in a heap Task because GLib
 * passes only a raw pointer. Whoever receives the pointer frees the Task.
 */
#include "main_thread.hpp"

#include <glib.h>

#include <future>
#include <utility>

namespace osmirapdf::desktop {
namespace {

struct Task {
  std::function<void()> run;
};

gboolean run_task_once(gpointer data) {
  static_cast<Task*>(data)->run();
  // Makes the source run once; GLib then calls delete_task, which also frees a task dropped unrun.
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<Task*>(data); }

void run_pool_task(gpointer data, gpointer) {
  std::unique_ptr<Task> task(static_cast<Task*>(data));
  task->run();
}

}  // namespace

void MainThread::invoke(std::function<void()> task) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task_once, new Task{std::move(task)}, delete_task);
}

std::expected<void, ShellError> MainThread::post(std::function<void()> task) {
  if (ended_.load()) return std::unexpected(ShellError{"the event loop has ended"});
  // Running in place keeps a call from the main thread from waiting on itself.
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return {};
  }
  invoke(std::move(task));
  return {};
}

bool MainThread::run_and_wait(const std::function<void()>& task) {
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return true;
  }
  // A task the loop drops unrun breaks the promise, so no caller waits for ever.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  if (!post([task, done] {
        task();
        done->set_value();
      })) {
    return false;
  }
  try {
    finished.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

// The -1 sets no limit on threads, so a blocked task does not hold up the others.
BlockingPool::BlockingPool() : pool_(g_thread_pool_new(run_pool_task, nullptr, -1, FALSE, nullptr)) {}

BlockingPool::~BlockingPool() {
  // The two FALSE values let queued tasks go on and return without waiting for them.
  if (pool_ != nullptr) g_thread_pool_free(pool_, FALSE, FALSE);
}

void BlockingPool::spawn(std::function<void()> task) { g_thread_pool_push(pool_, new Task{std::move(task)}, nullptr); }

}  // namespace osmirapdf::desktop
