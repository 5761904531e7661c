// Copying pages between documents on small hand-made files: what the copy shares,
// inherits, renumbers and cuts, how a failed copy leaves its context, and how fields,
// the form dictionary, annotations, actions and named destinations are carried.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/page_assembly.hpp"
#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace page_copy {

using syntax::Object;
using syntax::ObjectId;
using ::osmirapdf::testing::copy_pages_into;
using ::osmirapdf::testing::open_objects;
using ::osmirapdf::testing::parse;

cos::ObjectStore new_target(cos::Limits limits = {}) {
  auto store = new_document_store("1.7", limits);
  EXPECT_TRUE(store) << (store ? "" : store.error().message());
  return std::move(*store);
}

Object value(const cos::ObjectStore& store, const Object& ref) {
  auto loaded = cos::resolve(store.reader(), ref);
  EXPECT_TRUE(loaded);
  return loaded ? **loaded : Object();
}
Object value(const cos::ObjectStore& store, ObjectId id) { return value(store, Object(id)); }

Object entry(const Object& dict, std::string_view key) {
  const Object* found = model::dict_of(dict) ? syntax::dict_get(*model::dict_of(dict), key) : nullptr;
  return found ? *found : Object();
}

std::vector<std::string> keys(const Object& dict) {
  std::vector<std::string> out;
  for (const auto& e : *model::dict_of(dict)) out.emplace_back(e.key.bytes());
  return out;
}

syntax::Dictionary catalog_of(const cos::ObjectStore& store) {
  auto catalog = cos::catalog(store.reader());
  EXPECT_TRUE(catalog);
  return **catalog;
}

TEST(PageCopyTest, NewDocumentHoldsCatalogAndEmptyPageTree) {
  const cos::ObjectStore store = new_target();
  EXPECT_EQ(store.trailer(), parse("<< /Root 1 0 R >>").as_dictionary() ? *parse("<< /Root 1 0 R >>").as_dictionary()
                                                                         : syntax::Dictionary{});
  EXPECT_EQ(value(store, ObjectId{1, 0}), parse("<< /Type /Catalog /Pages 2 0 R >>"));
  EXPECT_EQ(value(store, ObjectId{2, 0}), parse("<< /Type /Pages /Kids [] /Count 0 >>"));
  auto tree = model::read_page_tree(store.reader());
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->page_count(), 0u);
  EXPECT_EQ(store.reader().header_version(), "1.7");
}

const std::vector<std::string> kSharedSource = {
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Rotate 90 /MediaBox [0 0 100 100]"
    " /Resources << /Font << /F1 6 0 R >> >> >>",
    "<< /Type /Page /Parent 2 0 R /Annots [8 0 R] >>",
    "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
    "<< /Type /Page /Parent 2 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    "<< /Type /Annot /Subtype /Text /P 3 0 R /Rect [0 0 1 1] /Popup 9 0 R /Loop 10 0 R >>",
    "<< /Type /Annot /Subtype /Popup /P 5 0 R /Rect [0 0 1 1] >>",
    "<< /Next 11 0 R >>",
    "<< /Next 10 0 R >>",
};

TEST(PageCopyTest, CopiesShareEqualObjectsInheritAndCutWhatStaysBehind) {
  const cos::Reader source = open_objects(kSharedSource);
  auto tree = model::read_page_tree(source);
  ASSERT_TRUE(tree);
  cos::ObjectStore target = new_target();
  model::CopyContext copy(source);
  const std::vector<model::PageEntry> pages{tree->pages[0], tree->pages[1]};
  auto copied = copy_pages_from_source(copy, target, pages);
  ASSERT_TRUE(copied) << copied.error().message();
  ASSERT_EQ(copied->size(), 2u);

  const Object first = value(target, (*copied)[0]);
  EXPECT_EQ(keys(first), (std::vector<std::string>{"Type", "Annots", "MediaBox", "Rotate", "Resources"}));
  EXPECT_EQ(entry(first, "Rotate"), Object(std::int64_t{90}));
  const Object second = value(target, (*copied)[1]);
  EXPECT_FALSE(syntax::dict_contains(*second.as_dictionary(), "Parent"));
  // The inherited font and the page's own font of equal content are one copy.
  const Object f1 = entry(entry(entry(first, "Resources"), "Font"), "F1");
  ASSERT_TRUE(f1.is_reference());
  EXPECT_EQ(f1, entry(entry(entry(second, "Resources"), "Font"), "F1"));

  const Object annotation = value(target, entry(first, "Annots").as_array()->at(0));
  EXPECT_EQ(entry(annotation, "P"), Object((*copied)[0]));
  EXPECT_TRUE(entry(annotation, "Popup").is_null());  // the popup of a page not copied
  const Object loop = entry(annotation, "Loop");
  ASSERT_TRUE(loop.is_reference());
  const Object back = entry(value(target, entry(value(target, loop), "Next")), "Next");
  EXPECT_EQ(back, loop);
}

