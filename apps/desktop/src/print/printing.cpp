/*
 * Tracks which windows are printing and carries a print's result from the main thread back to the
 * thread that waits for it. begin_print enters a window's label in a table under a mutex and
 * returns a ticket whose release removes it. print_on_main_thread posts a job with a one-shot
 * sender and sleeps on the slot they share until the sender delivers a result or closes without
 * one.
 */
#include "osmirapdf/desktop/print/printing.hpp"

#include <glib.h>

#include <type_traits>
#include <utility>

namespace osmirapdf::desktop {

// Clears only the given request: if 7 was replaced by 8 in the meantime, clearing 7 leaves 8 in
// place. The copy is needed because a failed exchange writes the current value into expected.
void PrintCancel::clear_in_flight(protocol::ReqId req) noexcept {
  protocol::ReqId expected = req;
  in_flight_.compare_exchange_strong(expected, kNone);
}

std::optional<protocol::ReqId> PrintCancel::in_flight() const noexcept {
  const protocol::ReqId req = in_flight_.load();
  if (req == kNone) return std::nullopt;
  return req;
}

std::shared_ptr<PrintCancel> Printing::find(std::string_view label) const {
  const std::lock_guard held(mutex_);
  const auto found = running_.find(label);
  // A shared copy, so the caller can go on using it after the ticket has erased the entry.
  return found == running_.end() ? nullptr : found->second;
}

PrintTicket::PrintTicket(PrintTicket&& other) noexcept
    : printing_(std::exchange(other.printing_, nullptr)),
      label_(std::move(other.label_)),
      cancel_(std::move(other.cancel_)) {}

PrintTicket& PrintTicket::operator=(PrintTicket&& other) noexcept {
  if (this != &other) {
    // The old entry must go first, or its window would stay marked as printing.
    release();
    printing_ = std::exchange(other.printing_, nullptr);
    label_ = std::move(other.label_);
    cancel_ = std::move(other.cancel_);
  }
  return *this;
}

void PrintTicket::release() {
  Printing* printing = std::exchange(printing_, nullptr);
  if (printing == nullptr) return;
  const std::lock_guard held(printing->mutex_);
  // Only this ticket's own entry: the label is not reused while the ticket lives.
  const auto found = printing->running_.find(label_);
  if (found != printing->running_.end() && found->second == cancel_) printing->running_.erase(found);
}

std::expected<PrintTicket, DesktopError> begin_print(Printing& printing, std::string_view label) {
  auto cancel = std::make_shared<PrintCancel>();
  const std::lock_guard held(printing.mutex_);
  // The table gets a copy of the pointer and the ticket the original, so release can tell its own
  // entry by comparing the two.
  const auto [at, inserted] = printing.running_.try_emplace(std::string(label), cancel);
  if (!inserted) return std::unexpected(desktop_error::AlreadyPrinting{});
  return PrintTicket(printing, at->first, std::move(cancel));
}

// Closed with an outcome means a result was sent; closed without one means the sender went away.
struct PrintSender::Slot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<PrintResult> outcome;
  bool closed = false;
};

PrintSender& PrintSender::operator=(PrintSender&& other) noexcept {
  if (this != &other) {
    // Wakes whoever waits on the old channel, which would otherwise lose its sender without
    // notice.
    close();
    slot_ = std::move(other.slot_);
  }
  return *this;
}

void PrintSender::send(PrintResult outcome) {
  // Taking the slot makes this one-shot, and the local pointer keeps the mutex and the condition
  // alive through notify_all even if the waiter has already returned.
  const auto slot = std::exchange(slot_, nullptr);
  if (!slot) return;
  {
    const std::lock_guard held(slot->mutex);
    slot->outcome = std::move(outcome);
    slot->closed = true;
  }
  slot->ready.notify_all();
}

void PrintSender::close() {
  const auto slot = std::exchange(slot_, nullptr);
  if (!slot) return;
  {
    const std::lock_guard held(slot->mutex);
    slot->closed = true;
  }
  slot->ready.notify_all();
}

DesktopError print_cancelled_error() { return desktop_error::Engine{"cancelled", "the print was cancelled"}; }

namespace {

DesktopError outcome_error(PrintResult&& outcome) {
  return std::visit(
      [](auto&& ended) -> DesktopError {
        using T = std::decay_t<decltype(ended)>;
        if constexpr (std::is_same_v<T, print_result::BandFailed>) {
          // Only the code of the page's error survives; its text is replaced.
          return desktop_error::Engine{command_error_kind(ended.error), "a page couldn't be drawn for printing"};
        } else if constexpr (std::is_same_v<T, print_result::Failed>) {
          return desktop_error::Engine{"print-refused", std::move(ended.text)};
        } else {
          return desktop_error::Internal{"a print that ended well has no error"};
        }
      },
      std::move(outcome));
}

}  // namespace

std::expected<PrintOutcome, DesktopError> print_on_main_thread(const MainThreadPost& post, PrintJob job) {
  // Waiting here would block the very loop that has to run the task.
  if (on_main_thread()) {
    return std::unexpected(desktop_error::Internal{"a print was awaited on the main thread"});
  }
  auto slot = std::make_shared<PrintSender::Slot>();
  // The task must be copyable; its one sender lives on the heap, and a task the
  // main loop drops unrun drops the sender with it, closing the channel.
  auto sender = std::make_shared<PrintSender>(slot);
  auto posted = post([job = std::move(job), sender]() mutable {
    if (job) job(std::move(*sender));
  });
  // The task must hold the last reference. If this one stayed, a dropped task would not close the
  // channel and the wait below would never end.
  sender.reset();
  if (!posted) return std::unexpected(desktop_error::Shell{std::move(posted).error()});

  std::unique_lock held(slot->mutex);
  // The condition also covers a task that finished before the wait began.
  slot->ready.wait(held, [&] { return slot->closed; });
  if (!slot->outcome) return std::unexpected(desktop_error::Engine{"internal", "the main thread dropped the print"});
  if (std::holds_alternative<print_result::Finished>(*slot->outcome)) return PrintOutcome::printed;
  if (std::holds_alternative<print_result::Cancelled>(*slot->outcome)) return PrintOutcome::cancelled;
  return std::unexpected(outcome_error(std::move(*slot->outcome)));
}

// GLib counts a thread as owner while it runs the loop of the default context or has acquired that
// context.
bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

}  // namespace osmirapdf::desktop
