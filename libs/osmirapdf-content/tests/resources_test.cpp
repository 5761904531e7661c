/*
 * Adds values to page resources and checks the name each one gets and what the page dictionary
 * holds afterwards. Each test opens a document in a store of its own, starts an edit on a page and
 * adds values through one helper, while another reads the resources back from the store. Edits
 * take a page index from zero but reading back takes an object number: in the shared document
 * index 0 is object 3 and index 3 is object 6. Additions build on earlier ones in the same edit,
 * so their order within a test matters.
 */
#include "osmirapdf/content/write/resources.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/page_edit.hpp"

namespace osmirapdf::content {
namespace {

using syntax::Object;
using syntax::ObjectId;
using namespace testing;

// Page 3 names Gs1 only inside a property list of its content; page 4 has Fm1 as a
// form and Fm2 as a font; page 5 has no resources; pages 6 and 7 share the font
// dictionary 22.
std::string resource_document() {
  // Object 23 is a font that no page refers to, free to be added as a new one. Object 31, which
  // some tests add, is not defined here: only the reference is registered.
  return document({3, 4, 5, 6, 7},
                  {{3, page_body("/Contents 10 0 R")},
                   {4, page_body("/Resources << /XObject << /Fm1 30 0 R >> /Font << /Fm2 20 0 R >> >>")},
                   {5, page_body("")},
                   {6, page_body("/Resources << /Font 22 0 R >>")},
                   {7, page_body("/Resources << /Font 22 0 R >>")},
                   {10, stream_body("/Span << /Alt /Gs1 >> BDC 0 g EMC")},
                   {20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                   {22, "<< /F1 20 0 R >>"},
                   {23, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                   {30, stream_body("", " /Type /XObject /Subtype /Form /BBox [0 0 1 1]")}});
}

// Throws when the addition is refused, which ends the test with the error's message instead of
// comparing a made-up name.
std::string add(PageEdit& edit, const char* category, const char* prefix, Object value) {
  auto name = add_page_resource(edit, category, prefix, std::move(value));
  if (!name) throw std::runtime_error(name.error().message());
  return name->to_bytes();
}

// Accepts only a dictionary written directly in the page object; a missing entry or a reference
// throws. Returned by value, since the page object read here is local.
syntax::Dictionary resources_of(const cos::ObjectStore& store, std::uint32_t page) {
  const syntax::Object page_value = object_at(store, ObjectId{page, 0});
  const syntax::Object* resources = syntax::dict_get(*page_value.as_dictionary(), "Resources");
  if (resources == nullptr || !resources->is_dictionary()) throw std::runtime_error("no resources");
  return *resources->as_dictionary();
}

TEST(ResourcesTest, NewNamesAvoidEveryCategoryAndTheContent) {
  cos::ObjectStore store = open_store(resource_document());
  PageEdit content_names = open_edit(store, 0);
  EXPECT_EQ(add(content_names, "ExtGState", "Gs", Object(syntax::Dictionary{})), "Gs2");
  ASSERT_TRUE(content_names.names_in_use);
  EXPECT_TRUE(content_names.names_in_use->contains("Gs2"));
  // The integer 1 differs from the empty dictionary stored as Gs2, so it needs a name of its own,
  // and Gs2 is now taken.
  EXPECT_EQ(add(content_names, "ExtGState", "Gs", Object(1)), "Gs3");

  PageEdit categories = open_edit(store, 1);
  // Fm1 is taken by a form and Fm2 by a font, so the new form becomes Fm3 although no XObject is
  // called Fm2.
  EXPECT_EQ(add(categories, "XObject", "Fm", Object(ObjectId{31, 0})), "Fm3");

  PageEdit bare = open_edit(store, 2);
  EXPECT_EQ(add(bare, "Font", "Ft", Object(ObjectId{23, 0})), "Ft1");
  EXPECT_EQ(resources_of(store, 5),
            (syntax::Dictionary{{syntax::Name("Font"),
                                 Object(syntax::Dictionary{{syntax::Name("Ft1"), Object(ObjectId{23, 0})}})}}));
}

TEST(ResourcesTest, AnObjectAlreadyRegisteredKeepsItsName) {
  cos::ObjectStore store = open_store(resource_document());
  PageEdit edit = open_edit(store, 1);
  EXPECT_EQ(add(edit, "XObject", "Fm", Object(ObjectId{30, 0})), "Fm1");
  // Finding the existing entry must not write anything, so the journal is still empty.
  EXPECT_TRUE(store.journal().empty());
  EXPECT_EQ(add(edit, "XObject", "Im", Object(ObjectId{31, 0})), "Im1");
  const std::size_t records = store.journal().size();
  EXPECT_EQ(add(edit, "XObject", "Im", Object(ObjectId{31, 0})), "Im1");
  EXPECT_EQ(store.journal().size(), records);
  // Equality is structural: an Integer is not the Real of the same value.
  EXPECT_EQ(add(edit, "ExtGState", "Gs", Object(1)), "Gs1");
  EXPECT_EQ(add(edit, "ExtGState", "Gs", Object(1.0)), "Gs2");
}

TEST(ResourcesTest, ASharedCategoryBecomesAPrivateCopy) {
  cos::ObjectStore store = open_store(resource_document());
  PageEdit edit = open_edit(store, 3);
  EXPECT_EQ(add(edit, "Font", "Ft", Object(ObjectId{23, 0})), "Ft1");
  const syntax::Dictionary resources = resources_of(store, 6);
  const syntax::Object* fonts = syntax::dict_get(resources, "Font");
  // The entry is now a dictionary in page 6 itself, no longer the reference to 22.
  ASSERT_TRUE(fonts && fonts->is_dictionary());
  EXPECT_EQ(*fonts->as_dictionary(), (syntax::Dictionary{{syntax::Name("F1"), Object(ObjectId{20, 0})},
                                                         {syntax::Name("Ft1"), Object(ObjectId{23, 0})}}));
  // Neither the shared dictionary nor page 7, which also uses it, may be touched by the addition
  // to page 6.
  EXPECT_EQ(store.state().slot(22), nullptr);
  EXPECT_EQ(store.state().slot(7), nullptr);
}

TEST(ResourcesTest, ACategoryOfAnotherKindIsReplaced) {
  cos::ObjectStore store =
      open_store(document({3}, {{3, page_body("/Resources << /Font 7 /XObject << /Ft1 1 0 R >> >>")}}));
  PageEdit edit = open_edit(store, 0);
  // Object 1 is already registered as XObject Ft1, but reuse works within one category, so the
  // font gets a new entry. Ft1 being taken, it is called Ft2, and the number 7 gives way to a
  // dictionary with that single entry.
  EXPECT_EQ(add(edit, "Font", "Ft", Object(ObjectId{1, 0})), "Ft2");
  EXPECT_EQ(*syntax::dict_get(resources_of(store, 3), "Font"),
            Object(syntax::Dictionary{{syntax::Name("Ft2"), Object(ObjectId{1, 0})}}));
}

}  // namespace
}  // namespace osmirapdf::content
