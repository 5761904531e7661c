/*
 * Builds small documents from maps of object number to object text, surveys them for signatures
 * and checks the entries found. Values come from the form's field tree, then from /Perms, and in a
 * repaired file also from a scan of the objects. A value reached in more than one way gives one
 * entry, placed where it was first found. Wrong types and trees that are too deep set the
 * malformed flag, while missing objects and cycles are passed over quietly. The tests compare by
 * index, so they also fix the order of the entries.
 */
#include "osmirapdf/save/signature_survey.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/signatures.hpp"

namespace osmirapdf::save {

using records::SignatureKind;
namespace {

using syntax::Object;
using syntax::ObjectId;

// The second signed range starts at 20 and is 30 long, so the signed part ends at 50.
constexpr const char* kSig = "<< /Type /Sig /ByteRange [0 10 20 30] /Contents <00> >>";

// Opens and surveys in one step. A failed survey is recorded and an empty analysis returned, so
// the calling test goes on to its own checks. With broken_startxref the file has to be repaired
// when it is opened.
SignatureAnalysis survey(const std::map<std::uint32_t, std::string>& objects,
                         bool broken_startxref = false) {
  const auto store = sigtest::open_objects(objects, broken_startxref);
  auto analysis = survey_signatures(store);
  EXPECT_TRUE(analysis.has_value()) << (analysis ? "" : analysis.error().message());
  return analysis.value_or(SignatureAnalysis{});
}

// The path of an indirect object is the object itself, with no steps below it.
ElementPath object_path(std::uint32_t number) { return ElementPath::of_object({number, 0}); }

TEST(SignatureSurveyTest, PlainDocumentHasNoSignatures) {
  const auto analysis = survey({{1, "<< /Type /Catalog >>"}});
  EXPECT_EQ(analysis, SignatureAnalysis{});
}

TEST(SignatureSurveyTest, FieldWalkInheritsTheSignatureTypeAndSharesValuesOnce) {
  // 3: a /Sig parent with a typeless signed kid (4) and a text kid (5) whose own
  // kid (6) inherits "not a signature"; 7 and 8 share the value 20.
  const auto analysis = survey({
      {1, "<< /Type /Catalog /AcroForm 2 0 R >>"},
      {2, "<< /Fields [3 0 R 7 0 R 8 0 R] >>"},
      {3, "<< /FT /Sig /T (p) /Kids [4 0 R 5 0 R] >>"},
      {4, "<< /T (k) /V 10 0 R >>"},
      {5, "<< /T (t) /FT /Tx /Kids [6 0 R] >>"},
      {6, "<< /T (u) /V 11 0 R >>"},
      {7, "<< /FT /Sig /T (a) /V 20 0 R /Lock << /Action /All >> >>"},
      {8, "<< /FT /Sig /T (b) /V 20 0 R >>"},
      {10, kSig},
      {11, kSig},
      {20, "<< /Type /Sig >>"},
  });
  // Field 4 gives value 10 through the type inherited from 3. Value 11 is left out because field 6
  // inherits /Tx from 5. Value 20 is counted for field 7 only, which comes before 8 in /Fields.
  ASSERT_EQ(analysis.signatures.size(), 2u);
  EXPECT_EQ(analysis.signatures[0].field, object_path(4));
  EXPECT_EQ(analysis.signatures[0].value, Object(ObjectId{10, 0}));
  EXPECT_EQ(analysis.signatures[0].info.signed_end, 30u + 20u);
  EXPECT_EQ(analysis.signatures[1].field, object_path(7));
  // The transform comes from the /Lock of field 7, as value 20 has no reference entries of its
  // own. A lock on all fields equals a default FieldMdp.
  EXPECT_EQ(analysis.signatures[1].info.transforms,
            (std::vector<SignatureTransform>{FieldMdp{}}));
  EXPECT_FALSE(analysis.malformed);
  EXPECT_FALSE(analysis.perms);
}

TEST(SignatureSurveyTest, DirectFieldsGetPathsBelowTheirHolder) {
  const auto analysis = survey({
      {1, "<< /Type /Catalog /AcroForm << /Fields [<< /FT /Sig /V 10 0 R >>] >> >>"},
      {10, kSig},
  });
  ASSERT_EQ(analysis.signatures.size(), 1u);
  // A direct field has no object number, so its path starts at the nearest indirect holder, here
  // the catalog, and steps down through keys and array index.
  const ElementPath expected{
      ObjectId{1, 0},
      {model::PathStep::name("AcroForm"), model::PathStep::name("Fields"),
       model::PathStep::index(0)}};
  EXPECT_EQ(analysis.signatures[0].field, expected);
}

TEST(SignatureSurveyTest, CyclesAndDeepTreesEnd) {
  const auto cycle = survey({
      {1, "<< /Type /Catalog /AcroForm << /Fields [3 0 R] >> >>"},
      {3, "<< /FT /Sig /Kids [4 0 R] >>"},
      {4, "<< /V 10 0 R /Kids [3 0 R 4 0 R] >>"},
      {10, kSig},
  });
  // Field 4 names both its parent and itself as kids. Each field is read once, so its value is
  // found once, and a cycle alone does not count as malformed.
  EXPECT_EQ(cycle.signatures.size(), 1u);
  EXPECT_FALSE(cycle.malformed);

  // Seventy nested fields, each signed: the default limit reads depth 64 and no deeper.
  std::map<std::uint32_t, std::string> deep = {
      {1, "<< /Type /Catalog /AcroForm << /Fields [100 0 R] >> >>"}};
  for (std::uint32_t level = 0; level < 70; ++level) {
    // Fields take numbers 100 to 169 and values 300 to 369, so the two ranges never meet. Each
    // level has a value of its own; a shared one would be counted only once and hide the depth
    // reached.
    deep[100 + level] = "<< /FT /Sig /V " + std::to_string(300 + level) + " 0 R /Kids [" +
                        std::to_string(101 + level) + " 0 R] >>";
    deep[300 + level] = kSig;
  }
  const auto analysis = survey(deep);
  // Levels 0 to 63 are read, one signature each. The six below are left out, and the flag tells
  // the caller that the list is incomplete.
  EXPECT_EQ(analysis.signatures.size(), 64u);
  EXPECT_TRUE(analysis.malformed);
}

TEST(SignatureSurveyTest, WrongTypesSetMalformed) {
  // Each document has one wrong type at a different place: /Perms, /AcroForm, /Fields, a field,
  // its /V, its /Kids and an entry of /Perms. The flag must be set wherever it occurs.
  const std::vector<std::map<std::uint32_t, std::string>> documents = {
      {{1, "<< /Type /Catalog /Perms [1 2] >>"}},
      {{1, "<< /Type /Catalog /AcroForm 5 >>"}},
      {{1, "<< /Type /Catalog /AcroForm << /Fields /None >> >>"}},
      {{1, "<< /Type /Catalog /AcroForm << /Fields [(x)] >> >>"}},
      {{1, "<< /Type /Catalog /AcroForm << /Fields [<< /FT /Sig /V 4 >>] >> >>"}},
      {{1, "<< /Type /Catalog /AcroForm << /Fields [<< /Kids 3 >>] >> >>"}},
      {{1, "<< /Type /Catalog /Perms << /DocMDP 7 >> >>"}},
  };
  for (const auto& objects : documents) {
    SCOPED_TRACE(objects.at(1));
    const auto analysis = survey(objects);
    EXPECT_TRUE(analysis.malformed);
    EXPECT_TRUE(analysis.signatures.empty());
  }
  EXPECT_FALSE(survey({{1, "<< /Type /Catalog /Perms [1] >>"}}).perms);
}

// Objects 40, 41 and 42 don't exist, and a reference to a missing object reads as null in PDF.
// That equals an absent entry, so unlike a wrong type it does not set the flag.
TEST(SignatureSurveyTest, MissingObjectsAndUnsignedFieldsAreSkipped) {
  const auto analysis = survey({
      {1, "<< /Type /Catalog /AcroForm << /Fields [40 0 R 3 0 R 4 0 R] >> /Perms 41 0 R >>"},
      {3, "<< /FT /Sig /V null /Lock 12 0 R >>"},
      {4, "<< /FT /Sig /V 42 0 R >>"},
  });
  EXPECT_TRUE(analysis.signatures.empty());
  EXPECT_FALSE(analysis.malformed);
}

TEST(SignatureSurveyTest, PermsValues) {
  // 10 is held by a field and named by /DocMDP; 11 only by /UR3.
  const auto analysis = survey({
      {1, "<< /Type /Catalog /AcroForm << /Fields [3 0 R] >> /Perms 2 0 R >>"},
      {2, "<< /DocMDP 10 0 R /UR3 11 0 R /UR 12 0 R >>"},
      {3, "<< /FT /Sig /V 10 0 R >>"},
      {10, kSig},
      {11, "<< /Type /Sig >>"},
      {12, "<< /Type /Sig >>"},
  });
  // Value 10 is one entry that takes its field from the form and its kind from /DocMDP. Value 12
  // gives none: with /UR3 present, /UR is not used.
  ASSERT_EQ(analysis.signatures.size(), 2u);
  EXPECT_EQ(analysis.signatures[0].info.kind, SignatureKind::Certification);
  EXPECT_EQ(analysis.signatures[0].field, object_path(3));
  EXPECT_EQ(analysis.signatures[1].info.kind, SignatureKind::UsageRights);
  EXPECT_FALSE(analysis.signatures[1].field);
  EXPECT_EQ(analysis.signatures[1].value, Object(ObjectId{11, 0}));
  ASSERT_TRUE(analysis.perms);
  // /Perms is an object of its own here, so its path is object 2; the direct one below gets a path
  // through the catalog.
  EXPECT_EQ(analysis.perms->perms, object_path(2));
  EXPECT_EQ(analysis.perms->catalog, object_path(1));

  const auto shared = survey({
      {1, "<< /Type /Catalog /Perms << /DocMDP 10 0 R /UR3 10 0 R >> >>"},
      {10, "<< /Type /Sig >>"},
  });
  ASSERT_EQ(shared.signatures.size(), 1u);
  // One value under both names stays a single entry, and /DocMDP decides its kind.
  EXPECT_EQ(shared.signatures[0].info.kind, SignatureKind::Certification);
  ASSERT_TRUE(shared.perms);
  EXPECT_EQ(shared.perms->perms, (ElementPath{ObjectId{1, 0}, {model::PathStep::name("Perms")}}));
}

TEST(SignatureSurveyTest, RepairScanFindsValuesNoFieldNames) {
  const std::map<std::uint32_t, std::string> objects = {
      {1, "<< /Type /Catalog /AcroForm << /Fields [3 0 R] >> >>"},
      {3, "<< /FT /Sig /V 10 0 R >>"},
      {10, kSig},
      {11, "<< /ByteRange [0 1 2 3] /Contents <00> >>"},
      {12, "<< /ByteRange 5 /Contents <00> >>"},
  };
  // An intact file is not scanned, so value 11, which no field names, goes unnoticed.
  EXPECT_EQ(survey(objects).signatures.size(), 1u);
  const auto repaired = survey(objects, true);
  // The scan takes object 11 although it has no /Type, because its /ByteRange is an array and it
  // has /Contents. Object 12 is passed over for its numeric /ByteRange, and 10 is not added again.
  ASSERT_EQ(repaired.signatures.size(), 2u);
  EXPECT_EQ(repaired.signatures[1].value, Object(ObjectId{11, 0}));
  EXPECT_FALSE(repaired.signatures[1].field);
  EXPECT_FALSE(repaired.signatures[1].info.revision);  // a repaired file has no sections
}

}  // namespace
}  // namespace osmirapdf::save
