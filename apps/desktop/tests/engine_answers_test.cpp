/*
 * Pins the JSON that engine answers are written as, and the reading of enum names back from it.
 * Records go through text_of and are compared character by character, so key order, number format
 * and the choice between null and a missing key all count. The written texts are then handed to
 * Python as a second reader. The reading tests check spellings and the exact refusal messages.
 */
#include "osmirapdf/desktop/commands/engine_answers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json_check.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/read.hpp"

namespace osmirapdf::desktop {
namespace {

// Writes through json::write_value, so each record type is tested with its own overload. The
// rvalue take() hands over the finished text, after which the writer isn't used again.
template <class T>
std::string text_of(const T& record) {
  json::Writer writer;
  json::write_value(writer, record);
  return std::move(writer).take();
}

// The quotes in the name test escaping. The sizes cover a whole number, which must keep its ".0",
// and 841.9F, which must come out in its short form and not with the digits of its double value.
OpenedDocument sample_document() {
  return {7, "report \"final\".pdf", 4096, 2, false, false, true,
          {{"p1", 612.0F, 792.0F, 0}, {"p2", 595.5F, 841.9F, 90}}};
}

TEST(EngineAnswersTest, RecordsWriteTheirKeysInOrder) {
  // JSON has no spelling for these values, so a page size holding one of them is written as null.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Empty values aren't all treated alike. A default PlanReport leaves out "mode" and "refusal",
  // and a signature without a field name leaves out "field", yet a default EditReport writes
  // "reversal" and "pageOrder" as null. A PickedSource carries both "opened" and "error" with one
  // of them null, while an OpenedFileOutcome has either "document" or "error".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {text_of(sample_document()),
       R"({"doc":7,"name":"report \"final\".pdf","size":4096,"pageCount":2,"encrypted":false,)"
       R"("needsPassword":false,"repaired":true,"pages":[{"id":"p1","width":612.0,"height":792.0,"rotate":0},)"
       R"({"id":"p2","width":595.5,"height":841.9,"rotate":90}]})"},
      // Still locked: the engine's count, no pages yet.
      {text_of(OpenedDocument{1, "locked.pdf", 10, 12, true, true, false, {}}),
       R"({"doc":1,"name":"locked.pdf","size":10,"pageCount":12,"encrypted":true,"needsPassword":true,"repaired":false,"pages":[]})"},
      {text_of(PageSize{"p9", nan, -inf, 270}), R"({"id":"p9","width":null,"height":null,"rotate":270})"},
      {text_of(SaveOutcome{"out.pdf", records::SaveMode::FullRewrite, true, false}),
       R"({"name":"out.pdf","mode":"fullRewrite","historyCleared":true,"metadataNotUpdated":false})"},
      {text_of(std::optional<SaveOutcome>{}), "null"},
      {text_of(records::PlanReport{}),
       R"({"constraint":"free","signatures":[],"wouldInvalidate":[],"conformanceWarnings":[],"unchanged":false})"},
      {text_of(records::PlanReport{records::SaveMode::Incremental,
                                "would-invalidate-signatures",
                                records::SaveConstraint::AppendOnly,
                                {{records::SignatureKind::Certification, "Sig1"}, {records::SignatureKind::DocTimeStamp, {}}},
                                {{records::SignatureKind::UsageRights, {}}},
                                {R"({"kind":"pdfa", "message":"no"})", "not json"},
                                true}),
       R"({"mode":"incremental","refusal":"would-invalidate-signatures","constraint":"appendOnly",)"
       R"("signatures":[{"kind":"certification","field":"Sig1"},{"kind":"docTimeStamp"}],)"
       R"("wouldInvalidate":[{"kind":"usageRights"}],"conformanceWarnings":[{"kind":"pdfa","message":"no"}],)"
       R"("unchanged":true})"},
      {text_of(records::EditReport{}),
       R"({"changed":false,"reversal":null,"touched":[],"pageOrder":null,"pages":[],"createdOutlineItems":[],)"
       R"("createdAnnotations":[],"outlineRepaired":false})"},
      {text_of(records::EditReport{true, records::Reversal::Partial, {"a1"}, std::vector<std::string>{"p2", "p1"},
                                    {{"p1", {100.0F, 50.25F, 0}}}, {"o1"}, {"n1"}, true,
                                    R"({"removed": [1, 2]})", "{broken", {}}),
       R"({"changed":true,"reversal":"partial","touched":["a1"],"pageOrder":["p2","p1"],)"
       R"("pages":[{"id":"p1","width":100.0,"height":50.25,"rotate":0}],"createdOutlineItems":["o1"],)"
       R"("createdAnnotations":["n1"],"outlineRepaired":true,"sanitised":{"removed":[1,2]}})"},
      {text_of([] {
         records::EditReport warned;
         // The second warning is broken JSON and becomes null, so the list keeps its length of
         // two. The plan's conformance warnings behave differently: there "not json" is dropped,
         // and one entry remains of two.
         warned.warnings = {R"({"code": "attachment-still-held"})", "{"};
         // With the default report the key "outlineItemsLeftOut" is absent; the count of 3 makes
         // it appear after the warnings.
         warned.outline_items_left_out = 3;
         return warned;
       }()),
       R"({"changed":false,"reversal":null,"touched":[],"pageOrder":null,"pages":[],"createdOutlineItems":[],)"
       R"("createdAnnotations":[],"outlineRepaired":false,"warnings":[{"code":"attachment-still-held"},null],)"
       R"("outlineItemsLeftOut":3})"},
      {text_of(AddedSource{"ab12", {"s1", "s2"}}), R"({"id":"ab12","pages":["s1","s2"]})"},
      {text_of(EngineRestarted{"main", {{1, ReopenState::open}, {2, ReopenState::locked}, {3, ReopenState::closed}}}),
       R"({"window":"main","docs":[{"doc":1,"state":"open"},{"doc":2,"state":"locked"},{"doc":3,"state":"closed"}]})"},
      {text_of(EngineFailed{"w2"}), R"({"window":"w2"})"},
      {text_of(PickedSource{"a.pdf", sample_document(), std::nullopt}),
       R"({"name":"a.pdf","opened":)" + text_of(sample_document()) + R"(,"error":null})"},
      {text_of(PickedSource{"b.pdf", std::nullopt, DesktopError(desktop_error::AlreadyOpen{})}),
       R"({"name":"b.pdf","opened":null,"error":{"kind":"already-open","message":"the file is open already"}})"},
      {text_of(OpenedFileOutcome{"c.pdf", DesktopError(desktop_error::Engine{"invalid", "not a PDF"})}),
       R"({"name":"c.pdf","error":{"kind":"invalid","message":"not a PDF"}})"},
      {text_of(OpenedFileOutcome{"d.pdf", OpenedDocument{3, "d.pdf", 1, 0, false, false, false, {}}}),
       R"({"name":"d.pdf","document":{"doc":3,"name":"d.pdf","size":1,"pageCount":0,"encrypted":false,"needsPassword":false,"repaired":false,"pages":[]}})"},
  };
  std::vector<std::string> written;
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(text, expected);
    written.push_back(text);
  }
  // Matching the expected text doesn't prove that the text is valid JSON, as both could share a
  // mistake, so an independent parser reads them all in one go.
  expect_python_reads(written);
}

