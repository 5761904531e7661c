// Stripping active content on small documents that hold each case: what goes, the
// links that only move inside the document and stay, the report, the chains that
// end early, and the failures that leave the document as it was.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/sanitise/active_content.hpp"
#include "osmirapdf/ops/sanitise/execute.hpp"
#include "osmirapdf/ops/sanitise/leftover.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "osmirapdf/transaction.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::active_content_test {
namespace {

using testing::object_text;
using testing::ops_services;
using enum SanitiseItemKind;

// The bytes are moved into an in-memory source, so a test needs no file on disk. The error message
// is read only when opening failed, because a successful result holds no error.
Document open_bytes(std::string bytes) {
  auto document = open_document(::osmirapdf::testing::memory_source(std::move(bytes)), {}, ops_services());
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message());
  return std::move(*document);
}

// Builds one expected report entry. The fourth member, the page index, stays empty because these
// entries are placed by object and holder instead. An entry with a holder but no object stands for
// something written directly inside that holder, which has no number of its own.
SanitiseItem item(SanitiseItemKind kind, std::optional<std::uint32_t> object, std::optional<std::uint32_t> holder,
                  std::optional<std::string> subtype = {}, std::optional<std::string> trigger = {}) {
  return SanitiseItem{kind, object, holder, std::nullopt, std::move(subtype), std::move(trigger)};
}

// The length is taken from the data alone, without the line breaks around it: "<template/>" gives
// /Length 11. Deriving it keeps the dictionary right when a payload changes.
std::string stream(const std::string& dict, std::string_view data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + std::string(data) + "\nendstream";
}

