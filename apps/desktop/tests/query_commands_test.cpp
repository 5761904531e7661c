// The query, source and unlock rows over the real engine: what the page is answered
// is the engine client's own answer, as one string.

#include "osmirapdf/desktop/app/query_commands.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.hpp"
#include "opener_shell.hpp"
#include "osmirapdf/desktop/app/document_commands.hpp"
#include "osmirapdf/desktop/open/pending_opens.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using engine_test::open_in;
using engine_test::TestEngines;

// The table of the program's document rows over these engines.
struct Rows {
  // A row looks its states up when it is called, not when it is registered: the close_document
  // test below registers over an empty registry and fails only on the call. The engine pointer
  // given to the registry has no owner behind it, so dropping the registry deletes nothing, and a
  // test must declare its TestEngines before its Rows.
  explicit Rows(TestEngines& engines) {
    // The engines belong to the test: the registry only borrows them.
    registry.manage(std::shared_ptr<EngineClient>(std::shared_ptr<void>(), &engines.engines()));
    // This state, unlike the engine client, is owned by the registry and goes away with it.
    registry.manage(std::make_shared<PendingOpens>());
    register_query_commands(table, registry);
    register_document_commands(table, registry, shell);
  }

  // The answer envelope of one call, its job run on this thread.
  std::string call(std::string_view name, std::string args, std::string window = "main") {
    // The reply writes to this local by reference, which works only because the dispatcher below
    // runs the job before it returns. A dispatcher that queued the job would leave the reference
    // dangling.
    std::string answer;
    auto reply = std::make_shared<CommandReply>([&answer](std::string text) { answer = std::move(text); });
    // The parsed arguments are dereferenced at once, so a test must pass text that CommandArgs
    // accepts. The window travels beside the arguments, not in them.
    Invocation invocation{.window = std::move(window), .name = std::string(name),
                          .args = *CommandArgs::parse(args), .reply = std::move(reply)};
    // A refused dispatch is reported with the row's name and the function still returns what it
    // has, because gtest's ASSERT macros can't be used in a function that returns a value.
    EXPECT_TRUE(dispatch_command(table, std::move(invocation), [](std::function<void()> job) { job(); })) << name;
    return answer;
  }

  // Members are destroyed in reverse order, so the table goes first, while the registry and shell
  // its rows were registered with still exist.
  StateRegistry registry;
  OpenerShell shell;
  CommandTable table;
};

// The reply that resolves the page's call with the text itself.
std::string ok_string(const std::expected<std::string, DesktopError>& text) {
  // A text answer is one quote character followed by the raw text, with no closing quote and no
  // escaping: the text null becomes the five characters "null. Other answers start with a brace,
  // so the first character tells the two forms apart. A failed query is reported here and gives an
  // empty string, which no real answer equals.
  EXPECT_TRUE(text) << (text ? "" : app_error_text(text.error()));
  return text ? "\"" + *text : "";
}

// An outside count of the pages, so the engine's own number is never checked against itself.
std::uint32_t qpdf_pages(const fs::path& file, const std::string& password = {}) {
  std::vector<std::string> argv{"qpdf", "--show-npages", file.string()};
  // The password option goes in right behind the program name, giving qpdf --password=u
  // --show-npages file.
  if (!password.empty()) argv.insert(argv.begin() + 1, "--password=" + password);
  const auto shown = testing::run_command(argv);
  EXPECT_EQ(shown.exit_code, 0) << file;
  // stoul throws when the output doesn't start with a number, so a failed qpdf run ends the test
  // here instead of passing on a false count.
  return static_cast<std::uint32_t>(std::stoul(shown.output));
}

