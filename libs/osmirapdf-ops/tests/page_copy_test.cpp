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
using kit_options = ::osmirapdf::testing::AssemblyOptions;

// Store that the copies go into. GoogleTest's ASSERT macros need a void function, so a failure
// here is recorded with EXPECT, and the error text is read only when there is one.
cos::ObjectStore new_target(cos::Limits limits = {}) {
  auto store = new_document_store("1.7", limits);
  EXPECT_TRUE(store) << (store ? "" : store.error().message());
  return std::move(*store);
}

// Follows ref through the store's reader. A failed load fails the test and yields a default
// Object, so the caller's comparisons still run. A direct value passes through as it is, which the
// checks on direct annotations rely on.
Object value(const cos::ObjectStore& store, const Object& ref) {
  auto loaded = cos::resolve(store.reader(), ref);
  EXPECT_TRUE(loaded);
  return loaded ? **loaded : Object();
}
Object value(const cos::ObjectStore& store, ObjectId id) { return value(store, Object(id)); }

// Looks up key one level deep. A missing key, or a dict that is no dictionary, gives a default
// Object, so calls can be nested without a check at each level; a reference on the way must go
// through value first.
Object entry(const Object& dict, std::string_view key) {
  const Object* found = model::dict_of(dict) ? syntax::dict_get(*model::dict_of(dict), key) : nullptr;
  return found ? *found : Object();
}

// Key names in stored order, so comparing the result pins the order of the entries as well as
// their presence. dict must be a dictionary: the pointer is used unchecked.
std::vector<std::string> keys(const Object& dict) {
  std::vector<std::string> out;
  for (const auto& e : *model::dict_of(dict)) out.emplace_back(e.key.bytes());
  return out;
}

// Returns the catalog by value, so the result stays usable after the store is edited.
syntax::Dictionary catalog_of(const cos::ObjectStore& store) {
  auto catalog = cos::catalog(store.reader());
  EXPECT_TRUE(catalog);
  return **catalog;
}

TEST(PageCopyTest, NewDocumentHoldsCatalogAndEmptyPageTree) {
  const cos::ObjectStore store = new_target();
  // The trailer must hold Root and nothing else. If the expected text did not parse to a
  // dictionary, the comparison would fall back to an empty one and fail, not dereference null.
  EXPECT_EQ(store.trailer(), parse("<< /Root 1 0 R >>").as_dictionary() ? *parse("<< /Root 1 0 R >>").as_dictionary()
                                                                         : syntax::Dictionary{});
  EXPECT_EQ(value(store, ObjectId{1, 0}), parse("<< /Type /Catalog /Pages 2 0 R >>"));
  EXPECT_EQ(value(store, ObjectId{2, 0}), parse("<< /Type /Pages /Kids [] /Count 0 >>"));
  auto tree = model::read_page_tree(store.reader());
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->page_count(), 0u);
  EXPECT_EQ(store.reader().header_version(), "1.7");
  EXPECT_TRUE(store.journal().empty());  // what the document starts from is no edit
}

