// A field's definition changed through its operation: what each kind of change
// writes, what it draws again, and every refusal leaving the document as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/forms/field_definition.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using testing::object_text;

// Lists the widgets of all four fields: 10 and 11 are kids of their fields, while 12 and 13 are
// field and widget in one dictionary.
const std::string kDefinitionPage = "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R 12 0 R 13 0 R] >>";

// A text field with a widget of its own, a list box, a push button and a signature
// field, each reached from the form.
std::map<std::uint32_t, std::string> definition_objects(const std::string& form = "<< /Fields [5 0 R 7 0 R 12 0 R 13 0 R] >>") {
  // The tests lean on these details: the value (abcd) is four characters long, widget 10 has a /DA
  // of its own that differs from its field's, and /I [1] is the zero-based place of (b) among the
  // options. Number 6 is left free for a group field. A test that passes another form must still
  // list the fields it wants reached.
  return {{1, "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>"},
          {2, form},
          {3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
          {4, kDefinitionPage},
          {5, "<< /FT /Tx /T (name) /V (abcd) /DA (/Helv 0 Tf 0 g) /Kids [10 0 R] >>"},
          {7, "<< /FT /Ch /T (list) /Opt [(a) (b) (c)] /V (b) /I [1] /Kids [11 0 R] >>"},
          {10, "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [10 10 110 30] /P 4 0 R /DA (/Helv 9 Tf 0 g) >>"},
          {11, "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [10 40 110 90] /P 4 0 R >>"},
          {12, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /Rect [10 100 60 120] /P 4 0 R >>"},
          {13, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /Rect [0 0 0 0] /P 4 0 R >>"}};
}

// Takes the map by value, so a test can edit its own copy and open several documents from it, none
// of which sees another's changes.
Document definition_form(std::map<std::uint32_t, std::string> objects = definition_objects()) {
  return testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, objects);
}

ElementId field_numbered(std::uint32_t number) { return ElementId::of_object(model::IdKind::Field, {number, 0}); }

// Errors come back as one string, the kind and the message joined by a colon, which is the form
// the expected texts below are written in.
std::expected<OpChangeRecord, std::string> update_definition(Document& document, const UpdateFieldDef& args) {
  return testing::run_drawing(document, args);
}

// Every other member stays at its default, which means "leave as it is". That differs from a patch
// that clears: an untouched tooltip is kept, a cleared one is removed.
UpdateFieldDef definition_change(std::uint32_t number) {
  UpdateFieldDef change;
  change.field = field_numbered(number);
  return change;
}

// The style is stored on the field, not on the widget: size 14 in red becomes "/Cour 14 Tf 1 0 0
// rg" and right alignment becomes /Q 2.
TEST(UpdateFieldDefTest, ATextStyleRewritesTheLookAndDrawsTheWidgetsAgain) {
  Document document = definition_form();
  UpdateFieldDef change = definition_change(5);
  change.text_style = FieldTextStyle{FieldFontFamily::Courier, 14, content::colour::Rgb{1, 0, 0}, TextAlign::Right};
  change.tooltip = syntax::Patch<std::string>::set("Your name");
  const auto record = update_definition(document, change);
  ASSERT_TRUE(record) << record.error();
  // What is reported as touched is the page that shows the widget, not the field or the widget
  // itself.
  EXPECT_EQ(record->touched, std::vector<ElementId>{ElementId::of_object(model::IdKind::Page, {4, 0})});
  EXPECT_EQ(object_text(document, 5),
            "<< /FT /Tx /T (name) /V (abcd) /DA (/Cour 14 Tf 1 0 0 rg) /Kids [10 0 R] /TU (Your name) /Q 2 >>");
  const std::string widget = object_text(document, 10);
  // The widget's own /DA, with size 9, has to go, since it would take precedence over the one just
  // written on the field and the new style would not show.
  EXPECT_EQ(widget.find("/DA"), std::string::npos) << widget;
  EXPECT_NE(widget.find("/AP << /N"), std::string::npos) << widget;
  const std::string form = object_text(document, 2);
  // The form started with nothing but /Fields. The font name used in /DA is looked up in the
  // form's resources, so the font has to be added there as well.
  EXPECT_NE(form.find("/Cour"), std::string::npos) << form;

  // A tooltip alone draws nothing.
  Document quiet = definition_form();
  UpdateFieldDef tooltip = definition_change(5);
  // Clearing a tooltip the field doesn't have is accepted, not refused.
  tooltip.tooltip = syntax::Patch<std::string>::clear();
  ASSERT_TRUE(update_definition(quiet, tooltip));
  EXPECT_EQ(object_text(quiet, 10).find("/AP"), std::string::npos);
}

TEST(UpdateFieldDefTest, ListOptionsAndPushButtonsChangeWhereTheyLive) {
  Document document = definition_form();
  UpdateFieldDef options = definition_change(7);
  // An option with a display text is written as a pair, one without as a plain string. The
  // selected "b" stays second, so /I remains [1].
  options.options = std::vector<FieldOption>{{"z", "Zed"}, {"b", std::nullopt}};
  ASSERT_TRUE(update_definition(document, options));
  EXPECT_EQ(object_text(document, 7), "<< /FT /Ch /T (list) /Opt [[(z) (Zed)] (b)] /V (b) /I [1] /Kids [11 0 R] >>");
  // Runs on the result of the change before it. Now "b" is the only option, so its index moves
  // from 1 to 0 while /V keeps the same value; a stale /I would point past the end of the list.
  options.options = std::vector<FieldOption>{{"b", std::nullopt}};
  ASSERT_TRUE(update_definition(document, options));
  EXPECT_EQ(object_text(document, 7), "<< /FT /Ch /T (list) /Opt [(b)] /V (b) /I [0] /Kids [11 0 R] >>");

  UpdateFieldDef button = definition_change(12);
  button.caption = syntax::Patch<std::string>::set("Send");
  // The Pdf format comes out as /Flags 256, the single bit 1 << 8. The empty field list adds no
  // /Fields entry to the action.
  button.action = syntax::Patch<ButtonAction>::set(
      button_action::SubmitForm{"https://example.org/in", SubmitFormat::Pdf, {}, true});
  ASSERT_TRUE(update_definition(document, button));
  std::string widget = object_text(document, 12);
  // Object 12 is both the field and its widget, so the caption under /MK and the action under /A
  // land in the same dictionary.
  EXPECT_NE(widget.find("/MK << /CA (Send) >>"), std::string::npos) << widget;
  EXPECT_NE(widget.find("/A << /S /SubmitForm /F << /Type /Filespec /FS /URL /F (https://example.org/in) >> /Flags 256 >>"),
            std::string::npos)
      << widget;
  button.caption = syntax::Patch<std::string>::clear();
  button.action = syntax::Patch<ButtonAction>::clear();
  ASSERT_TRUE(update_definition(document, button));
  widget = object_text(document, 12);
  EXPECT_EQ(widget.find("/CA"), std::string::npos) << widget;
  // Searches for "/A <<" because a bare "/A" would also match /Annot and /AP, which the widget may
  // rightly hold.
  EXPECT_EQ(widget.find("/A <<"), std::string::npos) << widget;
}

TEST(UpdateFieldDefTest, RefusalsWriteNothing) {
  const double nan = std::nan("");
  struct Row {
    std::string name;
    UpdateFieldDef change;
    std::string error;
  };
  std::vector<Row> rows;
  // The edit parameter is auto because each lambda has its own type. Rows only collect changes
  // here; they run later, each on a freshly opened document, so no row depends on another.
  const auto row = [&](std::string name, std::uint32_t number, auto edit, std::string error) {
    UpdateFieldDef change = definition_change(number);
    edit(change);
    rows.push_back({std::move(name), std::move(change), std::move(error)});
  };
  // The value (abcd) has four characters, one more than the new limit of 3.
  row("a limit the value no longer fits", 5, [](auto& c) { c.max_len = syntax::Patch<std::uint32_t>::set(3); },
      "field-value-invalid: max-len");
  row("options that drop the selected one", 7, [](auto& c) { c.options = std::vector<FieldOption>{{"a", std::nullopt}}; },
      "field-value-invalid: option");
  // An empty list still counts as given, so the field's kind is checked even when there is nothing
  // to write.
  row("options on a text field", 5, [](auto& c) { c.options = std::vector<FieldOption>{}; },
      "invalid-op: only combo boxes and list boxes have options");
  // 0x8000 is 1 << 15, the radio bit. It would turn the field into another kind, which a
  // definition change doesn't do.
  row("a radio bit", 5, [](auto& c) { c.flags = 0x8000u; },
      "invalid-op: the kind's own flags (radio, push button, combo) can't be given");
  // 0x1000 is 1 << 12, multi-line, which belongs to text fields. The same bit is accepted as known
  // in the comb row for field 5, where only the combination is refused.
  row("multi-line on a list box", 7, [](auto& c) { c.flags = 0x1000u; },
      "invalid-op: the flags include a bit this kind of field doesn't have");
  row("comb without a limit", 5, [](auto& c) { c.flags = 0x1000000u; }, "invalid-op: a comb field needs a maximum length");
  // 0x1001000 joins comb, 1 << 24, with multi-line, 1 << 12. The limit of 9 is there so that the
  // refusal comes from the pair and not from a comb field lacking a length.
  row("comb and multi-line", 5, [](auto& c) { c.flags = 0x1001000u; c.max_len = syntax::Patch<std::uint32_t>::set(9); },
      "invalid-op: a comb field can't be multi-line, a password or a file select");
  row("a negative size", 5, [](auto& c) { c.text_style = FieldTextStyle{std::nullopt, -1, std::nullopt, TextAlign::Left}; },
      "invalid-op: the text size is out of range");
  // NaN compares false with everything, so a plain "less than zero" test would let it through; it
  // needs to be refused in its own right.
  row("a size that is no number", 5,
      [&](auto& c) { c.text_style = FieldTextStyle{std::nullopt, nan, std::nullopt, TextAlign::Left}; },
      "invalid-op: the text size is out of range");
  // Clearing counts as a change to the entry just as setting does, so it is refused on the wrong
  // kind of field even though there is no lock to remove. The push button's default value row
  // works the same way.
  row("a lock on a text field", 5, [](auto& c) { c.lock = syntax::Patch<LockSpec>::clear(); },
      "invalid-op: only signature fields have a lock and seed values");
  row("a caption on a list box", 7, [](auto& c) { c.caption = syntax::Patch<std::string>::set("x"); },
      "invalid-op: only push buttons have a caption and an action");
  row("a push button's value", 12, [](auto& c) { c.default_value = syntax::Patch<model::FieldValue>::clear(); },
      "invalid-op: a push button has no value");
  row("a mail address to submit to", 12,
      [](auto& c) { c.action = syntax::Patch<ButtonAction>::set(button_action::SubmitForm{"mailto:a@b", SubmitFormat::Fdf, {}, true}); },
      "invalid-op: a submit button's address must be an absolute http or https URL");
  // Flags of zero are still flags that were given: the refusal depends on the member being
  // present, not on its value.
  row("flags on a signature field", 13, [](auto& c) { c.flags = 0u; }, "field-is-signature: a signature field's definition is its own");
  // The refusal has the same wording validate_lock gives for a lock on All that lists names.
  row("a lock naming fields on all", 13,
      [](auto& c) { c.lock = syntax::Patch<LockSpec>::set(LockSpec{model::LockAction::All, {"a"}, std::nullopt}); },
      "invalid-op: a lock on every field names no fields");
  row("a seed's mdp", 13, [](auto& c) { c.seed = syntax::Patch<model::SeedValue>::set(model::SeedValue{.mdp = 4}); },
      "invalid-op: a seed value's mdp is 0 to 3");
  row("an unknown field", 9, [](auto&) {}, "unknown-field: no field of the document has this id");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Document document = definition_form();
    // Compared after the refusal to show that no object slot was added on the way to the error.
    const auto before = document.store().state().slot_count();
    const auto refused = update_definition(document, r.change);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), r.error);
    EXPECT_EQ(document.store().state().slot_count(), before);
  }

  // An entry above that the field would inherit once its own is gone.
  auto objects = definition_objects("<< /Fields [6 0 R 7 0 R 12 0 R 13 0 R] >>");
  // The group sets a limit of 8 and the field under it one of 6. Clearing the field's own entry
  // would leave it limited to 8 by inheritance, not unlimited as asked, so the change is refused.
  objects[6] = "<< /T (group) /MaxLen 8 /Kids [5 0 R] >>";
  objects[5] = "<< /FT /Tx /T (name) /Parent 6 0 R /MaxLen 6 /Kids [10 0 R] >>";
  Document grouped = definition_form(objects);
  UpdateFieldDef unlimited = definition_change(5);
  unlimited.max_len = syntax::Patch<std::uint32_t>::clear();
  EXPECT_EQ(update_definition(grouped, unlimited).error(),
            "invalid-op: a field above this one sets the entry, which the field would inherit: set it here instead");

  // A value that never fitted the old limit does not stop a new one.
  objects = definition_objects();
  // The five characters of (abcde) already exceed the old limit of 4, so lowering it to 3 is
  // allowed. In the rows above, (abcd) had no limit to break, and there the same 3 was refused.
  objects[5] = "<< /FT /Tx /T (name) /V (abcde) /MaxLen 4 /Kids [10 0 R] >>";
  Document overlong = definition_form(objects);
  UpdateFieldDef shorter = definition_change(5);
  shorter.max_len = syntax::Patch<std::uint32_t>::set(3);
  EXPECT_TRUE(update_definition(overlong, shorter));
}