TEST(EngineAnswersTest, EditReportKeysComeInTheirOrderWithAndWithoutTheOptionalReports) {
  using Keys = std::vector<std::string>;
  // These eight keys are present even in a default report. The optional ones come after them, so a
  // key added to the record has to be placed with that order in mind.
  const Keys always = {"changed", "reversal", "touched", "pageOrder", "pages",
                       "createdOutlineItems", "createdAnnotations", "outlineRepaired"};
  const auto with = [&](Keys extra) {
    Keys keys = always;
    keys.insert(keys.end(), extra.begin(), extra.end());
    return keys;
  };
  records::EditReport report;
  EXPECT_EQ(python_keys(text_of(report)), always);
  report.security = R"({"info":null})";
  EXPECT_EQ(python_keys(text_of(report)), with({"security"}));
  report.sanitised = R"({"removed":[]})";
  // Security was set first but is written second: the order comes from the writer and not from the
  // order of assignment.
  EXPECT_EQ(python_keys(text_of(report)), with({"sanitised", "security"}));
  // Resetting the value must remove its key again, which also shows "sanitised" on its own.
  report.security.reset();
  EXPECT_EQ(python_keys(text_of(report)), with({"sanitised"}));
}

TEST(EngineAnswersTest, PagesComeFromTheEnginesAnswers) {
  // The engine sends sizes and ids as two parallel lists. Entry i of one belongs to entry i of the
  // other, so "p2" gets the size 100 by 200 with rotation 180.
  protocol::event::PageInfo info;
  info.sizes = {{612.0F, 792.0F, 0}, {100.0F, 200.0F, 180}};
  info.ids = {"p1", "p2"};
  EXPECT_EQ(json::compact_text(page_sizes(info)),
            R"([{"id":"p1","width":612.0,"height":792.0,"rotate":0},{"id":"p2","width":100.0,"height":200.0,"rotate":180}])");
  // The two bytes of the accented letter are valid UTF-8 and stay. The lone 0xff isn't, and
  // becomes U+FFFD, whose UTF-8 bytes are ef bf bd, so that the name can go into JSON. The folders
  // are cut off.
  EXPECT_EQ(display_name("/home/u/caf\xc3\xa9\xff.pdf"), "caf\xc3\xa9\xef\xbf\xbd.pdf");
  EXPECT_EQ(display_name("/"), "");
}

