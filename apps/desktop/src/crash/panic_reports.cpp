/*
 * Stores a report when the process is about to end through std::terminate. install_panic_reports
 * parks the shared CrashReports in a static slot and sets the terminate handler; the handler
 * summarises the current exception, stores the report by consent, runs the handler that was there
 * before and aborts.
 */
#include "osmirapdf/desktop/crash/panic_reports.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "osmirapdf/crash/capture.hpp"

namespace osmirapdf::desktop {
namespace {

struct PanicSlot {
  std::once_flag set;
  std::shared_ptr<CrashReports> reports;
  std::atomic<CrashReports*> ready{nullptr};
  std::atomic<std::terminate_handler> previous{nullptr};
};

PanicSlot& panic_slot() {
  static PanicSlot slot;
  return slot;
}

}  // namespace

void install_panic_reports(std::shared_ptr<CrashReports> reports) {
  if (!reports || !reports->available) return;
  auto& slot = panic_slot();
  // Runs once per process: a second set_terminate would return report_panics itself as the
  // previous handler, which would then call itself.
  std::call_once(slot.set, [&] {
    protocol::warm_frames();
    slot.reports = std::move(reports);
    // ready is published after the owning pointer is in place, and the handler reads only ready.
    slot.ready.store(slot.reports.get());
    slot.previous.store(std::set_terminate(static_cast<void (*)() noexcept>(&report_panics)));
  });
}

std::expected<void, std::string> keep_panic_report(CrashReports& reports, const protocol::PanicSummary& summary,
                                                   const std::optional<ConsentState>& consent) {
  return keep_by_consent(reports, facts_from_panic(summary, ProcessKind::main, std::nullopt), consent);
}

void report_panics(const protocol::PanicInfo& panic) noexcept {
  crash::panic_in_progress.store(true);
  // A panic inside the hook (an allocation failing, say) reports nothing more.
  static std::atomic<bool> reporting{false};
  if (reporting.exchange(true)) return;
  CrashReports* reports = panic_slot().ready.load();
  if (reports == nullptr) return;
  // An exception leaving this noexcept function would call std::terminate again from within the
  // handler.
  try {
    const protocol::PanicSummary summary = protocol::summarize(panic, kDesktopModule);
    (void)keep_panic_report(*reports, summary, current_consent(reports->consent));
  } catch (...) {
  }
}

void report_panics() noexcept {
  report_panics(protocol::panic_of(std::current_exception()));
  if (const std::terminate_handler previous = panic_slot().previous.load()) previous();
  // A terminate handler must not return, and previous might.
  std::abort();
}

}  // namespace osmirapdf::desktop