// The standard forbids a reset action in an archival file; a submit one it allows.
TEST(UpdateFieldDefTest, AnArchivalCopyTakesNoResetAction) {
  // The pdfaid part and conformance in this metadata are what declare the document archival;
  // nothing else in the form differs from the plain one.
  const std::string packet =
      R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
      R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" )"
      R"(xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" pdfaid:part="2" pdfaid:conformance="B"/>)"
      R"(</rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";
  auto objects = definition_objects();
  objects[1] = "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R /Metadata 20 0 R >>";
  // The length is computed from the packet, so the stream stays well formed if the text is edited.
  objects[20] = "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) + " >>\nstream\n" +
                packet + "\nendstream";
  UpdateFieldDef reset = definition_change(12);
  reset.action = syntax::Patch<ButtonAction>::set(button_action::ResetForm{});
  Document archival = definition_form(objects);
  const auto before = archival.store().state().slot_count();
  EXPECT_EQ(update_definition(archival, reset).error(), "pdfa-field-actions: pdfa-field-actions");
  EXPECT_EQ(archival.store().state().slot_count(), before);
  UpdateFieldDef submit = definition_change(12);
  // Sent to the same document that just refused the reset, with the same button, so it is the kind
  // of action that decides. The plain document below then takes the very same reset.
  submit.action = syntax::Patch<ButtonAction>::set(button_action::SubmitForm{.url = "https://example.org/in"});
  EXPECT_TRUE(update_definition(archival, submit));

  Document plain = definition_form();
  EXPECT_TRUE(update_definition(plain, reset));
}