TEST(EngineAnswersTest, NamesReadBackThroughTheSameTables) {
  EXPECT_EQ(json::read_text<records::SaveMode>(R"("fullRewrite")"), records::SaveMode::FullRewrite);
  EXPECT_EQ(json::read_text<records::Reversal>(R"("skipped")"), records::Reversal::Skipped);
  // The JSON spelling is "appendOnly", as the plan report above writes it. The C++ enumerator's
  // capital letter is refused.
  EXPECT_FALSE(json::read_text<records::SaveConstraint>(R"("AppendOnly")"));
}

TEST(EngineAnswersTest, MergeChoicesReadExactlyOnTheValuePath) {
  // Parses to a JSON value first and reads the enum from that, unlike json::read_text in the test
  // before, which takes the text directly.
  const auto read = [](std::string_view text) {
    const auto value = json::parse(text);
    EXPECT_TRUE(value);
    return json::read_value<protocol::MergeOutline>(*value);
  };
  EXPECT_EQ(read(R"("perFile")"), protocol::MergeOutline::PerFile);
  // A variant without data may also be written as an object with its name as the key, provided the
  // value is null. The 1 under "none" below is therefore refused with "expected unit".
  EXPECT_EQ(read(R"({"keep":null})"), protocol::MergeOutline::Keep);
  const auto lower = read(R"("perfile")");
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error().message, "unknown variant `perfile`, expected one of `perFile`, `keep`, `none`");
  const auto typed = read(R"({"none":1})");
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().message, "invalid type: integer `1`, expected unit");
  const auto fields = json::parse(R"("copy")");
  const auto refused = json::read_value<protocol::MergeFields>(*fields);
  ASSERT_FALSE(refused);
  // With two variants the message joins them with "or"; with three, as above, it lists them after
  // "one of".
  EXPECT_EQ(refused.error().message, "unknown variant `copy`, expected `rename` or `link`");
}

}  // namespace
}  // namespace osmirapdf::desktop