// Each row's answer is compared with a direct request to the same engine client for the same
// document, so the test fixes how answers are wrapped and passed on, not what the engine should
// say about these files.
TEST(QueryCommandsTest, TheEnginesTextReachesThePageByteForByte) {
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  Rows rows(engines);
  for (const char* name : {"Versions.pdf", "doc-reference.pdf"}) {
    const fs::path file = testing::corpus_file(name);
    auto opened = open_in(engines, file);
    ASSERT_TRUE(opened) << app_error_text(opened.error());
    const protocol::DocId doc = opened->doc;
    const std::string d = std::to_string(doc);
    EngineClient& e = engines.engines();
    namespace q = protocol::query;
    EXPECT_EQ(rows.call("page_text", R"({"doc":)" + d + R"(,"index":1})"),
              ok_string(request_query(e, "main", doc, q::PageText{1})));
    EXPECT_EQ(rows.call("page_boxes", R"({"doc":)" + d + R"(,"index":0})"),
              ok_string(request_query(e, "main", doc, q::PageBoxes{0})));
    EXPECT_EQ(rows.call("outline", R"({"doc":)" + d + "}"), ok_string(request_query(e, "main", doc, q::Outline{})));
    EXPECT_EQ(rows.call("label_ranges", R"({"doc":)" + d + "}"),
              ok_string(request_query(e, "main", doc, q::LabelRanges{})));
    // An unknown name is no error: the answer is the JSON text null, in the same leading-quote
    // form as the other texts.
    EXPECT_EQ(rows.call("named_destination", R"({"doc":)" + d + R"(,"name":"no such name"})"), R"("null)");
    // Whatever the engine client answers, success or failure, reaches the page as is.
    const auto properties = request_properties(e, "main", doc);
    // The expected refusal is built only when the direct request failed, and then by the same
    // function that writes a DesktopError as JSON, so the check holds whichever way the engine
    // answers for this file.
    json::Writer refusal(json::Layout::compact);
    if (!properties) command_error_json(properties.error(), refusal);
    EXPECT_EQ(rows.call("document_properties", R"({"doc":)" + d + "}"),
              properties ? ok_string(properties) : R"({"err":)" + std::move(refusal).take() + "}");
    const auto pages = request_page_info(e, "main", doc);
    ASSERT_TRUE(pages);
    // page_info comes back as a JSON value inside an ok envelope, unlike the text rows above, so
    // it is compared with the serialized pages and not through ok_string.
    EXPECT_EQ(rows.call("page_info", R"({"doc":)" + d + "}"), R"({"ok":)" + json::compact_text(*pages) + "}");

    // Sent together, each call gets its own page.
    const std::uint32_t count = qpdf_pages(file);
    // The two threads below need a first and a last page that differ; with one page they would ask
    // the same question.
    ASSERT_GE(count, 3u);
    std::string first;
    std::string last;
    // Both threads use the one table and engine client at once, but each call has its own reply
    // and each thread writes its own string, so the test needs no lock.
    std::thread a([&] { first = rows.call("page_text", R"({"doc":)" + d + R"(,"index":0})"); });
    std::thread b([&] { last = rows.call("page_text", R"({"doc":)" + d + R"(,"index":)" + std::to_string(count - 1) + "}"); });
    // The strings may be read only after both joins.
    a.join();
    b.join();
    EXPECT_EQ(first, ok_string(request_query(e, "main", doc, q::PageText{0})));
    EXPECT_EQ(last, ok_string(request_query(e, "main", doc, q::PageText{count - 1})));
    // Without this, two pages with equal text would let swapped answers go unnoticed.
    EXPECT_NE(first, last);

    // Indexes start at zero, so the page count is itself the first index out of range: a file of 3
    // pages has 0, 1 and 2, and 3 is refused.
    EXPECT_EQ(rows.call("page_text", R"({"doc":)" + d + R"(,"index":)" + std::to_string(count) + "}"),
              R"({"err":{"kind":"page-out-of-range","message":"no such page"}})");
  }
}

// The stream named by the catalog's /Metadata, as qpdf decodes it.
std::string qpdf_metadata(const fs::path& file) {
  // Finds the key in an object's printed form and returns the object number behind it. The keys
  // end in a space so that a longer name with the same beginning doesn't match. stoul stops at the
  // first character that is no digit, so "/Root 12 0 R" gives "12", which qpdf takes as object 12
  // of generation 0.
  const auto reference = [&](const std::string& object, std::string_view key) {
    const auto shown = testing::run_command({"qpdf", "--show-object=" + object, file.string()});
    const auto at = shown.output.find(key);
    EXPECT_NE(at, std::string::npos) << object << " of " << file;
    return at == std::string::npos ? std::string() : std::to_string(std::stoul(shown.output.substr(at + key.size())));
  };
  // Two steps lead to the stream: the trailer names the catalog, and the catalog names the
  // metadata object.
  const std::string root = reference("trailer", "/Root ");
  const std::string metadata = reference(root, "/Metadata ");
  return testing::run_command({"qpdf", "--show-object=" + metadata, "--filtered-stream-data", file.string()}).output;
}

// The answer's text parsed as the JSON document the engine wrote.
json::Value answered_json(const std::string& reply) {
  // The leading quote is cut off by hand because the reply as a whole isn't JSON. An error
  // envelope fails the first check and is replaced by null, so a bad reply is reported with its
  // text and the caller gets an empty value instead of an exception.
  EXPECT_TRUE(reply.starts_with('"')) << reply;
  auto inner = json::parse(reply.starts_with('"') ? std::string_view(reply).substr(1) : "null");
  EXPECT_TRUE(inner) << reply;
  return inner ? std::move(*inner) : json::Value();
}

