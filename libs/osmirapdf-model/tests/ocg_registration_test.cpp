/*
 * Covers registering an optional content group in the catalog's /OCProperties, stripping it from
 * lists and configurations, and releasing it once it is unused. Inputs are small documents with
 * direct, referenced and malformed entries, and results are compared as serialised text, so the
 * order of dictionary entries matters too. In these tests object 2 is the group being added or
 * removed.
 */
#include "osmirapdf/model/ocg_registration.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

// Resolves the entry itself but nothing inside it, so nested references show up as "5 0 R". "none"
// means that the catalog has no such entry, "unread" that it could not be resolved.
std::string properties_text(const cos::ObjectStore& store) {
  const syntax::Object* entry = syntax::dict_get(**cos::catalog(store.reader()), "OCProperties");
  if (entry == nullptr) return "none";
  auto resolved = cos::resolve(store.reader(), *entry);
  return resolved ? syntax::object_to_bytes(**resolved) : "unread";
}

TEST(OcgRegistrationTest, GroupsAreListedOnceWithTheirStateAndPlace) {
  const syntax::ObjectId group{2, 0};
  const struct {
    std::string label;
    std::string properties;  // the catalog's OCProperties entry, or none
    // An existing /D gains a /Name and an /Order if it lacks them. A new /Order starts with the
    // groups listed before the call, then takes the registration's own items: with 2 and 3 listed
    // and (L) added it is [2 0 R 3 0 R (L)].
    OcgRegistration registration;
    std::string expected;
  } cases[] = {
      // Under ON no state needs writing for a visible group.
      {"made when missing", "", {{group}, {group}, {}, {syntax::Object(group)}},
       "<< /D << /Name (Default) /Order [2 0 R] >> /OCGs [2 0 R] >>"},
      {"visible under OFF", "/OCProperties << /OCGs [] /D << /BaseState /OFF >> >>",
       {{group}, {group}, {group}, {}},
       "<< /OCGs [2 0 R] /D << /BaseState /OFF /Name (Default) /ON [2 0 R] /Order [] >> >>"},
      // Listed once in OCGs, its state entry appended again; no Order: the groups before.
      {"already listed", "/OCProperties << /OCGs [2 0 R 3 0 R] /D << /Name (Mine) /OFF [2 0 R] >> >>",
       {{group}, {}, {group}, {syntax::Object(syntax::PdfString{syntax::Bytes("L")})}},
       "<< /OCGs [2 0 R 3 0 R] /D << /Name (Mine) /OFF [2 0 R 2 0 R] /Order [2 0 R 3 0 R (L)] >> >>"},
      {"through references", "/OCProperties 4 0 R",
       {{group}, {}, {group}, {}},
       "<< /OCGs [3 0 R 2 0 R] /D 5 0 R >>"},
  };
  for (const auto& c : cases) {
    cos::ObjectStore store(open_objects({"<< /Type /Catalog " + c.properties + " >>", "<< /Type /OCG >>",
                                         "<< /Type /OCG >>", "<< /OCGs [3 0 R] /D 5 0 R >>", "<< >>"}));
    ASSERT_TRUE(ensure_ocg_registered(store, c.registration)) << c.label;
    EXPECT_EQ(properties_text(store), c.expected) << c.label;
    // The printed properties show the configuration just as 5 0 R, so object 5 is read separately
    // to see that the edit was made there and the reference kept.
    if (c.label == "through references") {
      auto config = store.get_object({5, 0});
      ASSERT_TRUE(config && *config);
      EXPECT_EQ(syntax::object_to_bytes(***config), "<< /Name (Default) /OFF [2 0 R] /Order [3 0 R] >>");
    }
  }
}

std::string stripped_text(const cos::Reader& reader, std::string_view value, bool config) {
  const syntax::Object parsed = testing::parse(value);
  auto stripped = config ? strip_group_from_config(reader, parsed, {2, 0}) : strip_group_from_array(reader, parsed, {2, 0});
  return stripped ? syntax::object_to_bytes(*stripped) : "failed";
}

