// The whole structure carry on small hand-made files: the keys the copies get in the
// target's ParentTree, the keys that go, the strip path and its touched pages, and
// the root's IDTree, RoleMap, ClassMap and Namespaces afterwards.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/pages/tags/carry_tree.hpp"
#include "osmirapdf/ops/pages/tags/root_entries.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/page_assembly.hpp"
#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace struct_carry_tree {

using syntax::Object;
using syntax::ObjectId;
using ::osmirapdf::testing::open_objects;

// Every test here that carries a tree passes this one value. copy_all takes its carry by value and
// moves from that copy, so the constant can be shared between tests.
const StructCarry kPlain{StructCarry::Plain{}};

// Expected strings are compared with these bytes exactly, so the order of the keys and the spacing
// count as well as the values.
std::string text(const Object& value) { return syntax::object_to_bytes(value); }

// A failed read and an absent object both give "none", so a comparison with it fails as a plain
// difference of strings instead of dereferencing nothing.
std::string stored(const cos::ObjectStore& store, ObjectId id) {
  auto value = store.get_object(id);
  return value && *value ? text(***value) : "none";
}

// Returns a copy, so the result outlives the lookup. An absent object fails the test but lets it
// run on with an empty dictionary; an object of another kind gives the empty dictionary without a
// failure of its own.
syntax::Dictionary dict_at(const cos::ObjectStore& store, ObjectId id) {
  auto value = store.get_object(id);
  EXPECT_TRUE(value && *value);
  const syntax::Dictionary* dict = value && *value ? model::dict_of(***value) : nullptr;
  return dict ? *dict : syntax::Dictionary{};
}

// An absent key gives nullopt, which is how the tests see that a key was stripped. An object that
// is no dictionary looks the same, so tests first make sure that the page or annotation is there.
std::optional<std::int64_t> key_on(const cos::ObjectStore& store, ObjectId id, const char* key) {
  return syntax::dict_get_int(dict_at(store, id), key);
}

// A target with an empty page tree (2) and the root given as 3, further objects from 4.
cos::ObjectStore target_with_root(const std::string& root, const std::vector<std::string>& more = {}) {
  // Objects are numbered from 1 in the order of this list, so the references in the bodies hold
  // only while the catalog, the page tree and the root stay first, second and third.
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R /MarkInfo << /Marked true >> >>",
                                  "<< /Type /Pages /Kids [] /Count 0 >>", root};
  bodies.insert(bodies.end(), more.begin(), more.end());
  return cos::ObjectStore(open_objects(bodies));
}

// What a test needs to look at one copied page: all IDs here are the target's, not the source's.
struct Copied {
  ObjectId page;
  std::vector<ObjectId> annotations;  // the page's Annots, in order
  StructCarryResult result;
};

// Copies the whole source with fields, signatures and annotations switched on, then reads the
// first new page back from the target. A failed copy is reported here and gives an empty result,
// so callers assert the number of annotations before they index them.
Copied copy_all(cos::ObjectStore& target, const cos::Reader& source, StructCarry carry) {
  std::set<std::string> names;
  auto copied = ::osmirapdf::testing::copy_pages_into(target, source, names,
                                                      {.fields = FieldMode::Rename, .signatures = true,
                                                       .annotations = true, .structure = std::move(carry)});
  EXPECT_TRUE(copied) << (copied ? "" : copied.error().message());
  if (!copied) return {};
  Copied out{copied->new_pages.at(0), {}, copied->structure};
  // Read from the target after the copy, because the annotations have new numbers there and the
  // source's would name other objects.
  auto annots = page_annot_refs(target, out.page.number);
  EXPECT_TRUE(annots);
  if (annots) out.annotations = *annots;
  return out;
}

// A one-page source: the page (3) has StructParents 0, its link (4) StructParent 1;
// the ParentTree names the paragraph (7) for the page and the Link element (8) for the
// link, both under the Document element (6).
const std::vector<std::string> kSource = {
    "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /MarkInfo << /Marked true >> >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [4 0 R] /StructParents 0 >>",
    "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /StructParent 1 >>",
    "<< /Type /StructTreeRoot /K [6 0 R] /ParentTree << /Nums [0 [7 0 R 8 0 R] 1 8 0 R] >> /ParentTreeNextKey 2 >>",
    "<< /Type /StructElem /S /Document /P 5 0 R /K [7 0 R] >>",
    "<< /Type /StructElem /S /P /P 6 0 R /Pg 3 0 R /K [0 8 0 R] >>",
    "<< /Type /StructElem /S /Link /P 7 0 R /Pg 3 0 R /K [1 << /Type /OBJR /Obj 4 0 R >>] >>",
};

