#include "osmirapdf/model/ocg_registration.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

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
    if (c.label == "through references") {
      auto config = store.get_object({5, 0});
      ASSERT_TRUE(config && *config);
      EXPECT_EQ(syntax::object_to_bytes(***config), "<< /Name (Default) /OFF [2 0 R] /Order [3 0 R] >>");
    }
  }
}

}  // namespace
}  // namespace osmirapdf::model
