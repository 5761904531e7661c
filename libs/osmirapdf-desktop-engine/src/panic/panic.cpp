/*
 * Reports a panic or an uncaught exception to the main process and on standard error, then aborts.
 * set_panic_writer provides the sink and install_panic_hook sends std::terminate here, while
 * panic() calls report_panics directly.
 */
#include "osmirapdf/engine/panic/panic.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/protocol/fd_stream.hpp"

namespace osmirapdf::engine {

namespace {

// `sink` owns the writer for the life of the process; `ready` is the plain pointer that the
// reporter can load without taking a lock.
struct PanicWriterSlot {
  std::once_flag set;
  std::shared_ptr<protocol::FrameSink> sink;
  std::atomic<protocol::FrameSink*> ready{nullptr};
};

PanicWriterSlot& panic_writer_slot() {
  static PanicWriterSlot slot;
  return slot;
}

}  // namespace

void set_panic_writer(std::shared_ptr<protocol::FrameSink> sink) {
  auto& slot = panic_writer_slot();
  // Only the first sink is kept. The pointer is published after its owner is in place.
  std::call_once(slot.set, [&] {
    slot.sink = std::move(sink);
    slot.ready.store(slot.sink.get());
  });
}

// Gives "panicked at a.cpp:12:5: bad index", or "panicked: bad index" without a location.
std::string panic_line(const protocol::PanicSummary& summary) {
  std::string line = "panicked";
  if (summary.location) {
    line += fmt::format(" at {}:{}:{}", summary.location->file, summary.location->line,
                        summary.location->column);
  }
  return line + ": " + summary.message;
}

void report_panics(const PanicInfo& panic) noexcept {
  crash::panic_in_progress.store(true);
  // A panic inside the hook (an allocation failing, say) must not report again.
  static std::atomic<bool> reporting{false};
  if (reporting.exchange(true)) std::abort();

  const protocol::PanicSummary summary = protocol::summarize(panic, kEngineModule);
  // Null until set_panic_writer has run; an earlier panic is told on standard error alone.
  if (protocol::FrameSink* sink = panic_writer_slot().ready.load()) {
    // A failure to write leaves nothing to do: the line below still tells.
    (void)sink->try_write(protocol::EngineEvent{protocol::event::Panic{summary}}, {});
  }
  (void)protocol::standard_error_writer().write_all(panic_line(summary) + "\n");
  std::abort();
}

void install_panic_hook() {
  protocol::warm_frames();
  std::set_terminate([] { report_panics(panic_of(std::current_exception())); });
}

void panic(std::string_view message, std::source_location where) {
  report_panics({std::string(message),
                 protocol::SourceLocation{where.file_name(), where.line(), where.column()}});
}

}  // namespace osmirapdf::engine
