/*
 * Writes small PDFs as literal object bodies, scans each one and compares the form fields and
 * actions in the report with expected lists. The bodies are numbered from 1 in list order, so a
 * reference such as 2 0 R means the second string and inserting a body shifts the ones after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/model/document_scan.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

// Uses EXPECT because ASSERT macros need a function returning void. A failed scan is recorded here
// and yields an empty report, so the caller never dereferences a missing result.
ScanReport scan_of(const std::vector<std::string>& bodies) {
  const cos::Reader reader = open_objects(bodies);
  auto report = scan_document(reader);
  EXPECT_TRUE(report.has_value());
  return report ? *report : ScanReport{};
}

TEST(ScanFieldsTest, FieldTreeNamesTypesValuesAndHiddenWidgets) {
  const ScanReport report = scan_of({
      "<< /Type /Catalog /AcroForm << /Fields [2 0 R 2 0 R 5 0 R 6 0 R << /T (direct) /Subtype "
      "/Widget /FT /Btn /V /Yes /A << /S /JavaScript /JS (x) >> /AA << /K << /S /ResetForm >> >> "
      ">>] >> >>",
      "<< /T (person) /FT /Tx /V [(a) (b) 5 /c] /Kids [3 0 R 4 0 R] >>",
      "<< /T (name) /Kids [<< /Subtype /Widget /F 2 >> << /Subtype /Widget /F 4 >>] >>",
      "<< /T (age) /FT 9 0 R /V 7 /Kids [<< /Subtype /Widget /F 34 /A << /S /SubmitForm >> >> "
      "<< /Subtype /Widget /F 34 >>] >>",
      // No T: the kid's name stands alone.
      "<< /Kids [<< /T (x) /V [] /F 2 0 R >>] >>",
      // A merged field and widget reached by reference: its actions are the page pass's.
      "<< /T (merged) /Subtype /Widget /F 32 /A << /S /JavaScript /JS (y) >> >>",
      "null",
      "null",
      "/Ch",
  });
  // Field 2 is listed twice but found once. The name field inherits Tx and the array value from
  // person, whose number 5 is dropped. For age, the value 7 gives none instead of the inherited
  // one, and the type stays Tx although its own FT refers to /Ch.
  const std::vector<FieldFinding> expected = {
      {"person.name", "Tx", "a, b, c", 3, false},
      {"person.age", "Tx", std::nullopt, 4, true},
      {"x", std::nullopt, std::nullopt, std::nullopt, false},
      {"merged", std::nullopt, std::nullopt, 6, true},
      {"direct", "Btn", "Yes", std::nullopt, false},
  };
  // Hidden needs every widget out of view: name has flags 2 and 4, so the second still shows,
  // while both widgets of age have 34, which is 32 + 2.
  EXPECT_EQ(report.fields, expected);
  EXPECT_FALSE(report.has_xfa);

  const std::vector<ActionFinding> actions = {
      {std::nullopt, ActivationTrigger{}, FieldActionHolder{"person.age"},
       StandardAction::SubmitForm, std::nullopt, false},
      {std::nullopt, AdditionalActionTrigger{"K"}, FieldActionHolder{"direct"},
       StandardAction::ResetForm, std::nullopt, false},
      {1, ActivationTrigger{}, FieldActionHolder{"direct"}, StandardAction::JavaScript,
       std::nullopt, false},
  };
  EXPECT_EQ(report.actions, actions);
}

TEST(ScanFieldsTest, XfaAndDepthLimit) {
  // An empty XFA array still counts as present.
  EXPECT_TRUE(scan_of({"<< /Type /Catalog /AcroForm << /XFA [] >> >>"}).has_xfa);

  // A chain of named kids 70 levels deep: the leaf below the limit is never reached.
  auto chain = [](int levels) {
    // The leaf ends up below the given number of named parents, so chain(64) puts it on level 65.
    // Only the leaf counts as a field, hence one finding there and none once the leaf is out of
    // reach.
    std::string node = "<< /T (leaf) >>";
    for (int i = 0; i < levels; ++i) node = "<< /T (n) /Kids [" + node + "] >>";
    return "<< /Type /Catalog /AcroForm << /Fields [" + node + "] >> >>";
  };
  EXPECT_EQ(scan_of({chain(64)}).fields.size(), 1u);
  EXPECT_TRUE(scan_of({chain(70)}).fields.empty());
}

}  // namespace
}  // namespace osmirapdf::model
