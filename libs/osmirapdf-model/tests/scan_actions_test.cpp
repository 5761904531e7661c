/*
 * Checks the document scan that lists actions and annotations, using small PDFs built in memory.
 * One shared document holds actions on the catalog, in the script name tree, on a page, on
 * annotations and in the outline, and its expected findings are spelled out in order. The same
 * document is also given to pdfinfo to compare the scripts. The remaining tests cover the limit on
 * the number of findings and the rule for which actions count as active.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/model/document_scan.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::numbered_objects;
using testing::open_bytes;

// The position in the list is the object number, starting at 1, so the null entries only hold
// places and keep later references right. Inserting or removing an entry shifts every number used
// in the references and in the expected findings.
const std::vector<std::string> kActiveDocument = {
    "<< /Type /Catalog /Pages 2 0 R /OpenAction 9 0 R /AA << /WC << /S /JavaScript /JS (a\\(\\)) "
    ">> >> /Names << /JavaScript << /Names [(init) 10 0 R <C328> 11 0 R] >> >> /Outlines 12 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /AA << /O << /S /Named /N /NextPage >> "
    ">> /Annots [4 0 R 5 0 R << /Subtype /Square /Rect [700 0 750 10] /AA << /E 20 0 R /X << /S "
    "/Hide /T (x) >> >> >>] >>",
    "<< /Subtype /Link /Rect [0 0 10 10] /A 20 0 R /T (Title) /Contents <FEFF00E9> >>",
    "<< /Rect [0 0 10 10] /A 20 0 R >>",
    "<< /Filter /ASCIIHexDecode /Length 7 >>\nstream\n616263>\nendstream",
    "null",
    "null",
    "<< /S /JavaScript /JS 6 0 R /Next [13 0 R 14 0 R] >>",
    "<< /S /JavaScript /JS (app.alert\\(1\\)) >>",
    "<< /S /JavaScript /JS /NotAScript >>",
    "<< /First 15 0 R >>",
    "<< /S /GoTo /D [3 0 R /Fit] /Next 16 0 R >>",
    "<< /S (URI) >>",
    "<< /Title (a) /A << /S /Launch /F (x.exe) >> /Next 17 0 R >>",
    "<< /S /Launch /F (calc) >>",
    // An action without S hides its chain; the Next back to 15 ends the walk.
    "<< /Title (b) /Next 15 0 R /A << /Next << /S /JavaScript /JS (x) >> >> >>",
    "null",
    "null",
    "<< /S /URI /URI (http://example.org) >>",
};

TEST(ScanActionsTest, ActionsAndAnnotationsOfADocument) {
  const cos::Reader reader = open_bytes(numbered_objects(kActiveDocument).bytes());
  auto report = scan_document(reader);
  ASSERT_TRUE(report.has_value());
  using K = StandardAction;
  const DocumentActionHolder doc;
  // The leading number is the script's length in bytes: object 6 decodes from hex to "abc", giving
  // 3, and "app.alert(1)" gives 12. Object 11 has a name as its JS, so it has no length. Chains
  // are followed depth first: 9 leads to 13, then to 13's own Next 16, and only then to 14, whose
  // S is a string and is reported as "?". Object 20 is used by three annotations but is listed
  // once, for the first.
  const std::vector<ActionFinding> expected = {
      {3, OpenActionTrigger{}, doc, K::JavaScript, 9, false},
      {std::nullopt, OpenActionTrigger{}, doc, K::GoTo, 13, false},
      {std::nullopt, OpenActionTrigger{}, doc, K::Launch, 16, false},
      {std::nullopt, OpenActionTrigger{}, doc, OtherAction{"?"}, 14, false},
      {3, AdditionalActionTrigger{"WC"}, doc, K::JavaScript, std::nullopt, false},
      {12, NamedScriptTrigger{"init"}, doc, K::JavaScript, 10, false},
      {std::nullopt, NamedScriptTrigger{"\xEF\xBF\xBD("}, doc, K::JavaScript, 11, false},
      {std::nullopt, AdditionalActionTrigger{"O"}, PageActionHolder{0}, K::Named, std::nullopt,
       false},
      {std::nullopt, ActivationTrigger{}, AnnotationActionHolder{4, 0}, K::URI, 20, false},
      {std::nullopt, AdditionalActionTrigger{"X"}, AnnotationActionHolder{std::nullopt, 0},
       OtherAction{"Hide"}, std::nullopt, false},
      {std::nullopt, ActivationTrigger{}, OutlineItemActionHolder{15}, K::Launch, std::nullopt,
       false},
  };
  EXPECT_EQ(report->actions, expected);
  EXPECT_FALSE(report->truncated);
  // A missing Subtype gives an empty string, and the UTF-16 Contents come out as UTF-8. The Square
  // starts at x = 700 on a page 600 wide, so it is the one flagged as outside.
  const std::vector<AnnotationFinding> annotations = {
      {"Link", "Title", "\xC3\xA9", 4, 0, false},
      {"", std::nullopt, std::nullopt, 5, 0, false},
      {"Square", std::nullopt, std::nullopt, std::nullopt, 0, true},
  };
  EXPECT_EQ(report->annotations, annotations);
}

TEST(ScanActionsTest, ScriptsAgreeWithAnotherReader) {
  osmirapdf::testing::TempDir dir;
  const auto path = dir.path() / "scripts.pdf";
  osmirapdf::testing::write_file(path, numbered_objects(kActiveDocument).bytes());
  // The exact text of this output matters below, since headings and script sources are searched
  // for in it.
  const auto listed = osmirapdf::testing::cached_command({"pdfinfo", "-js", path.string()});
  ASSERT_EQ(listed.exit_code, 0);
  const cos::Reader reader = open_bytes(numbered_objects(kActiveDocument).bytes());
  auto report = scan_document(reader);
  ASSERT_TRUE(report.has_value());
  // The other reader lists the name-tree scripts and the document's event scripts.
  std::size_t named = 0;
  bool before_close = false;
  for (const ActionFinding& action : report->actions) {
    if (std::holds_alternative<NamedScriptTrigger>(action.trigger)) ++named;
    // The event is wrapped in the variant type so that both its alternative and its name are
    // compared.
    if (action.trigger == ActionTrigger(AdditionalActionTrigger{"WC"})) before_close = true;
  }
  std::size_t listed_named = 0;
  // Each search starts one character past the last hit; starting at the hit itself would find it
  // again forever.
  for (std::size_t at = listed.output.find("Name Dictionary"); at != std::string::npos;
       at = listed.output.find("Name Dictionary", at + 1)) {
    ++listed_named;
  }
  EXPECT_EQ(named, listed_named) << listed.output;
  EXPECT_TRUE(before_close);
  // This heading is how pdfinfo names the WC event, and the script is the one in the catalog's AA.
  EXPECT_NE(listed.output.find("Before Close Document:\na()"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("app.alert(1)"), std::string::npos) << listed.output;
}

TEST(ScanActionsTest, ActionsBeyondTheCapSetTruncatedWhenActive) {
  // Builds a catalog whose open action has count direct actions in its Next array. They hang from
  // the open action, so even a plain GoTo among them counts as active.
  auto chain_of = [](std::size_t count, const std::string& action) {
    std::string next = "[";
    for (std::size_t i = 0; i < count; ++i) next += action + " ";
    return "<< /Type /Catalog /OpenAction << /S /GoTo /D [0 /Fit] /Next " + next + "] >> >>";
  };
  // The open action itself plus 9,999 chained ones fill the list exactly.
  const cos::Reader full = open_bytes(numbered_objects({chain_of(9999, "<< /S /GoTo >>")}).bytes());
  auto exact = scan_document(full);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->actions.size(), kMaxActionFindings);
  EXPECT_FALSE(exact->truncated);
  // One more than fits: 1 + 10,000 actions. The list stays at the limit, and the flag alone tells
  // that something was left out.
  const cos::Reader over = open_bytes(numbered_objects({chain_of(10000, "<< /S /GoTo >>")}).bytes());
  auto beyond = scan_document(over);
  ASSERT_TRUE(beyond.has_value());
  EXPECT_EQ(beyond->actions.size(), kMaxActionFindings);
  EXPECT_TRUE(beyond->truncated);
}

TEST(ScanActionsTest, WhatCountsAsActive) {
  // The holder, script length and object number stay fixed, so the kind, the trigger and the
  // outside flag are what vary between the checks.
  auto finding = [](ActionKind kind, ActionTrigger trigger, bool outside) {
    return ActionFinding{std::nullopt, trigger, DocumentActionHolder{}, kind, std::nullopt, outside};
  };
  EXPECT_FALSE(action_is_active(finding(StandardAction::GoTo, ActivationTrigger{}, false)));
  // The same GoTo is inactive when clicked but active when it runs on opening.
  EXPECT_TRUE(action_is_active(finding(StandardAction::GoTo, OpenActionTrigger{}, false)));
  EXPECT_FALSE(action_is_active(finding(OtherAction{"Hide"}, ActivationTrigger{}, false)));
  // Unknown kinds count as active, including the "?" used when S is not a name; Hide is recognised
  // and does not.
  EXPECT_TRUE(action_is_active(finding(OtherAction{"Foo"}, ActivationTrigger{}, false)));
  EXPECT_TRUE(action_is_active(finding(OtherAction{"?"}, ActivationTrigger{}, false)));
  EXPECT_TRUE(action_is_active(finding(StandardAction::URI, ActivationTrigger{}, true)));
  EXPECT_TRUE(action_is_active(finding(StandardAction::JavaScript, ActivationTrigger{}, false)));
}

}  // namespace
}  // namespace osmirapdf::model
