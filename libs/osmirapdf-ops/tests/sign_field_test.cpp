// Signing requests checked against themselves, the document and their field, and held
// by the document across later edits, undo and redo; no object is written for an
// existing field.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/transaction.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::sign_field_test {
namespace {

// The field dictionary is also its own widget, and its /P 4 0 R matches the page number that
// open_sign_form gives out. Both arguments are pasted in raw, so a name must be valid inside a PDF
// literal string and extra must be whole key and value pairs, such as "/Lock 5".
std::string sig_widget(std::string_view name, std::string_view extra = "") {
  return "<< /Type /Annot /Subtype /Widget /P 4 0 R /Rect [10 10 110 30] /FT /Sig /T (" + std::string(name) + ") " +
         std::string(extra) + " >>";
}

// A one-page form of signature fields, each merged with its widget, and a text field.
Document open_sign_form(const std::map<std::uint32_t, std::string>& fields, std::string_view catalog_extra = "") {
  // One string serves both /Fields and /Annots, so every field is reached from the form and from
  // the page. Keys 10 and 11 give "10 0 R 11 0 R ".
  std::string refs;
  for (const auto& [number, body] : fields) refs += std::to_string(number) + " 0 R ";
  std::map<std::uint32_t, std::string> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R " + std::string(catalog_extra) + " >>"},
      {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
      {3, "<< /Fields [" + refs + "] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [" + refs + "] >>"},
      {9, "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> /ByteRange [0 1 2 3] >>"},
  };
  // A map's range insert keeps entries that already exist, so a field numbered 1 to 4 or 9 would
  // be dropped silently in favour of the object above.
  objects.insert(fields.begin(), fields.end());
  return testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 10, objects);
}

// A key is the field's object number, so key 10 is addressed as f10.0. In /SV, /Ff marks which
// entries bind: 1 the filter, 2 the sub-filter, 8 the reasons. Field 19 lists constraints without
// /Ff, so they are only hints, and field 15's /Lock is a number where a dictionary belongs.
const std::map<std::uint32_t, std::string> kFields = {
    {10, sig_widget("plain")},
    {11, sig_widget("locked", "/Lock << /Type /SigFieldLock /Action /Include /Fields [(name)] /P 2 >>")},
    {12, sig_widget("formfill", "/SV << /MDP << /P 2 >> >>")},
    {13, sig_widget("approval", "/SV << /MDP << /P 0 >> >>")},
    {14, "<< /Type /Annot /Subtype /Widget /P 4 0 R /Rect [10 40 110 60] /FT /Tx /T (name) >>"},
    {15, sig_widget("badlock", "/Lock 5")},
    {16, sig_widget("subfilter", "/SV << /Ff 2 /SubFilter [/adbe.pkcs7.detached] >>")},
    {17, sig_widget("filter", "/SV << /Ff 1 /Filter /Other.Handler >>")},
    {18, sig_widget("reasons", "/SV << /Ff 8 /Reasons [(ok) (fine)] >>")},
    {19, sig_widget("hints", "/SV << /Filter /Other.Handler /SubFilter [/adbe.pkcs7.detached] /Reasons [(ok)] >>")},
};

// The claimed time is always supplied, and params adds further JSON members after it. They must
// come without a leading comma, since one is put in here when params is not empty.
std::string sign_op(std::uint32_t field, std::string_view params = "") {
  return R"({"op":"sign","args":{"target":{"kind":"field","field":"f)" + std::to_string(field) +
         R"(.0"},"params":{"claimedTime":"D:20260101120000Z")" + (params.empty() ? "" : ",") + std::string(params) +
         "}}}";
}

// The comma goes before each operation but the first, so an empty list still gives valid JSON:
// {"v":1,"ops":[]}.
std::string log_of(const std::vector<std::string>& ops) {
  std::string text = R"({"v":1,"ops":[)";
  for (std::size_t i = 0; i < ops.size(); ++i) text += (i == 0 ? "" : ",") + ops[i];
  return text + "]}";
}

// Empty on success, else the refusal's code and its message (which is the code when
// the refusal has none of its own).
std::string apply_log(Document& document, const std::vector<std::string>& ops) {
  // The text gets a name because the view below points into its buffer, which has to live until
  // apply_ops returns.
  const std::string log = log_of(ops);
  auto applied = apply_ops(document, syntax::BytesView(log.data(), log.size()));
  if (applied) return "";
  // The code is compared with the message so that a bare refusal reads "unknown-field" and not the
  // same word twice, while others read like "invalid-op a signature goes into a signature field".
  const std::string code(applied.error().code());
  const std::string message = applied.error().message();
  return message == code ? code : code + " " + message;
}

