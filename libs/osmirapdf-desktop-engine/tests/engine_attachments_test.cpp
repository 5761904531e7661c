// Attachments end to end: a file sent with AddBlob and attached, renamed and deleted
// by logs the real engine program applies over pipes, seen through the Attachments
// and AttachmentChecksum queries; a refusal reaches the wire with its code.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "support/edit_session.hpp"
#include "support/engine_process.hpp"
#include "support/event_log.hpp"

namespace osmirapdf::engine {
namespace {

namespace fs = std::filesystem;
namespace event = protocol::event;
namespace request = protocol::request;
namespace edit = protocol::edit;
namespace query = protocol::query;
using Json = nlohmann::json;
using testing::EngineProcess;

// Talks to the engine process directly, one request and one event at a time: each helper sends its
// message and takes the next event as the answer. An event left unread would be taken for the
// answer to the following request.
class EngineAttachmentsTest : public ::testing::Test {
 protected:
  // The handshake comes before any other request, so the tests can start with opening a document.
  void SetUp() override { engine.handshake(); }

  // The `body` carries raw bytes that go along with the message, such as a blob's contents; the
  // other requests leave it empty.
  protocol::EngineEvent ask(const protocol::EngineRequest& message, syntax::BytesView body = {}) {
    engine.send(message, body);
    auto event = engine.next_event();
    EXPECT_TRUE(event.has_value()) << "no answer";
    // With no event, a heartbeat is returned in place of an answer. It matches none of the types
    // the callers look for, so they fail in their own checks and do not read an empty optional.
    return event ? std::move(*event) : protocol::EngineEvent{event::Heartbeat{}};
  }
  // The error's message, or empty when the log applied.
  std::string apply(protocol::DocId doc, const std::string& ops) {
    const std::string log = R"({"v":1,"ops":[)" + ops + "]}";
    const auto answer =
        ask(request::Edit{next_req++, doc, edit::Apply{syntax::SecretBytes(syntax::BytesView(log))}});
    if (std::holds_alternative<event::Edited>(answer)) return "";
    const auto* error = std::get_if<event::Error>(&answer);
    EXPECT_NE(error, nullptr) << testing::answer_text(answer);
    // Any answer other than an edit or an error gives "?", which is neither the empty string of
    // success nor one of the codes, so the caller's comparison fails too.
    if (error == nullptr) return "?";
    EXPECT_EQ(error->kind, protocol::ErrorKind::EditRefused);
    return error->message;
  }
  std::string answer(protocol::DocId doc, protocol::Query asked) {
    const auto answered = ask(request::Query{next_req++, doc, std::move(asked)});
    const auto* json = std::get_if<event::Answer>(&answered);
    EXPECT_NE(json, nullptr) << testing::answer_text(answered);
    // An empty string stands for a missing answer. It is not valid JSON, so a caller that parses
    // it throws.
    return json != nullptr ? json->json : "";
  }

