// The document queries through the real engine program over pipes: exact answers on
// small documents written here, and on the corpus and on variants qpdf makes of it,
// the answers against what qpdf, pdfinfo, mutool and pdfdetach report.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/engine/source/remote_source.hpp"
#include "osmirapdf/engine/worker/worker.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/damage.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/pdfinfo.hpp"
#include "support/engine_process.hpp"
#include "support/event_log.hpp"

namespace osmirapdf::engine {
namespace {

namespace fs = std::filesystem;
namespace event = protocol::event;
namespace request = protocol::request;
namespace query = protocol::query;
using Kind = protocol::ErrorKind;
using Json = nlohmann::json;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;
using testing::EngineProcess;
using testing::kind_of_failure_named;

// The answer's text, or the Error's message.
struct Outcome {
  // The flag takes part in the comparison, so an error whose message happens to equal an expected
  // answer still fails.
  bool answered = false;
  std::string text;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};
// GoogleTest finds this overload through the type's namespace and uses it to print readable text
// when a comparison fails.
void PrintTo(const Outcome& outcome, std::ostream* os) {
  *os << (outcome.answered ? "answer " : "error ") << outcome.text;
}
Outcome answer(std::string text) { return Outcome{true, std::move(text)}; }
Outcome error(std::string text) { return Outcome{false, std::move(text)}; }

// Objects 1.. in order, the first the catalog.
std::string pdf(const std::vector<std::string>& bodies) {
  // Object numbers come from the position in the list, so the references inside the bodies must be
  // written to match: bodies[0] becomes object 1.
  osmirapdf::testing::PdfFixture fixture;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    fixture.object(static_cast<std::uint32_t>(i + 1), bodies[i]);
  }
  // /Size is one more than the highest object number because object 0 counts too. Five bodies give
  // /Size 6.
  fixture.table("/Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R");
  return fixture.bytes();
}

// A catalog with `entries`, then its page tree with `pages` pages of the given body
// (objects 3..), then `more` objects.
std::string document(const std::string& entries, std::size_t pages = 1,
                     const std::string& page = "/MediaBox [0 0 612 792]",
                     const std::vector<std::string>& more = {}) {
  // The catalog is object 1, the page tree object 2 and the pages start at 3, so the first extra
  // object has the number pages + 3. With two pages the pages are 3 and 4 and the extras begin at
  // 5. Tests write these numbers by hand, and adding a page shifts them.
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R " + entries + " >>"};
  std::string kids;
  for (std::size_t i = 0; i < pages; ++i) kids += std::to_string(i + 3) + " 0 R ";
  bodies.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (std::size_t i = 0; i < pages; ++i) bodies.push_back("<< /Type /Page /Parent 2 0 R " + page + " >>");
  bodies.insert(bodies.end(), more.begin(), more.end());
  return pdf(bodies);
}

std::string page_id(std::uint32_t number) {
  // The generation is fixed at 0, as in the documents built here. In document(), page_id(3) names
  // the first page.
  return model::element_id_text(model::ElementId::of_object(model::IdKind::Page, {number, 0}));
}

// The text ends with the brace that closes the whole answer, so the part placed before it has to
// open the object and end with a comma.
constexpr std::string_view kNoPreferences =
    R"("preferences":{"hideToolbar":false,"hideMenubar":false,"hideWindowUi":false,)"
    R"("fitWindow":false,"centerWindow":false,"displayDocTitle":false}})";

class EngineQueriesTest : public ::testing::Test {
 protected:
  // The handshake has to be the first exchange; the engine refuses any other first message and
  // ends.
  void SetUp() override { engine.handshake(); }

  protocol::DocId open(const fs::path& file) {
    const protocol::DocId doc = next_doc++;
    // The file is served under its id before the Open goes out, since the engine fetches the bytes
    // through range requests while it opens the document.
    engine.serve_file(doc, file.string());
    engine.send(request::Open{next_req++, doc, fs::file_size(file)});
    auto opened = engine.next_event();
    // The next event has to be Opened, so this helper does not suit files that need a password.
    // After a failed check the id is still returned.
    EXPECT_TRUE(opened && std::holds_alternative<event::Opened>(*opened)) << file;
    return doc;
  }
  protocol::DocId open_bytes(const std::string& bytes) {
    // The file is named after the id that open() is about to hand out, which keeps the names apart
    // within a test.
    const fs::path file = dir.path() / (std::to_string(next_doc) + ".pdf");
    write_file(file, bytes);
    return open(file);
  }

  // Every failure's kind follows from its message.
  Outcome ask(protocol::DocId doc, protocol::Query asked) {
    // One request is followed by one event, so this must not be called while answers to other
    // requests are outstanding; the next event would be taken for this one's.
    const auto req = next_req++;
    engine.send(request::Query{req, doc, std::move(asked)});
    auto event = engine.next_event();
    // Silence and events of another type become errors with texts made up here, which then show in
    // the failed comparison.
    if (!event) return error("no answer");
    if (auto* answered = std::get_if<event::Answer>(&*event)) {
      EXPECT_EQ(answered->req, req);
      EXPECT_EQ(answered->doc, doc);
      return answer(answered->json);
    }
    if (auto* failed = std::get_if<event::Error>(&*event)) {
      EXPECT_EQ(failed->req, req);
      // The kind is worked out from the message, so the tests can compare messages alone and still
      // have the kind checked.
      EXPECT_EQ(failed->kind, kind_of_failure_named(failed->message)) << failed->message;
      return error(failed->message);
    }
    return error("another event");
  }
  Outcome ask_text(const std::string& bytes, protocol::Query asked) {
    return ask(open_bytes(bytes), std::move(asked));
  }
  // Exceptions are off for the parse: text that is no JSON gives a discarded value. An engine
  // error has by then failed the check above with its message.
  Json ask_json(protocol::DocId doc, protocol::Query asked) {
    const Outcome outcome = ask(doc, std::move(asked));
    EXPECT_TRUE(outcome.answered) << outcome.text;
    return Json::parse(outcome.text, nullptr, false);
  }