TEST(PageCopyTest, FailedCopyLeavesTheContextAsBefore) {
  std::vector<std::string> bodies = kSharedSource;
  bodies.push_back("[[[[[1]]]]]");
  bodies.push_back("<< /Length 8 >>\nstream\n12345678\nendstream");
  bodies[4] = "<< /Type /Page /Parent 2 0 R /Deep 12 0 R /Data 13 0 R >>";
  const cos::Reader source = open_objects(bodies);
  auto tree = model::read_page_tree(source);
  ASSERT_TRUE(tree);
  cos::ObjectStore target = new_target();
  model::CopyContext copy(source);
  ASSERT_TRUE(copy_pages_from_source(copy, target, std::vector{tree->pages[0]}));
  const auto mappings = copy.mappings;
  const auto shared = copy.copies_by_digest;

  struct Case {
    std::uint64_t depth;
    std::uint64_t budget;
  };
  for (const Case limits : {Case{3, 1 << 20}, Case{256, 4}}) {
    copy.limits.max_nesting_depth = limits.depth;
    copy.limits.decode_budget = limits.budget;
    auto failed = copy_pages_from_source(copy, target, std::vector{tree->pages[2]});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), "limit-exceeded");
    EXPECT_EQ(copy.mappings, mappings);
    EXPECT_EQ(copy.copies_by_digest, shared);
    auto imported = import_object_graph(copy, target, Object(ObjectId{limits.depth == 3 ? 12u : 13u, 0}));
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().code(), "limit-exceeded");
    EXPECT_EQ(copy.mappings, mappings);
  }
  // A value whose objects were copied with the pages is not copied again.
  copy.limits = cos::Limits{};
  auto font = import_object_graph(copy, target, parse("<< /F 6 0 R /G 99 0 R >>"));
  ASSERT_TRUE(font);
  EXPECT_EQ(*font, parse("<< /F " + std::to_string(copied_object(copy, {6, 0})->number) + " 0 R /G null >>"));
}

const std::vector<std::string> kFormSource = {
    "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 9 0 R 11 0 R] /DA (/Helv 0 Tf 0 g)"
    " /NeedAppearances true /DR << /Font << /Helv 12 0 R /F1 13 0 R >> >> >> >>",
    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] >>",
    "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 7 0 R 9 0 R 10 0 R] >>",
    "<< /Type /Page /Parent 2 0 R /Annots [8 0 R] >>",
    "<< /FT /Tx /T (Total) /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>",
    "<< /FT /Btn /Ff 49152 /T (Choice) /Kids [7 0 R 8 0 R (not a reference)] >>",
    "<< /Subtype /Widget /Parent 6 0 R /P 3 0 R /Rect [0 0 1 1] /AS /Off >>",
    "<< /Subtype /Widget /Parent 6 0 R /P 4 0 R /Rect [0 0 1 1] /AS /Off >>",
    "<< /FT /Sig /T (Sign) /V 14 0 R /Subtype /Widget /P 3 0 R /Rect [0 0 1 1] >>",
    "<< /Subtype /Widget /Parent 11 0 R /P 3 0 R /Rect [0 0 1 1] >>",
    "<< /T (Loop) /Parent 10 0 R /Kids [10 0 R] >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
    "<< /Type /Sig /Contents <00> >>",
};

std::vector<ObjectId> form_fields(const cos::ObjectStore& store) {
  std::vector<ObjectId> out;
  const Object form = value(store, *syntax::dict_get(catalog_of(store), "AcroForm"));
  const Object fields = value(store, entry(form, "Fields"));
  for (const Object& field : *fields.as_array()) out.push_back(*field.as_reference());
  return out;
}

std::string partial_name(const cos::ObjectStore& store, ObjectId field) {
  return entry(value(store, field), "T").as_string()->bytes;
}

TEST(PageCopyTest, FieldsAreAttachedOnceAndRenamedOnAClash) {
  const cos::Reader source = open_objects(kFormSource);
  cos::ObjectStore target = new_target();
  std::set<std::string> names;
  auto first = copy_pages_into(target, source, names, {.fields = FieldMode::Rename, .signatures = false, .annotations = true});
  ASSERT_TRUE(first) << first.error().message();
  // The signature field is left out with one note, its widget off the page.
  ASSERT_EQ(first->field_notes.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(first->field_notes[0].outcome));
  EXPECT_EQ(first->field_notes[0].source_field, ElementId::of_object(IdKind::Field, {9, 0}));
  const Object page = value(target, first->new_pages[0]);
  EXPECT_EQ(entry(page, "Annots").as_array()->size(), 3u);
  // The radio group of two pages is one root; the Parent cycle ends the walk up.
  std::vector<std::string> attached;
  for (const ObjectId field : form_fields(target))
    if (entry(value(target, field), "T").is_string()) attached.push_back(partial_name(target, field));
  EXPECT_EQ(attached, (std::vector<std::string>{"Total", "Choice"}));
  const Object group = value(target, form_fields(target)[1]);
  EXPECT_EQ(entry(group, "Kids").as_array()->size(), 2u);  // the kid that is no reference is gone

  auto second = copy_pages_into(target, source, names);
  ASSERT_TRUE(second) << second.error().message();
  std::vector<std::string> renamed;
  for (const CarriedField& note : second->field_notes) {
    ASSERT_TRUE(std::holds_alternative<NamedField>(note.outcome));
    renamed.push_back(std::get<NamedField>(note.outcome).name);
    EXPECT_EQ(note.page, ElementId::of_object(IdKind::Page, second->new_pages[0]));
  }
  EXPECT_EQ(renamed, (std::vector<std::string>{"Total#2", "Choice#2"}));
  // Carried for a new document, the signature comes along without its value.
  bool signature = false;
  for (const ObjectId field : form_fields(target)) {
    const Object dict = value(target, field);
    if (entry(dict, "T") != Object(syntax::PdfString{"Sign", false})) continue;
    signature = true;
    EXPECT_FALSE(syntax::dict_contains(*dict.as_dictionary(), "V"));
  }
  EXPECT_TRUE(signature);
  auto third = copy_pages_into(target, source, names);
  ASSERT_TRUE(third);
  EXPECT_EQ(std::get<NamedField>(third->field_notes[0].outcome).name, "Total#3");
}

}  // namespace page_copy
}  // namespace
}  // namespace osmirapdf::ops
