/*
 * Lets a thread ask the main process for bytes and block until another thread hands in the answer.
 * A question gets a fresh id and a slot in send, wait sleeps on that slot, and deliver fills it by
 * id; close ends the waits that are open and refuses new questions. One mutex guards the slots,
 * the id counter and the closed flag, and one condition variable serves all waiters.
 */
#include "osmirapdf/engine/loop/read_registry.hpp"

#include <fmt/format.h>

namespace osmirapdf::engine {

namespace {
constexpr std::string_view kMainProcessGone = "the main process is gone";
}  // namespace

// A refusal shows the main process's own words unchanged. A timeout is given in seconds: 1500 ms
// reads "no answer within 1.5 s".
std::string ask_failure_text(const AskFailure& failure, std::chrono::milliseconds timeout) {
  switch (failure.kind) {
    case AskFailure::Kind::Refused:
      return failure.message;
    case AskFailure::Kind::TimedOut:
      return fmt::format("no answer within {} s",
                         std::chrono::duration<double>(timeout).count());
    case AskFailure::Kind::Closed:
      return std::string(kMainProcessGone);
    case AskFailure::Kind::Unsent:
      return "could not ask for bytes: " + failure.message;
  }
  return failure.message;
}

std::expected<protocol::ReqId, AskFailure> ReadRegistry::send(
    const std::function<protocol::EngineEvent(protocol::ReqId)>& question) {
  protocol::ReqId request = 0;
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(AskFailure{AskFailure::Kind::Closed, {}});
    request = ++last_request_;
    // The slot must exist before the question is written, as deliver drops an answer whose id it
    // doesn't find.
    waiting_.emplace(request, Slot{});
  }
  // Written with the mutex released, so that a slow write doesn't hold up deliver or close.
  if (auto sent = sink_->write(question(request), {}); !sent) {
    // Nobody will wait for this id, so its slot would otherwise stay in the map.
    forget(request);
    return std::unexpected(
        AskFailure{AskFailure::Kind::Unsent, protocol::frame_error_text(sent.error())});
  }
  return request;
}

std::expected<syntax::Bytes, AskFailure> ReadRegistry::wait(protocol::ReqId request,
                                                            std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto slot = waiting_.find(request);
  // An id already waited for or forgotten has no slot and reads as Closed.
  if (slot == waiting_.end()) return std::unexpected(AskFailure{AskFailure::Kind::Closed, {}});
  // The condition is tested before sleeping, so an answer that came between send and wait isn't
  // missed. Every waiter is woken by each notify and looks at its own slot again.
  const bool settled = answered_.wait_for(lock, timeout, [&] {
    return slot->second.answer.has_value() || slot->second.closed;
  });
  Slot done = std::move(slot->second);
  // The slot goes whichever way the wait ended; an answer that comes after a timeout then finds
  // nothing.
  waiting_.erase(slot);
  // An answer that is there wins over a close that came after it.
  if (done.answer) {
    if (*done.answer) return std::move(**done.answer);
    return std::unexpected(AskFailure{AskFailure::Kind::Refused, std::move(done.answer->error())});
  }
  if (!settled) return std::unexpected(AskFailure{AskFailure::Kind::TimedOut, {}});
  return std::unexpected(AskFailure{AskFailure::Kind::Closed, {}});
}

void ReadRegistry::forget(protocol::ReqId request) {
  const std::lock_guard lock(mutex_);
  waiting_.erase(request);
}

std::expected<syntax::Bytes, AskFailure> ReadRegistry::ask(
    const std::function<protocol::EngineEvent(protocol::ReqId)>& question,
    std::chrono::milliseconds timeout) {
  auto request = send(question);
  if (!request) return std::unexpected(std::move(request.error()));
  return wait(*request, timeout);
}

std::expected<syntax::Bytes, AskFailure> ReadRegistry::read_range(protocol::DocId doc,
                                                                  std::uint64_t offset,
                                                                  std::uint32_t len,
                                                                  std::chrono::milliseconds timeout) {
  return ask(
      [&](protocol::ReqId request) -> protocol::EngineEvent {
        return protocol::event::ReadRange{request, doc, offset, len};
      },
      timeout);
}

std::expected<syntax::Bytes, AskFailure> ReadRegistry::request_font(
    std::uint32_t font, std::chrono::milliseconds timeout) {
  return ask(
      [&](protocol::ReqId request) -> protocol::EngineEvent {
        return protocol::event::FontRequest{request, font};
      },
      timeout);
}

void ReadRegistry::deliver(protocol::ReqId request, DeliveredAnswer answer) {
  {
    const std::lock_guard lock(mutex_);
    const auto slot = waiting_.find(request);
    // The first answer for an id stands; a repeated, late or unknown one is dropped.
    if (slot == waiting_.end() || slot->second.answer || slot->second.closed) return;
    slot->second.answer = std::move(answer);
  }
  answered_.notify_all();
}

void ReadRegistry::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    // Done under the same lock as closed_, so no question can register a slot in between and miss
    // the mark.
    for (auto& [request, slot] : waiting_) slot.closed = true;
  }
  answered_.notify_all();
}

}  // namespace osmirapdf::engine