TEST(UpdateFieldDefTest, SignatureLocksAndSeedsLiveInObjectsOfTheirOwn) {
  // Object 15 is the highest number here, so the first new object gets 16 and the next 17; the
  // expected texts rely on that. Field 14 has no widget and brings a lock that already exists.
  auto objects = definition_objects("<< /Fields [5 0 R 7 0 R 12 0 R 13 0 R 14 0 R] >>");
  objects[14] = "<< /FT /Sig /T (other) /Lock 15 0 R >>";
  objects[15] = "<< /Type /SigFieldLock /Action /All >>";
  Document document = definition_form(objects);
  UpdateFieldDef sign = definition_change(13);
  sign.lock = syntax::Patch<LockSpec>::set(LockSpec{model::LockAction::Include, {"a", "b"}, 2});
  // The one required entry, the reasons, is written as /Ff 8, which is 1 << 3, and the mdp of 2
  // goes into a dictionary of its own as /P 2.
  sign.seed = syntax::Patch<model::SeedValue>::set(
      model::SeedValue{.reasons = {"ok"}, .mdp = 2, .required = {model::SeedEntry::Reasons}});
  sign.tooltip = syntax::Patch<std::string>::set("Sign here");
  ASSERT_TRUE(update_definition(document, sign));
  const std::string written = object_text(document, 13);
  EXPECT_NE(written.find("/TU (Sign here) /Lock 16 0 R /SV 17 0 R"), std::string::npos) << written;
  EXPECT_EQ(object_text(document, 16), "<< /Type /SigFieldLock /Action /Include /Fields [(a) (b)] /P 2 >>");
  EXPECT_EQ(object_text(document, 17), "<< /Type /SV /V 2 /Reasons [(ok)] /MDP << /P 2 >> /Ff 8 >>");

  // A second change reuses the field's own objects; a lock another field shares is left alone.
  sign.lock = syntax::Patch<LockSpec>::set(LockSpec{model::LockAction::All, {}, std::nullopt});
  sign.seed = syntax::Patch<model::SeedValue>::clear();
  ASSERT_TRUE(update_definition(document, sign));
  // Object 16 is written anew rather than merged: the earlier /Fields and /P are gone, as a
  // leftover name list would contradict /All.
  EXPECT_EQ(object_text(document, 16), "<< /Type /SigFieldLock /Action /All >>");
  // Clearing the seed deletes its object, which then reads as "none", and also drops /SV from the
  // field, so no reference to a deleted object stays behind.
  EXPECT_EQ(object_text(document, 17), "none");
  EXPECT_EQ(object_text(document, 13).find("/SV"), std::string::npos);

  UpdateFieldDef other = definition_change(14);
  other.lock = syntax::Patch<LockSpec>::set(LockSpec{model::LockAction::Exclude, {}, 1});
  // Now fields 13 and 14 both point at lock 15. Changing the lock of 14 in place would silently
  // change that of 13 too, so 14 gets a new object, 16, and 15 keeps its text.
  objects[13] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /Rect [0 0 0 0] /P 4 0 R /Lock 15 0 R >>";
  Document shared = definition_form(objects);
  ASSERT_TRUE(update_definition(shared, other));
  EXPECT_EQ(object_text(shared, 15), "<< /Type /SigFieldLock /Action /All >>");
  EXPECT_EQ(object_text(shared, 14), "<< /FT /Sig /T (other) /Lock 16 0 R >>");
  // Exclude with no names still writes an empty /Fields, whereas a lock on All writes no such
  // entry.
  EXPECT_EQ(object_text(shared, 16), "<< /Type /SigFieldLock /Action /Exclude /Fields [] /P 1 >>");

  // A certification seed in a file certified already.
  objects = definition_objects();
  // Usage rights alone make the file count as certified or signed, though none of its fields has a
  // signature.
  objects[1] = "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R /Perms << /UR3 << >> >> >>";
  Document certified = definition_form(objects);
  UpdateFieldDef certify = definition_change(13);
  certify.seed = syntax::Patch<model::SeedValue>::set(model::SeedValue{.mdp = 1});
  EXPECT_EQ(update_definition(certified, certify).error(),
            "invalid-op: a certification signature is the first and only one: this file is certified or signed already");
  // An mdp of 0 doesn't ask for a certification, so the same file accepts it; 1 did ask for one
  // and was refused.
  certify.seed = syntax::Patch<model::SeedValue>::set(model::SeedValue{.mdp = 0});
  EXPECT_TRUE(update_definition(certified, certify));
}

}  // namespace
}  // namespace osmirapdf::ops
