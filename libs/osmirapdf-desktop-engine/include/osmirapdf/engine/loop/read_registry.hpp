#pragma once

// The engine's own questions to the desktop program, file ranges (ReadRange) and font
// files (FontRequest), and the threads that wait for their answers. A question's
// number is registered before the question is sent, so that its answer always finds
// its waiter; an answer nobody waits for any more is dropped.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/frame_sink.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::engine {

// How long an asker waits for its answer before it gives up.
inline constexpr std::chrono::milliseconds kAnswerTimeout{30'000};

struct AskFailure {
  enum class Kind {
    Refused,   // the desktop program answered with a failure
    TimedOut,  // no answer in time
    Closed,    // the engine is shutting down
    Unsent,    // the question could not be written
  };
  Kind kind = Kind::Refused;
  std::string message;  // Refused: the desktop program's message; Unsent: the frame error

  friend bool operator==(const AskFailure&, const AskFailure&) = default;
};

// The words for a failed question, shared by file ranges and font files: the
// desktop program's own message, "no answer within {seconds} s", "the main process is
// gone" or "could not ask for bytes: " and the frame error.
[[nodiscard]] std::string ask_failure_text(const AskFailure& failure,
                                           std::chrono::milliseconds timeout);

// What the main thread hands over: the answer's body, or the failure's message.
using DeliveredAnswer = std::expected<syntax::Bytes, std::string>;

class ReadRegistry {
 public:
  explicit ReadRegistry(std::shared_ptr<protocol::FrameSink> sink) : sink_(std::move(sink)) {}
  ReadRegistry(const ReadRegistry&) = delete;
  ReadRegistry& operator=(const ReadRegistry&) = delete;

  // Takes the next number (the first question gets 1), sends the event made for it
  // and waits for the answer.
  [[nodiscard]] std::expected<syntax::Bytes, AskFailure> ask(
      const std::function<protocol::EngineEvent(protocol::ReqId)>& question,
      std::chrono::milliseconds timeout = kAnswerTimeout);

  // The two halves of ask, for an asker that keeps several questions open: send
  // registers the number and sends the question; wait, called once per number, waits
  // for its answer and forgets the number; forget drops a question nobody will wait
  // for, so that its answer is dropped too.
  [[nodiscard]] std::expected<protocol::ReqId, AskFailure> send(
      const std::function<protocol::EngineEvent(protocol::ReqId)>& question);
  [[nodiscard]] std::expected<syntax::Bytes, AskFailure> wait(protocol::ReqId request,
                                                              std::chrono::milliseconds timeout);
  void forget(protocol::ReqId request);

  [[nodiscard]] std::expected<syntax::Bytes, AskFailure> read_range(
      protocol::DocId doc, std::uint64_t offset, std::uint32_t len,
      std::chrono::milliseconds timeout = kAnswerTimeout);
  [[nodiscard]] std::expected<syntax::Bytes, AskFailure> request_font(
      std::uint32_t font, std::chrono::milliseconds timeout = kAnswerTimeout);

  // Hands the answer to the waiter of `request`; dropped when there is none.
  void deliver(protocol::ReqId request, DeliveredAnswer answer);

  // Fails every waiter at once, and every later question.
  void close();

  // A line on the engine's standard error, about a question that failed.
  void diagnose(std::string_view line) { sink_->diagnose(line); }

 private:
  struct Slot {
    std::optional<DeliveredAnswer> answer;
    bool closed = false;
  };

  std::shared_ptr<protocol::FrameSink> sink_;
  std::mutex mutex_;
  std::condition_variable answered_;
  protocol::ReqId last_request_ = 0;
  std::map<protocol::ReqId, Slot> waiting_;
  bool closed_ = false;
};

}  // namespace osmirapdf::engine