// The body at index n is object n + 1, here and in the other sources. Pages 3, 4 and 5 inherit
// Rotate, MediaBox and Resources from object 2. Fonts 6 and 7 are equal in content, popup 9
// belongs to page 5, and objects 10 and 11 form a Next cycle.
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
  // Only pages 3 and 4 are copied, so whatever leads to page 5 has nothing to point at in the
  // target.
  const std::vector<model::PageEntry> pages{tree->pages[0], tree->pages[1]};
  auto copied = copy_pages_from_source(copy, target, pages);
  ASSERT_TRUE(copied) << copied.error().message();
  ASSERT_EQ(copied->size(), 2u);

  const Object first = value(target, (*copied)[0]);
  // The page's own entries come first, without Parent, and the inherited ones follow. Inheriting
  // is needed because the copy no longer has the node that supplied them.
  EXPECT_EQ(keys(first), (std::vector<std::string>{"Type", "Annots", "MediaBox", "Rotate", "Resources"}));
  EXPECT_EQ(entry(first, "Rotate"), Object(std::int64_t{90}));
  const Object second = value(target, (*copied)[1]);
  EXPECT_FALSE(syntax::dict_contains(*second.as_dictionary(), "Parent"));
  // The inherited font and the page's own font of equal content are one copy.
  const Object f1 = entry(entry(entry(first, "Resources"), "Font"), "F1");
  // Two missing fonts would compare equal as default objects, so the check for a reference has to
  // come before the comparison.
  ASSERT_TRUE(f1.is_reference());
  EXPECT_EQ(f1, entry(entry(entry(second, "Resources"), "Font"), "F1"));

  const Object annotation = value(target, entry(first, "Annots").as_array()->at(0));
  // P named page 3 in the source and must now name that page's copy, whatever number it was given.
  EXPECT_EQ(entry(annotation, "P"), Object((*copied)[0]));
  EXPECT_TRUE(entry(annotation, "Popup").is_null());  // the popup of a page not copied
  const Object loop = entry(annotation, "Loop");
  ASSERT_TRUE(loop.is_reference());
  // Two steps of Next, 10 to 11 to 10, must end at the reference they started from: the cycle is
  // rebuilt among the copies and not unrolled.
  const Object back = entry(value(target, entry(value(target, loop), "Next")), "Next");
  EXPECT_EQ(back, loop);
}

TEST(PageCopyTest, FailedCopyLeavesTheContextAsBefore) {
  std::vector<std::string> bodies = kSharedSource;
  // Becomes object 12, five arrays deep; the stream after it becomes object 13 with 8 bytes of
  // data. Page 5 is then rewritten to reach both.
  bodies.push_back("[[[[[1]]]]]");
  bodies.push_back("<< /Length 8 >>\nstream\n12345678\nendstream");
  bodies[4] = "<< /Type /Page /Parent 2 0 R /Deep 12 0 R /Data 13 0 R >>";
  const cos::Reader source = open_objects(bodies);
  auto tree = model::read_page_tree(source);
  ASSERT_TRUE(tree);
  cos::ObjectStore target = new_target();
  model::CopyContext copy(source);
  // A first copy that succeeds fills the context, so the comparisons below can show that a failure
  // neither adds entries nor loses earlier ones.
  ASSERT_TRUE(copy_pages_from_source(copy, target, std::vector{tree->pages[0]}));
  const auto mappings = copy.mappings;
  const auto shared = copy.copies_by_digest;

  struct Case {
    std::uint64_t depth;
    std::uint64_t budget;
  };
  // Each case makes one limit tight and leaves the other wide: depth 3 is too little for the five
  // nested arrays, and a budget of 4 is too little for the 8-byte stream.
  for (const Case limits : {Case{3, 1 << 20}, Case{256, 4}}) {
    copy.limits.max_nesting_depth = limits.depth;
    copy.limits.decode_budget = limits.budget;
    auto failed = copy_pages_from_source(copy, target, std::vector{tree->pages[2]});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), "limit-exceeded");
    EXPECT_EQ(copy.mappings, mappings);
    EXPECT_EQ(copy.copies_by_digest, shared);
    // The same rule for a single value: the import starts at the object that breaks the current
    // limit, 12 for depth and 13 for the budget.
    auto imported = import_object_graph(copy, target, Object(ObjectId{limits.depth == 3 ? 12u : 13u, 0}));
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().code(), "limit-exceeded");
    EXPECT_EQ(copy.mappings, mappings);
  }
  // A value whose objects were copied with the pages is not copied again.
  copy.limits = cos::Limits{};
  // Font 6 came along with the first page through its inherited Resources, so F must name that
  // existing copy. The source has no object 99, and a reference to it becomes null.
  auto font = import_object_graph(copy, target, parse("<< /F 6 0 R /G 99 0 R >>"));
  ASSERT_TRUE(font);
  EXPECT_EQ(*font, parse("<< /F " + std::to_string(copied_object(copy, {6, 0})->number) + " 0 R /G null >>"));
}

// Object 5 is a field and its widget in one. Choice has a widget on each page and a string among
// its Kids. Signature field 9 has its value in object 14. Widget 10 and field 11 name each other
// as Parent, and 10 is also the kid of 11.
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