// The first key given out is the greater of ParentTreeNextKey and the greatest used key plus one.
// With keys 0 to 4, a next key of 3 gives 5 and a next key of 10 gives 10; without a ParentTree
// counting starts at 0.
TEST(StructCarryTreeTest, CopiesTakeKeysAboveAllTheTargetUses) {
  struct Case {
    const char* name;
    std::string root;
    std::int64_t first;
  };
  const std::string five_keys = "/ParentTree << /Nums [0 [] 1 [] 2 [] 3 [] 4 []] >>";
  const std::vector<Case> cases{
      {"a next key below the greatest", "<< /Type /StructTreeRoot /K [4 0 R] " + five_keys + " /ParentTreeNextKey 3 >>",
       5},
      {"a next key above it", "<< /Type /StructTreeRoot /K [4 0 R] " + five_keys + " /ParentTreeNextKey 10 >>", 10},
      {"no ParentTree", "<< /Type /StructTreeRoot /K [4 0 R] >>", 0},
  };
  // One source serves all three cases since it is only read; the target is written to, so each
  // case opens its own.
  const cos::Reader source = open_objects(kSource);
  for (const Case& c : cases) {
    cos::ObjectStore target = target_with_root(c.root, {"<< /Type /StructElem /S /Document /P 3 0 R >>"});
    const Copied copied = copy_all(target, source, kPlain);
    ASSERT_EQ(copied.annotations.size(), 1u) << c.name;
    // Both keys lead to copied elements, so no key is stripped and no page is reported for it.
    EXPECT_TRUE(copied.result.touched_pages.empty()) << c.name;
    // The page is numbered before its link: with a first key of 5 the page gets 5 and the link 6.
    EXPECT_EQ(key_on(target, copied.page, "StructParents"), c.first) << c.name;
    EXPECT_EQ(key_on(target, copied.annotations[0], "StructParent"), c.first + 1) << c.name;

    auto state = parent_tree_at(target, {3, 0});
    ASSERT_TRUE(state && *state) << c.name;
    // Two keys were used, so the next free one is the first plus two. The value worked out by
    // parent_tree_at and the one written in the root must agree, or a later import could start
    // from a used key.
    EXPECT_EQ((*state)->next_key, c.first + 2) << c.name;
    EXPECT_EQ(syntax::dict_get_int((*state)->root_dict, "ParentTreeNextKey"), c.first + 2) << c.name;
    // A next key of 10 leaves 5 to 9 unused, so that case also ends with 5 + 2 = 7 entries, not
    // 12.
    EXPECT_EQ((*state)->entries.size(), (c.first == 0 ? 0u : 5u) + 2) << c.name << ": the old keys stay";
    // The page's array keeps its two places; the link's entry is its element's copy.
    const syntax::Array* page_array = (*state)->entries.at(c.first).as_array();
    // Asserted, because the lines below index into the array.
    ASSERT_NE(page_array, nullptr) << c.name;
    ASSERT_EQ(page_array->size(), 2u) << c.name;
    const Object& link_element = (*state)->entries.at(c.first + 1);
    // The source names the Link element twice, under the page's key and under the link's own.
    // Equal references show that it was copied once and that both places lead to that copy.
    EXPECT_EQ(page_array->at(1), link_element) << c.name;
    // Pg and Obj now name the copied page and link, while the marked content number 1 is kept
    // because the page's content still uses it. P is compared as the last key, although it stands
    // third in the source.
    EXPECT_EQ(stored(target, *link_element.as_reference()),
              "<< /Type /StructElem /S /Link /Pg " + text(Object(copied.page)) + " /K [1 << /Type /OBJR /Obj " +
                  text(Object(copied.annotations[0])) + " >>] /P " + text(page_array->at(0)) + " >>")
        << c.name;
  }
}

