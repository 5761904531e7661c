/*
 * Checks how action kinds, catalog name entries, page layouts and blend modes are read from PDF
 * names. The plain lookups are called on text; the dictionary readers run on small documents from
 * open_objects, where the n-th string becomes object n. Wrong or missing values must give an empty
 * result, and warnings collect on the reader.
 */
#include "osmirapdf/model/actions.hpp"

#include <gtest/gtest.h>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

TEST(ActionsTest, KindsMatchTheSNameExactly) {
  EXPECT_EQ(action_kind_from_name("GoTo"), ActionKind(StandardAction::GoTo));
  EXPECT_EQ(action_kind_from_name("ImportData"), ActionKind(StandardAction::ImportData));
  // Matching is by exact bytes: a trailing space, other case or an empty name gives OtherAction,
  // which keeps the name as it was.
  EXPECT_EQ(action_kind_from_name("GoTo "), ActionKind(OtherAction{"GoTo "}));
  EXPECT_EQ(action_kind_from_name("goto"), ActionKind(OtherAction{"goto"}));
  EXPECT_EQ(action_kind_from_name(""), ActionKind(OtherAction{""}));
  EXPECT_EQ(action_type_name(StandardAction::URI), "URI");
  EXPECT_EQ(action_type_name(OtherAction{"Rendition"}), "Rendition");
  // The byte FF cannot occur in UTF-8, so it is replaced by U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(action_type_name(OtherAction{"A\xFF"}), "A\xEF\xBF\xBD");
}

TEST(ActionsTest, ReadsTheKindOfAnActionDictionary) {
  const cos::Reader reader = open_objects({"<< /Type /Catalog >>", "/JavaScript"});
  const auto kind = [&](std::optional<syntax::Object> s) {
    syntax::Dictionary dict;
    if (s) syntax::dict_set_object(dict, "S", std::move(*s));
    auto read = read_action_kind(reader, dict);
    EXPECT_TRUE(read.has_value());
    return read ? *read : std::nullopt;
  };
  EXPECT_EQ(kind(syntax::Object(syntax::Name("Launch"))), ActionKind(StandardAction::Launch));
  // Object 2 is the bare name /JavaScript, so S is also followed through a reference.
  EXPECT_EQ(kind(testing::ref(2)), ActionKind(StandardAction::JavaScript));
  EXPECT_EQ(kind(syntax::Object(syntax::PdfString{"GoTo", false})), std::nullopt)
      << "a string is no kind, not even Other";
  EXPECT_EQ(kind(testing::ref(9)), std::nullopt) << "a missing object";
  EXPECT_EQ(kind(std::nullopt), std::nullopt);
}

TEST(ActionsTest, CatalogNamesWarnOnlyForWrongKinds) {
  const cos::Reader reader =
      open_objects({"<< /PageLayout /TwoPageRight /PageMode (UseOutlines) /Other null >>"});
  const auto catalog = cos::catalog(reader);
  ASSERT_TRUE(catalog.has_value());
  const auto read = [&](std::string_view key) {
    auto got = read_catalog_name(reader, **catalog, key);
    EXPECT_TRUE(got.has_value());
    return got ? *got : std::nullopt;
  };
  EXPECT_EQ(read("PageLayout"), "TwoPageRight");
  EXPECT_EQ(read("Other"), std::nullopt);
  EXPECT_EQ(read("Missing"), std::nullopt);
  EXPECT_TRUE(cos::recorded_warnings(reader).empty());
  // This read must stay after the check for no warnings: PageMode holds a string, which records
  // one on the reader.
  EXPECT_EQ(read("PageMode"), std::nullopt);
  const auto warned = cos::recorded_warnings(reader);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].code(), cos::WarningCode::InvalidEntry);
  EXPECT_EQ(warned[0].detail(), "PageMode");
  EXPECT_EQ(warned[0].object(), 1u);
}

TEST(ActionsTest, NameTables) {
  EXPECT_EQ(page_layout_from_name("SinglePage"), 0);
  EXPECT_EQ(page_layout_from_name("TwoPageRight"), 5);
  // 255 marks a name that is not in the table.
  EXPECT_EQ(page_layout_from_name("twopageright"), 255);
  EXPECT_EQ(blend_mode_from_name("Normal"), 0);
  EXPECT_EQ(blend_mode_from_name("Compatible"), 0);
  EXPECT_EQ(blend_mode_from_name("Darken"), 4);
  EXPECT_EQ(blend_mode_from_name("Luminosity"), 15);
  EXPECT_EQ(blend_mode_from_name("Multiply "), 255);
}

}  // namespace
}  // namespace osmirapdf::model