  // Members are destroyed in reverse order, so the engine goes away before the folder that holds
  // the files it was served.
  TempDir dir;
  EngineProcess engine;
  protocol::ReqId next_req = 1;
  protocol::DocId next_doc = 1;
};

TEST_F(EngineQueriesTest, InitialViewsInTheirFixedVocabulary) {
  struct Case {
    std::string entries;
    std::string open;  // the answer up to the preferences
  };
  // This is the answer for a document that asks for nothing. Rows with unknown names or unusable
  // actions expect it too, since such values are left out and not reported.
  const std::string plain = R"({"open":{"kind":"default"},)";
  // Object 4 is the second page, hence index 1. Heights are turned to count from the top: y 700 on
  // a page 792 high gives 92.0, and a zoom of 0 is left out. A GoTo with a /Next is reported as an
  // action, because it does more than go to a page. The byte FF in a name is no valid UTF-8 and
  // comes back as the replacement character.
  const std::vector<Case> cases = {
      {"", plain},
      {"/PageMode /UseOC", R"({"open":{"kind":"default"},"pageMode":"optionalContent",)"},
      {"/PageMode /UseNone /PageLayout /TwoPageRight",
       R"({"open":{"kind":"default"},"pageMode":"none","pageLayout":"twoPageRight",)"},
      {"/PageMode /UseSomething /PageLayout /singlepage", plain},
      {"/OpenAction [4 0 R /Fit]",
       R"({"open":{"kind":"page","target":{"page":1,"view":{"kind":"fit"}}},)"},
      {"/OpenAction << /S /JavaScript /JS (app.alert(1)) >>",
       R"({"open":{"kind":"action","action":"JavaScript"},)"},
      {"/OpenAction << /S /GoTo /D [3 0 R /Fit] /Next << /S /JavaScript /JS (x) >> >>",
       R"({"open":{"kind":"action","action":"GoTo"},)"},
      {"/OpenAction << /S /GoTo >>", plain},
      {"/OpenAction << /S /GoTo /D [4 0 R /XYZ 10 700 0] >>",
       R"({"open":{"kind":"page","target":{"page":1,"view":{"kind":"at","x":10.0,"y":92.0}}},)"},
      {"/OpenAction << /JS (x) >>", R"({"open":{"kind":"action","action":""},)"},
      {"/OpenAction << /S /Made#FFUp >>",
       "{\"open\":{\"kind\":\"action\",\"action\":\"Made\xEF\xBF\xBDUp\"},"},
      // Not a page of this document, a missing object, a value of the wrong type.
      {"/OpenAction [2 0 R /Fit]", plain},
      {"/OpenAction 99 0 R", plain},
      {"/OpenAction (Intro)", plain},
  };
  // Two pages are needed for the rows that lead to object 4.
  for (const auto& [entries, open] : cases) {
    SCOPED_TRACE(entries);
    EXPECT_EQ(ask_text(document(entries, 2), query::InitialView{}),
              answer(open + std::string(kNoPreferences)));
  }
  // Just real booleans count: /HideToolbar 1 stays false. With one page the extra object is number
  // 4, so /DisplayDocTitle is true through a reference.
  EXPECT_EQ(ask_text(document("/ViewerPreferences << /FitWindow true /HideToolbar 1 "
                              "/DisplayDocTitle 4 0 R >>",
                              1, "/MediaBox [0 0 612 792]", {"true"}),
                     query::InitialView{}),
            answer(R"({"open":{"kind":"default"},"preferences":{"hideToolbar":false,)"
                   R"("hideMenubar":false,"hideWindowUi":false,"fitWindow":true,)"
                   R"("centerWindow":false,"displayDocTitle":true}})"));
  // A name where a dictionary belongs is treated like no preferences at all.
  EXPECT_EQ(ask_text(document("/ViewerPreferences /Nothing"), query::InitialView{}),
            answer(plain + std::string(kNoPreferences)));
}

TEST_F(EngineQueriesTest, PageBoxesFilledInClippedAndOwned) {
  const std::string a4 = "[0.0,0.0,595.0,842.0]";
  const std::string letter = "[0.0,0.0,612.0,792.0]";
  // The answers are compared as text, so the order of the members and the one decimal in whole
  // numbers are part of what is checked.
  const auto boxes = [](const std::string& media, const std::string& crop,
                        const std::string& bleed, const std::string& trim, const std::string& art,
                        const std::string& own, const std::string& unit) {
    return answer(R"({"media":)" + media + R"(,"crop":)" + crop + R"(,"bleed":)" + bleed +
                  R"(,"trim":)" + trim + R"(,"art":)" + art + R"(,"own":)" + own +
                  R"(,"userUnit":)" + unit + "}");
  };
  // "own" tells whether the page's dictionary has the key itself. It stays true for the unreadable
  // /BleedBox below, even though the box is then filled in from the crop box.
  const std::string none = R"({"bleed":false,"trim":false,"art":false})";
  struct Case {
    std::string page;
    Outcome boxes;
  };
  // Without a media box the page counts as letter size, and a crop box wholly outside the media
  // box gives way to it. The crop box [-10 10 500 900] is cut to [0 10 500 842]; the art box [0 0
  // 50 50] is then cut by that crop box to [0 10 50 50]. A negative user unit becomes 1.0.
  const std::vector<Case> cases = {
      {"/MediaBox [0 0 595 842]", boxes(a4, a4, a4, a4, a4, none, "1.0")},
      {"/MediaBox [0 0 595 842] /CropBox [700 900 800 1000]", boxes(a4, a4, a4, a4, a4, none, "1.0")},
      {"", boxes(letter, letter, letter, letter, letter, none, "1.0")},
      {"/MediaBox [0 0 595 842] /TrimBox [10 20 300.5 400]",
       boxes(a4, a4, a4, "[10.0,20.0,300.5,400.0]", a4,
             R"({"bleed":false,"trim":true,"art":false})", "1.0")},
      {"/MediaBox [0 0 595 842] /CropBox [-10 10 500 900] /BleedBox (broken) /ArtBox [0 0 50 50]",
       boxes(a4, "[0.0,10.0,500.0,842.0]", "[0.0,10.0,500.0,842.0]", "[0.0,10.0,500.0,842.0]",
             "[0.0,10.0,50.0,50.0]", R"({"bleed":true,"trim":false,"art":true})", "1.0")},
      {"/MediaBox [0 0 595 842] /UserUnit 2", boxes(a4, a4, a4, a4, a4, none, "2.0")},
      {"/MediaBox [0 0 595 842] /UserUnit -3", boxes(a4, a4, a4, a4, a4, none, "1.0")},
  };
  for (const auto& [page, expected] : cases) {
    SCOPED_TRACE(page);
    const auto doc = open_bytes(document("", 1, page));
    EXPECT_EQ(ask(doc, query::PageBoxes{0}), expected);
    // The document has one page, so index 1 is the first that is out of range.
    EXPECT_EQ(ask(doc, query::PageBoxes{1}), error("page-index-out-of-range"));
  }
  // Inherited boxes are no page's own.
  const auto inherited = open_bytes(
      pdf({"<< /Type /Catalog /Pages 2 0 R >>",
           "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] /TrimBox [1 1 2 2] >>",
           "<< /Type /Page /Parent 2 0 R >>"}));
  // The media box is inherited from the page tree node but the trim box is not, so the trim box
  // falls back to the full page and all three "own" flags stay false.
  EXPECT_EQ(ask(inherited, query::PageBoxes{0}), boxes(a4, a4, a4, a4, a4, none, "1.0"));
  // The largest 32-bit index must be refused like any other and not wrap round to a page.
  EXPECT_EQ(ask(inherited, query::PageBoxes{4'294'967'295u}), error("page-index-out-of-range"));
}

TEST_F(EngineQueriesTest, LabelRangesTiedToTheirFirstPages) {
  struct Case {
    std::string labels;
    std::string ranges;
  };
  // The ten pages are objects 3 to 12, so a range starting at index 4 names page_id(7) and one at
  // index 9 names page_id(12). A range starting at index 12 is dropped. A start of 1 is left out
  // as the default, and 5000000000 is held at 4294967295.
  const std::vector<Case> cases = {
      {"", "[]"},
      {"/PageLabels << /Nums [0 << /S /r >> 4 << /S /D >>] >>",
       R"([{"page":")" + page_id(3) + R"(","style":"lowerRoman"},{"page":")" + page_id(7) +
           R"(","style":"decimal"}])"},
      {"/PageLabels << /Nums [0 << /S /D /St 5 /P (A-) >>] >>",
       R"([{"page":")" + page_id(3) + R"(","style":"decimal","prefix":"A-","first":5}])"},
      {"/PageLabels << /Nums [0 << /P (Cover) >> 12 << /S /D >>] >>",
       R"([{"page":")" + page_id(3) + R"(","prefix":"Cover"}])"},
      {"/PageLabels << /Nums [9 << /S /a /St 5000000000 >>] >>",
       R"([{"page":")" + page_id(12) + R"(","style":"lowerLetters","first":4294967295}])"},
      // Damaged trees answer what can be read.
      {"/PageLabels 7", "[]"},
      {"/PageLabels << /Kids [1 0 R] >>", "[]"},
  };
  for (const auto& [labels, ranges] : cases) {
    SCOPED_TRACE(labels);
    EXPECT_EQ(ask_text(document(labels, 10), query::LabelRanges{}), answer(ranges));
  }
}

TEST_F(EngineQueriesTest, OutlinesAndNamedDestinations) {
  // With two pages the extra objects begin at 5: the outline root is 5, the item 6 and, further
  // down, its child 7.
  const std::string item =
      model::element_id_text(model::ElementId::of_object(model::IdKind::OutlineItem, {6, 0}));
  EXPECT_EQ(ask_text(document(""), query::Outline{}), answer("[]"));
  EXPECT_EQ(ask_text(document("/Outlines 5 0 R", 2, "/MediaBox [0 0 612 792]",
                              {"<< /First 6 0 R /Last 6 0 R >>", "<< /Title (Only) >>"}),
                     query::Outline{}),
            answer(R"([{"id":")" + item +
                   R"(","title":"Only","open":false,"bold":false,"italic":false,"children":[]}])"));
  // Every member, a child, and an item that leads to itself.
  const std::string child =
      model::element_id_text(model::ElementId::of_object(model::IdKind::OutlineItem, {7, 0}));
  // The title is UTF-16 for an A with diaeresis and b. The colour part 0.5 becomes 80 in hex, and
  // /F 3 sets both italic (1) and bold (2). The positive /Count makes the item open. The child's
  // /Next leads to itself, and the list must end after showing it once. Its rectangle is flipped
  // on the 792 high page: 0 to 50 from the bottom becomes 742 to 792 from the top.
  EXPECT_EQ(
      ask_text(document("/Outlines 5 0 R", 2, "/MediaBox [0 0 612 792]",
                        {"<< /First 6 0 R >>",
                         "<< /Title <FEFF00C40062> /Dest /b /Count 1 /First 7 0 R /C [1 0 0.5] /F 3 >>",
                         "<< /Title (Kid) /Dest [4 0 R /FitR 0 0 100 50] /Next 7 0 R "
                         "/A << /S /URI /URI (https://example.org) >> >>"}),
               query::Outline{}),
      answer(R"([{"id":")" + item + "\",\"title\":\"\xC3\x84" +
             R"(b","open":true,"destinationName":"b","color":"#ff0080","bold":true,)"
             R"("italic":true,"children":[{"id":")" +
             child + R"(","title":"Kid","open":false,"target":{"page":1,"view":{"kind":"fit-rect",)"
             R"("x0":0.0,"y0":742.0,"x1":100.0,"y1":792.0}},"uri":"https://example.org",)"
             R"("bold":false,"italic":false,"children":[]}]}])"));

  // The names come from both places a catalog can hold them, the name tree and the older /Dests
  // dictionary with "c". "b" leads to an object that does not exist.
  const auto named = open_bytes(document(
      "/Names << /Dests << /Names [(a) [3 0 R /XYZ null null null] (aa) [3 0 R /XYZ null null 2] "
      "(b) [99 0 R /Fit] <FF> [3 0 R /Fit]] >> >> /Dests << /c [3 0 R /FitH 700] >>"));
  // Null coordinates are left out of the view, while its kind stays "at".
  EXPECT_EQ(ask(named, query::NamedDestination{"a"}), answer(R"({"page":0,"view":{"kind":"at"}})"));
  EXPECT_EQ(ask(named, query::NamedDestination{"aa"}),
            answer(R"({"page":0,"view":{"kind":"at","zoom":2.0}})"));
  EXPECT_EQ(ask(named, query::NamedDestination{"c"}),
            answer(R"({"page":0,"view":{"kind":"fit-width","y":92.0}})"));
  // A name with a broken destination and a name nobody defined both answer null. Names are
  // compared exactly, so "A" does not find "a".
  EXPECT_EQ(ask(named, query::NamedDestination{"b"}), answer("null"));
  EXPECT_EQ(ask(named, query::NamedDestination{"unknown"}), answer("null"));
  EXPECT_EQ(ask(named, query::NamedDestination{"A"}), answer("null"));
  // The list is what tells the two apart: "b" appears without a target. The key made of the byte
  // FF is not listed.
  EXPECT_EQ(ask(named, query::NamedDestinations{}),
            answer(R"([{"name":"a","target":{"page":0,"view":{"kind":"at"}}},)"
                   R"({"name":"aa","target":{"page":0,"view":{"kind":"at","zoom":2.0}}},)"
                   R"({"name":"b"},{"name":"c","target":{"page":0,"view":{"kind":"fit-width","y":92.0}}}])"));
  EXPECT_EQ(ask_text(document(""), query::NamedDestinations{}), answer("[]"));
  // A number for the name tree and an array for the dictionary count as no names, not as a
  // failure.
  EXPECT_EQ(ask_text(document("/Names << /Dests 4 >> /Dests [1 2]"), query::NamedDestinations{}),
            answer("[]"));
}

