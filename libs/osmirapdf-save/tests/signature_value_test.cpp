/*
 * Feeds single signature dictionaries and /Lock dictionaries, written as PDF text, to the readers
 * that turn them into kinds, transforms and a signed extent. analyse wraps a value as object 5 of
 * a tiny document and passes it on, with optional /Perms entries, to analyse_signature_value.
 * Broken input mostly has to give a defined result and not an error, so the tables are largely
 * made of malformed and borderline values. The last two tests cover read_field_lock, which gives
 * the same transform types, and lock_covers_field, which decides whether a lock applies to a field
 * name.
 */
#include "osmirapdf/save/signature_value.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "support/signatures.hpp"

namespace osmirapdf::save {

using records::SignatureKind;
namespace {

using syntax::Object;
using syntax::ObjectId;
using Transforms = std::vector<SignatureTransform>;

// Object 5 is the value under test; object 9 is there for references to land on.
SignatureInfo analyse(const std::string& value, const std::string& nine = "null",
                      const PermsValues& perms = {}) {
  const auto store = sigtest::open_objects({{1, "<< /Type /Catalog >>"}, {5, value}, {9, nine}});
  const auto loaded = cos::resolve_reference(store.reader(), 5, 0);
  EXPECT_TRUE(loaded.has_value());
  const auto* dict = (*loaded)->as_dictionary();
  EXPECT_NE(dict, nullptr);
  // The reference 5 0 tells the analysis which object the value is: value_id comes from it, and
  // the entries in perms count only if they equal it.
  auto info = analyse_signature_value(store.reader(), *dict, Object(ObjectId{5, 0}), perms);
  EXPECT_TRUE(info.has_value());
  return *info;
}

// Gives a signature with a single reference. Without params the /TransformParams key is left out
// altogether, which is not the same as an empty dictionary: DocMDP then reads as {0, true} instead
// of {1, false}.
std::string reference(const std::string& method, const std::string& params = "") {
  return "<< /Type /Sig /Reference [<< /Type /SigRef /TransformMethod /" + method +
         (params.empty() ? "" : " /TransformParams " + params) + " >>] >>";
}

TEST(SignatureValueTest, KindsAndTransformsOfTheReferenceArray) {
  struct Case {
    std::string value;
    SignatureKind kind;
    Transforms transforms;
  };
  // For DocMDP, /P 2 gives level 1. A missing or non-integer /P counts as 2, but an integer
  // outside 1 to 3, or no params at all, gives level 0 with the second member set. For FieldMDP,
  // an Include of no names protects nothing and leaves no transform, while a list that is not made
  // of strings falls back to the default, which covers all fields. Unknown usage rights are
  // skipped: /Bogus and 4 add nothing to the five known ones beside them. /Reference and
  // /TransformParams may be indirect, but an indirect rights array counts as empty.
  const std::vector<Case> cases = {
      {"<< /Filter /Adobe.PPKLite >>", SignatureKind::Approval, {}},
      {"<< /Type /Foo >>", SignatureKind::Approval, {}},
      {"<< /Type /DocTimeStamp >>", SignatureKind::DocTimeStamp, {}},
      {"<< /Type /DocTimeStamp /Reference [<< /TransformMethod /DocMDP >>] >>",
       SignatureKind::Certification, {DocMdp{0, true}}},
      {reference("DocMDP", "<< /P 2 >>"), SignatureKind::Certification, {DocMdp{1, false}}},
      {reference("DocMDP", "<< /P 3 >>"), SignatureKind::Certification, {DocMdp{2, false}}},
      {reference("DocMDP", "<< /P 0 >>"), SignatureKind::Certification, {DocMdp{0, true}}},
      {reference("DocMDP", "<< /P 4 >>"), SignatureKind::Certification, {DocMdp{0, true}}},
      {reference("DocMDP", "<< /P (2) >>"), SignatureKind::Certification, {DocMdp{1, false}}},
      {reference("DocMDP", "<< >>"), SignatureKind::Certification, {DocMdp{1, false}}},
      {reference("DocMDP"), SignatureKind::Certification, {DocMdp{0, true}}},
      {reference("DocMDP", "9 0 R"), SignatureKind::Certification, {DocMdp{2, false}}},
      {reference("FieldMDP", "<< /Action /Include /Fields [] >>"), SignatureKind::Approval, {}},
      {reference("FieldMDP", "<< /Action /Exclude /Fields [] >>"), SignatureKind::Approval,
       {FieldMdp{{LockAction::Exclude, {}}}}},
      {reference("FieldMDP", "<< /Action /All >>"), SignatureKind::Approval, {FieldMdp{}}},
      {reference("FieldMDP"), SignatureKind::Approval, {FieldMdp{}}},
      {reference("FieldMDP", "<< /Action /Include /Fields [(a) 3 (b)] >>"),
       SignatureKind::Approval, {FieldMdp{}}},
      {reference("FieldMDP", "<< /Action /Include /Fields [(a) (b.c)] >>"),
       SignatureKind::Approval, {FieldMdp{{LockAction::Include, {"a", "b.c"}}}}},
      {reference("FieldMDP", "<< /Action /Include /Fields 7 >>"), SignatureKind::Approval,
       {FieldMdp{}}},
      {reference("UR3", "<< /Form [/FillIn] /Annots [/Create /Delete] /Signature [/Modify] >>"),
       SignatureKind::UsageRights, {Ur{{1, 2, 3}, {0, 2}, {}, {}}}},
      {reference("UR", "<< /Form [/Add /Delete /Bogus 4] /EF [/Create /Modify /Delete] >>"),
       SignatureKind::UsageRights, {Ur{{}, {}, {0, 1, 2}, {0, 1}}}},
      {reference("UR3", "<< /Annots 9 0 R >>"), SignatureKind::UsageRights, {Ur{}}},
      {reference("UR3"), SignatureKind::UsageRights, {Ur{}}},
      {"<< /Reference [1 (x) /DocMDP << /TransformMethod (DocMDP) >> 4 0 R] >>",
       SignatureKind::Approval, {}},
      {"<< /Reference 5 >>", SignatureKind::Approval, {}},
      {"<< /Reference 9 0 R >>", SignatureKind::Certification, {DocMdp{2, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Object 9 serves as a params dictionary, as an array of rights and as a
    // /Reference array, depending on the case.
    const std::string nine = c.value.find("/Reference 9") != std::string::npos
                                 ? "[<< /TransformMethod /DocMDP /TransformParams << /P 3 >> >>]"
                             : c.value.find("/Annots 9") != std::string::npos ? "[/Create]"
                                                                              : "<< /P 3 >>";
    // Object 9 is passed in every case, but it matters just where the value contains 9 0 R.
    const auto info = analyse(c.value, nine);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.transforms, c.transforms);
    EXPECT_EQ(info.value_id, (ObjectId{5, 0}));
  }
}

TEST(SignatureValueTest, PermsNamesImplyTheirProtections) {
  const Object self{ObjectId{5, 0}};
  // The value has no /Reference, so being named first in perms is enough to make it a
  // certification. With no params to read, the level is 0 and the second member is set.
  const auto certified = analyse("<< /Type /Sig >>", "null", {self, std::nullopt});
  EXPECT_EQ(certified.kind, SignatureKind::Certification);
  EXPECT_EQ(certified.transforms, (Transforms{DocMdp{0, true}}));

  // Named in both places, the value ranks as usage rights. The DocMdp from /Reference keeps its
  // level 1 and is not added a second time, while an empty Ur is appended for the entry that had
  // no reference.
  const auto both = analyse(reference("DocMDP", "<< /P 2 >>"), "null", {self, self});
  EXPECT_EQ(both.kind, SignatureKind::UsageRights);
  EXPECT_EQ(both.transforms, (Transforms{DocMdp{1, false}, Ur{}}));

  // The perms entry names object 6, not this value, so it has no effect.
  const auto other = analyse("<< /Type /Sig >>", "null", {Object(ObjectId{6, 0}), std::nullopt});
  EXPECT_EQ(other.kind, SignatureKind::Approval);
  EXPECT_TRUE(other.transforms.empty());
}

// The signed end is the sum of the last two numbers: [0 10 20 5] gives 20 + 5 = 25. The revision
// counts the cross-reference sections that start before that end, so 25 falls short of the
// fixture's one section and gives none, while 100200 gives 1. A negative number, a real, a wrong
// count or a non-array gives neither.
TEST(SignatureValueTest, ByteRangeGivesSignedEndAndRevision) {
  struct Case {
    std::string range;
    std::optional<std::uint64_t> signed_end;
    std::optional<std::uint64_t> revision;
  };
  // The fixture's only cross-reference section starts a few hundred bytes in.
  const std::vector<Case> cases = {
      {"[0 10 20 5]", 25, std::nullopt},
      {"[0 100 200 100000]", 100200, 1},
      {"[0 100 200 0]", 200, 1},
      {"9 0 R", std::nullopt, std::nullopt},
      {"[0 10 -1 5]", std::nullopt, std::nullopt},
      {"[0 10 20 -5]", std::nullopt, std::nullopt},
      {"[0 10 20]", std::nullopt, std::nullopt},
      {"[0 10 20 5.0]", std::nullopt, std::nullopt},
      {"(junk)", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    // Object 9 holds a well-formed range, so the 9 0 R case shows that an indirect /ByteRange is
    // not followed.
    const auto info = analyse("<< /ByteRange " + c.range + " >>", "[0 100 200 100000]");
    EXPECT_EQ(info.signed_end, c.signed_end);
    EXPECT_EQ(info.revision, c.revision);
  }
}

TEST(SignatureValueTest, FieldLockTransforms) {
  struct Case {
    std::string lock;
    Transforms transforms;
  };
  // A lock gives up to two transforms, FieldMdp before DocMdp, and /P follows the rules of the
  // DocMDP params: 1 gives level 0, 7 gives {0, true} and a name gives {1, false}. An Include of
  // no names drops the FieldMdp but keeps the DocMdp. A /Lock that is not a dictionary gives no
  // transforms, and an unknown action locks all fields. Names are decoded to text, so <FEFF0041>
  // matches a field called A.
  const std::vector<Case> cases = {
      {"<< /Action /Include /Fields [(Amount)] /P 1 >>",
       {FieldMdp{{LockAction::Include, {"Amount"}}}, DocMdp{0, false}}},
      {"<< >>", {FieldMdp{}}},
      {"null", {}},
      {"12", {}},
      {"/Lock", {}},
      {"<< /Action /Include /Fields [] >>", {}},
      {"<< /Action /Include /Fields [] /P 2 >>", {DocMdp{1, false}}},
      {"<< /P 7 >>", {FieldMdp{}, DocMdp{0, true}}},
      {"<< /P /Two >>", {FieldMdp{}, DocMdp{1, false}}},
      {"<< /Action /Exclude /Fields 9 0 R >>", {FieldMdp{{LockAction::Exclude, {"a", "b"}}}}},
      {"9 0 R", {}},
      {"<< /Action /Exclude /Fields [(a) 8 0 R] >>", {FieldMdp{}}},
      {"<< /Action /Include /Fields [<FEFF0041>] >>", {FieldMdp{{LockAction::Include, {"A"}}}}},
      {"<< /Action /Includes /Fields [(a)] >>", {FieldMdp{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lock);
    // Object 9 is an array: good as an indirect /Fields, but not as a /Lock. Object 8 does not
    // exist, so a list that refers to it is malformed.
    const auto store = sigtest::open_objects(
        {{1, "<< /Type /Catalog >>"}, {5, "<< /FT /Sig /Lock " + c.lock + " >>"}, {9, "[(a) (b)]"}});
    const auto field = cos::resolve_reference(store.reader(), 5, 0);
    ASSERT_TRUE(field.has_value());
    const auto transforms = read_field_lock(store.reader(), *(*field)->as_dictionary());
    ASSERT_TRUE(transforms.has_value());
    EXPECT_EQ(*transforms, c.transforms);
  }
}

TEST(SignatureValueTest, LockCoverage) {
  const FieldLock include{LockAction::Include, {"a.b"}};
  const FieldLock exclude{LockAction::Exclude, {"a"}};
  const FieldLock exclude_none{LockAction::Exclude, {}};
  struct Case {
    const FieldLock* lock;
    std::optional<std::string_view> name;
    bool covered;
  };
  // Names are compared by whole parts between dots: Include a.b covers x.a.b.c, but not a.bc or
  // xa.b. Include finds its parts anywhere in the name, whereas Exclude matches from the start
  // only, so excluding a spares a.b but still covers b.a. A field without a name is covered under
  // both actions.
  const std::vector<Case> cases = {
      {&include, "a.b", true},       {&include, "x.a.b.c", true}, {&include, "a.bc", false},
      {&include, "a", false},        {&include, "xa.b", false},   {&include, std::nullopt, true},
      {&exclude, "a", false},        {&exclude, "a.b", false},    {&exclude, "ab", true},
      {&exclude, "b.a", true},       {&exclude_none, "z", true},  {&exclude, std::nullopt, true},
  };
  // A default FieldLock locks every field, which is why the readers can use it as the fallback for
  // broken locks.
  const FieldLock all;
  EXPECT_TRUE(lock_covers_field(all, "anything"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name.value_or("<none>")));
    EXPECT_EQ(lock_covers_field(*c.lock, c.name), c.covered);
  }
}

}  // namespace
}  // namespace osmirapdf::save
