#pragma once

// The desktop program's panic hook: an exception that escapes a thread (or any other
// way into std::terminate) leaves one report in "held" or "outbox", as the consent
// read without waiting says, and then the handler installed before runs.

#include <memory>
#include <string_view>

#include "osmirapdf/desktop/crash/crash_reports.hpp"
#include "osmirapdf/protocol/crash.hpp"

namespace osmirapdf::desktop {

// The module name of the desktop program's own frames.
inline constexpr std::string_view kDesktopModule = "osmirapdf-desktop";

// Reads the symbol tables, keeps the state for the hook and chains the hook before
// the terminate handler installed so far. Only the first call counts; nothing when
// crash reporting is not available.
void install_panic_reports(std::shared_ptr<CrashReports> reports);

// The hook: marks the panic for the crash capture, then keeps its report when the
// state is installed. Failures are dropped: the process is failing.
void report_panics(const protocol::PanicInfo& panic) noexcept;
// The terminate handler: the hook for the current exception, then the previous
// handler (std::abort when there was none).
[[noreturn]] void report_panics() noexcept;

// The report of a panic's summary, kept by `consent` (none counts as not Always).
[[nodiscard]] std::expected<void, std::string> keep_panic_report(CrashReports& reports,
                                                                 const protocol::PanicSummary& summary,
                                                                 const std::optional<ConsentState>& consent);

}  // namespace osmirapdf::desktop