TEST_F(EngineQueriesTest, AttachmentQueriesWithoutAttachments) {
  const auto doc = open_bytes(document(""));
  EXPECT_EQ(ask(doc, query::Attachments{}), answer("[]"));
  // The fixture's handshake passes no limits, so this is the default: 64 * 1024 * 1024 bytes.
  EXPECT_EQ(ask(doc, query::AttachmentLimit{}), answer("67108864"));
  // A page's id is well formed but of the wrong kind, and is refused like text that is no id.
  EXPECT_EQ(ask(doc, query::AttachmentChecksum{page_id(3)}), error("invalid-argument"));
  EXPECT_EQ(ask(doc, query::AttachmentChecksum{"not an id"}), error("invalid-argument"));
  EXPECT_EQ(ask(doc, query::AttachmentChecksum{""}), error("invalid-argument"));
}

TEST_F(EngineQueriesTest, UnknownAndLockedDocumentsAreAnsweredWithoutTheQuery) {
  engine.send(request::Query{7, 42, query::Outline{}});
  // The inner parentheses keep the commas between the braces from splitting the macro's arguments.
  EXPECT_EQ(engine.next_event(),
            (protocol::EngineEvent{event::Error{7, Kind::UnknownDocument, "no such document"}}));
  const fs::path locked = dir.path() / "locked.pdf";
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(
      run_command({"qpdf", "--encrypt", "u", "o", "256", "--",
                   osmirapdf::testing::corpus_file("README.pdf").string(), locked.string()})));
  engine.serve_file(9, locked.string());
  engine.send(request::Open{8, 9, fs::file_size(locked)});
  // The event that answers the Open is taken out first, so that the next one read belongs to the
  // query.
  ASSERT_TRUE(engine.next_event().has_value());
  // This limit does not depend on the document's content, yet the answer is NeedsPassword: the
  // lock is checked before the query is looked at.
  engine.send(request::Query{10, 9, query::AttachmentLimit{}});
  EXPECT_EQ(engine.next_event(), (protocol::EngineEvent{event::NeedsPassword{10, 9}}));
}

