#pragma once

// A frame sink over memory, and the events it took read back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/engine/worker/failure.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/frame_sink.hpp"
#include "osmirapdf/protocol/memory_stream.hpp"

namespace osmirapdf::engine::testing {

struct EventLog {
  protocol::MemoryWriter frames;
  protocol::MemoryWriter diagnostics;
  std::shared_ptr<protocol::FrameSink> sink =
      std::make_shared<protocol::FrameSink>(frames, diagnostics);

  // Every event written so far; call once the writers are idle.
  std::vector<protocol::EngineEvent> events() const {
    std::vector<protocol::EngineEvent> out;
    protocol::MemoryReader in(frames.bytes());
    while (in.position() < frames.bytes().size()) {
      auto frame = protocol::read_frame<protocol::EngineEvent>(in, protocol::kMaxFrameLen);
      EXPECT_TRUE(frame.has_value());
      if (!frame) break;
      out.push_back(std::move(frame->message));
    }
    return out;
  }
};

// The wire kind of the failure an Error's message names: an error code, or one of the
// engine's own failures. A message that names neither fails the expectation.
inline protocol::ErrorKind kind_of_failure_named(std::string_view message) {
  if (const ErrorCode code = parse_error_code(message); code != no_error_code) {
    return error_kind_of_code(code);
  }
  for (const OwnFailure own : {OwnFailure::Internal, OwnFailure::EditForbidden,
                               OwnFailure::NothingToRedo, OwnFailure::Diverged}) {
    if (failure_name(own) == message) return error_kind_of(own);
  }
  ADD_FAILURE() << "no failure is named " << message;
  return protocol::ErrorKind::Invalid;
}

// An answer as a failing expectation shows it: an Error by its message, any other
// event by its index.
inline std::string answer_text(const protocol::EngineEvent& answer) {
  if (const auto* error = std::get_if<protocol::event::Error>(&answer)) return "Error " + error->message;
  return "event " + std::to_string(answer.index());
}

}  // namespace osmirapdf::engine::testing
