/*
 * Drives stage_signature_transforms over a small in-memory form and checks what it adds to the
 * signature dictionary, the form fields and the catalog. form_objects supplies the PDF text, stage
 * opens it, reserves a number for the signature and makes the call, and the Staged it returns
 * carries the changed store on to the checks. The results are compared as serialised text, as /Ff
 * values and as the store's list of changed slots, so a missing write and a surplus one both fail.
 * One test then stores the signature and reads it back through survey_signatures, and the last
 * starts from catalogs that already have /Perms.
 */
#include "osmirapdf/save/signature_transforms.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/save/signature_survey.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "support/signatures.hpp"

namespace osmirapdf::save {
namespace transforms_test {

using records::CertifyPermission;
using records::LockSpec;
using syntax::Object;
using syntax::ObjectId;

// A form of text fields a (own /Ff 2), b (two namesake dictionaries, 5 and 13, the
// second with its own /Ff 4), grp.c (inheriting /Ff 4096 from grp), ro (already
// read-only) and the signature field sig (7), whose extra entries each case gives.
std::map<std::uint32_t, std::string> form_objects(const std::string& sig_extra = "",
                                                  const std::string& catalog_extra = "") {
  // Makes each text field, and the signature field, a widget on page 3. Object 12 is left free so
  // that a test can put a /Perms dictionary there, and 11 is a bare signature dictionary that
  // nothing refers to unless catalog_extra does.
  const std::string widget = " /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R";
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 9 0 R" + catalog_extra + " >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
          "/Annots [4 0 R 5 0 R 7 0 R 8 0 R 10 0 R 13 0 R] >>"},
      {4, "<< /FT /Tx /T (a) /Ff 2" + widget + " >>"},
      {5, "<< /FT /Tx /T (b)" + widget + " >>"},
      {6, "<< /FT /Tx /T (grp) /Ff 4096 /Kids [8 0 R] >>"},
      {7, "<< /FT /Sig /T (sig)" + widget + sig_extra + " >>"},
      {8, "<< /T (c) /Parent 6 0 R" + widget + " >>"},
      {9, "<< /Fields [4 0 R 5 0 R 6 0 R 7 0 R 10 0 R 13 0 R] >>"},
      {10, "<< /FT /Tx /T (ro) /Ff 1" + widget + " >>"},
      {11, "<< /Type /Sig /Filter /Adobe.PPKLite >>"},
      {13, "<< /FT /Tx /T (b) /Ff 4" + widget + " >>"},
  };
}

// The field objects of the form and their /Ff before any lock.
const std::map<std::uint32_t, std::optional<std::int64_t>> kFlagsBefore = {
    {4, 2}, {5, std::nullopt}, {7, std::nullopt}, {8, std::nullopt}, {10, 1}, {13, 4}};
// Their /Ff with ReadOnly set.
const std::map<std::uint32_t, std::int64_t> kReadOnlyFlags = {{4, 3}, {5, 1}, {8, 4097}, {13, 5}};

// Writes the object as COS syntax, so comparisons against it depend on key order and spacing as
// well as on values.
std::string text_of(const Object& object) {
  syntax::Bytes out;
  syntax::object_cos_write(object, out);
  return out;
}

// Copies the object as the store holds it now, staged changes included. A read error fails the
// test here, but through EXPECT, since gtest's ASSERT macros cannot be used in a function that
// returns a value.
std::optional<Object> current(const cos::ObjectStore& store, std::uint32_t number) {
  auto held = store.get_object(ObjectId{number, 0});
  EXPECT_TRUE(held.has_value());
  // Tests the layers from the outside in, because each dereference is valid only once the one
  // before it has been checked.
  if (!held || !*held || !**held) return std::nullopt;
  return ***held;
}

// Looks at the dictionary's own /Ff and does not climb to /Parent: object 8 gives nullopt before a
// lock although it inherits 4096. An absent object gives nullopt as well, so the two cannot be
// told apart here.
std::optional<std::int64_t> flags_of(const cos::ObjectStore& store, std::uint32_t number) {
  const auto object = current(store, number);
  if (!object || object->as_dictionary() == nullptr) return std::nullopt;
  return syntax::dict_get_int(*object->as_dictionary(), "Ff");
}