// Top-level fields in the order of Fields, which the tests index into. The catalog must have an
// AcroForm, direct or indirect, and each entry of Fields must be a reference.
std::vector<ObjectId> form_fields(const cos::ObjectStore& store) {
  std::vector<ObjectId> out;
  const Object form = value(store, *syntax::dict_get(catalog_of(store), "AcroForm"));
  const Object fields = value(store, entry(form, "Fields"));
  for (const Object& field : *fields.as_array()) out.push_back(*field.as_reference());
  return out;
}

// Gives the field's own T, not a name joined with those of its parents. T must be a string, so
// callers that may meet a field without one check first.
std::string partial_name(const cos::ObjectStore& store, ObjectId field) {
  return entry(value(store, field), "T").as_string()->to_bytes();
}

TEST(PageCopyTest, FieldsAreAttachedOnceAndRenamedOnAClash) {
  const cos::Reader source = open_objects(kFormSource);
  cos::ObjectStore target = new_target();
  std::set<std::string> names;
  // The same target and the same set of names go to all three copies in this test, so the later
  // copies meet the names that the earlier ones placed.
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
  // Loop is not expected: going up from widget 10 leads to 11 and back to 10, so the cycle adds no
  // named root to the list.
  EXPECT_EQ(attached, (std::vector<std::string>{"Total", "Choice"}));
  const Object group = value(target, form_fields(target)[1]);
  EXPECT_EQ(entry(group, "Kids").as_array()->size(), 2u);  // the kid that is no reference is gone

  auto second = copy_pages_into(target, source, names);
  ASSERT_TRUE(second) << second.error().message();
  std::vector<std::string> renamed;
  for (const CarriedField& note : second->field_notes) {
    // Checked before std::get, which throws when the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<NamedField>(note.outcome));
    renamed.push_back(std::get<NamedField>(note.outcome).name);
    EXPECT_EQ(note.page, ElementId::of_object(IdKind::Page, second->new_pages[0]));
  }
  // Sign gets no note here: the first copy left that field out, so its name was still free.
  EXPECT_EQ(renamed, (std::vector<std::string>{"Total#2", "Choice#2"}));
  // Carried for a new document, the signature comes along without its value.
  bool signature = false;
  for (const ObjectId field : form_fields(target)) {
    const Object dict = value(target, field);
    if (entry(dict, "T") != Object(syntax::PdfString{"Sign", false})) continue;
    // Records that the field was found. Without the flag, a target with no Sign field at all would
    // pass the loop unnoticed.
    signature = true;
    EXPECT_FALSE(syntax::dict_contains(*dict.as_dictionary(), "V"));
  }
  EXPECT_TRUE(signature);
  auto third = copy_pages_into(target, source, names);
  ASSERT_TRUE(third);
  // Total and Total#2 are taken by now, so the suffix counts on to the next free number.
  EXPECT_EQ(std::get<NamedField>(third->field_notes[0].outcome).name, "Total#3");
}


