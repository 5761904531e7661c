#pragma once

// The engine's panic hook. A panic (an exception that escapes a job or a thread
// body, std::terminate, or a failed invariant) is a bug the engine does not recover
// from: the hook reports it to the desktop program as a Panic event when it can, and
// on standard error always, then aborts, so that the desktop program restarts the
// engine and its crash reporting records the failure.

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "osmirapdf/protocol/crash.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/frame_sink.hpp"

namespace osmirapdf::engine {

// The module name of the engine's own frames in a panic's summary.
inline constexpr std::string_view kEngineModule = "osmirapdf-desktop-engine";

using protocol::kPanicMessageLimit;
using protocol::panic_of;
using protocol::PanicInfo;

// Registers the sink the hook sends its Panic event through. Only the first call
// counts; before it, a panic writes only its line.
void set_panic_writer(std::shared_ptr<protocol::FrameSink> sink);

// The hook. Marks the panic for the crash handler first, sends the Panic event (the
// summary of protocol::summarize, with this thread's frames) unless any thread, the calling one included, holds
// the sink (it never waits), writes "panicked[ at {file}:{line}:{column}]: {message}"
// on standard error, and aborts.
[[noreturn]] void report_panics(const PanicInfo& panic) noexcept;

[[nodiscard]] std::string panic_line(const protocol::PanicSummary& summary);

// Makes std::terminate, and so every exception that escapes a thread, run the hook.
void install_panic_hook();

// A failed invariant, reported where it failed.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// Runs a thread's body, or a job, and turns an escaping exception into a panic.
template <typename Body>
void catch_panics(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    report_panics(panic_of(std::current_exception()));
  }
}

}  // namespace osmirapdf::engine