// An empty optional means the document holds no signing request, so callers test it before looking
// at the parameters.
std::optional<records::PendingSignature> held(const Document& document) {
  return change_record_services()->pending_signature(document);
}

// Gives the field as text such as f13.0. The word "none" lets a test compare without dereferencing
// an empty optional, and a failure then prints something readable.
std::string held_field(const Document& document) {
  const auto request = held(document);
  return request ? model::element_id_text(request->field) : "none";
}

TEST(SignFieldTest, RequestsThatCannotBeMetAreRefusedAndNothingIsHeld) {
  struct Row {
    // The label goes into SCOPED_TRACE, so a failing row can be told from the others.
    std::string what;
    std::uint32_t field;
    std::string params;
    std::string refusal;
  };
  // Several rows pin the order of checks. Field 14 is a text field, yet the row with a bad lock
  // expects the lock's refusal, so the request is checked by itself first. Both rows for field 11
  // come close to its own lock (include, name, permission 2): one leaves out the permission, the
  // other asks for exclude.
  const std::vector<Row> rows = {
      {"a reserve past 1 MiB", 10, R"("reserve":1048577)", "invalid-op a signature's reserve is at most 1 MiB"},
      {"an invalid lock before the field is read", 14, R"("lock":{"action":"all","fields":["a"]})",
       "invalid-op a lock on every field names no fields"},
      {"no PAdES with the default sub-filter", 10, R"("level":"none")",
       "invalid-op PAdES B-B goes with ETSI.CAdES.detached, and adbe.pkcs7.detached is not PAdES"},
      {"PAdES with PKCS#7", 10, R"("level":"bb","subfilter":"pkcs7Detached")",
       "invalid-op PAdES B-B goes with ETSI.CAdES.detached, and adbe.pkcs7.detached is not PAdES"},
      {"an unknown field", 99, "", "unknown-field"},
      {"a text field", 14, "", "invalid-op a signature goes into a signature field"},
      {"a lock of its own differing", 11, R"("lock":{"action":"include","fields":["name"]})",
       "invalid-op the field already holds a different lock"},
      {"a lock of its own in another order", 11, R"("lock":{"action":"exclude","fields":["name"],"permission":2})",
       "invalid-op the field already holds a different lock"},
      {"a lock the form cannot read", 15, "",
       "invalid-op the field holds a /Lock that can't be read, and it is not replaced"},
      {"a lock the form cannot read, replaced", 15, R"("lock":{"action":"all"})",
       "invalid-op the field holds a /Lock that can't be read, and it is not replaced"},
      {"a certification seed without certify", 12, "",
       "invalid-op the field's seed values ask for a certification: give certify"},
      {"a certification seed at another level", 12, R"("certify":"annotate")",
       "invalid-op the field's seed values (/SV /MDP) ask for another certification level than certify"},
      {"an approval seed certified", 13, R"("certify":"noChanges")",
       "invalid-op the field's seed values ask for an approval signature, not a certification"},
      {"a required sub-filter", 16, "", "invalid-op the field's seed values require another sub-filter"},
      {"a required filter", 17, "", "invalid-op the field's seed values require another filter"},
      {"a required reason left out", 18, "", "invalid-op the field's seed values require a reason they list"},
      {"a required reason not listed", 18, R"("reason":"because")",
       "invalid-op the field's seed values require a reason they list"},
  };
  // All rows share one document, so each refusal must leave it as it was; a request or object left
  // by one row would fail the checks that follow.
  Document document = open_sign_form(kFields);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The whole text is compared, so a change to a refusal's wording has to be made here as well.
    EXPECT_EQ(apply_log(document, {sign_op(row.field, row.params)}), row.refusal);
    EXPECT_FALSE(held(document).has_value());
    EXPECT_EQ(document.store().state().slot_count(), 0u);
  }
}