// The outline's root is long: the open reads only its start, and once the desktop
// program refuses the rest, the query fails with the source's code.
TEST_F(EngineQueriesTest, AFailedReadEndsTheQueryWithItsCode) {
  // The padding puts /First and /Last three chunks behind the start of object 4, so the outline
  // cannot be read without a further range request.
  osmirapdf::testing::PdfFixture fixture;
  fixture.object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
      .object(4, "<< /Padding (" + std::string(3 * kRemoteChunkSize, 'x') +
                     ") /First 5 0 R /Last 5 0 R >>")
      .object(5, "<< /Title (Far) >>");
  fixture.table("/Size 6 /Root 1 0 R");
  const auto doc = open_bytes(fixture.bytes());
  // The hook is set after the document is open, since the open needs its ranges served. From here
  // on each range request is answered with a failure.
  engine.hook_ranges([&](const event::ReadRange& range) {
    engine.send(request::RangeFailed{range.req, Kind::Io, "refused"});
    return true;
  });
  // Neither the Io kind nor the word "refused" reaches the asker; the query answers with the code
  // "source".
  EXPECT_EQ(ask(doc, query::Outline{}), error("source"));
  engine.hook_ranges(nullptr);
  // With the hook gone the same query succeeds, so the failed read must not be remembered as the
  // outline's answer.
  const Outcome outline = ask(doc, query::Outline{});
  ASSERT_TRUE(outline.answered);
  EXPECT_NE(outline.text.find("\"title\":\"Far\""), std::string::npos) << outline.text;
}

TEST(EngineQueriesLimitTest, TheAttachmentLimitIsTheHellosStreamLimit) {
  TempDir dir;
  const fs::path file = dir.path() / "one.pdf";
  write_file(file, document(""));
  protocol::HelloLimits limits;
  // The value differs from the default of 67108864, so an engine that ignored the Hello would
  // fail. The test starts its own process because the fixture has already shaken hands with the
  // defaults.
  limits.max_decoded_stream_bytes = 1000;
  EngineProcess engine;
  engine.handshake(limits);
  engine.serve_file(1, file.string());
  engine.send(request::Open{1, 1, fs::file_size(file)});
  ASSERT_TRUE(engine.next_event().has_value());
  engine.send(request::Query{2, 1, query::AttachmentLimit{}});
  EXPECT_EQ(engine.next_event(), (protocol::EngineEvent{event::Answer{2, 1, "1000"}}));
}

// mutool's outline lines: a marker, one tab per level, the quoted title, a tab and
// the link, "#page=N" for a page.
struct Line {
  std::size_t depth = 0;
  std::string title;
  std::optional<std::uint64_t> page;  // from 1
};

std::vector<Line> mutool_outline(const fs::path& file) {
  std::vector<Line> out;
  std::istringstream lines(cached_command({"mutool", "show", file.string(), "outline"}).output);
  for (std::string line; std::getline(lines, line);) {
    // Lines that do not begin with one of the three markers are not outline items and are passed
    // over.
    if (line.empty() || (line[0] != '|' && line[0] != '+' && line[0] != '-')) continue;
    Line item;
    std::size_t at = 1;
    while (at < line.size() && line[at] == '\t') ++at;
    // The count starts behind the marker, so the depth is the number of tabs: a marker, one tab, a
    // quoted title and "#page=3" give depth 1 and page 3.
    item.depth = at - 1;
    const auto open = line.find('"', at);
    // The last quote on the line is taken as the closing one, which keeps quotes inside a title.
    const auto close = line.rfind('"');
    if (open == std::string::npos || close <= open) continue;
    item.title = line.substr(open + 1, close - open - 1);
    // The search starts at the closing quote, so a title that itself contains "#page=" is not
    // taken for a link. The number is read up to the first character that is no digit.
    if (const auto page = line.find("#page=", close); page != std::string::npos) {
      item.page = std::stoull(line.substr(page + 6));
    }
    out.push_back(std::move(item));
  }
  return out;
}

void engine_outline(const Json& items, std::size_t depth, std::vector<Line>& out) {
  // Items are written before their children, the order in which mutool prints them, so the two
  // lists can be compared by position.
  for (const auto& item : items) {
    Line line{depth, item["title"].get<std::string>(), std::nullopt};
    // The engine counts pages from 0 and mutool from 1.
    if (item.contains("target")) line.page = item["target"]["page"].get<std::uint64_t>() + 1;
    out.push_back(std::move(line));
    engine_outline(item["children"], depth + 1, out);
  }
}

// The Dests name tree's keys and values as qpdf's JSON holds them.
void qpdf_name_tree(const Json& objects, const Json& node, std::map<std::string, Json>& out,
                    int depth = 0) {
  // References appear in this JSON as text such as "12 0 R", with the object under the key "obj:12
  // 0 R". A reference with no such entry, and any other value, is returned as it is. The result is
  // a reference into the JSON, so that has to outlive it.
  const auto resolve = [&](const Json& value) -> const Json& {
    if (value.is_string() && value.get<std::string>().ends_with(" R")) {
      const std::string key = "obj:" + value.get<std::string>();
      if (objects.contains(key) && objects[key].contains("value")) return objects[key]["value"];
    }
    return value;
  };
  const Json& dict = resolve(node);
  // The depth bound ends the walk when /Kids lead back to a node above.
  if (depth > 32 || !dict.is_object()) return;
  if (dict.contains("/Names")) {
    const Json& names = resolve(dict["/Names"]);
    // Keys and values alternate, and a last key without a value is passed over.
    for (std::size_t i = 0; i + 1 < names.size(); i += 2) {
      // For a key that occurs twice, emplace keeps the first value found.
      std::string key = names[i].get<std::string>();
      // qpdf writes text strings after "u:"; others it shows as "b:" and hex.
      if (key.starts_with("u:")) out.emplace(key.substr(2), resolve(names[i + 1]));
    }
  }
  if (dict.contains("/Kids")) {
    for (const auto& kid : resolve(dict["/Kids"])) qpdf_name_tree(objects, kid, out, depth + 1);
  }
}

