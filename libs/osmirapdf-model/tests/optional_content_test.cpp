/*
 * Builds small in-memory PDFs with optional content groups and checks whether a value such as a
 * group or membership dictionary counts as hidden, shown or undecided. Each table row becomes a
 * fresh document, whose default configuration is read first and then passed to the verdict along
 * with the reader. The shorter query that needs only the reader is run on the same value and has
 * to agree. The last tests cover documents without a usable configuration, the parsed sets of
 * groups, and data that has not arrived yet.
 */
#include "osmirapdf/model/optional_content.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

// Groups 2 and 3 plain, 4 with the Design intent, all three declared; 5 a group the
// document does not declare. The OC value under test is the catalog's /TestOC.
cos::Reader oc_document(const std::string& properties, const std::string& oc) {
  // The catalog is object 1, so groups A to D become objects 2 to 5 in list order; the references
  // in the cases rely on that.
  return open_objects({"<< /Type /Catalog /OCProperties " + properties + " /TestOC " + oc + " >>",
                       "<< /Type /OCG /Name (A) >>", "<< /Type /OCG /Name (B) >>",
                       "<< /Type /OCG /Name (C) /Intent /Design >>",
                       "<< /Type /OCG /Name (D) >>"});
}

// Splices `d` into the /D dictionary as raw PDF text. The declared list stops at 4, which is what
// makes group 5 undeclared.
std::string with_defaults(const std::string& d) {
  return "<< /OCGs [2 0 R 3 0 R 4 0 R] /D << " + d + " >> >>";
}

// Returns the entry as stored, so "2 0 R" reaches the code under test as a reference and not as
// the group's dictionary. The key must be in the catalog, since the result is dereferenced
// unchecked.
syntax::Object test_oc(const cos::Reader& reader) {
  return *syntax::dict_get(**cos::catalog(reader), "TestOC");
}

TEST(OptionalContentTest, VerdictsUnderTheDefaultConfiguration) {
  struct Case {
    std::string d;
    std::string oc;
    OcVerdict verdict;
  };
  using V = OcVerdict;
  // Makes 2 a hidden group and leaves 3 a shown one, the pair the membership and expression rows
  // combine.
  const std::string off2 = "/OFF [2 0 R]";
  const auto ocmd = [](const std::string& body) { return "<< /Type /OCMD " + body + " >>"; };
  // Both counts are even, so full evaluation would give group 2's own state, Hidden, for each.
  // Only the nesting depth can explain why 34 levels end as Undecided while 32 do not.
  std::string nots32 = "2 0 R", nots34 = "2 0 R";
  for (int i = 0; i < 32; ++i) nots32 = "[/Not " + nots32 + "]";
  for (int i = 0; i < 34; ++i) nots34 = "[/Not " + nots34 + "]";
  std::string many;
  // Every entry is the hidden group, so a full evaluation would give Hidden; the expected
  // Undecided comes from the length of the list.
  for (int i = 0; i < 2000; ++i) many += "2 0 R ";

  // One undecided member does not always spoil the result. With 2 hidden and 5 undeclared, /AllOn
  // is already Hidden because one group is off, but /AnyOn stays Undecided because 5 might be on.
  // Group 4 is decided only where /Intent names Design or All.
  const std::vector<Case> cases = {
      {off2, "2 0 R", V::Hidden},
      {off2, "3 0 R", V::Shown},
      {"/BaseState /OFF /ON [3 0 R]", "2 0 R", V::Hidden},
      {"/BaseState /OFF /ON [3 0 R]", "3 0 R", V::Shown},
      {"/ON [2 0 R] /OFF [2 0 R]", "2 0 R", V::Undecided},
      {"/OFF [5 0 R]", "5 0 R", V::Undecided},
      {off2 + " /AS [<< /Event /Print /Category [/Zoom] /OCGs [2 0 R] >>]", "2 0 R",
       V::Undecided},
      {"/OFF [4 0 R]", "4 0 R", V::Undecided},
      {"/OFF [4 0 R] /Intent /All", "4 0 R", V::Hidden},
      {"/OFF [4 0 R] /Intent [/View /All]", "4 0 R", V::Hidden},
      {"/OFF [4 0 R] /Intent /Design", "4 0 R", V::Hidden},
      {off2 + " /Intent 5", "2 0 R", V::Undecided},
      {off2 + " /Intent [/View 7]", "2 0 R", V::Undecided},
      {off2, "<< /Type /OCG >>", V::Undecided},
      {off2, "<< /Type /Other >>", V::Undecided},
      {off2, "9 0 R", V::Undecided},
      // Membership dictionaries.
      {off2, ocmd("/OCGs []"), V::Shown},
      {off2, ocmd("/OCGs [null null]"), V::Shown},
      {off2, ocmd("/OCGs [2 0 R 3 0 R]"), V::Shown},
      {off2, ocmd("/OCGs 2 0 R"), V::Hidden},
      {off2, ocmd("/OCGs 7"), V::Undecided},
      {off2, ocmd("/OCGs [2 0 R 3 0 R] /P /Weird"), V::Undecided},
      {off2, ocmd("/OCGs [2 0 R 5 0 R] /P /AllOn"), V::Hidden},
      {off2, ocmd("/OCGs [3 0 R 5 0 R] /P /AllOn"), V::Undecided},
      {off2, ocmd("/OCGs [2 0 R 5 0 R] /P /AnyOn"), V::Undecided},
      {off2, ocmd("/OCGs [3 0 R] /P /AllOff"), V::Hidden},
      {off2, ocmd("/OCGs [2 0 R 3 0 R] /P /AnyOff"), V::Shown},
      {off2, ocmd("/OCGs [2 0 R] /P /AnyOff"), V::Shown},
      {off2, ocmd("/OCGs [" + many + "]"), V::Undecided},
      // Visibility expressions.
      {off2, ocmd("/VE [/Not 2 0 R] /OCGs [2 0 R]"), V::Shown},
      {off2, ocmd("/VE [/Not 2 0 R 3 0 R]"), V::Undecided},
      {off2, ocmd("/VE [/And]"), V::Undecided},
      {off2, ocmd("/VE [/And 2 0 R 3 0 R]"), V::Hidden},
      {off2, ocmd("/VE [/Or 2 0 R 3 0 R]"), V::Shown},
      {off2, ocmd("/VE [/Or 2 0 R [/Not 3 0 R]]"), V::Hidden},
      {off2, ocmd("/VE [/Xor 2 0 R]"), V::Undecided},
      {off2, ocmd("/VE [/And << /Type /OCMD /OCGs [2 0 R] >>]"), V::Undecided},
      {off2, ocmd("/VE " + nots32), V::Hidden},
      {off2, ocmd("/VE " + nots34), V::Undecided},
  };
  for (const Case& c : cases) {
    const auto reader = oc_document(with_defaults(c.d), c.oc);
    const auto config = read_oc_config(reader);
    // The outer value is empty on a read error, the inner one when there is no default
    // configuration; the rows need both.
    ASSERT_TRUE(config.has_value() && config->has_value()) << c.d;
    const auto verdict = oc_verdict(**config, reader, test_oc(reader));
    ASSERT_TRUE(verdict.has_value()) << c.d << " / " << c.oc;
    EXPECT_EQ(*verdict, c.verdict) << c.d << " / " << c.oc;
    const auto hidden = oc_hides_content(reader, test_oc(reader));
    // Undecided must come out as not hidden, so content disappears only on a definite Hidden
    // verdict.
    EXPECT_TRUE(hidden.has_value() && *hidden == (c.verdict == V::Hidden)) << c.d << " / " << c.oc;
  }
}