// The field to sign is fixed as object 7, the sig field of form_objects. With both arguments empty
// the request neither certifies nor locks, which leaves any lock to the field's own /Lock.
records::PendingSignature request_for(std::optional<CertifyPermission> certify, std::optional<LockSpec> lock) {
  records::PendingSignature request;
  request.field = model::ElementId::of_object(model::IdKind::Field, ObjectId{7, 0});
  request.params.certify = certify;
  request.params.lock = std::move(lock);
  return request;
}

// Keeps the store together with the number reserved in it. The signature dictionary is still
// outside the store, so a test that wants it there has to put it under signature_id itself.
struct Staged {
  cos::ObjectStore store;
  syntax::Dictionary signature;
  ObjectId signature_id;
  std::expected<void, SaveError> result;
};

Staged stage(const records::PendingSignature& request, const std::string& sig_extra = "",
             const std::string& catalog_extra = "") {
  cos::ObjectStore store = sigtest::open_objects(form_objects(sig_extra, catalog_extra));
  const auto form = model::read_acroform(store.reader());
  EXPECT_TRUE(form.has_value());
  // Reserving the number comes before staging because /Perms has to refer to the signature by it.
  // The slot counts checked later leave no room for the reserved number, as nothing has been put
  // there yet.
  const auto id = store.reserve_object_number();
  EXPECT_TRUE(id.has_value());
  syntax::Dictionary signature;
  syntax::dict_set_name(signature, "Type", "Sig");
  // The result is handed back unchecked, since a refused certification is an expected outcome in
  // one of the tests.
  auto result = stage_signature_transforms(store, signature, *id, request, *form);
  return Staged{std::move(store), std::move(signature), *id, std::move(result)};
}

// A signature without /Reference is not a failure here, so the case that neither certifies nor
// locks can share the comparison with the others.
std::string reference_text(const syntax::Dictionary& signature) {
  const Object* references = syntax::dict_get(signature, "Reference");
  return references == nullptr ? "" : text_of(*references);
}

// /P 1, 2 and 3 are the written forms of NoChanges, FormFill and Annotate. These references have
// no /Data, unlike those of field_mdp.
const std::string kDocMdp1 =
    "<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P 1 /V /1.2 >> >>";
const std::string kDocMdp2 =
    "<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P 2 /V /1.2 >> >>";
const std::string kDocMdp3 =
    "<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P 3 /V /1.2 >> >>";

// The argument goes in between the params' /Type and /V, in the order the writer uses. /Data names
// object 1, the catalog of form_objects.
std::string field_mdp(const std::string& action_and_fields) {
  return "<< /Type /SigRef /TransformMethod /FieldMDP /TransformParams << /Type /TransformParams " +
         action_and_fields + " /V /1.2 >> /Data 1 0 R >>";
}