// Page 3 names a paragraph and a missing object; page 4 only a missing object. The
// link on page 3 (5) is named by its OBJR (10), as weasyprint writes it; the text
// annotation (6) of page 4 reaches its popup (7) only through Popup.
const std::vector<std::string> kPartial = {
    "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 8 0 R >>",
    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [5 0 R] /StructParents 0 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [6 0 R] /StructParents 1 >>",
    "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /StructParent 2 >>",
    "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /Popup 7 0 R >>",
    "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 6 0 R /StructParent 3 >>",
    "<< /Type /StructTreeRoot /K [9 0 R] /ParentTree << /Nums [0 [9 0 R 40 0 R null 9 0 R] 1 [41 0 R]"
    " 2 10 0 R 3 9 0 R] >> >>",
    "<< /Type /StructElem /S /P /P 8 0 R /Pg 3 0 R /K [0 3] >>",
    "<< /Type /OBJR /Pg 3 0 R /Obj 5 0 R >>",
};

// Each key of the source leads somewhere different: key 0 to a real element among gaps, key 1 only
// to a missing object, key 2 to an OBJR, key 3 to a real element from an annotation that is not in
// any Annots.
TEST(StructCarryTreeTest, KeysThatLeadToNoCopiedElementGo) {
  const cos::Reader source = open_objects(kPartial);
  cos::ObjectStore target = target_with_root("<< /Type /StructTreeRoot /K [4 0 R] >>",
                                             {"<< /Type /StructElem /S /Document /P 3 0 R >>"});
  std::set<std::string> names;
  auto copied = ::osmirapdf::testing::copy_pages_into(target, source, names, {.structure = kPlain});
  ASSERT_TRUE(copied) << copied.error().message();
  const ObjectId first = copied->new_pages.at(0);
  const ObjectId second = copied->new_pages.at(1);
  auto first_annots = page_annot_refs(target, first.number);
  auto second_annots = page_annot_refs(target, second.number);
  ASSERT_TRUE(first_annots && second_annots);
  ASSERT_EQ(first_annots->size(), 1u);
  ASSERT_EQ(second_annots->size(), 1u);

  // The target has no ParentTree, so the one key that survives is numbered 0.
  EXPECT_EQ(key_on(target, first, "StructParents"), 0);
  // The array for this page holds only 41 0 R, which does not exist, so an entry would lead to no
  // element and the page loses its key instead.
  EXPECT_EQ(key_on(target, second, "StructParents"), std::nullopt);
  // The OBJR is no element: the link is untagged, as it was in truth.
  EXPECT_EQ(key_on(target, first_annots->at(0), "StructParent"), std::nullopt);
  // Reached only through Popup: neither carried nor removed.
  const syntax::Dictionary text_annotation = dict_at(target, second_annots->at(0));
  const Object* popup = syntax::dict_get(text_annotation, "Popup");
  ASSERT_TRUE(popup && popup->is_reference());
  // In the source, key 3 names element 9, which is copied. The popup keeps its old number because
  // of how it was reached, not because its element is missing.
  EXPECT_EQ(key_on(target, *popup->as_reference(), "StructParent"), 3);

  auto state = parent_tree_at(target, {3, 0});
  ASSERT_TRUE(state && *state);
  // Only the first page's array is added; the second page, the link and the popup get no entry.
  ASSERT_EQ((*state)->entries.size(), 1u);
  const syntax::Array* page_array = (*state)->entries.at(0).as_array();
  ASSERT_NE(page_array, nullptr);
  // All four places stay, since marked content numbers are indexes into this array: number 3 on
  // the page must still find its element at place 3.
  ASSERT_EQ(page_array->size(), 4u);
  EXPECT_TRUE(page_array->at(1).is_null());
  EXPECT_TRUE(page_array->at(2).is_null());
  // Places 0 and 3 named the same element in the source, so they must name one copy, not two.
  EXPECT_EQ(page_array->at(0), page_array->at(3));
  // The paragraph's parent was the source's root, so its copy hangs under the target's Document
  // element, object 4, and K keeps both marked content numbers.
  EXPECT_EQ(stored(target, *page_array->at(0).as_reference()),
            "<< /Type /StructElem /S /P /Pg " + text(Object(first)) + " /K [0 3] /P 4 0 R >>");
  EXPECT_EQ(stored(target, {4, 0}), "<< /Type /StructElem /S /Document /P 3 0 R /K [" +
                                        text(page_array->at(0)) + "] >>")
      << "no OBJR copied as an element";
  // One key, 0, was used, so the next is 1.
  EXPECT_EQ(syntax::dict_get_int((*state)->root_dict, "ParentTreeNextKey"), 1);
}

