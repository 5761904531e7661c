#pragma once

// Printing from a window: one print per window at a time, the job's shared cancel
// record, and the hand-over of a print job to the GTK main thread.
//
// Locks: the registry's lock is held only to look up, insert or remove a label and
// is released before any other lock is taken. A print's cancel record holds no lock
// at all (an atomic flag and an atomic request number), so nothing orders it against
// the engine's locks: the band hook may store the number under an engine's writer
// lock, and `cancel_print` reads it with no lock held.

#include <atomic>
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/desktop/commands/reply_text.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/system/main_thread.hpp"
#include "osmirapdf/protocol/wire.hpp"

namespace osmirapdf::desktop {

// What cancels one running print: the registry's entry for its window, shared with
// the print itself. The flag stops the print before its next band; the band request
// in flight, if any, is the one the engine is told to cancel.
//
// A cancel stores the flag, then reads the number; a band stores its number, then
// reads the flag. Sequentially consistent, the two cannot both miss each other: the
// cancel finds the band to cancel, or the band sees the cancel and is not sent.
class PrintCancel {
 public:
  void cancel() noexcept { cancelled_.store(true); }
  bool cancelled() const noexcept { return cancelled_.load(); }

  // Takes no lock: safe to call under any other lock.
  void set_in_flight(protocol::ReqId req) noexcept { in_flight_.store(req); }
  // Clears the number only while it is still `req`'s.
  void clear_in_flight(protocol::ReqId req) noexcept;
  std::optional<protocol::ReqId> in_flight() const noexcept;

 private:
  std::atomic<bool> cancelled_{false};
  std::atomic<protocol::ReqId> in_flight_{kNone};
  // EngineClient number their requests from 1.
  static constexpr protocol::ReqId kNone = 0;
};

class PrintTicket;

// The process-wide registry of running prints (the state "printing"), by window label.
class Printing {
 public:
  // The window's running print, if any.
  std::shared_ptr<PrintCancel> find(std::string_view label) const;

 private:
  friend class PrintTicket;
  friend std::expected<PrintTicket, DesktopError> begin_print(Printing& printing, std::string_view label);

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<PrintCancel>, std::less<>> running_;
};

// The right to print in one window; releasing it (dropping it) ends that window's print
// in the registry, however the print ended.
class PrintTicket {
 public:
  PrintTicket(PrintTicket&& other) noexcept;
  PrintTicket& operator=(PrintTicket&& other) noexcept;
  PrintTicket(const PrintTicket&) = delete;
  PrintTicket& operator=(const PrintTicket&) = delete;
  ~PrintTicket() { release(); }

  const std::string& label() const { return label_; }
  const std::shared_ptr<PrintCancel>& cancel() const { return cancel_; }
  void release();

 private:
  friend std::expected<PrintTicket, DesktopError> begin_print(Printing& printing, std::string_view label);
  PrintTicket(Printing& printing, std::string label, std::shared_ptr<PrintCancel> cancel)
      : printing_(&printing), label_(std::move(label)), cancel_(std::move(cancel)) {}

  Printing* printing_;  // none once released or moved from
  std::string label_;
  std::shared_ptr<PrintCancel> cancel_;
};

// The window's ticket with a new cancel record, or AlreadyPrinting while the window
// prints. Blocks on nothing but the registry's lock.
[[nodiscard]] std::expected<PrintTicket, DesktopError> begin_print(Printing& printing, std::string_view label);

// How a print job on the main thread ended.
namespace print_result {
struct Finished {};
struct Cancelled {};
// A band could not be fetched or drawn: the band's own error, whose code is kept.
struct BandFailed {
  DesktopError error;
};
// The print layer refused or failed otherwise, in its own words.
struct Failed {
  std::string text;
};
}  // namespace print_result
using PrintResult =
    std::variant<print_result::Finished, print_result::Cancelled, print_result::BandFailed, print_result::Failed>;

// The sending end of a print's one-shot outcome channel. The job may keep it past its
// own return and complete it later (from the print operation's "done" signal), so the
// main thread never waits for a print. Dropped unsent, it closes the channel.
class PrintSender {
 public:
  struct Slot;
  explicit PrintSender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  PrintSender(PrintSender&&) noexcept = default;
  PrintSender& operator=(PrintSender&& other) noexcept;
  PrintSender(const PrintSender&) = delete;
  PrintSender& operator=(const PrintSender&) = delete;
  ~PrintSender() { close(); }

  // The first outcome counts; the sender is spent afterwards.
  void send(PrintResult outcome);

 private:
  void close();
  std::shared_ptr<Slot> slot_;
};

// Runs the job on the main thread and gives it the outcome's sender.
using PrintJob = std::function<void(PrintSender sender)>;
// Hands the job to the main thread and blocks the calling worker until its outcome:
// printed or cancelled; else the command error of the outcome (the band's own code,
// "print-refused"), "internal" when the sender was dropped unsent, the shell's error
// when it refused the job. Must not run on the main thread, whose print could never
// end while it waits: there it answers "internal" at once.
[[nodiscard]] std::expected<PrintOutcome, DesktopError> print_on_main_thread(const MainThreadPost& post,
                                                                             PrintJob job);

// The error of a cancelled print, code "cancelled".
DesktopError print_cancelled_error();

// Whether the calling thread owns the GTK main context (is the main thread while
// the event loop runs).
bool on_main_thread();

}  // namespace osmirapdf::desktop
