/*
 * Runs analyse_save on small documents written as object text and checks the facts it reports
 * ahead of a save: signatures, certification, violations, rewrite reasons and encryption flags. A
 * DocumentView gives it the store and its state, and an AnalysisInput the recorded changes. The
 * tests fill in that input by hand, so one that edits the store also has to list the changes it
 * wants judged. Three of the four tests start from the same certified document, in which field a
 * is locked.
 */
#include "osmirapdf/save/save_analysis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/signatures.hpp"

namespace osmirapdf::save {
namespace {

using model::ElementId;
using model::IdKind;

// A certified document (DocMDP level 2) whose field "a" is locked, with one widget
// (7) that both pages list.
const std::map<std::uint32_t, std::string> kCertified = {
    {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] >> "
        "/Perms << /DocMDP 10 0 R >> >>"},
    {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
    {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [7 0 R] >>"},
    {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [7 0 R 8 0 R] >>"},
    {5, "<< /FT /Sig /T (sig) /V 10 0 R /Lock << /Action /Include /Fields [(a)] >> >>"},
    {6, "<< /FT /Tx /T (a) /Kids [7 0 R] >>"},
    {7, "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 0 1 1] >>"},
    {8, "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>"},
    {10, "<< /Type /Sig /ByteRange [0 10 20 30] /Contents <00> "
         "/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 2 >> >>] >>"},
};

TEST(SaveAnalysisTest, CertifiedDocumentWithAFieldLock) {
  auto store = sigtest::open_objects(kCertified);
  // An untouched store with an empty input is the baseline: the signature and its certification
  // are reported, with nothing broken and no reason to rewrite.
  const auto plain = analyse_save({&store, false, false}, {});
  ASSERT_TRUE(plain.has_value()) << plain.error().message();
  EXPECT_TRUE(plain->unchanged);
  EXPECT_TRUE(plain->violations.empty());
  EXPECT_TRUE(plain->rewrite_reasons.empty());
  ASSERT_EQ(plain->signatures.size(), 1u);
  ASSERT_TRUE(plain->certification);
  EXPECT_EQ(plain->certification->level, 2);
  EXPECT_FALSE(plain->certification->invalid);
  // The end comes from the last pair of the ByteRange [0 10 20 30]: a range that starts at 20 and
  // is 30 long stops at 50.
  EXPECT_EQ(plain->certification->signed_end, 50u);

  // The lock made the analysis read the form and walk the pages.
  const auto widget = ElementId::of_object(IdKind::Annot, {7, 0});
  // Widget 7 has no T of its own, so its name has to come from its parent, field 6.
  EXPECT_EQ(plain->widget_names.at(widget), "a");
  ASSERT_TRUE(plain->form_indexes);
  const auto& pages = plain->form_indexes->page_annotations;
  ASSERT_EQ(pages.size(), 2u);
  // The test is for membership, not equality, because object 4 also lists annotation 8.
  for (const auto& [page, annotations] : pages) EXPECT_TRUE(annotations.contains(widget));
  EXPECT_EQ(plain->form_indexes->annotation_names.at(widget), "a");

  // Filling the locked field is allowed by the certification but not by the lock;
  // adding an annotation breaks the certification.
  ASSERT_TRUE(store.put_object({8, 0}, syntax::Object(syntax::Dictionary{})).has_value());
  AnalysisInput input;
  input.changes.classes = {1, 2};
  input.changes.form_filled = {widget};
  input.changes.rewrite = true;
  const auto changed = analyse_save({&store, false, false}, input);
  ASSERT_TRUE(changed.has_value()) << changed.error().message();
  EXPECT_FALSE(changed->unchanged);
  EXPECT_EQ(changed->rewrite_reasons,
            std::vector<RewriteReason>{RewriteReason::RewriteRequested});
  const auto summary = changed->signatures[0];
  // The order counts in this comparison. The lock's violation comes first and names the widget;
  // the certification's names no element.
  EXPECT_EQ(changed->violations,
            (std::vector<Violation>{
                {summary, widget, ChangeClass::FormFill, Restriction::FieldMdp},
                {summary, std::nullopt, ChangeClass::Annotation, Restriction::DocMdpFormFill}}));
}

// Fills are recorded against their fields: the lock on "a" holds a fill of a, by
// its field or its widget, and none of b, whose field is its own widget.
TEST(SaveAnalysisTest, AFieldLockHoldsOnlyTheFillsOfTheFieldsItCovers) {
  // Works on a copy, so the shared document stays as the other tests expect it. Object 9 is added
  // to both the form's fields and the first page's annotations.
  auto objects = kCertified;
  objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 9 0 R] >> "
               "/Perms << /DocMDP 10 0 R >> >>";
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [7 0 R 9 0 R] >>";
  objects[9] = "<< /FT /Tx /T (b) /Type /Annot /Subtype /Widget /Rect [0 0 1 1] >>";
  auto store = sigtest::open_objects(objects);
  // put_object replaces object 9 whole, so the field's type, name and rectangle are written out
  // again beside the new value.
  syntax::Dictionary filled_b;
  syntax::dict_set_name(filled_b, "FT", "Tx");
  syntax::dict_set_string(filled_b, "T", syntax::PdfString{"b", false});
  syntax::dict_set_string(filled_b, "V", syntax::PdfString{"x", false});
  syntax::dict_set_name(filled_b, "Subtype", "Widget");
  syntax::dict_set_object(filled_b, "Rect",
                          syntax::Object(syntax::Array{syntax::Object(0), syntax::Object(0), syntax::Object(1), syntax::Object(1)}));
  ASSERT_TRUE(store.put_object({9, 0}, syntax::Object(std::move(filled_b))).has_value());
  // The input is built anew in each call, so a count covers a single fill and does not build on
  // the calls before it.
  const auto violations_of = [&](const ElementId& filled) {
    AnalysisInput input;
    input.changes.classes = {1};
    input.changes.form_filled = {filled};
    const auto analysed = analyse_save({&store, false, false}, input);
    EXPECT_TRUE(analysed.has_value()) << analysed.error().message();
    // A failed analysis also gives 0, which two of the calls expect; the check above is what makes
    // the test fail then.
    return analysed ? analysed->violations.size() : 0u;
  };
  // Object 9 is field and widget in one, so its number is tried as both kinds of id. Field a keeps
  // them apart, as 6 and 7. The certification permits fills, so each count of 1 comes from the
  // lock.
  EXPECT_EQ(violations_of(ElementId::of_object(IdKind::Field, {9, 0})), 0u);
  EXPECT_EQ(violations_of(ElementId::of_object(IdKind::Annot, {9, 0})), 0u);
  EXPECT_EQ(violations_of(ElementId::of_object(IdKind::Field, {6, 0})), 1u);
  EXPECT_EQ(violations_of(ElementId::of_object(IdKind::Annot, {7, 0})), 1u);
}

// A held signing of a field the lock covers is held to the lock; the signature in
// the field being signed is no other signature's.
TEST(SaveAnalysisTest, AHeldSigningOfALockedFieldBreaksTheLock) {
  auto store = sigtest::open_objects(kCertified);
  const auto violations_of = [&](syntax::ObjectId field) {
    // The held signing travels in the view while the input stays empty, so the violation found
    // cannot come from a recorded change.
    DocumentView view{&store, false, false};
    view.pending_signature = true;
    view.signing_field = ElementId::of_object(IdKind::Field, field);
    const auto analysed = analyse_save(view, {});
    EXPECT_TRUE(analysed.has_value()) << analysed.error().message();
    return analysed ? analysed->violations : std::vector<Violation>{};
  };
  // Field 6 is a, which the lock names. Field 5 carries the lock but is not named in it, and the
  // one signature in the document is its own value.
  const auto locked = violations_of({6, 0});
  ASSERT_EQ(locked.size(), 1u);
  EXPECT_EQ(locked[0].change, ChangeClass::Signature);
  EXPECT_EQ(locked[0].restriction, Restriction::FieldMdp);
  EXPECT_TRUE(violations_of({5, 0}).empty());
}

TEST(SaveAnalysisTest, RefusalsAndFlags) {
  const auto store = sigtest::open_objects({{1, "<< /Type /Catalog >>"}});
  // Compared with the view used in the first test, just the second member is set, and that is
  // enough to turn the whole analysis into an error.
  const auto refused = analyse_save({&store, true, false}, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "nested-transaction");

  AnalysisInput input;
  // Asks to remove encryption that the base does not have: the request itself is reported, but
  // nothing is kept and no owner password is needed.
  input.protection = ProtectionChange::RemoveEncryption;
  input.changes.edited_metadata = {1};
  input.changes.second_rewrite = true;
  const auto flags = analyse_save({&store, false, true}, input);
  ASSERT_TRUE(flags.has_value());
  EXPECT_FALSE(flags->unchanged);
  EXPECT_TRUE(flags->removes_encryption);
  EXPECT_FALSE(flags->keeps_encryption);  // the base is not encrypted
  EXPECT_FALSE(flags->needs_owner_password);
  EXPECT_TRUE(flags->metadata_edited);
  EXPECT_TRUE(flags->pending_rewrite_state);
  // EncryptionChange is absent, since there is no encryption to take off; the pending rewrite
  // accounts for the one reason.
  EXPECT_EQ(flags->rewrite_reasons, std::vector<RewriteReason>{RewriteReason::RewriteRequested});
}

}  // namespace
}  // namespace osmirapdf::save