// The page (3) with StructParents 0 and its link (4) with StructParent 1, in a source
// whose catalog ends as given.
std::vector<std::string> keyed_source(const std::string& catalog_tail, const std::vector<std::string>& more) {
  // catalog_tail has to close the catalog's dictionary itself, which lets a case add a root or
  // leave it out. The objects in more are numbered from 5.
  std::vector<std::string> bodies{
      "<< /Type /Catalog /Pages 2 0 R" + catalog_tail,
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [4 0 R] /StructParents 0 >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /StructParent 1 >>",
  };
  bodies.insert(bodies.end(), more.begin(), more.end());
  return bodies;
}

// Wherever no element can be carried, the copied page and link must lose their StructParents and
// StructParent, since the old numbers would point into the target's own ParentTree. The target's
// root must stay byte for byte the same.
TEST(StructCarryTreeTest, UncarriedTreesLoseTheirKeys) {
  struct Case {
    const char* name;
    std::vector<std::string> source;
    StructCarry carry;
    bool touched;
  };
  // This becomes object 5 and the element object 6. In the case of the direct root, "null" fills
  // place 5 so that the element keeps its number.
  const std::string tree = "<< /Type /StructTreeRoot /K [6 0 R] /ParentTree << /Nums [0 [6 0 R] 1 6 0 R] >> >>";
  const std::string element = "<< /Type /StructElem /S /P /P 5 0 R /Pg 3 0 R /K [0 << /Type /OBJR /Obj 4 0 R >>] >>";
  // In the last case the tree can be read, but 7 does not exist and 6 is a string. The keys go
  // there too, yet the page is not reported as touched, unlike in the cases where the tree as a
  // whole is not carried.
  const std::vector<Case> cases{
      {"no tree", keyed_source(" >>", {}), kPlain, true},
      {"Skip", keyed_source(" /StructTreeRoot 5 0 R >>", {tree, element}), StructCarry{StructCarry::Skip{}}, true},
      {"a root of the wrong kind", keyed_source(" /StructTreeRoot 5 0 R >>", {"[6 0 R]", element}), kPlain,
       true},
      {"a direct root", keyed_source(" /StructTreeRoot << /ParentTree << /Nums [0 [6 0 R]] >> >> >>", {"null", element}),
       kPlain, true},
      {"a root without ParentTree", keyed_source(" /StructTreeRoot 5 0 R >>", {"<< /K [6 0 R] >>", element}),
       kPlain, true},
      {"a ParentTree naming no element", keyed_source(" /StructTreeRoot 5 0 R >>",
                                                      {"<< /ParentTree << /Nums [0 [7 0 R] 1 6 0 R] >> >>", "(x)"}),
       kPlain, false},
  };
  for (const Case& c : cases) {
    const cos::Reader source = open_objects(c.source);
    cos::ObjectStore target = target_with_root("<< /Type /StructTreeRoot /K [] >>");
    // Taken before the copy, so that the last check compares the whole root and not just single
    // keys.
    const std::string root_before = stored(target, {3, 0});
    const Copied copied = copy_all(target, source, c.carry);
    ASSERT_EQ(copied.annotations.size(), 1u) << c.name;
    EXPECT_EQ(key_on(target, copied.page, "StructParents"), std::nullopt) << c.name;
    EXPECT_EQ(key_on(target, copied.annotations[0], "StructParent"), std::nullopt) << c.name;
    // Only the page is listed, although its link loses a key as well.
    const std::vector<records::ElementId> touched{records::ElementId::of_object(records::IdKind::Page, copied.page)};
    EXPECT_EQ(copied.result.touched_pages, c.touched ? touched : std::vector<records::ElementId>{}) << c.name;
    EXPECT_TRUE(copied.result.renames.empty()) << c.name;
    EXPECT_EQ(stored(target, {3, 0}), root_before) << c.name;
  }
}

