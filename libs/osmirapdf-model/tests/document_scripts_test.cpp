/*
 * Checks how JavaScript actions on form fields are turned into typed format, validate, keystroke
 * and calculate settings. A lookup starts at the widget, or at the field when the widget has no
 * object of its own, and climbs /Parent for triggers it has not found. A script counts as
 * understood when it is a single known call under the matching trigger; other scripts are listed
 * as unrecognised, so a caller can tell them from an absent script.
 */
#include "osmirapdf/model/document_scripts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;
using T = ScriptTrigger;

// Fills in just the ids: the scripts themselves come from the reader. Without a widget the record
// has an empty widget list.
FieldRecord field_with_widget(std::uint32_t field, std::optional<ElementId> widget) {
  FieldRecord record;
  record.id = ElementId::of_object(IdKind::Field, {field, 0});
  if (widget) {
    record.widgets.emplace_back();
    record.widgets.back().id = *widget;
  }
  return record;
}

using testing::annot;

TEST(DocumentScriptsTest, FieldScriptsFollowTheParentAndSortOutWhatIsUnderstood) {
  // 2: the field, holding the calculation; 3: its widget with the other triggers.
  const auto reader = open_objects({
      "<< /Type /Catalog >>",
      "<< /T (total) /Kids [3 0 R] /AA << /C 4 0 R /F 9 0 R >> >>",
      "<< /Parent 2 0 R /Subtype /Widget /AA << /F 5 0 R /K 6 0 R /V 7 0 R >> >>",
      "<< /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", \"a, b\"\\);) >>",
      "<< /S /JavaScript /JS (AFNumber_Format(2, 0, 0, 0, \"$\", true);) >>",
      // A format call found under the keystroke trigger.
      "<< /S /JavaScript /JS (AFNumber_Format(2, 0, 0, 0, \"$\", true);) >>",
      // A well-formed call, but a chained action follows it.
      "<< /S /JavaScript /JS (AFRange_Validate(true, 0, false, 0)) /Next 8 0 R >>",
      "<< /S /JavaScript /JS (app.alert\\(1\\)) >>",
      "<< /S /JavaScript /JS (AFDate_Format(1)) >>",
  });
  const auto scripts = field_scripts(reader, field_with_widget(2, annot(3)));
  ASSERT_TRUE(scripts.has_value());
  // The keystroke script is a valid call of the wrong sort, and the validate script has a chained
  // action that the typed form could not express.
  EXPECT_EQ(scripts->unrecognised, (std::vector<T>{T::Keystroke, T::Validate}));
  // Found on the parent, since the widget has no /C. The argument "a, b" is split at the comma and
  // the space is dropped.
  EXPECT_EQ(scripts->calculate,
            (SimpleCalculate{{"a", "b"}, CalculateOperation::Sum}));
  // The widget's own /F wins over the date format the parent holds in object 9.
  EXPECT_EQ(scripts->format, FormScript(NumberFormat{"$", true, 0, 0, 2}));
  EXPECT_FALSE(scripts->keystroke);
  EXPECT_FALSE(scripts->validate);

  // The widget's own AA only: no calculation there.
  const auto support = field_script_support(reader, {3, 0});
  ASSERT_TRUE(support.has_value());
  // The entries are in the order keystroke, format, validate, not in that of the /AA keys. An
  // unreadable script is still listed, with false.
  EXPECT_EQ(*support, (std::vector<ScriptSupport>{
                          {T::Keystroke, false}, {T::Format, true}, {T::Validate, false}}));

  // A widget addressed through a path: the field itself is the start.
  ElementId inner = annot(3);
  inner.path.push_back(PathStep::name("Kids"));
  const auto from_field = field_scripts(reader, field_with_widget(2, inner));
  ASSERT_TRUE(from_field.has_value());
  // Starting at object 2, /F is object 9. The widget's keystroke and validate scripts are not seen
  // at all, which is why nothing is unrecognised.
  EXPECT_EQ(from_field->format, FormScript(DateFormat{"m/d/yy"}));
  EXPECT_TRUE(from_field->unrecognised.empty());
}

TEST(DocumentScriptsTest, ActionsThatAreNotReadableScripts) {
  // Both flags false means that the action does not count as JavaScript at all, so there is no
  // script to report.
  struct Case {
    std::string action;  // object 3, the action under /F of field 2
    bool understood;
    bool listed;  // as unrecognised
  };
  const auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  const std::string call = "AFSpecial_Format(1);";
  // The script limit is 32 bytes below.
  const std::string padded = call + std::string(15, ' ');
  const std::vector<Case> cases = {
      {"<< /S /JavaScript /JS 4 0 R >>", true, false},  // a script stream
      {"<< /S /JavaScript /JS (" + call + ") /Next null >>", true, false},
      {"<< /S 5 0 R /JS (" + call + ") >>", false, false},
      {"<< /S /ResetForm >>", false, false},
      {"<< /S /JavaScript /JS (" + call + ") /Next << /S /JavaScript >> >>", false, true},
      {"<< /S /JavaScript /JS (" + padded + ") >>", false, true},
      {"<< /S /JavaScript /JS 6 0 R >>", false, true},  // a stream over the limit
      {"<< /S /JavaScript /JS 7 >>", false, true},
      {"<< /S /JavaScript >>", false, true},
      {"<< /S /JavaScript /JS (AFSpecial_Keystroke(1)) >>", false, true},
  };
  cos::OpenOptions options;
  options.limits.field_15 = 32;
  for (const Case& c : cases) {
    const auto reader =
        open_objects({"<< /Type /Catalog >>", "<< /T (f) /AA << /F 3 0 R >> >>", c.action,
                      stream(call), "/JavaScript", stream(padded)},
                     options);
    const auto scripts = field_scripts(reader, field_with_widget(2, std::nullopt));
    ASSERT_TRUE(scripts.has_value()) << c.action;
    EXPECT_EQ(scripts->unrecognised, c.listed ? std::vector<T>{T::Format} : std::vector<T>{})
        << c.action;
    EXPECT_EQ(scripts->format.has_value(), c.understood) << c.action;
  }
}

TEST(DocumentScriptsTest, LoopingParentsAndPendingData) {
  const auto looping = open_objects({"<< /Type /Catalog >>", "<< /Parent 3 0 R >>",
                                     "<< /Parent 2 0 R >>"});
  const auto action = field_action(looping, {2, 0}, "C");
  ASSERT_TRUE(action.has_value());
  // Objects 2 and 3 are each other's parent. The climb has to stop by itself and report that there
  // is no action, not an error.
  EXPECT_FALSE(action->has_value());

  const auto pending = testing::open_withholding(
      {"<< /Type /Catalog >>", "<< /AA << /K 3 0 R >> >>", "<< /S /JavaScript /JS (x) >>"}, 3);
  const auto scripts = field_scripts(pending, field_with_widget(2, std::nullopt));
  ASSERT_FALSE(scripts.has_value());
  // The error is passed on, because treating the action as absent would hide a script that has yet
  // to arrive.
  EXPECT_EQ(scripts.error().kind(), cos::ReadError::Kind::DataPending);
}

}  // namespace
}  // namespace osmirapdf::model