TEST(SignatureTransformsTest, CertificationAndLocksAsWritten) {
  struct Case {
    std::string name;
    std::optional<CertifyPermission> certify;
    std::optional<LockSpec> lock;
    std::string sig_extra;  // the signature field's own /Lock
    std::string references;
    std::vector<std::uint32_t> read_only;  // field objects given ReadOnly
  };
  // What a lock on the whole form rewrites. Object 10 is absent because its ReadOnly bit is
  // already set, and 7 because the field being signed must stay without /Ff even under /All.
  const std::vector<std::uint32_t> all_others = {4, 5, 8, 13};
  // A lock sets bit value 1 in the effective flags: a goes from 2 to 3, and grp.c takes the
  // inherited 4096 and gets its own 4097. Names the form lacks are written to /Fields but lock
  // nothing, and a parent's name reaches its kids. A permission inside a lock, from the field (/P
  // 2) or from the request (the trailing 2), yields no DocMDP reference and no /Perms entry; that
  // takes certify.
  const std::vector<Case> cases = {
      {"noChanges", CertifyPermission::NoChanges, std::nullopt, "", "[" + kDocMdp1 + "]", {}},
      {"formFill", CertifyPermission::FormFill, std::nullopt, "", "[" + kDocMdp2 + "]", {}},
      {"annotate", CertifyPermission::Annotate, std::nullopt, "", "[" + kDocMdp3 + "]", {}},
      {"all", std::nullopt, LockSpec{records::LockAction::All, {}, std::nullopt}, "",
       "[" + field_mdp("/Action /All") + "]", all_others},
      {"include with names the form lacks", std::nullopt,
       LockSpec{records::LockAction::Include, {"a", "zz", "grp.zz"}, std::nullopt}, "",
       "[" + field_mdp("/Action /Include /Fields [(a) (zz) (grp.zz)]") + "]", {4}},
      {"include a parent", std::nullopt, LockSpec{records::LockAction::Include, {"grp"}, std::nullopt}, "",
       "[" + field_mdp("/Action /Include /Fields [(grp)]") + "]", {8}},
      {"include namesakes", std::nullopt, LockSpec{records::LockAction::Include, {"b"}, std::nullopt}, "",
       "[" + field_mdp("/Action /Include /Fields [(b)]") + "]", {5, 13}},
      {"exclude", std::nullopt, LockSpec{records::LockAction::Exclude, {"a", "zz"}, std::nullopt}, "",
       "[" + field_mdp("/Action /Exclude /Fields [(a) (zz)]") + "]", {5, 8, 13}},
      {"the field's exclude with an empty list", std::nullopt, std::nullopt,
       " /Lock << /Type /SigFieldLock /Action /Exclude /Fields [] >>",
       "[" + field_mdp("/Action /Exclude /Fields []") + "]", all_others},
      {"the field's lock with a permission certifies nothing", std::nullopt, std::nullopt,
       " /Lock << /Type /SigFieldLock /Action /Include /Fields [(b)] /P 2 >>",
       "[" + field_mdp("/Action /Include /Fields [(b)]") + "]", {5, 13}},
      {"the field's lock of an unknown action locks all", std::nullopt, std::nullopt,
       " /Lock << /Type /SigFieldLock /Action /Some >>", "[" + field_mdp("/Action /All") + "]", all_others},
      {"the request's lock over the field's", std::nullopt,
       LockSpec{records::LockAction::Include, {"a"}, 2},
       " /Lock << /Type /SigFieldLock /Action /Include /Fields [(b)] >>",
       "[" + field_mdp("/Action /Include /Fields [(a)]") + "]", {4}},
      {"certified and locked", CertifyPermission::FormFill,
       LockSpec{records::LockAction::Include, {"b"}, std::nullopt}, "",
       "[" + kDocMdp2 + " " + field_mdp("/Action /Include /Fields [(b)]") + "]", {5, 13}},
      {"neither", std::nullopt, std::nullopt, "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh store, without which the flags and slot counts of earlier cases would
    // add up.
    Staged staged = stage(request_for(c.certify, c.lock), c.sig_extra);
    ASSERT_TRUE(staged.result.has_value()) << staged.result.error().message();
    EXPECT_EQ(reference_text(staged.signature), c.references);

    const auto catalog = cos::catalog(staged.store.reader());
    ASSERT_TRUE(catalog.has_value());
    const Object* perms = syntax::dict_get(**catalog, "Perms");
    // /Perms must appear exactly when the request certifies, and its /DocMDP must name the number
    // that was reserved for the signature.
    if (c.certify) {
      ASSERT_NE(perms, nullptr);
      EXPECT_EQ(text_of(*perms), "<< /DocMDP " + std::to_string(staged.signature_id.number) + " 0 R >>");
    } else {
      EXPECT_EQ(perms, nullptr);
    }

    // Goes through all the field objects and not just the locked ones, so a lock that reaches too
    // far fails too.
    for (const auto& [number, before] : kFlagsBefore) {
      const bool locked = std::ranges::find(c.read_only, number) != c.read_only.end();
      // at() throws for a number that kReadOnlyFlags lacks, so a new number in read_only needs an
      // entry there, and one in kFlagsBefore to be visited at all.
      EXPECT_EQ(flags_of(staged.store, number),
                locked ? std::optional<std::int64_t>(kReadOnlyFlags.at(number)) : before)
          << "object " << number;
    }
    // Nothing else of the form changes: the parent keeps its flags for its other kids.
    EXPECT_EQ(flags_of(staged.store, 6), 4096);
    // One slot for each field made read-only, plus one for the catalog when /Perms is added:
    // "certified and locked" rewrites 5, 13 and the catalog, which is 3.
    EXPECT_EQ(staged.store.state().slot_numbers().size(), c.read_only.size() + (c.certify ? 1u : 0u));
  }
}

// The signature, once its field holds it, is read by the analysis of later saves with
// the protections the request asked for.
TEST(SignatureTransformsTest, TheSurveyReadsWhatWasWritten) {
  struct Case {
    std::optional<CertifyPermission> certify;
    std::optional<LockSpec> lock;
    records::SignatureKind kind;
    std::vector<SignatureTransform> transforms;
  };
  // The level read back is /P minus one, so NoChanges (/P 1) returns as 0 and Annotate (/P 3) as
  // 2. The 3 in the last lock leaves no DocMdp behind, and the signature stays an approval. An
  // Exclude with no names survives as a transform of its own.
  const std::vector<Case> cases = {
      {CertifyPermission::NoChanges, std::nullopt, records::SignatureKind::Certification, {DocMdp{0, false}}},
      {CertifyPermission::Annotate, LockSpec{records::LockAction::Exclude, {}, std::nullopt},
       records::SignatureKind::Certification,
       {DocMdp{2, false}, FieldMdp{{LockAction::Exclude, {}}}}},
      {std::nullopt, LockSpec{records::LockAction::Include, {"a", "zz"}, 3}, records::SignatureKind::Approval,
       {FieldMdp{{LockAction::Include, {"a", "zz"}}}}},
  };
  for (const Case& c : cases) {
    Staged staged = stage(request_for(c.certify, c.lock));
    ASSERT_TRUE(staged.result.has_value()) << staged.result.error().message();
    // Staging did not store the signature, so it is put under its reserved number, and the field's
    // /V is then pointed at it. Both are needed for the survey to find a signed field.
    ASSERT_TRUE(staged.store.put_object(staged.signature_id, Object(staged.signature)).has_value());
    auto field = current(staged.store, 7);
    ASSERT_TRUE(field && field->as_dictionary());
    // Starts from the field as it stands after staging, so that adding /V does not drop what
    // staging may have written.
    syntax::Dictionary with_value = *field->as_dictionary();
    syntax::dict_set_ref(with_value, "V", staged.signature_id.number, 0);
    ASSERT_TRUE(staged.store.put_object(ObjectId{7, 0}, Object(with_value)).has_value());

    const auto survey = survey_signatures(staged.store);
    ASSERT_TRUE(survey.has_value());
    // Where the request certifies, both the field's /V and /Perms lead to the signature, yet it
    // counts once. Object 11, which nothing refers to, is not counted.
    ASSERT_EQ(survey->signatures.size(), 1u);
    EXPECT_EQ(survey->signatures[0].info.kind, c.kind);
    EXPECT_EQ(survey->signatures[0].info.transforms, c.transforms);
    EXPECT_FALSE(survey->malformed);
  }
}

TEST(SignatureTransformsTest, PermsKeepWhatTheyHeld) {
  const auto request = request_for(CertifyPermission::FormFill, std::nullopt);
  {
    SCOPED_TRACE("/Perms of its own, with usage rights");
    // Here /Perms is an indirect object, so the new entry goes into object 12 and the catalog can
    // stay as it is. The store is built by hand because stage has no way to add an object.
    auto objects = form_objects("", " /Perms 12 0 R");
    objects[12] = "<< /UR3 11 0 R >>";
    cos::ObjectStore store = sigtest::open_objects(objects);
    const auto form = model::read_acroform(store.reader());
    ASSERT_TRUE(form.has_value());
    syntax::Dictionary signature;
    ASSERT_TRUE(stage_signature_transforms(store, signature, ObjectId{20, 0}, request, *form).has_value());
    EXPECT_EQ(text_of(*current(store, 12)), "<< /UR3 11 0 R /DocMDP 20 0 R >>");
    EXPECT_EQ(store.state().slot_numbers(), std::vector<std::uint32_t>{12}) << "the catalog is not rewritten";
  }
  {
    SCOPED_TRACE("a /DocMDP that names nothing");
    // No object 30 exists, so the old entry certifies nothing and is replaced instead of blocking
    // the request.
    Staged staged = stage(request, "", " /Perms << /DocMDP 30 0 R >>");
    ASSERT_TRUE(staged.result.has_value());
    const auto catalog = cos::catalog(staged.store.reader());
    EXPECT_EQ(text_of(*syntax::dict_get(**catalog, "Perms")),
              "<< /DocMDP " + std::to_string(staged.signature_id.number) + " 0 R >>");
  }
  {
    SCOPED_TRACE("an earlier certification");
    // Object 11 does exist, so the document counts as certified already and a second certification
    // is refused.
    Staged staged = stage(request, "", " /Perms << /DocMDP 11 0 R >>");
    ASSERT_FALSE(staged.result.has_value());
    EXPECT_EQ(staged.result.error().code(), "sign-certify-not-first");
  }
}

}  // namespace transforms_test
}  // namespace osmirapdf::save