TEST(PageCopyTest, ClashingFieldsLinkWhenTheyAreOneField) {
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 100 100] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 7 0 R] >>",
      "<< /Type /Font >>",
      "<< /FT /Tx /T (Name) /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R /MaxLen 4 >>",
      "<< /FT /Tx /T (City) /Kids [7 0 R] >>",
      "<< /Subtype /Widget /Parent 6 0 R /P 3 0 R /Rect [0 0 1 1] >>",
  };
  const cos::Reader source = open_objects(bodies);
  cos::ObjectStore target = new_target();
  std::set<std::string> names;
  ASSERT_TRUE(copy_pages_into(target, source, names));
  const std::vector<ObjectId> first = form_fields(target);
  ASSERT_EQ(first.size(), 2u);
  // Same source and target as before, but a clash may now join the existing field instead of being
  // renamed.
  const kit_options link{.fields = FieldMode::Link, .signatures = true, .annotations = true};
  auto second = copy_pages_into(target, source, names, link);
  ASSERT_TRUE(second) << second.error().message();
  ASSERT_EQ(second->field_notes.size(), 2u);
  // A target field that is its own widget takes no others: the added one is renamed.
  EXPECT_EQ(std::get<NamedField>(second->field_notes[0].outcome).name, "Name#2");
  // City holds widgets only: the added widget joins it.
  const ElementId city = ElementId::of_object(IdKind::Field, first[1]);
  // The outcome holds the id of an existing field when the widget was linked, and a NamedField
  // when the field was added under a new name.
  EXPECT_EQ(std::get<ElementId>(second->field_notes[1].outcome), city);
  // Only City is listed: its Kids grew, while Name#2 is a new field and the target's Name stays as
  // it was.
  EXPECT_EQ(second->touched, std::vector{city});
  const Object kids = entry(value(target, first[1]), "Kids");
  ASSERT_EQ(kids.as_array()->size(), 2u);
  EXPECT_EQ(entry(value(target, kids.as_array()->at(1)), "Parent"), Object(first[1]));
  // The new kid and the second annotation of the new page must be one object. Two separate copies
  // would leave the form and the page with different widgets.
  EXPECT_EQ(entry(value(target, second->new_pages[0]), "Annots").as_array()->at(1), kids.as_array()->at(1));

  // A field and widget in one, linked, keeps nothing of a field.
  const std::vector<std::string> merged = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>", bodies[1],
      "<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>", bodies[3],
      "<< /FT /Tx /T (City) /TU (c) /Ff 0 /MaxLen 4 /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>"};
  // Placing bodies[3] fourth makes the City field object 5, the number that both the catalog and
  // the page use.
  const cos::Reader widget_source = open_objects(merged);
  auto third = copy_pages_into(target, widget_source, names, link);
  ASSERT_TRUE(third) << third.error().message();
  ASSERT_EQ(third->field_notes.size(), 1u);
  const ObjectId moved = *entry(value(target, third->new_pages[0]), "Annots").as_array()->at(0).as_reference();
  // FT, T, TU, Ff and MaxLen are dropped and Parent is added at the end. In a PDF form, a kid that
  // kept its T would count as a child field of City and not as its widget.
  EXPECT_EQ(keys(value(target, moved)), (std::vector<std::string>{"Subtype", "Rect", "P", "Parent"}));
}

TEST(PageCopyTest, FormDictionaryTakesWhatTheTargetLacks) {
  const cos::Reader source = open_objects(kFormSource);
  // Both sides have a DA and a Helv font, with different values, so the test can tell whose entry
  // wins. The form and its Font dictionary are objects of their own here, unlike in the source.
  cos::ObjectStore target(open_objects({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /Fields [] /DA (/Tx 9 Tf) /DR << /Font 4 0 R >> >>",
      "<< /Helv 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
  }));
  model::CopyContext copy(source);
  ASSERT_TRUE(carry_acroform_dict(target, copy));
  const Object form = value(target, ObjectId{3, 0});
  // The target's entries keep their places, and NeedAppearances, found only in the source, is
  // appended.
  EXPECT_EQ(keys(form), (std::vector<std::string>{"Fields", "DA", "DR", "NeedAppearances"}));
  EXPECT_EQ(entry(form, "DA"), parse("(/Tx 9 Tf)"));
  const Object fonts = entry(entry(form, "DR"), "Font");
  ASSERT_TRUE(fonts.is_dictionary());  // the referenced Font became direct
  // Still the target's Courier font: the source's Helv is not taken over an entry of the same
  // name.
  EXPECT_EQ(entry(fonts, "Helv"), parse("5 0 R"));
  const Object f1 = entry(fonts, "F1");
  ASSERT_TRUE(f1.is_reference());
  EXPECT_EQ(entry(value(target, f1), "BaseFont"), Object(syntax::Name("Times-Roman")));
  // Once merged, another carry writes nothing.
  const std::size_t records = target.journal().size();
  ASSERT_TRUE(carry_acroform_dict(target, copy));
  EXPECT_EQ(target.journal().size(), records);
}