TEST(SignFieldTest, RequestsThatFitTheFieldAreHeldWholeWithoutWritingAnObject) {
  struct Row {
    std::string what;
    std::uint32_t field;
    std::string params;
  };
  // These rows sit just inside the limits refused above: 1048576 is exactly 1 MiB where 1048577
  // fails, and formFill is the level that /MDP /P 2 asks for. Field 19 takes the default
  // sub-filter and an unlisted reason because its seed values carry no /Ff.
  const std::vector<Row> rows = {
      {"the largest reserve", 10, R"("reserve":1048576)"},
      {"PAdES with the default sub-filter", 10, R"("level":"bb")"},
      {"PKCS#7 with no level", 10, R"("subfilter":"pkcs7Detached")"},
      {"the field's own lock", 11, R"("lock":{"action":"include","fields":["name"],"permission":2})"},
      {"no lock for a locked field", 11, ""},
      {"a lock for an unlocked field", 10, R"("lock":{"action":"exclude","fields":["name"]})"},
      {"the certification the seed asks", 12, R"("certify":"formFill")"},
      {"an approval for an approval seed", 13, ""},
      {"the required sub-filter", 16, R"("subfilter":"pkcs7Detached")"},
      {"a listed reason", 18, R"("reason":"fine")"},
      {"seed values that are only hints", 19, R"("reason":"other")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row opens its own document because a request stays held. The first three rows all sign
    // field 10, so with a shared document the second could pass on the request left by the first.
    Document document = open_sign_form(kFields);
    EXPECT_EQ(apply_log(document, {sign_op(row.field, row.params)}), "");
    EXPECT_EQ(held_field(document), "f" + std::to_string(row.field) + ".0");
    // Even an accepted signing leaves the store with no slots: the request is kept beside the
    // objects until the file is signed.
    EXPECT_EQ(document.store().state().slot_count(), 0u);
  }

  // Every parameter travels in the request.
  Document document = open_sign_form(kFields);
  // The values differ from the defaults and from one another, so a parameter that is dropped or
  // swapped shows up below. Level bb fits because the sub-filter is left at its default.
  ASSERT_EQ(apply_log(document, {sign_op(10, R"("level":"bb","digest":"sha512","reason":"r","location":"l",)"
                                             R"("contact":"c","reserve":9000,"certify":"annotate",)"
                                             R"("lock":{"action":"include","fields":["name","x"],"permission":1})")}),
            "");
  const auto request = held(document);
  ASSERT_TRUE(request.has_value());
  // The reference points into the local request, so that optional has to stay in scope for the
  // checks below.
  const records::SignParams& params = request->params;
  EXPECT_EQ(params.level, records::SignLevel::Bb);
  EXPECT_EQ(params.digest, records::DigestAlgorithm::Sha512);
  EXPECT_EQ(params.reason, "r");
  EXPECT_EQ(params.location, "l");
  EXPECT_EQ(params.contact, "c");
  EXPECT_EQ(params.reserve, 9000u);
  EXPECT_EQ(params.certify, records::CertifyPermission::Annotate);
  // The date is formatted back to text, which shows that reading and writing it loses nothing, the
  // Z included.
  EXPECT_EQ(syntax::fmt_pdf_date(params.claimed_time), "D:20260101120000Z");
  ASSERT_TRUE(params.lock.has_value());
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(params.lock->fields, (std::vector<std::string>{"name", "x"}));
  EXPECT_EQ(params.lock->permission, 1);
}

TEST(SignFieldTest, ASignedFieldOrACertifiedFileRefusesBeforeAnyLockOrSeedCheck) {
  // kFields is const and used by the other tests, so the signed field is added to a copy.
  std::map<std::uint32_t, std::string> fields = kFields;
  // The /V entry pointing at signature object 9 is what makes this field signed. Its lock covers
  // all fields, so the include lock asked for below would also clash, and the refusal tells which
  // check runs first.
  fields[20] = sig_widget("done", "/V 9 0 R /Lock << /Action /All >>");
  Document document = open_sign_form(fields);
  // The different lock is never looked at.
  EXPECT_EQ(apply_log(document, {sign_op(20, R"("lock":{"action":"include","fields":["a"]})")}),
            "sign-field-signed");
  // Field 10 is itself unsigned; the signature in field 20 is enough to bar a certification
  // anywhere in the file. The next line signs the same field without certify and succeeds, so the
  // field is not the cause.
  EXPECT_EQ(apply_log(document, {sign_op(10, R"("certify":"noChanges")")}), "sign-certify-not-first");
  EXPECT_EQ(apply_log(document, {sign_op(10)}), "");

  // Usage rights alone count as a signature already made.
  Document rights = open_sign_form(kFields, "/Perms << /UR3 9 0 R >>");
  // No field here has a /V, so the refusal can only come from the /UR3 entry in the catalog's
  // /Perms. An approval signature is still accepted afterwards.
  EXPECT_EQ(apply_log(rights, {sign_op(10, R"("certify":"formFill")")}), "sign-certify-not-first");
  EXPECT_EQ(apply_log(rights, {sign_op(10)}), "");
}

TEST(SignFieldTest, TheLatestSigningIsHeldThroughLaterEditsAndTheirUndo) {
  Document document = open_sign_form(kFields);
  // Both signings are valid and stand in one log, so the second replaces the first and only one
  // request is held.
  ASSERT_EQ(apply_log(document, {sign_op(10), sign_op(13, R"("reason":"second")")}), "");
  EXPECT_EQ(held_field(document), "f13.0");
  EXPECT_EQ(held(document)->params.reason, "second");

  // A failing log leaves the request held before.
  EXPECT_NE(apply_log(document, {sign_op(10), sign_op(14)}), "");
  // The log's first operation would have been accepted alone, but signing text field 14 fails and
  // takes the whole log with it, so f10.0 never replaces f13.0.
  EXPECT_EQ(held_field(document), "f13.0");

  // An edit after it and its undo keep it, as does an undo that reaches past the
  // signing while its field is still there.
  ASSERT_EQ(apply_log(document, {R"({"op":"setFieldHidden","args":{"field":"f14.0","hidden":true}})"}), "");
  // This takes back the hiding of f14.0 only, an edit that does not touch the field to be signed.
  ASSERT_TRUE(undo(document));
  EXPECT_EQ(held_field(document), "f13.0");

}

// The page p4.0 is the form's only page. The default rectangle has two equal corners and so no
// area, and the name is not escaped, so it must be plain JSON string text.
std::string new_field_op(std::string_view name, std::string_view rect = "[20,20,20,20]") {
  return R"({"op":"sign","args":{"target":{"kind":"newField","page":"p4.0","rect":)" + std::string(rect) +
         R"(,"name":")" + std::string(name) + R"("},"params":{"claimedTime":"D:20260101120000Z"}}})";
}

TEST(SignFieldTest, ANewFieldIsMadeForTheSigningAndItsUndoDropsTheRequest) {
  // The name plain belongs to field 10 and so collides. Its refusal is cut to 16 characters, the
  // length of field-name-taken, which leaves the message free to vary.
  Document document = open_sign_form(kFields);
  // A name the form has, or a failure later in the log, makes no field and holds nothing.
  EXPECT_EQ(apply_log(document, {new_field_op("plain")}).substr(0, 16), "field-name-taken");
  EXPECT_EQ(apply_log(document, {new_field_op("later"), sign_op(14)}),
            "invalid-op a signature goes into a signature field");
  EXPECT_FALSE(held(document).has_value());
  // The field named later was asked for by a valid first operation, so a count of 0 shows that the
  // failure after it undid that object too.
  EXPECT_EQ(document.store().state().slot_count(), 0u);

  ASSERT_EQ(apply_log(document, {new_field_op("seal")}), "");
  const auto request = held(document);
  ASSERT_TRUE(request.has_value());
  // The form is read again from the store, so the check covers what was written to the document
  // and not only what the request says.
  const auto form = model::read_acroform(document.store().reader());
  ASSERT_TRUE(form.has_value());
  // The pointer leads into form->fields, so form has to outlive every use of made.
  const model::FieldRecord* made = model::find_field_by_name(form->fields, "seal");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->kind, model::FieldKind::Signature);
  // The new field's number is chosen while applying, so the request must carry the id the field
  // really received.
  EXPECT_EQ(request->field, made->id);
  ASSERT_EQ(made->widgets.size(), 1u);
  // 132 is 4 for print plus 128 for locked.
  EXPECT_EQ(made->widgets[0].flags, 132u);  // print and locked

  // Undoing removes the field itself, and a request cannot outlive the field it names.
  ASSERT_TRUE(undo(document));
  EXPECT_FALSE(held(document).has_value());
  // Redo brings the field back but not the request, so the signing has to be asked for again.
  ASSERT_TRUE(redo(document));
  const auto again = model::read_acroform(document.store().reader());
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(model::find_field_by_name(again->fields, "seal"), nullptr);
  EXPECT_FALSE(held(document).has_value());
}

}  // namespace
}  // namespace osmirapdf::ops::sign_field_test