TEST_F(EngineQueriesTest, CorpusAnswersMatchTheTools) {
  const auto files = corpus_files();
  // These count the files that really had something to compare, so that the checks at the end can
  // tell a passing run from an empty one.
  std::size_t outlines = 0, labelled = 0, named = 0;
  for (std::size_t n = 0; n < files.size(); ++n) {
    const fs::path& file = files[n];
    SCOPED_TRACE(file.filename().string());
    const auto doc = open(file);

    // The outline: titles, nesting and target pages as mutool shows them. mutool drops
    // what it cannot show, so only plain titles are compared.
    std::vector<Line> ours;
    // The depth starts at 1 because mutool puts one tab before a top level title.
    engine_outline(ask_json(doc, query::Outline{}), 1, ours);
    const auto theirs = mutool_outline(file);
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(ours[i].depth, theirs[i].depth) << i;
      // Pages are compared just where mutool shows one; an item it prints without a page link says
      // nothing about the engine's target.
      if (theirs[i].page) {
        EXPECT_EQ(ours[i].page, theirs[i].page) << i;
      }
      const bool plain = std::ranges::all_of(
          theirs[i].title, [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; });
      if (plain) {
        EXPECT_EQ(ours[i].title, theirs[i].title) << i;
      }
    }
    outlines += ours.empty() ? 0 : 1;

    const Json q = Json::parse(
        cached_command({"qpdf", "--json=2", "--json-key=pagelabels", "--json-key=pages",
                        "--json-key=qpdf", file.string()})
            .output,
        nullptr, false);
    ASSERT_FALSE(q.is_discarded());
    // The "qpdf" member is an array whose second element holds the objects by key.
    const Json& objects = q["qpdf"][1];

    // Label ranges: first page, style, prefix and start.
    const Json ranges = ask_json(doc, query::LabelRanges{});
    const auto& pages = q["pages"];
    std::vector<Json> expected;
    for (const auto& range : q["pagelabels"]) {
      const auto index = range["index"].get<std::size_t>();
      // qpdf lists label ranges that begin behind the last page too. The engine leaves them out,
      // so they are not expected.
      if (index >= pages.size()) continue;
      const auto& label = range["label"];
      Json entry = Json::object();
      const std::string object = pages[index]["object"].get<std::string>();
      // The object is given as "12 0 R", and stoul stops at the space, which leaves 12.
      entry["page"] = page_id(static_cast<std::uint32_t>(std::stoul(object)));
      if (label.contains("/S")) {
        static const std::map<std::string, std::string> styles = {
            {"/D", "decimal"}, {"/R", "upperRoman"}, {"/r", "lowerRoman"},
            {"/A", "upperLetters"}, {"/a", "lowerLetters"}};
        entry["style"] = styles.at(label["/S"].get<std::string>());
      }
      // Two characters, the "u:" mark, come before the text. A longer string therefore means a
      // prefix that is not empty, and an empty one is not expected in the answer.
      if (label.contains("/P") && label["/P"].get<std::string>().size() > 2) {
        entry["prefix"] = label["/P"].get<std::string>().substr(2);
      }
      // A range that starts at 1 is answered without "first".
      if (label.contains("/St") && label["/St"].get<std::uint64_t>() != 1) {
        entry["first"] = label["/St"].get<std::uint64_t>();
      }
      expected.push_back(std::move(entry));
    }
    EXPECT_EQ(ranges, Json(expected));
    labelled += expected.empty() ? 0 : 1;

    // Named destinations: the Dests name tree's keys in byte order, each with the page
    // its destination names.
    std::map<std::string, Json> tree;
    const Json& trailer = objects["trailer"]["value"];
    const std::string root = "obj:" + trailer["/Root"].get<std::string>();
    const Json& catalog = objects[root]["value"];
    if (catalog.contains("/Names")) {
      Json names = catalog["/Names"];
      if (names.is_string()) names = objects["obj:" + names.get<std::string>()]["value"];
      if (names.contains("/Dests")) qpdf_name_tree(objects, names["/Dests"], tree);
    }
    // Files with a /Dests dictionary in the catalog are passed over: the engine lists those names
    // as well, and the tree alone would not give the expected count.
    if (!catalog.contains("/Dests") && !tree.empty()) {
      std::map<std::string, std::uint64_t> page_of;
      for (std::size_t i = 0; i < pages.size(); ++i) page_of[pages[i]["object"]] = i;
      const Json answered = ask_json(doc, query::NamedDestinations{});
      ASSERT_EQ(answered.size(), tree.size());
      std::size_t i = 0;
      // The map yields its keys in byte order, the order the answer is in, so both are walked side
      // by side.
      for (const auto& [name, value] : tree) {
        SCOPED_TRACE(name);
        const Json& entry = answered[i++];
        EXPECT_EQ(entry["name"], name);
        // A destination is an array or a dictionary holding the array under /D, and either may
        // stand behind one more reference.
        Json dest = value.is_object() && value.contains("/D") ? value["/D"] : value;
        if (dest.is_string() && dest.get<std::string>().ends_with(" R")) {
          dest = objects["obj:" + dest.get<std::string>()]["value"];
        }
        // The first element of the array has to be the reference of a page in this file. Anything
        // else is expected to be listed by name with no target.
        const auto page = dest.is_array() && !dest.empty() && dest[0].is_string()
                              ? page_of.find(dest[0].get<std::string>())
                              : page_of.end();
        if (page != page_of.end()) {
          ASSERT_TRUE(entry.contains("target"));
          EXPECT_EQ(entry["target"]["page"], page->second);
        } else {
          EXPECT_FALSE(entry.contains("target"));
        }
      }
      ++named;
    }

    // Page boxes of the first pages against pdfinfo's, two decimals as printed.
    const std::size_t checked = std::min<std::size_t>(pages.size(), n % 4 == 0 ? 40 : 3);
    const auto info = osmirapdf::testing::pdfinfo_pages(file, checked);
    for (std::size_t page = 0; page < checked; ++page) {
      SCOPED_TRACE("page " + std::to_string(page + 1));
      const Json boxes = ask_json(doc, query::PageBoxes{static_cast<std::uint32_t>(page)});
      for (const auto& [ours_key, theirs_key] :
           {std::pair{"media", "MediaBox"}, std::pair{"crop", "CropBox"},
            std::pair{"bleed", "BleedBox"}, std::pair{"trim", "TrimBox"}, std::pair{"art", "ArtBox"}}) {
        const auto& box = info.at(static_cast<int>(page + 1)).boxes.at(theirs_key);
        for (std::size_t c = 0; c < 4; ++c) {
          // Rounding to two decimals moves a value by at most 0.005; the rest is room for floating
          // point.
          EXPECT_NEAR(boxes[ours_key][c].get<double>(), box[c], 0.0051) << ours_key;
        }
      }
      EXPECT_EQ(boxes["userUnit"], 1.0);
    }
    // The page count itself is the first index past the end.
    EXPECT_EQ(ask(doc, query::PageBoxes{static_cast<std::uint32_t>(pages.size())}),
              error("page-index-out-of-range"));
    // Close is not answered, so no event is read for it and the next one belongs to the next
    // file's Open.
    engine.send(request::Close{doc});
  }
  // The least numbers are asked for just when the corpus is one they are known to hold for.
  if (osmirapdf::testing::corpus_counts_hold()) {
    EXPECT_GT(outlines, 10u);
    EXPECT_GT(labelled, 10u);
    EXPECT_GT(named, 3u);
  }
  EXPECT_TRUE(engine.wait().lines.empty());
}