// Group 2 0 taken out of lists: direct arrays at any depth, never through a
// reference to an array; values of the wrong type passed through as given.
TEST(OcgRegistrationTest, AGroupLeavesEveryListOfAConfiguration) {
  cos::ObjectStore store(open_objects({
      "<< /Type /Catalog >>", "<< /Type /OCG >>", "[2 0 R 5 0 R]",
      "<< /Event /View /OCGs [2 0 R 3 0 R] /Category [/View] >>", "<< /Type /OCG >>",
      "<< /Order [2 0 R] /ON 3 0 R /AS 4 0 R >>",
  }));
  const cos::Reader& reader = store.reader();
  // Arrays that become empty stay in place, so [2 0 R [2 0 R]] turns into [[]]. The generation
  // counts: 2 1 R is another object and survives. A reference given as the whole value is
  // resolved, and 3 0 R yields [5 0 R], but as an item of an array it is left alone.
  const struct {
    std::string value;
    // Chooses strip_group_from_config over strip_group_from_array. For a configuration, 3 0 R
    // comes back unchanged because it leads to an array and not to a dictionary.
    bool config;
    std::string expected;
  } cases[] = {
      {"[5 0 R [(Marks) 2 0 R] 2 0 R]", false, "[5 0 R [(Marks)]]"},
      {"[[2 0 R [2 0 R]] 2 1 R 3 0 R]", false, "[[[]] 2 1 R 3 0 R]"},
      {"3 0 R", false, "[5 0 R]"},
      {"[3 0 R]", false, "[3 0 R]"},
      {"/Marks", false, "/Marks"},
      {"<< /Name (D) /Order [2 0 R 5 0 R] /ON [2 0 R] /OFF [5 0 R 2 0 R] /Locked [2 0 R] "
       "/RBGroups [[2 0 R 5 0 R]] /Intent /View >>",
       true, "<< /Name (D) /Order [5 0 R] /ON [] /OFF [5 0 R] /Locked [] /RBGroups [[5 0 R]] /Intent /View >>"},
      // Usage entries made direct, those that are no dictionary dropped.
      {"<< /AS [4 0 R /View << /Event /Print >>] >>", true,
       "<< /AS [<< /Event /View /OCGs [3 0 R] /Category [/View] >> << /Event /Print >>] >>"},
      {"<< /AS /Broken /Order (x) >>", true, "<< /AS [] /Order (x) >>"},
      // Made direct; an /AS leading to a dictionary is no list of entries.
      {"6 0 R", true, "<< /Order [] /ON [5 0 R] /AS [] >>"},
      {"5", true, "5"},
      {"3 0 R", true, "3 0 R"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripped_text(reader, c.value, c.config), c.expected) << c.value;
}

TEST(OcgRegistrationTest, AGroupIsReleasedOnlyWhenNothingDrawsInIt) {
  const syntax::ObjectId group{2, 0};
  const struct {
    std::string label;
    std::string properties;
    // Groups that content still uses. If the group to release is among them, the call succeeds and
    // the properties stay as they were.
    std::set<syntax::ObjectId> in_use;
    // Releasing the last group removes /OCProperties altogether, along with its /Configs. While
    // another group remains, the group is taken out of /OCGs, /D and the /Configs, and what was
    // reached by reference is written directly into the result. Malformed values such as /Bad are
    // carried over.
    std::string expected;
  } cases[] = {
      {"the only group", "/OCProperties << /OCGs [2 0 R] /D << /Order [2 0 R] >> /Configs [<< /ON [2 0 R] >>] >>",
       {}, "none"},
      {"still drawn in", "/OCProperties << /OCGs [2 0 R] /D << /Order [2 0 R] >> >>", {group},
       "<< /OCGs [2 0 R] /D << /Order [2 0 R] >> >>"},
      {"one of two, through references", "/OCProperties 4 0 R", {{3, 0}},
       "<< /OCGs [3 0 R] /D << /Order [3 0 R [(Marks)]] /OFF [] >> /Configs [<< /Name (Print) /ON [] >> /Bad] >>"},
      {"a malformed default configuration", "/OCProperties << /OCGs [2 0 R 3 0 R] /D /Bad >>", {},
       "<< /OCGs [3 0 R] /D /Bad >>"},
      {"nothing listed", "", {}, "none"},
  };
  for (const auto& c : cases) {
    cos::ObjectStore store(open_objects({"<< /Type /Catalog " + c.properties + " >>", "<< /Type /OCG >>",
                                         "<< /Type /OCG >>",
                                         "<< /OCGs 6 0 R /D 5 0 R /Configs [7 0 R /Bad] >>",
                                         "<< /Order [3 0 R [(Marks) 2 0 R]] /OFF [2 0 R] >>", "[2 0 R 3 0 R]",
                                         "<< /Name (Print) /ON [2 0 R] >>"}));
    // Succeeds in every case of the table, also where the catalog has no /OCProperties.
    ASSERT_TRUE(release_ocg(store, group, c.in_use)) << c.label;
    EXPECT_EQ(properties_text(store), c.expected) << c.label;
    // Referenced lists are read, never rewritten.
    EXPECT_EQ(syntax::object_to_bytes(***store.get_object({5, 0})), "<< /Order [3 0 R [(Marks) 2 0 R]] /OFF [2 0 R] >>");
  }
}

}  // namespace
}  // namespace osmirapdf::model