// Page 3 keeps its annotations in array object 5. Link 6 goes straight to page 4, 7 and 8 use
// named destinations, and 9 names one that lies on page 4. Link 11 starts an action chain in which
// 14 lists 15 twice and 15 leads back to 14.
const std::vector<std::string> kLinkSource = {
    "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 12 0 R >> >>",
    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] >>",
    "<< /Type /Page /Parent 2 0 R /B [5 0 R] /Annots 5 0 R"
    " /AA << /O << /S /GoTo /D [4 0 R /Fit] >> /C << /S /URI /URI (http://c) >> >> >>",
    "<< /Type /Page /Parent 2 0 R >>",
    "[6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R << /Subtype /Text /NM (direct) /Rect [0 0 1 1] >>]",
    "<< /Subtype /Link /Rect [0 0 1 1] /Dest [4 0 R /Fit] >>",
    "<< /Subtype /Link /Rect [0 0 1 1] /Dest /chapter1 >>",
    "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /GoTo /D (dictform) >> >>",
    "<< /Subtype /Text /NM (note) /Rect [0 0 1 1] /A << /S /GoTo /D (gone) >> >>",
    "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (http://e) >> >>",
    "<< /Subtype /Link /Rect [0 0 1 1] /A 14 0 R >>",
    "<< /Names [(chapter1) [3 0 R /XYZ 0 0 13 0 R] (dictform) << /D [3 0 R /Fit] >> (gone) [4 0 R /Fit]] >>",
    "2",
    "<< /S /URI /URI (a) /Next [15 0 R 15 0 R] >>",
    "<< /S /URI /URI (b) /Next 14 0 R >>",
};

TEST(PageCopyTest, LinksAndActionsFollowWhatCameAlong) {
  const cos::Reader source = open_objects(kLinkSource);
  // The target already has a chapter1 of its own, which forces a new name for the carried one.
  cos::ObjectStore target(open_objects({
      "<< /Type /Catalog /Pages 2 0 R /Names << /Dests << /Names [(chapter1) [3 0 R /Fit]] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
  }));
  std::set<std::string> names;
  // Only the page at index 0 is copied, so every destination on the second page is left without a
  // target.
  auto result = copy_pages_into(target, source, names, {}, std::vector<std::size_t>{0});
  ASSERT_TRUE(result) << result.error().message();
  const ObjectId page = result->new_pages[0];
  const Object dict = value(target, page);
  EXPECT_FALSE(syntax::dict_contains(*dict.as_dictionary(), "B"));
  EXPECT_EQ(keys(entry(dict, "AA")), std::vector<std::string>{"C"});  // the GoTo to page 2 went
  const Object annots = entry(dict, "Annots");
  ASSERT_TRUE(annots.is_array());  // no longer an array object of its own
  // The link to the page left behind is gone and its page listed.
  ASSERT_EQ(annots.as_array()->size(), 6u);
  EXPECT_EQ(result->pages_with_removed_links, std::vector{ElementId::of_object(IdKind::Page, page)});
  const std::vector<Object> kept = *annots.as_array();
  // The Dest was a name object and comes out as a string with the new name. The link and the tree
  // key must change together; under the old name the link would open the target's own chapter1.
  EXPECT_EQ(entry(value(target, kept[0]), "Dest"), Object(syntax::PdfString{"chapter1#2", false}));
  EXPECT_EQ(entry(entry(value(target, kept[1]), "A"), "D"), Object(syntax::PdfString{"dictform", false}));
  const Object note = value(target, kept[2]);
  // The destination (gone) lies on the page left behind. Unlike the Link annotation 6, this note
  // stays and loses only its action.
  EXPECT_FALSE(syntax::dict_contains(*note.as_dictionary(), "A"));
  // The number of the new object is added to NM, so an annotation copied as object 20 would be
  // named note-20. The direct annotation has no number of its own and takes the page's instead.
  EXPECT_EQ(entry(note, "NM"), Object(syntax::PdfString{"note-" + std::to_string(kept[2].as_reference()->number), false}));
  EXPECT_EQ(entry(entry(value(target, kept[3]), "A"), "URI"), parse("(http://e)"));
  EXPECT_TRUE(entry(value(target, kept[4]), "A").is_reference());  // a Next chain back to itself, walked once
  EXPECT_EQ(entry(kept[5], "NM"), Object(syntax::PdfString{"direct-" + std::to_string(page.number), false}));
  // None of these annotations has a P in the source, so the copy sets it, on the direct one too.
  for (const Object& annotation : kept) EXPECT_EQ(entry(value(target, annotation), "P"), Object(page));

  // The tree holds the target's name and the carried ones, the indirect zoom inlined
  // and a dictionary's D alone.
  auto tree = model::catalog_name_tree(target.reader(), "Dests");
  // Two separate checks: the read succeeded, and the catalog does have such a tree.
  ASSERT_TRUE(tree && *tree);
  auto entries = model::name_tree_entries(target.reader(), **tree);
  ASSERT_TRUE(entries);
  std::vector<std::string> tree_names;
  for (const auto& e : *entries) tree_names.push_back(e.key);
  EXPECT_EQ(tree_names, (std::vector<std::string>{"chapter1", "chapter1#2", "dictform"}));
  // Entries come back in key order, so index 1 is chapter1#2. Its zoom was the reference 13 0 R
  // and is now the value 2; the key (gone) was not carried.
  EXPECT_EQ(value(target, entries->at(1).value),
            parse("[" + std::to_string(page.number) + " 0 R /XYZ 0 0 2]"));
  EXPECT_EQ(value(target, entries->at(2).value), parse("[" + std::to_string(page.number) + " 0 R /Fit]"));
  // Lists only names that changed, so dictform, carried under its own name, does not appear.
  EXPECT_EQ(result->renamed_destinations, (std::vector<TextPair>{{"chapter1", "chapter1#2"}}));

  // Without annotations only widgets would stay: here none, so Annots goes.
  auto bare = copy_pages_into(target, source, names, {.fields = FieldMode::Rename, .signatures = true, .annotations = false},
                              std::vector<std::size_t>{0});
  ASSERT_TRUE(bare);
  EXPECT_FALSE(syntax::dict_contains(*value(target, bare->new_pages[0]).as_dictionary(), "Annots"));
}

