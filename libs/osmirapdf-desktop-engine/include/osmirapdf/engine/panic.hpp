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

#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/frame_sink.hpp"

namespace osmirapdf::engine {

inline constexpr std::size_t kPanicMessageLimit = 1024;

struct PanicInfo {
  std::optional<std::string> message;  // the payload, when it is text
  std::optional<protocol::SourceLocation> location;
};

// Registers the sink the hook sends its Panic event through. Only the first call
// counts; before it, a panic writes only its line.
void set_panic_writer(std::shared_ptr<protocol::FrameSink> sink);

// The hook. Sends the Panic event unless any thread, the calling one included, holds
// the sink (it never waits), writes "panicked[ at {file}:{line}:{column}]: {message}"
// on standard error, marks the panic as reported for the crash handler, and aborts.
[[noreturn]] void report_panics(const PanicInfo& panic) noexcept;

// The summary the event carries: a message of at most kPanicMessageLimit bytes, cut
// on a character boundary; backslashes of the file name turned into solidi; no frames.
[[nodiscard]] protocol::PanicSummary panic_summary(const PanicInfo& panic);
[[nodiscard]] std::string panic_line(const protocol::PanicSummary& summary);

// The panic of an exception: its what(), a thrown string, or no message.
[[nodiscard]] PanicInfo panic_of(std::exception_ptr exception);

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
