/*
 * Sends events through a shared sink and turns failed sends into lines on its diagnostics stream.
 */
#include "osmirapdf/protocol/frame_sink.hpp"

namespace osmirapdf::protocol {

void FrameSink::diagnose(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  // Held over both write and flush, so lines from several threads stay whole.
  const std::lock_guard lock(diagnostics_mutex_);
  // Nowhere is left to report a failure of the diagnostics stream itself.
  (void)diagnostics_.write_all(text);
  (void)diagnostics_.flush();
}

void send_event(FrameSink& sink, const EngineEvent& event, syntax::BytesView body) {
  if (auto sent = sink.write(event, body); !sent) {
    sink.diagnose("could not send a message: " + frame_error_text(sent.error()));
  }
}

void report_protocol_problem(FrameSink& sink, std::string_view text) {
  // Logged first, so the text is kept even if sending the event fails.
  sink.diagnose(text);
  send_event(sink, event::Error{std::nullopt, ErrorKind::Protocol, std::string(text)});
}

}  // namespace osmirapdf::protocol