// A page whose dictionary does not parse keeps its place: every outline item of the
// damaged copy leads to the page it led to in the intact file, and the page count
// stays.
TEST_F(EngineQueriesTest, CorpusCopiesWithAnUnreadablePageKeepWhereTheOutlineLeads) {
  std::size_t compared = 0;
  for (const fs::path& file : corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = osmirapdf::testing::objects_in_the_open(file);
    const auto damage = osmirapdf::testing::page_dictionary_broken(bytes);
    ASSERT_TRUE(damage.has_value());
    std::vector<std::vector<Line>> outlines;
    std::vector<std::uint32_t> counts;
    // The intact copy goes first, so index 0 is the reference and index 1 the damaged copy in both
    // vectors.
    for (const std::string* copy : {&bytes, &damage->bytes}) {
      const fs::path path = dir.path() / (std::to_string(next_doc) + ".pdf");
      write_file(path, *copy);
      const protocol::DocId doc = next_doc++;
      engine.serve_file(doc, path.string());
      engine.send(request::Open{next_req++, doc, fs::file_size(path)});
      // The steps of open() are repeated here because the page count is needed from the Opened
      // event, which that helper drops.
      const auto opened = engine.next_event();
      ASSERT_TRUE(opened && std::holds_alternative<event::Opened>(*opened));
      counts.push_back(std::get<event::Opened>(*opened).page_count);
      engine_outline(ask_json(doc, query::Outline{}), 1, outlines.emplace_back());
      engine.send(request::Close{doc});
    }
    EXPECT_EQ(counts[1], counts[0]);
    ASSERT_EQ(outlines[1].size(), outlines[0].size());
    for (std::size_t i = 0; i < outlines[0].size(); ++i) {
      EXPECT_EQ(outlines[1][i].page, outlines[0][i].page) << outlines[0][i].title;
      // This counts the items that lead somewhere. Were there none in the whole corpus, the
      // comparisons above would pass without having tested a target.
      compared += outlines[0][i].page ? 1 : 0;
    }
  }
  EXPECT_GT(compared, 0u);
  EXPECT_TRUE(engine.wait().lines.empty());
}

// Files attached by qpdf, listed as pdfdetach lists them, their checksums held
// against their data: qpdf's own, one changed data byte, and none at all.
TEST_F(EngineQueriesTest, AttachmentsMatchPdfdetachAndTheirChecksums) {
  const fs::path source = osmirapdf::testing::corpus_file("README.pdf");
  const fs::path note = dir.path() / "note.txt";
  write_file(note, "the quick brown fox jumps over the lazy dog\n");
  const fs::path data = dir.path() / "data.bin";
  write_file(data, std::string(5000, 'z'));
  const fs::path attached = dir.path() / "attached.pdf";
  // The streams are stored uncompressed so that the note's words can be found and changed in the
  // file's bytes below.
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(run_command(
      {"qpdf", source.string(), attached.string(), "--add-attachment", note.string(),
       "--mimetype=text/plain", "--description=A note", "--", "--add-attachment", data.string(),
       "--key=second", "--", "--stream-data=uncompress"})));

  const auto doc = open(attached);
  const Json list = ask_json(doc, query::Attachments{});
  ASSERT_EQ(list.size(), 2u);
  // "N: name" lines, then the sizes pdfdetach reports with -list.
  std::istringstream lines(cached_command({"pdfdetach", "-list", attached.string()}).output);
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    // A line counts as an entry when it starts with a digit and has a colon and a space; the name
    // begins two characters behind the colon. The line with the total starts with a digit too but
    // has no colon.
    if (const auto colon = line.find(": "); colon != std::string::npos && std::isdigit(line[0])) {
      names.push_back(line.substr(colon + 2));
    }
  }
  ASSERT_EQ(names.size(), 2u);
  std::map<std::string, std::uint64_t> sizes{{"note.txt", fs::file_size(note)},
                                             {"data.bin", fs::file_size(data)}};
  // Both lists are compared by position, so the engine has to keep the order pdfdetach shows.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& entry = list[i];
    EXPECT_EQ(entry["name"], names[i]);
    EXPECT_EQ(entry["size"], sizes.at(names[i]));
    EXPECT_EQ(entry["hasChecksum"], true);
    EXPECT_EQ(entry["embedded"], true);
    EXPECT_EQ(entry["holders"], Json::parse(R"([{"kind":"embeddedFiles"}])"));
    EXPECT_FALSE(entry.contains("relationship"));
    EXPECT_EQ(ask(doc, query::AttachmentChecksum{entry["id"].get<std::string>()}),
              answer("\"matches\""));
  }
  // Without a --key the file's name becomes the key; the second attachment was given its own.
  EXPECT_EQ(list[0]["key"], "note.txt");
  EXPECT_EQ(list[0]["mime"], "text/plain");
  EXPECT_EQ(list[0]["description"], "A note");
  EXPECT_EQ(list[1]["key"], "second");

  // One data byte changed in place, and the checksum's key renamed so it is none.
  std::string bytes = read_file(attached);
  const auto fox = bytes.find("quick brown fox");
  ASSERT_NE(fox, std::string::npos);
  // One letter is replaced by one letter, so the file's length and the offsets in its
  // cross-reference data stay right and just the checksum no longer fits.
  bytes[fox] = 'Q';
  const auto mismatched = open_bytes(bytes);
  const auto unchecked_id = list[1]["id"].get<std::string>();
  EXPECT_EQ(ask(mismatched, query::AttachmentChecksum{list[0]["id"].get<std::string>()}),
            answer("\"mismatch\""));
  // The other attachment keeps its data, so its checksum still has to match.
  EXPECT_EQ(ask(mismatched, query::AttachmentChecksum{unchecked_id}), answer("\"matches\""));
  for (std::size_t at = 0; (at = bytes.find("/CheckSum", at)) != std::string::npos;) {
    // Both names are nine bytes long, so no object moves. The new text no longer matches the
    // search, which is why the loop can go on from the same position.
    bytes.replace(at, 9, "/CheckSun");
  }
  const auto without = open_bytes(bytes);
  EXPECT_EQ(ask(without, query::AttachmentChecksum{unchecked_id}), answer("\"absent\""));
  EXPECT_EQ(ask_json(without, query::Attachments{})[1]["hasChecksum"], false);
  // A page's id and an attachment that is not there.
  EXPECT_EQ(ask(doc, query::AttachmentChecksum{page_id(1)}), error("invalid-argument"));
  // This id has the right form but no object behind it, so the query fails for another reason than
  // a malformed argument.
  const Outcome gone = ask(doc, query::AttachmentChecksum{"e999999.0"});
  EXPECT_FALSE(gone.answered);
  EXPECT_NE(gone.text, "invalid-argument");
}

}  // namespace
}  // namespace osmirapdf::engine