// Calls the page copy and the carry one by one instead of through copy_all, so that the journal
// can be measured between the two.
TEST(StructCarryTreeTest, NothingToCarryWritesNothing) {
  // No copied object holds a key, and one holds a key that is no direct integer.
  const cos::Reader source = open_objects(
      {"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /StructParents 5 0 R >>",
       "<< /Type /StructTreeRoot /ParentTree << /Nums [0 []] >> >>", "0"});
  cos::ObjectStore target = target_with_root("<< /Type /StructTreeRoot /K [] >>");
  auto tree = model::read_page_tree(source);
  ASSERT_TRUE(tree);
  model::CopyContext copy(source);
  // The first number the copy will hand out. It has to be read before the pages are copied, or the
  // span given to the carry would start behind them.
  const std::uint64_t first_new = target.state().next_number().value_or(target.base_size());
  auto pages = copy_pages_from_source(copy, target, tree->pages);
  ASSERT_TRUE(pages);
  // Measured after the pages were written, so any growth from here on comes from the carry alone.
  const auto before = target.journal().size();
  auto result = carry_struct_tree(target, source, copy, ImportSpan{first_new, *pages}, kPlain);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->touched_pages.empty());
  EXPECT_TRUE(result->renames.empty());
  EXPECT_EQ(target.journal().size(), before);
  // The key refers to an object holding 0, and 0 is a key in the source's tree. The carry neither
  // follows the reference nor strips it.
  EXPECT_EQ(text(*syntax::dict_get(dict_at(target, pages->at(0)), "StructParents")), "5 0 R");
}

// The walk up from the page's element is limited: it takes 304 down to 49, which is 256 elements,
// and leaves out the 44 from 5 to 48.
TEST(StructCarryTreeTest, DeepChainsStopAfter256Elements) {
  // Span elements 5 to 304, each the parent of the next; the page's content is in 304.
  std::vector<std::string> bodies{
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /StructParents 0 >>",
      "<< /Type /StructTreeRoot /K [5 0 R] /ParentTree << /Nums [0 [304 0 R]] >> >>"};
  // The first element has the root, 4, as its parent and the last holds marked content 0; each one
  // between points to its neighbours' numbers, so the chain is 300 long.
  for (int number = 5; number <= 304; ++number) {
    const std::string parent = number == 5 ? "4" : std::to_string(number - 1);
    const std::string kid = number == 304 ? "0" : std::to_string(number + 1) + " 0 R";
    bodies.push_back("<< /Type /StructElem /S /Span /P " + parent + " 0 R /Pg 3 0 R /K [" + kid + "] >>");
  }
  const cos::Reader source = open_objects(bodies);
  cos::ObjectStore target = target_with_root("<< /Type /StructTreeRoot /K [4 0 R] >>",
                                             {"<< /Type /StructElem /S /Document /P 3 0 R >>"});
  copy_all(target, source, kPlain);
  // Up from the page's element: 256 copies, the highest hanging under the Document.
  auto state = parent_tree_at(target, {3, 0});
  ASSERT_TRUE(state && *state);
  // The target had no ParentTree, so the page's array is entry 0, and its single place names the
  // copy of element 304.
  ObjectId at = *(*state)->entries.at(0).as_array()->at(0).as_reference();
  // Starts at 1 because the element found above is already a copy.
  int copies = 1;
  for (;; ++copies) {
    const syntax::Dictionary element = dict_at(target, at);
    const Object* parent = syntax::dict_get(element, "P");
    ASSERT_TRUE(parent && parent->is_reference());
    // Leaves before moving on, so that at still names the highest copy for the last check.
    if (*parent->as_reference() == ObjectId{4, 0}) break;
    at = *parent->as_reference();
    // Ends the loop if the parents never lead to the Document, as in a cycle; the source has only
    // 300 elements.
    ASSERT_LT(copies, 300);
  }
  EXPECT_EQ(copies, 256);
  EXPECT_EQ(stored(target, {4, 0}), "<< /Type /StructElem /S /Document /P 3 0 R /K [" + text(Object(at)) + "] >>");
}