// One page of annotations, each a case: a URI link, a link to a page, a link whose
// Next prints, a note and a link sharing one Launch action, a button that submits and
// a text field with format and keystroke scripts; a document script, a script run on
// opening, a page script, a form with two XFA packets and a stream kept outside.
std::string active_document() {
  const std::string link = "/Type /Annot /Subtype /Link /Rect [0 0 10 10] ";
  ::osmirapdf::testing::PdfFixture pdf;
  // Direct and indirect values are mixed on purpose of the report: actions 11, 14 and 20 have
  // numbers to be named by, while those inside objects 3, 4, 6, 8 and 9 can be named only through
  // their holder.
  pdf.object(1,
             "<< /Type /Catalog /Pages 2 0 R /Names << /JavaScript 10 0 R >> /OpenAction 11 0 R /AcroForm 12 0 R"
             " /NeedsRendering true >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /AA << /O << /S /JavaScript /JS (page) >> >>"
              " /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 13 0 R] >>")
      .object(4, "<< " + link + "/A << /S /URI /URI (https://example.com/) >> >>")
      .object(5, "<< " + link + "/A << /S /GoTo /D [3 0 R /Fit] >> >>")
      .object(6, "<< " + link + "/A << /S /GoTo /D [3 0 R /Fit] /Next << /S /Named /N /Print >> >> >>")
      .object(7, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /A 20 0 R >>")
      .object(8, "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /FT /Btn /Ff 65536 /T (send) /P 3 0 R"
                 " /A << /S /SubmitForm /F (https://example.com/form) >> >>")
      .object(9, "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /FT /Tx /T (amount) /P 3 0 R"
                 " /AA << /K << /S /JavaScript /JS (k) >> /F << /S /JavaScript /JS (f) >> >> >>")
      .object(10, "<< /Names [(init) 14 0 R] >>")
      .object(11, "<< /S /JavaScript /JS (open) >>")
      .object(12, "<< /Fields [8 0 R 9 0 R] /XFA [(template) 15 0 R (datasets) 16 0 R] >>")
      .object(13, "<< " + link + "/A 20 0 R >>")
      .object(14, "<< /S /JavaScript /JS (app.alert(1)) >>")
      .object(15, stream("", "<template/>"))
      .object(16, stream("", "<datasets/>"))
      .object(17, stream("/F (outside.dat) /FFilter /FlateDecode", ""))
      .object(18, "<< /Stream 17 0 R >>")
      .object(20, "<< /S /Launch /F (calc) >>");
  // Size is one past the highest number, 20; number 19 is unused. Keep is a trailer key that leads
  // to object 18 and from there to stream 17, so the stream with outside data is reached through
  // neither the catalog nor a page.
  pdf.table("/Size 21 /Root 1 0 R /Keep 18 0 R");
  return pdf.bytes();
}

TEST(StripActiveContentTest, RemovesWhatRunsOrReachesOutsideAndKeepsLinksInside) {
  Document document = open_bytes(active_document());
  const auto record = testing::run<OpKind::StripActiveContent>(document, StripActiveContent{});
  ASSERT_TRUE(record.has_value()) << record.error();
  ASSERT_TRUE(record->sanitise);
  const SanitiseReport& report = *record->sanitise;
  // History comes first although the operation asks only for active content.
  EXPECT_EQ(report.categories, (std::vector{SanitiseCategory::History, SanitiseCategory::ActiveContent}));
  // The comparison is by order too: catalog and form entries, the page's own script, the
  // annotations as Annots lists them, then actions by number and the outside stream. Link 6 is
  // listed as a GoTo trigger because its Next prints, and the Named action behind it gets an entry
  // of its own. The shared Launch action 20 appears three times: as the trigger of 7, as the
  // trigger of 13 and once as an action. Link 5 has no entry.
  EXPECT_EQ(report.active_content, (std::vector<SanitiseItem>{
                                       item(Trigger, 14, 1, "JavaScript", "JavaScript"),
                                       item(Xfa, {}, 12),
                                       item(XfaPacket, 15, 12),
                                       item(XfaPacket, 16, 12),
                                       item(Trigger, 11, 1, "JavaScript", "OpenAction"),
                                       item(Trigger, {}, 3, "JavaScript", "AA/O"),
                                       item(Trigger, {}, 4, "URI", "A"),
                                       item(Trigger, {}, 6, "GoTo", "A"),
                                       item(Action, {}, 6, "Named", "A"),
                                       item(Trigger, 20, 7, "Launch", "A"),
                                       item(Trigger, {}, 8, "SubmitForm", "A"),
                                       item(Trigger, {}, 9, "JavaScript", "AA/K"),
                                       item(Trigger, {}, 9, "JavaScript", "AA/F"),
                                       item(Trigger, 20, 13, "Launch", "A"),
                                       item(Action, 11, {}, "JavaScript"),
                                       item(Action, 14, {}, "JavaScript"),
                                       item(Action, 20, {}, "Launch"),
                                       item(ExternalReference, 17, {}, "F"),
                                   }));
  // Only field 9 is named, since its AA held the keystroke and format scripts; the button that
  // submits is no formatting loss. The form has Fields, so there is no warning about content that
  // existed in XFA alone.
  EXPECT_EQ(report.warnings, (std::vector<SanitiseWarning>{FieldFormattingRemoved{{9}}}));
  // These are the numbered actions and both XFA packets. Removing the keys that pointed at them is
  // not enough: the objects themselves must be gone.
  for (const std::uint32_t gone : {11u, 14u, 15u, 16u, 20u}) EXPECT_EQ(object_text(document, gone), "none") << gone;
  EXPECT_NE(object_text(document, 5).find("/GoTo"), std::string::npos) << "a link inside the document stays";
  // Object 5 is left out because its link to a page keeps its action. Page 3 is here for its AA
  // entry.
  for (const std::uint32_t stripped : {3u, 4u, 6u, 7u, 8u, 9u, 13u}) {
    const std::string text = object_text(document, stripped);
    // The space after the A matters: without it the search would also match /Annot and /Annots,
    // which stay. It does not match /AA either, so that key has a check of its own.
    EXPECT_EQ(text.find("/A "), std::string::npos) << text;
    EXPECT_EQ(text.find("/AA"), std::string::npos) << text;
  }
  const std::string catalog = object_text(document, 1);
  // The names are searched without a slash, so a leftover JavaScript entry under Names is found as
  // well as a script action. NeedsRendering goes with the form's XFA even though it runs nothing.
  for (const std::string_view key : {"OpenAction", "JavaScript", "NeedsRendering"})
    EXPECT_EQ(catalog.find(key), std::string::npos) << catalog;
  EXPECT_EQ(object_text(document, 12).find("XFA"), std::string::npos);
  // The search also matches /FFilter, so this one check covers both keys that described the
  // outside data.
  EXPECT_EQ(object_text(document, 17).find("/F"), std::string::npos);
  ASSERT_TRUE(document.pending_rewrite());
  // The names are kept in a set and so compare in alphabetical order, not in the order the
  // categories ran.
  EXPECT_EQ(document.pending_rewrite()->sanitised, (std::set<std::string>{"active-content", "history"}));
}

// An XFA form without fields, given as one stream; an open action that is a
// destination; a dictionary whose only action moves inside the document, which is not
// written back.
TEST(StripActiveContentTest, XfaAloneAndWhatStaysUntouched) {
  ::osmirapdf::testing::PdfFixture pdf;
  // The form is written directly in the catalog and has no Fields, which makes the XFA stream its
  // only content. The OpenAction is an array, a plain destination with no action to run.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /XFA 4 0 R >> /OpenAction [3 0 R /Fit] >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [5 0 R] >>")
      .object(4, stream("", "<xdp/>"))
      .object(5, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A << /S /Named /N /NextPage >> >>");
  pdf.table("/Size 6 /Root 1 0 R");
  Document document = open_bytes(pdf.bytes());
  const auto record = testing::run<OpKind::StripActiveContent>(document, StripActiveContent{});
  ASSERT_TRUE(record.has_value()) << record.error();
  // Object 4 is listed twice, as the XFA value and as its single packet. Neither entry has a
  // holder, because the form has no object number; in the larger document above, form 12 is named.
  EXPECT_EQ(record->sanitise->active_content, (std::vector<SanitiseItem>{item(Xfa, 4, {}), item(XfaPacket, 4, {})}));
  EXPECT_EQ(record->sanitise->warnings, (std::vector<SanitiseWarning>{XfaOnlyContentRemoved{}}));
  EXPECT_EQ(object_text(document, 4), "none");
  EXPECT_NE(object_text(document, 1).find("/OpenAction"), std::string::npos);
  // InFile means the slot still refers to the bytes that were read. Replacing the annotation by an
  // equal copy would change this state even though the text stayed the same.
  EXPECT_TRUE(std::holds_alternative<cos::InFile>(document.store().object_slot_state(5))) << "not written back";
}

// The chain analysis alone, over actions held by objects 1 to n.
TEST(StripActiveContentTest, ChainsEndAtTheirLimitTheirCycleAndTheirBrokenLinks) {
  // Builds a fresh document and fresh budgets for each call, so no count carries over between
  // rows. The start is parsed by itself and may be a reference into the objects or an action
  // written out directly. The result pairs the verdict with the number of actions the scan marked
  // for removal.
  const auto verdict_of = [](const std::vector<std::string>& objects, std::string_view start) {
    ::osmirapdf::testing::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>").object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Numbers 1 and 2 are the catalog and the page tree, so the first given object becomes 3, and
    // rows can refer to it as 3 0 R.
    for (std::size_t index = 0; index < objects.size(); ++index)
      pdf.object(static_cast<std::uint32_t>(index + 3), objects[index]);
    // With two objects, the numbers 3 and 4 are used and Size is 5.
    pdf.table("/Size " + std::to_string(objects.size() + 3) + " /Root 1 0 R");
    Document document = open_bytes(pdf.bytes());
    WorkBudget budget;
    model::FileWalkBudget inspection;
    ActionScan scan{budget, inspection};
    auto verdict = analyse_action_chain(scan, document.store(), ::osmirapdf::testing::parse(start));
    EXPECT_TRUE(verdict.has_value());
    return std::make_pair(verdict.value_or(ActionChainVerdict{}), scan.removed_actions.size());
  };
  std::vector<std::string> long_chain;
  // The loop makes one action more than the limit, each pointing at the next number.
  for (std::uint32_t number = 3; number < 3 + kActionChainLimit + 1; ++number)
    long_chain.push_back("<< /S /GoTo /D [0 /Fit] /Next " + std::to_string(number + 1) + " 0 R >>");
  // The last action would point at an object that does not exist, so it is replaced by one without
  // Next. The chain then has no broken link, and its length is the only thing that can decide the
  // verdict.
  long_chain.back() = "<< /S /GoTo /D [0 /Fit] >>";
  const auto [long_verdict, long_removed] = verdict_of(long_chain, "3 0 R");
  // Every action in the chain only moves inside the document, yet it counts as active: a chain
  // that cannot be followed to its end is not taken to be harmless.
  EXPECT_TRUE(long_verdict.active);
  EXPECT_EQ(long_removed, kActionChainLimit);

  // A cycle or a broken link does not make a chain active, unlike passing the limit. In the second
  // row object 99 is absent, object 3 is a string and the last dictionary has no S. An S that is
  // no name, as in the last row, is active but has no type to list, so the flag and the list are
  // checked separately.
  const struct {
    std::string name;
    std::vector<std::string> objects;
    std::string start;
    bool active;
    std::vector<std::string> active_types;
  } rows[] = {
      {"a cycle ends at the repeated object",
       {"<< /S /GoTo /D [0 /Fit] /Next 4 0 R >>", "<< /S /GoTo /D [0 /Fit] /Next [3 0 R 4 0 R] >>"}, "3 0 R", false,
       {}},
      {"a dangling link and one of the wrong type are skipped", {"(no action)"},
       "<< /S /GoTo /D [0 /Fit] /Next [99 0 R 3 0 R << /N /Print >>] >>", false, {}},
      {"page navigation is inactive", {}, "<< /S /Named /N /NextPage >>", false, {}},
      {"printing is active", {}, "<< /S /GoTo /D [0 /Fit] /Next << /S /Named /N /Print >> >>", true, {"Named"}},
      {"a script after a move", {}, "<< /S /GoTo /D [0 /Fit] /Next [<< /S /JavaScript >> << /S /Hide >>] >>", true,
       {"JavaScript"}},
      {"an action without a type", {}, "<< /S 5 >>", true, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto [verdict, removed] = verdict_of(row.objects, row.start);
    EXPECT_EQ(verdict.active, row.active);
    EXPECT_EQ(verdict.active_types, row.active_types);
  }
}

// Each fails the whole run, after which the document reads as it did.
TEST(StripActiveContentTest, FailuresLeaveTheDocumentUnchanged) {
  ::osmirapdf::testing::PdfFixture hidden;
  // The script hangs from a catalog key with no known meaning, so no step that follows known
  // triggers takes it away, and the run must fail instead of reporting success. The two items in
  // the message come from one dictionary: a JavaScript action that also has a JS entry counts as
  // 2, as in the leftover table below.
  hidden.object(1, "<< /Type /Catalog /Pages 2 0 R /Private 3 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(3, "<< /S /JavaScript /JS (hidden) >>");
  hidden.table("/Size 4 /Root 1 0 R");
  const struct {
    std::string name;
    std::string bytes;
    std::uint64_t budget;
    std::string code;
    std::string message;
  } cases[] = {
      {"a script only a private key holds", hidden.bytes(), WorkBudget::kPerOperation, "sanitise-incomplete",
       "2 items are"},
      {"a budget too small", active_document(), 60, "sanitise-limit", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open_bytes(c.bytes);
    std::vector<std::string> before;
    // Twenty numbers cover the larger document; object n is kept at position n - 1. For the small
    // one the numbers past 3 are simply compared as they read.
    for (std::uint32_t number = 1; number < 21; ++number) before.push_back(object_text(document, number));
    // The run is driven by hand here, because apply_sanitise takes the budget as an argument and
    // works inside a transaction the test must roll back.
    ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
    auto context = edit_context_of(document);
    ASSERT_TRUE(context.has_value());
    const SanitiseCategory active[] = {SanitiseCategory::ActiveContent};
    const auto result = apply_sanitise(*context, active, c.budget);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), c.code);
    EXPECT_NE(result.error().message().find(c.message), std::string::npos) << result.error().message();
    // The failed run may already have changed objects, so the comparison with the earlier texts
    // makes sense only after the abort.
    ASSERT_TRUE(abort(document).has_value());
    for (std::uint32_t number = 1; number < 21; ++number) EXPECT_EQ(object_text(document, number), before[number - 1]);
  }
}

TEST(StripActiveContentTest, AnXfaArrayIsReadNoFurtherThanItsLimit) {
  ::osmirapdf::testing::PdfFixture pdf;
  std::string packets;
  // The count must stay above kXfaElementLimit, or the last check would ask for an object that was
  // never made.
  constexpr std::uint32_t kElements = 20'000;
  // Element 0 refers to object 4, because 3 is the array itself. The elements are streams without
  // names between them, so each one read counts as a packet.
  for (std::uint32_t index = 0; index < kElements; ++index) packets += std::to_string(index + 4) + " 0 R ";
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA 3 0 R >> >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(3, "[" + packets + "]");
  for (std::uint32_t index = 0; index < kElements; ++index) pdf.object(index + 4, stream("", "<p/>"));
  pdf.table("/Size " + std::to_string(kElements + 4) + " /Root 1 0 R");
  Document document = open_bytes(pdf.bytes());
  const auto record = testing::run<OpKind::StripActiveContent>(document, StripActiveContent{});
  ASSERT_TRUE(record.has_value()) << record.error();
  const auto& items = record->sanitise->active_content;
  // One entry for the XFA value and one for each element read. If the limit were 100, there would
  // be 101 entries, the last for object 103, and object 104 would be the first left in place.
  ASSERT_EQ(items.size(), 1 + kXfaElementLimit);
  EXPECT_EQ(items.front(), item(Xfa, 3, {}));
  // The packets name array 3 as their holder, since the array has a number of its own here.
  EXPECT_EQ(items.back(), item(XfaPacket, 3 + kXfaElementLimit, 3));
  EXPECT_EQ(object_text(document, 3), "none");
  EXPECT_EQ(object_text(document, 4), "none");
  EXPECT_NE(object_text(document, 4 + kXfaElementLimit), "none");
}

TEST(StripActiveContentTest, LeftoverCountsActiveContent) {
  const std::vector<SanitiseCategory> active{SanitiseCategory::History, SanitiseCategory::ActiveContent};
  // Each row gives one dictionary and what it adds to the count. AA, XFA and NeedsRendering count
  // by being present, even when empty. Ref counts in a form but not in an image, while OPI counts
  // in both. An OpenAction counts only if it does more than move inside the document.
  const struct {
    std::string dict;
    std::uint64_t count;
  } cases[] = {
      {"<< /S /Named /N /NextPage >>", 0},
      {"<< /S /Named /N /Print >>", 1},
      {"<< /S /JavaScript /JS (x) >>", 2},
      {"<< /S /GoTo /D [0 /Fit] >>", 0},
      {"<< /S /URI /URI (x) >>", 1},
      {"<< /AA << >> /XFA [] /NeedsRendering true >>", 3},
      {"<< /Subtype /Form /Ref << >> /OPI << >> >>", 2},
      {"<< /Subtype /Image /Ref << >> /OPI << >> >>", 1},
      {"<< /OpenAction [0 /Fit] >>", 0},
      {"<< /OpenAction << /S /GoTo /D [0 /Fit] >> >>", 0},
      {"<< /OpenAction << /S /Launch >> >>", 1},
  };
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>").object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.table("/Size 3 /Root 1 0 R");
  Document document = open_bytes(pdf.bytes());
  model::FileWalkBudget inspection;
  WorkBudget budget;
  for (const auto& c : cases) {
    // The parsed object must outlive the call, because the dictionary passed on belongs to it.
    const syntax::Object value = ::osmirapdf::testing::parse(c.dict);
    const auto counted = count_removable_in_dict(document.store(), *value.as_dictionary(), active, inspection, budget);
    ASSERT_TRUE(counted.has_value()) << c.dict;
    EXPECT_EQ(*counted, c.count) << c.dict;
  }
}

}  // namespace
}  // namespace osmirapdf::ops::active_content_test