// What the tools read of unsigned manuals: no signature a log would break, the XMP
// packet's bytes and the page count.
TEST(QueryCommandsTest, TheLaterAnswersAgreeWithTheTools) {
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  Rows rows(engines);
  for (const char* name : {"Versions.pdf", "asymptote.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path file = testing::corpus_file(name);
    auto opened = open_in(engines, file);
    ASSERT_TRUE(opened) << app_error_text(opened.error());
    const std::string d = std::to_string(opened->doc);
    // One operation that only changes how the document is first shown, so there is no reason for a
    // signature to be reported as broken.
    constexpr std::string_view log = R"({"v":1,"ops":[{"op":"setInitialView","args":{"pageMode":"attachments"}}]})";
    // The log goes in as a JSON string, not as nested JSON: compact_text adds the quotes and
    // escapes the ones inside.
    const std::string violated =
        rows.call("would_violate", R"({"doc":)" + d + R"(,"log":)" + json::compact_text(std::string(log)) + "}");
    EXPECT_EQ(violated, ok_string(request_query(engines.engines(), "main", opened->doc,
                                                protocol::query::WouldViolate{syntax::SecretBytes(log)})));
    // The first comparison shows the row passes the engine's answer on; this one fixes the answer
    // itself, an empty list.
    EXPECT_EQ(violated, R"("[])");

    const json::Value properties = answered_json(rows.call("document_properties", R"({"doc":)" + d + "}"));
    const json::Value* info = properties.find("properties");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(json::read_value<std::uint32_t>(*info->find("pageCount")), qpdf_pages(file));
  }
  // Versions.pdf carries an XMP packet; its text is the stream's, byte for byte.
  auto versions = open_in(engines, testing::corpus_file("Versions.pdf"));
  ASSERT_TRUE(versions);
  const json::Value xmp = answered_json(rows.call("xmp_packet", R"({"doc":)" + std::to_string(versions->doc) + "}"));
  // The later lines dereference what find returns, so a missing packet has to stop the test here.
  ASSERT_NE(xmp.find("xml"), nullptr);
  EXPECT_EQ(xmp.find("status")->as_text()->view(), "parsed");
  EXPECT_EQ(xmp.find("xml")->as_text()->view(), qpdf_metadata(testing::corpus_file("Versions.pdf")));
  // A log of the wrong type is refused by the row, before the engine.
  EXPECT_TRUE(rows.call("would_violate", R"({"doc":)" + std::to_string(versions->doc) + R"(,"log":5})")
                  .starts_with(R"({"err":")"));
}

// Ownership is checked per window, and the refusal is the same for the different rows, so a window
// can't learn from it that the id exists elsewhere.
TEST(QueryCommandsTest, AnotherWindowsDocumentIsUnknownAndNothingIsSent) {
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  Rows rows(engines);
  auto opened = open_in(engines, testing::corpus_file("Versions.pdf"));
  ASSERT_TRUE(opened);
  const std::string d = std::to_string(opened->doc);
  const std::string unknown = R"({"err":{"kind":"unknown-document","message":"no such document in this window"}})";
  // The recorder's count is taken after the document has opened, so any later engine activity it
  // notes shows up as a difference.
  const auto notes = engines.recorder().notes().size();
  EXPECT_EQ(rows.call("outline", R"({"doc":)" + d + "}", "doc-2"), unknown);
  EXPECT_EQ(rows.call("page_text", R"({"doc":)" + d + R"(,"index":0})", "doc-2"), unknown);
  EXPECT_EQ(rows.call("xmp_packet", R"({"doc":)" + d + "}", "doc-2"), unknown);
  EXPECT_EQ(rows.call("would_violate", R"({"doc":)" + d + R"(,"log":"{}"})", "doc-2"), unknown);
  // This call comes from the owning window, yet a document named as its own source gets the same
  // unknown-document answer.
  EXPECT_EQ(rows.call("add_source", R"({"doc":)" + d + R"(,"source":)" + d + "}"), unknown);
  // The calling window is the invoking one, whatever the arguments say.
  EXPECT_EQ(rows.call("outline", R"({"doc":)" + d + R"(,"window":"main"})", "doc-2"), unknown);
  // The window argument is ignored here too. If it were honoured, this call would close the
  // document and the last check would fail.
  EXPECT_EQ(rows.call("close_document", R"({"doc":)" + d + R"(,"window":"main"})", "doc-2"), unknown);
  // No engine was started for the other window.
  EXPECT_EQ(engines.recorder().notes().size(), notes);
  EXPECT_TRUE(engines.opened().belongs_to(opened->doc, "main"));
}

// The EngineClient state comes before the document's id: without it nothing is read.
TEST(QueryCommandsTest, CloseDocumentTakesTheEnginesBeforeItsDoc) {
  // Only this test leaves the registry empty, so Rows, which always adds the engine client, can't
  // be used.
  StateRegistry registry;
  OpenerShell shell;
  CommandTable table;
  register_document_commands(table, registry, shell);
  // The id is once of the wrong type and once valid. Both give the same answer, which shows that
  // the missing state is reported before the id is looked at.
  for (const std::string args : {R"({"doc":"1"})", R"({"doc":1})"}) {
    std::string answer;
    auto reply = std::make_shared<CommandReply>([&answer](std::string text) { answer = std::move(text); });
    EXPECT_TRUE(dispatch_command(table,
                                 Invocation{.window = "main", .name = "close_document",
                                            .args = *CommandArgs::parse(args), .reply = std::move(reply)},
                                 [](std::function<void()> job) { job(); }));
    EXPECT_EQ(answer, R"({"err":{"kind":"internal","message":"the desktop shell failed: )"
                      R"(the osmirapdf::desktop::EngineClient state is not registered"}})")
        << args;
  }
}