TEST(OptionalContentTest, WithoutADefaultConfigurationNothingIsHidden) {
  // No properties at all, properties without /D, and a /D that is not a dictionary.
  for (const std::string properties : {"null", "<< /OCGs [2 0 R] >>", "<< /D 7 >>"}) {
    const auto reader = oc_document(properties, "2 0 R");
    const auto config = read_oc_config(reader);
    ASSERT_TRUE(config.has_value()) << properties;
    // A missing configuration is an empty result of a successful read, not an error.
    EXPECT_FALSE(config->has_value()) << properties;
    const auto hidden = oc_hides_content(reader, test_oc(reader));
    EXPECT_TRUE(hidden.has_value() && !*hidden) << properties;
  }
}

TEST(OptionalContentTest, ConfigurationAndHiddenGroups) {
  const auto reader = oc_document(
      "<< /OCGs [2 0 R 3 0 R 4 0 R 9 0 R 7] /D << /BaseState /OFF /ON [3 0 R 2 1 R] "
      "/OFF [2 0 R] /Intent [/Design] /AS [<< /OCGs [4 0 R] >> 5 << /OCGs [3 0 R] >>] >> >>",
      "null");
  const auto config = read_oc_config(reader);
  ASSERT_TRUE(config.has_value() && config->has_value());
  const OcConfig& c = **config;
  // Object 9 does not exist, yet its reference is kept; the integer 7 is no reference and is
  // dropped.
  EXPECT_EQ(c.groups, (OcGroupSet{2, 3, 4, 9}));
  // Groups are known by object number alone, so 2 1 R counts as group 2 despite its generation.
  EXPECT_EQ(c.on, (OcGroupSet{2, 3}));
  // The groups of both /AS dictionaries are merged, and the stray 5 between them is skipped.
  EXPECT_EQ(c.auto_state, (OcGroupSet{3, 4}));
  EXPECT_TRUE(c.base_state_off);
  EXPECT_EQ(c.intent, OcIntent(OcIntentNames{{"Design"}}));
  // 2 is listed both on and off; 4 and 9 are not on under BaseState OFF.
  EXPECT_EQ(hidden_groups(c), (OcGroupSet{2, 4, 9}));
}

TEST(OptionalContentTest, PendingDataEndsTheDecision) {
  const auto reader = testing::open_withholding(
      {"<< /Type /Catalog /OCProperties << /OCGs [2 0 R] /D << /OFF [2 0 R] >> >> >>",
       "<< /Type /OCG /Name (A) >>", "<< /Type /OCMD /OCGs [2 0 R] >>"},
      2);
  // The membership dictionary, object 3, can be read, but the group it names is withheld. That has
  // to surface as an error the caller can retry on, not as "not hidden".
  const auto hidden = oc_hides_content(reader, testing::ref(3));
  ASSERT_FALSE(hidden.has_value());
  EXPECT_EQ(hidden.error().kind(), cos::ReadError::Kind::DataPending);
}

}  // namespace
}  // namespace osmirapdf::model