  EngineProcess engine;
  // Goes up with every request sent, so no two requests of a test share an ID.
  protocol::ReqId next_req = 1;
};

// One document goes through the whole test, and each step builds on the one before: the ID of the
// first attachment is kept and followed through the rename to its deletion.
TEST_F(EngineAttachmentsTest, AttachedRenamedAndDeletedThroughTheWire) {
  const fs::path file = ::osmirapdf::testing::corpus_file("dps.pdf");
  // The open request carries only the length of the file, so the file itself is served under the
  // same document number first.
  engine.serve_file(1, file.string());
  ASSERT_TRUE(std::holds_alternative<event::Opened>(ask(request::Open{next_req++, 1, fs::file_size(file)})));
  const std::string bytes = "notes sent with the edit\n";
  const auto added = ask(request::AddBlob{next_req++, 1}, bytes);
  const auto* blob = std::get_if<event::BlobAdded>(&added);
  ASSERT_NE(blob, nullptr) << testing::answer_text(added);

  const std::string attach = R"({"op":"attachFile","args":{"name":"notes.txt","file":")" + blob->blob +
                             R"(","mime":"text/plain","description":"the notes","attachTo":"document"}})";
  // The same operation twice in one log: one blob can be attached more than once, and the second
  // file must get a key of its own.
  ASSERT_EQ(apply(1, attach + "," + attach), "");
  Json listed = Json::parse(answer(1, query::Attachments{}));
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  EXPECT_EQ(listed[0]["key"], "notes.txt");
  // The key "notes.txt" is taken by then, so the second one gets " (2)".
  EXPECT_EQ(listed[1]["key"], "notes.txt (2)");
  EXPECT_EQ(listed[0]["name"], "notes.txt");
  EXPECT_EQ(listed[0]["mime"], "text/plain");
  EXPECT_EQ(listed[0]["size"], bytes.size());
  // The ID is kept because keys and positions change with a rename.
  const std::string first = listed[0]["id"];
  // The answer is JSON, so the quotes are part of the expected text.
  EXPECT_EQ(answer(1, query::AttachmentChecksum{first}), R"("matches")");

  // The null removes the description, as opposed to leaving it out, and the new name also changes
  // the key.
  ASSERT_EQ(apply(1, R"({"op":"updateAttachment","args":{"attachment":")" + first +
                         R"(","name":"renamed.txt","description":null}})"),
            "");
  listed = Json::parse(answer(1, query::Attachments{}));
  ASSERT_EQ(listed.size(), 2u);
  // Listed in key order: the renamed file comes second now.
  EXPECT_EQ(listed[0]["key"], "notes.txt (2)");
  // Still the same attachment, now at another place in the list.
  EXPECT_EQ(listed[1]["id"], first);
  EXPECT_EQ(listed[1]["key"], "renamed.txt");
  EXPECT_EQ(listed[1]["name"], "renamed.txt");
  EXPECT_FALSE(listed[1].contains("description"));
  // Renaming must leave the contents and their checksum alone.
  EXPECT_EQ(answer(1, query::AttachmentChecksum{first}), R"("matches")");

  // An empty name reads as a log but is refused as an operation, while the next case names an
  // attachment that does not exist. Neither may change the list, which the count after the
  // deletion confirms.
  EXPECT_EQ(apply(1, R"({"op":"attachFile","args":{"name":"","file":")" + blob->blob + R"(","mime":""}})"),
            "invalid-op");
  EXPECT_EQ(apply(1, R"({"op":"deleteAttachment","args":{"attachment":"e9999.0"}})"),
            "unknown-attachment");
  ASSERT_EQ(apply(1, R"({"op":"deleteAttachment","args":{"attachment":")" + first + R"("}})"), "");
  listed = Json::parse(answer(1, query::Attachments{}));
  ASSERT_EQ(listed.size(), 1u);
  // The file left over keeps its " (2)" although "notes.txt" is free again; keys are not
  // renumbered.
  EXPECT_EQ(listed[0]["key"], "notes.txt (2)");

  // A file of several megabytes is deflated on several threads, in the sandbox too
  // where the build runs the engine confined; the checksum query inflates it back.
  std::string big;
  // Adds rows until there are at least 6 x 1048576 = 6291456 bytes. The running number makes each
  // row different.
  for (int i = 0; big.size() < (std::size_t{6} << 20); ++i) big += "row " + std::to_string(i) + " of a big file\n";
  const auto big_added = ask(request::AddBlob{next_req++, 1}, big);
  const auto* big_blob = std::get_if<event::BlobAdded>(&big_added);
  ASSERT_NE(big_blob, nullptr) << testing::answer_text(big_added);
  ASSERT_EQ(apply(1, R"({"op":"attachFile","args":{"name":"big.txt","file":")" + big_blob->blob +
                         R"(","mime":"text/plain"}})"),
            "");
  listed = Json::parse(answer(1, query::Attachments{}));
  ASSERT_EQ(listed.size(), 2u);
  // Keys are in order, so "big.txt" comes before "notes.txt (2)".
  EXPECT_EQ(listed[0]["key"], "big.txt");
  EXPECT_EQ(listed[0]["size"], big.size());
  EXPECT_EQ(answer(1, query::AttachmentChecksum{listed[0]["id"]}), R"("matches")");
}

using EngineHeldAttachmentTest = testing::EngineEditSession;

// Both files of this document live only in file attachment annotations: deleting one
// leaves it where it is and says which annotation holds it.
TEST_F(EngineHeldAttachmentTest, DeletingAFileAnAnnotationHoldsWarnsAndKeepsIt) {
  open(1, ::osmirapdf::testing::corpus_file("microtype-code.pdf"));
  const Json before = query_json(1, query::Attachments{});
  // The holder and the ID are read from the first entry, and the whole answer is used again at the
  // end to show that nothing moved.
  ASSERT_EQ(before.size(), 2u) << before.dump();
  const std::string held = before[0]["id"];

  // The call needs this->, because the new variable has the same name and would hide the method.
  const auto report = this->report(
      1, edit::Apply{testing::secret_text(R"({"v":1,"ops":[{"op":"deleteAttachment","args":{"attachment":")" +
                                          held + R"("}}]})")});
  // The deletion is not refused: it is reported as an edit with one warning, whose text is itself
  // JSON.
  ASSERT_EQ(report.warnings.size(), 1u);
  const Json warning = Json::parse(report.warnings[0]);
  EXPECT_EQ(warning["code"], "attachment-still-held");
  EXPECT_EQ(warning["message"],
            "a deleted attachment stays in the document because a file attachment annotation still holds it");
  const Json& pairs = warning["data"]["attachments"];
  ASSERT_EQ(pairs.size(), 1u) << warning.dump();
  EXPECT_EQ(pairs[0]["attachment"], held);
  // The warning must name the same annotation that the query gave as the file's holder before the
  // edit.
  EXPECT_EQ(pairs[0]["annotation"], before[0]["holders"][0]["annotation"]) << before.dump();
  // The whole list is compared, so the held file must keep its ID, key and holder as well as its
  // place.
  EXPECT_EQ(query_json(1, query::Attachments{}), before);

  // Undone, the step reports no warning again.
  EXPECT_TRUE(this->report(1, edit::Undo{}).warnings.empty());
}

}  // namespace
}  // namespace osmirapdf::engine
