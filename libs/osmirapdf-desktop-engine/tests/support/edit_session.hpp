#pragma once

// A test over one running engine program: the handshake made in SetUp, then one
// request at a time, each answered before the next is sent.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "osmirapdf/syntax/secret_bytes.hpp"
#include "support/engine_process.hpp"
#include "support/event_log.hpp"

namespace osmirapdf::engine::testing {

class EngineEditSession : public ::testing::Test {
 protected:
  void SetUp() override { engine.handshake(); }

  protocol::EngineEvent ask(const protocol::EngineRequest& message) {
    engine.send(message);
    auto event = engine.next_event();
    EXPECT_TRUE(event.has_value()) << "no answer";
    return event ? std::move(*event) : protocol::EngineEvent{protocol::event::Heartbeat{}};
  }
  void open(protocol::DocId doc, const std::filesystem::path& file) {
    engine.serve_file(doc, file.string());
    const auto opened = ask(protocol::request::Open{next_req++, doc, std::filesystem::file_size(file)});
    ASSERT_TRUE(std::holds_alternative<protocol::event::Opened>(opened)) << answer_text(opened);
  }
  // The report of an edit that must succeed.
  records::EditReport report(protocol::DocId doc, protocol::EditRequest request) {
    const auto answer = ask(protocol::request::Edit{next_req++, doc, std::move(request)});
    const auto* edited = std::get_if<protocol::event::Edited>(&answer);
    EXPECT_NE(edited, nullptr) << "answered with " << answer_text(answer);
    return edited != nullptr ? edited->report : records::EditReport{};
  }
  // The code of a refused log; "not refused" when it applied.
  std::string refusal(protocol::DocId doc, const std::string& log) {
    const auto answer = ask(protocol::request::Edit{
        next_req++, doc, protocol::edit::Apply{syntax::SecretBytes(syntax::BytesView(log.data(), log.size()))}});
    const auto* error = std::get_if<protocol::event::Error>(&answer);
    if (error == nullptr) return "not refused";
    EXPECT_EQ(error->kind, protocol::ErrorKind::EditRefused);
    return error->message;
  }

  EngineProcess engine;
  protocol::ReqId next_req = 1;
};

}  // namespace osmirapdf::engine::testing