TEST(QueryCommandsTest, ASourceBringsItsPagesAndALockedCopyOpensWithItsPassword) {
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  Rows rows(engines);
  const fs::path versions = testing::corpus_file("Versions.pdf");
  const fs::path reference = testing::corpus_file("doc-reference.pdf");
  auto target = open_in(engines, versions);
  auto source = open_in(engines, reference);
  // The expression covers both opens; the ids are read from both results next.
  ASSERT_TRUE(target && source);
  const std::string added = rows.call("add_source", R"({"doc":)" + std::to_string(target->doc) + R"(,"source":)" +
                                                        std::to_string(source->doc) + "}");
  auto answer = json::parse(added);
  ASSERT_TRUE(answer) << added;
  const json::Value* ok = answer->find("ok");
  ASSERT_NE(ok, nullptr) << added;
  ASSERT_NE(ok->find("pages"), nullptr);
  // The answer lists one item for each page of the source, not of the target.
  EXPECT_EQ(ok->find("pages")->as_array()->size(), qpdf_pages(reference));
  EXPECT_NE(ok->find("id")->as_text(), nullptr);

  testing::TempDir dir;
  const fs::path locked = dir.path() / "locked.pdf";
  // qpdf's order is user password, owner password, key length: "u" opens the copy, and the key has
  // 256 bits.
  ASSERT_EQ(testing::run_command({"qpdf", "--encrypt", "u", "o", "256", "--", versions.string(), locked.string()})
                .exit_code,
            0);
  auto opened = open_in(engines, locked);
  // Opening a locked file succeeds and gives it an id, with needs_password set; unlock_document
  // then works on that id.
  ASSERT_TRUE(opened && opened->needs_password);
  const std::string d = std::to_string(opened->doc);
  // A wrong password leaves the document open and still locked, since the same id is unlocked
  // further down.
  EXPECT_EQ(rows.call("unlock_document", R"({"doc":)" + d + R"(,"password":"x"})"),
            R"({"err":{"kind":"wrong-password","message":"the password doesn't open this document"}})");
  EXPECT_EQ(rows.call("unlock_document", R"({"doc":)" + d + R"(,"password":"u"})", "doc-2"),
            R"({"err":{"kind":"unknown-document","message":"no such document in this window"}})");
  // Neither a wrong password nor the right one from another window may be kept.
  EXPECT_FALSE(engines.opened().kept_password(opened->doc));
  auto unlocked = json::parse(rows.call("unlock_document", R"({"doc":)" + d + R"(,"password":"u"})"));
  ASSERT_TRUE(unlocked);
  const json::Value* record = unlocked->find("ok");
  ASSERT_NE(record, nullptr);
  // qpdf also needs the password to count the locked copy's pages.
  EXPECT_EQ(json::read_value<std::uint32_t>(*record->find("pageCount")), qpdf_pages(locked, "u"));
  EXPECT_TRUE(engines.opened().kept_password(opened->doc));
}

}  // namespace
}  // namespace osmirapdf::desktop