// Calls the merge directly with plans written by hand, so each root entry can be tested without
// copying pages.
TEST(StructCarryTreeTest, RootEntriesChangeOnlyWhereSomethingIsAdded) {
  struct Case {
    const char* name;
    std::string root;  // object 3; 4 is a RoleMap object, 5 an IDTree node
    StructMergePlan plan;
    StructIdMap ids;
    std::string expected;
  };
  StructMergePlan nothing;
  StructMergePlan one_role;
  // A # in a PDF name is written as #23, so Chapter#2 appears as Chapter#232 in the expected
  // bytes.
  one_role.role_additions = {{"Chapter#2", "Sect"}};
  StructMergePlan everything = one_role;
  everything.class_additions = {{"Blue#2", Object(ObjectId{9, 0})}};
  everything.namespace_additions = {Object(ObjectId{8, 0})};
  // An entry is rewritten only if the plan adds to it: the ClassMap 6 0 R stays a reference beside
  // a changed RoleMap. Existing entries keep their place and order, new ones go to the end, and a
  // RoleMap that is no dictionary is replaced.
  const std::vector<Case> cases{
      {"no additions", "<< /RoleMap 4 0 R /IDTree 5 0 R >>", nothing, {}, "<< /RoleMap 4 0 R /IDTree 5 0 R >>"},
      {"an indirect RoleMap made direct", "<< /RoleMap 4 0 R /ClassMap 6 0 R >>", one_role, {},
       "<< /RoleMap << /Chapter /Part /Note /P /Chapter#232 /Sect >> /ClassMap 6 0 R >>"},
      {"a RoleMap of the wrong kind", "<< /RoleMap 7 >>", one_role, {}, "<< /RoleMap << /Chapter#232 /Sect >> >>"},
      {"all four", "<< /ClassMap << /Blue << /O /Layout >> >> /Namespaces [7 0 R] >>", everything, {},
       "<< /ClassMap << /Blue << /O /Layout >> /Blue#232 9 0 R >> /Namespaces [7 0 R 8 0 R]"
       " /RoleMap << /Chapter#232 /Sect >> >>"},
  };
  for (const Case& c : cases) {
    cos::ObjectStore target = target_with_root(c.root, {"<< /Chapter /Part /Note /P >>", "<< /Names [(A) 3 0 R] >>"});
    ASSERT_TRUE(merge_struct_root_entries(c.plan, target, {3, 0}, c.ids)) << c.name;
    EXPECT_EQ(stored(target, {3, 0}), c.expected) << c.name;
  }

  // IDs B#2 and C join A and B, in name order.
  cos::ObjectStore target = target_with_root("<< /IDTree 4 0 R >>", {"<< /Kids [5 0 R] >>",
                                                                     "<< /Limits [(A) (B)] /Names [(A) 3 0 R (B) 3 0 R] >>"});
  // C is given before B#2, but the finished tree has to be sorted, and B#2 comes after B because B
  // is its beginning.
  const StructIdMap ids{{"C", Object(ObjectId{7, 0})}, {"B#2", Object(ObjectId{6, 0})}};
  // The plan is empty, so the IDs alone must be enough to change the root.
  ASSERT_TRUE(merge_struct_root_entries(nothing, target, {3, 0}, ids));
  const syntax::Dictionary root = dict_at(target, {3, 0});
  // Read back as a flat list, so the test does not depend on how the entries are spread over
  // nodes.
  auto entries = model::name_tree_entries(target.reader(), *syntax::dict_get(root, "IDTree"));
  ASSERT_TRUE(entries);
  std::vector<std::string> listed;
  for (const model::NameTreeEntry& entry : *entries) listed.push_back(entry.key + " " + text(entry.value));
  EXPECT_EQ(listed, (std::vector<std::string>{"A 3 0 R", "B 3 0 R", "B#2 6 0 R", "C 7 0 R"}));

  // A root that is a stream stays as it was.
  cos::ObjectStore stream_root = target_with_root("<< /Length 0 >>\nstream\n\nendstream");
  const std::string before = stored(stream_root, {3, 0});
  // The merge reports success here even with additions waiting; only the unchanged bytes show that
  // it did nothing.
  ASSERT_TRUE(merge_struct_root_entries(everything, stream_root, {3, 0}, ids));
  EXPECT_EQ(stored(stream_root, {3, 0}), before);
}

}  // namespace struct_carry_tree
}  // namespace
}  // namespace osmirapdf::ops