namespace osmirapdf::engine {
namespace {

// Text without white space, as pdftotext and the answer both hold it.
TEST_F(EngineQueriesTest, PageLinksWithWhatEachDoes) {
  // One annotation for each outcome: a page, a URI, a launch, another file and a name that leads
  // nowhere. The link without a rectangle, the widget and the missing object are expected to be
  // left out.
  const std::string annots =
      "/Annots [<< /Subtype /Link /Rect [100 720 200 700] /Dest [4 0 R /XYZ 10 700 null] >> "
      "<< /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (https://example.org) >> >> "
      "<< /Subtype /Link /Rect [0 0 10 10] /A << /S /Launch /F (run.sh) >> >> "
      "<< /Subtype /Link /Rect [0 0 10 10] /A << /S /GoToR /F (other.pdf) /D [0 /Fit] >> >> "
      "<< /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D (nowhere) >> >> "
      "<< /Subtype /Link /A << /S /URI /URI (https://no.rect) >> >> "
      "<< /Subtype /Widget /Rect [0 0 10 10] >> 99 0 R]";
  const auto doc = open_bytes(document("", 2, "/MediaBox [0 0 612 792] " + annots));
  // The first rectangle has its corners upside down. It is put in order and flipped on the 792
  // high page: 720 and 700 become 72 and 92. Launch and remote links answer with the action's
  // name, not with the file they point to.
  EXPECT_EQ(ask(doc, query::PageLinks{0}),
            answer(R"([{"rect":[100.0,72.0,200.0,92.0],"kind":"goto","target":{"page":1,"view":{"kind":"at","x":10.0,"y":92.0}}},)"
                   R"({"rect":[0.0,782.0,10.0,792.0],"kind":"uri","text":"https://example.org"},)"
                   R"({"rect":[0.0,782.0,10.0,792.0],"kind":"launch","text":"Launch"},)"
                   R"({"rect":[0.0,782.0,10.0,792.0],"kind":"remote","text":"GoToR"},)"
                   R"({"rect":[0.0,782.0,10.0,792.0],"kind":"named","text":"nowhere"}])"));
  EXPECT_EQ(ask(open_bytes(document("")), query::PageLinks{0}), answer("[]"));
  // The document has two pages, so index 2 is the first past the end.
  EXPECT_EQ(ask(doc, query::PageLinks{2}), error("page-index-out-of-range"));
}

// The links and names are kept between queries, and read again once an edit moved
// the page they lead to.
TEST_F(EngineQueriesTest, LinksAndNamesFollowAnEditOfThePagesTheyLeadTo) {
  // The three pages are objects 3 to 5, and "chap" leads to object 5, at index 2. All pages carry
  // the same link, so page 1 has one to ask about whatever order the pages are in.
  const auto doc = open_bytes(document(
      "/Names << /Dests << /Names [(chap) [5 0 R /Fit]] >> >>", 3,
      "/MediaBox [0 0 612 792] /Annots [<< /Subtype /Link /Rect [0 0 10 10] /Dest (chap) >>]"));
  const auto targets = [&] {
    const Json links = ask_json(doc, query::PageLinks{1});
    const Json named = ask_json(doc, query::NamedDestination{"chap"});
    return std::pair(links.at(0).at("target").at("page").get<int>(), named.at("page").get<int>());
  };
  EXPECT_EQ(targets(), std::pair(2, 2));
  // The second round has to give the same result when the kept links and names are used.
  EXPECT_EQ(targets(), std::pair(2, 2));

  // Moving object 5 to the start turns index 2 into index 0 for both the link and the name.
  const std::string log = R"({"v":1,"ops":[{"op":"movePages","args":{"pages":[")" + page_id(5) +
                          R"("],"to":"start"}}]})";
  engine.send(request::Edit{next_req++, doc, protocol::edit::Apply{syntax::SecretBytes(syntax::BytesView(log))}});
  const auto edited = engine.next_event();
  // The Edited event is taken before asking again, or the next query would read it as its answer.
  ASSERT_TRUE(edited && std::holds_alternative<event::Edited>(*edited));
  EXPECT_EQ(targets(), std::pair(0, 0));
}

std::string without_spaces(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The form feed is in the list because pdftotext ends a page with one.
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
  }
  return out;
}

TEST_F(EngineQueriesTest, PageTextOfAnEmptyPageAndPastTheEnd) {
  const auto doc = open_bytes(document(""));
  // There is one offset more than there are glyphs, the last marking the end of the text, so a
  // page without glyphs still has the single 0.
  EXPECT_EQ(ask(doc, query::PageText{0}),
            answer(R"({"runs":[],"quads":[],"glyphText":"","glyphOffsets":[0]})"));
  EXPECT_EQ(ask(doc, query::PageText{1}), error("page-index-out-of-range"));
}

TEST_F(EngineQueriesTest, PageTextOfCorpusPagesMatchesPdftotextAndRepeatsExactly) {
  for (const char* name : {"README.pdf", "dps.pdf"}) {
    const fs::path file = osmirapdf::testing::corpus_file(name);
    SCOPED_TRACE(name);
    const auto doc = open(file);
    for (const std::uint32_t index : {0u, 1u}) {
      const Outcome first = ask(doc, query::PageText{index});
      ASSERT_TRUE(first.answered) << first.text;
      const Json answer = Json::parse(first.text, nullptr, false);
      ASSERT_FALSE(answer.is_discarded());
      const std::string page = std::to_string(index + 1);
      // With -raw, pdftotext keeps the order of the content stream instead of rebuilding the
      // layout, so the two texts can be compared character by character.
      const auto theirs = cached_command(
          {"pdftotext", "-f", page, "-l", page, "-raw", "-enc", "UTF-8", file.string(), "-"});
      EXPECT_EQ(without_spaces(answer["glyphText"].get<std::string>()),
                without_spaces(theirs.output));
      // A glyph has four corners of two numbers, and the offsets hold one entry more than the
      // glyphs.
      EXPECT_EQ(answer["quads"].size(), 8 * (answer["glyphOffsets"].size() - 1));
      EXPECT_EQ(ask(doc, query::PageText{index}), first);
    }
  }
}

// The page texts of a real document asked many at once, as a find asks for them, are
// read side by side and answered exactly as when asked one by one, each once; a cancel
// among them answers its query as cancelled or not at all. An edit asked among them
// is seen by every query asked after it and by none asked before.
TEST_F(EngineQueriesTest, PageTextsAskedManyAtOnceAnswerAsOneByOneAndKeepTheirOrderWithEdits) {
  const auto doc = open(osmirapdf::testing::corpus_file("icccm.pdf"));
  engine.send(request::DescribePages{next_req++, doc});
  const auto described = engine.next_event();
  ASSERT_TRUE(described && std::holds_alternative<event::PageInfo>(*described));
  const std::vector<std::string> ids = std::get<event::PageInfo>(*described).ids;
  const auto pages = static_cast<std::uint32_t>(ids.size());
  // The second half asks ten pages after a deletion and compares them with pages up to index 10,
  // so the document has to be long enough.
  ASSERT_GT(pages, 20u);

  // Sends the queries without waiting; read_answers takes the events, the outcomes by
  // request.
  std::map<protocol::ReqId, Outcome> outcomes;
  const auto ask_all = [&](const std::vector<std::uint32_t>& indexes) {
    std::vector<protocol::ReqId> asked;
    for (const std::uint32_t index : indexes) {
      // The id is noted before the send below takes it and moves the counter on.
      asked.push_back(next_req);
      engine.send(request::Query{next_req++, doc, query::PageText{index}});
    }
    return asked;
  };
  // Events are counted, not matched in turn: the outcomes are stored by request id, so answers may
  // come in any order.
  const auto read_answers = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      auto got = engine.next_event();
      ASSERT_TRUE(got.has_value());
      // The answer to an edit uses up one of the counted events but is no query's outcome.
      if (std::holds_alternative<event::Edited>(*got)) continue;
      protocol::ReqId req = 0;
      Outcome outcome;
      if (auto* answered = std::get_if<event::Answer>(&*got)) {
        req = answered->req;
        outcome = answer(answered->json);
      } else if (auto* failed = std::get_if<event::Error>(&*got)) {
        req = failed->req.value_or(0);
        outcome = error(failed->message);
      }
      // The map refuses a second entry for an id, which is how a query answered twice is noticed.
      EXPECT_TRUE(outcomes.emplace(req, outcome).second) << "answered twice: " << req;
    }
  };

  std::vector<std::uint32_t> every(pages);
  for (std::uint32_t index = 0; index < pages; ++index) every[index] = index;
  const auto together = ask_all(every);
  // The Cancel aims at the last query, which may already be done by then, so both results are
  // possible.
  engine.send(request::Cancel{together.back()});
  read_answers(pages);
  std::vector<Outcome> one_by_one;
  // These single answers are taken before the edit below and serve as the reference for both
  // halves of the test.
  for (const std::uint32_t index : every) one_by_one.push_back(ask(doc, query::PageText{index}));
  for (std::uint32_t index = 0; index < pages; ++index) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(one_by_one[index].answered) << one_by_one[index].text;
    const Outcome& outcome = outcomes.at(together[index]);
    // Just the last query may come back as cancelled; if it was answered after all, its text has
    // to match like the others.
    if (index + 1 == pages && outcome == error("cancelled")) continue;
    EXPECT_EQ(outcome, one_by_one[index]);
  }

  const std::vector<std::uint32_t> first_ten(every.begin(), every.begin() + 10);
  // The queries, the edit and the same queries again are sent without reading anything between
  // them, so the engine itself has to keep them in order.
  const auto before = ask_all(first_ten);
  engine.send(request::Edit{next_req++, doc,
                            protocol::edit::Apply{syntax::SecretBytes(std::string(
                                R"({"v":1,"ops":[{"op":"deletePages","args":{"pages":[")" + ids[0] +
                                R"("]}}]})"))}});
  const auto after = ask_all(first_ten);
  // The 1 stands for the Edited event between the two groups of ten.
  read_answers(before.size() + 1 + after.size());
  for (std::uint32_t index = 0; index < 10; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(outcomes.at(before[index]), one_by_one[index]);
    // With the first page gone, what is now at an index was one further on before: index 0 shows
    // the old page 1 and index 9 the old page 10.
    EXPECT_EQ(outcomes.at(after[index]), one_by_one[index + 1]);
  }
}