TEST(PageCopyTest, ActionChainsDeeperThanTheNestingLimitStayAsTheyAre) {
  cos::Limits limits;
  // The low limit is given to the target store alone; the source is opened without it.
  limits.max_nesting_depth = 2;
  cos::ObjectStore target = new_target(limits);
  const cos::Reader source = open_objects(kLinkSource);
  model::CopyContext copy(source);
  auto outline = model::read_outline(source);
  ASSERT_TRUE(outline);
  // Holds plain pointers to source and copy, so both must outlive the context.
  CarryContext context{.source = &source, .copy = &copy, .outline = std::move(*outline), .names_in_use = {},
                       .destination_renames = {}, .carried_destinations = {}};
  // Its destination has null in place of a page, so a walk that reaches this action removes it.
  const std::string dead = "<< /S /GoTo /D [null /Fit] >>";
  const Object chain = parse("<< /S /URI /URI (0) /Next << /S /URI /URI (1) /Next << /S /URI /URI (2) /Next " + dead + " >> >> >>");
  auto carried = carry_action(context, target, chain, 0);
  ASSERT_TRUE(carried && *carried);
  // Counting from depth 0, the dead action sits at depth 3, past the limit of 2, so the walk does
  // not reach it and the chain is unchanged. In the shallow chain below it sits at depth 1 and is
  // cut together with its Next entry.
  EXPECT_EQ(**carried, chain);
  const Object shallow = parse("<< /S /URI /URI (0) /Next " + dead + " >>");
  carried = carry_action(context, target, shallow, 0);
  ASSERT_TRUE(carried && *carried);
  EXPECT_EQ(**carried, parse("<< /S /URI /URI (0) >>"));
  // A destination dictionary whose D leads back to itself is not carried.
  const ObjectId looped = *target.add_object(parse("<< /D 3 0 R >>"));
  auto destination = carry_destination(context, target, Object(looped));
  // The self-reference is no error: the call succeeds and returns an empty result.
  ASSERT_TRUE(destination);
  EXPECT_FALSE(*destination);
}

}  // namespace page_copy
}  // namespace
}  // namespace osmirapdf::ops