// Every quad of the answer meets the page as shown, [0, width] x [0, height].
std::size_t quads_off_the_page(const Json& answer, double width, double height) {
  const Json& quads = answer["quads"];
  std::size_t off = 0;
  // Eight numbers make one quad, x and y for four corners in turn. Numbers left over at the end
  // are not looked at.
  for (std::size_t at = 0; at + 8 <= quads.size(); at += 8) {
    // The box round the four corners is compared, so the order of the corners does not matter and
    // a turned glyph is handled too.
    double min_x = quads[at].get<double>(), max_x = min_x;
    double min_y = quads[at + 1].get<double>(), max_y = min_y;
    for (std::size_t corner = 1; corner < 4; ++corner) {
      const double x = quads[at + 2 * corner].get<double>(), y = quads[at + 2 * corner + 1].get<double>();
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
    // A quad that just touches an edge counts as on the page.
    if (max_x < 0 || min_x > width || max_y < 0 || min_y > height) ++off;
  }
  return off;
}

// Text drawn past the page's edges is not part of what the page shows: a glyph is
// answered when its box meets the visible box as shown (the crop box here), as
// mutool keeps it, and the runs are made of what is kept.
TEST_F(EngineQueriesTest, PageTextLeavesOutWhatIsDrawnOffThePage) {
  // Td moves from the start of the line, not from the end of the text shown. "right" therefore
  // begins at x = 10 + 700 = 710 and "left" at 710 - 1400 = -690, both outside the crop box, which
  // is 200 wide.
  const std::string content =
      "BT /F1 12 Tf 10 700 Td (on) Tj 700 0 Td (right) Tj -1400 0 Td (left) Tj ET "
      "BT /F1 12 Tf 10 -300 Td (below) Tj ET BT /F1 12 Tf 190 100 Td (edge) Tj ET "
      "BT /F1 12 Tf -20 200 Td (minus) Tj ET";
  const fs::path file = dir.path() / "off-the-page.pdf";
  // The media box is 612 wide, so "edge" would fit on it whole. The crop box is what cuts it, and
  // the expected text depends on that.
  write_file(file, pdf({
                       "<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [0 0 200 792] "
                       "/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                           "\nendstream",
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                   }));
  const auto doc = open(file);
  const Json answer = Json::parse(ask(doc, query::PageText{0}).text);
  // Of "edge", which runs past the right edge, the glyphs that start on the page; of
  // "minus", which starts left of it, those that reach it.
  EXPECT_EQ(answer["glyphText"], "onedus");
  const auto mutool = cached_command({"mutool", "draw", "-q", "-F", "txt", "-o", "-", file.string()});
  EXPECT_EQ(without_spaces(answer["glyphText"].get<std::string>()), without_spaces(mutool.output));
  // The three strings that lie wholly outside must not leave empty runs behind.
  ASSERT_EQ(answer["runs"].size(), 3u);
  // The ranges count the kept glyphs and exclude their end: "on" takes 0 and 1, "ed" 2 and 3, "us"
  // 4 and 5.
  const std::pair<const char*, const char*> runs[] = {{"on", "[0,2]"}, {"ed", "[2,4]"}, {"us", "[4,6]"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(answer["runs"][i]["text"], runs[i].first);
    EXPECT_EQ(answer["runs"][i]["glyphRange"], Json::parse(runs[i].second));
  }
  EXPECT_EQ(answer["glyphOffsets"], Json::parse("[0,1,2,3,4,5,6]"));
  EXPECT_EQ(answer["quads"].size(), 6u * 8);
  EXPECT_EQ(quads_off_the_page(answer, 200, 792), 0u);
}

// A table of contents whose lines run thousands of points past the right edge: what
// the page shows is about what pdftotext finds there, and nothing lies off the page.
TEST_F(EngineQueriesTest, PageTextOfLinesRunningOffThePageKeepsWhatThePageShows) {
  const fs::path file = osmirapdf::testing::corpus_file("doc-reference.pdf");
  // The test is skipped, not failed, where the corpus lacks this document.
  if (!fs::exists(file)) GTEST_SKIP() << "no " << file;
  const auto doc = open(file);
  const Outcome text = ask(doc, query::PageText{0});
  ASSERT_TRUE(text.answered) << text.text;
  const Json answer = Json::parse(text.text);
  // The size as shown is used because the quads are given in the page as it is displayed.
  const auto shown = osmirapdf::testing::shown_size(osmirapdf::testing::pdfinfo_pages(file, 1).at(1));
  // pdfinfo prints the size to a few decimals.
  EXPECT_EQ(quads_off_the_page(answer, shown.width + 0.01, shown.height + 0.01), 0u);
  // No -raw is needed here, since just the amount of text is compared and not its order.
  const auto theirs = cached_command({"pdftotext", "-f", "1", "-l", "1", "-enc", "UTF-8", file.string(), "-"});
  const std::size_t ours = without_spaces(answer["glyphText"].get<std::string>()).size();
  const std::size_t peer = without_spaces(theirs.output).size();
  // The two programs may differ on glyphs at the edge, so a fifth either way is allowed: against
  // 1000 bytes from pdftotext the answer must have more than 800 and fewer than 1200. The
  // multiplication comes first to keep the whole-number division from losing more than a fraction.
  EXPECT_GT(ours, peer * 8 / 10);
  EXPECT_LT(ours, peer * 12 / 10);
}

}  // namespace
}  // namespace osmirapdf::engine
