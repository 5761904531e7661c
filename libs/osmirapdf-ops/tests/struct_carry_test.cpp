// The structure carry's first steps on small hand-made files: the target's tree made
// ready, roles, classes, namespaces and IDs planned, and the needed elements copied
// with what points outside the copy dropped.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/pages/copy_pages.hpp"
#include "osmirapdf/ops/pages/tags/copy_elements.hpp"
#include "osmirapdf/ops/pages/tags/merge_plan.hpp"
#include "osmirapdf/ops/pages/tags/target_tree.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace struct_carry {

using syntax::Object;
using syntax::ObjectId;
using ::osmirapdf::testing::open_objects;
using ::osmirapdf::testing::parse;

// Tests compare objects as serialised text. Key order therefore counts: an expected string has to
// list the keys in the order the stored dictionary holds them.
std::string text(const Object& value) { return syntax::object_to_bytes(value); }

// The result is unwrapped in steps: a lookup that failed and one that found nothing both give
// "none". A wrong object number thus shows up as a readable mismatch instead of a crash.
std::string stored(const cos::ObjectStore& store, ObjectId id) {
  auto value = store.get_object(id);
  return value && *value ? text(***value) : "none";
}

// Returns a copy, so later writes to the store don't show in it; take it after the step under
// test. A failed lookup is recorded as a test failure, but the test goes on with an empty
// dictionary.
syntax::Dictionary catalog_of(const cos::ObjectStore& store) {
  auto catalog = cos::catalog(store.reader());
  EXPECT_TRUE(catalog);
  return catalog ? **catalog : syntax::Dictionary{};
}

// A target whose catalog (1) leads to a page tree (2) and to the root given as 3,
// the further objects numbered from 4.
cos::ObjectStore tagged_target(const std::string& root, const std::vector<std::string>& more = {}) {
  // Position decides the object number: the first body is object 1, so the root has to stay third
  // for the catalog's 3 0 R to reach it.
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R >>",
                                  "<< /Type /Pages /Kids [] /Count 0 >>", root};
  // The first entry of more becomes object 4, the second object 5, and so on. The references
  // inside the bodies rely on this.
  bodies.insert(bodies.end(), more.begin(), more.end());
  return cos::ObjectStore(open_objects(bodies));
}

// Builds the context as the plan and copy steps expect it. It keeps a pointer to the source, so
// the reader has to outlive the context. Checks here are EXPECT, since googletest's ASSERT macros
// can't be used in a function that returns a value.
StructCarryContext context_over(const cos::Reader& source) {
  StructCarryContext context;
  context.source = &source;
  auto tree = model::read_struct_tree(source);
  EXPECT_TRUE(tree && *tree);
  if (tree && *tree) context.source_tree = std::move(**tree);
  auto catalog = cos::catalog(source);
  EXPECT_TRUE(catalog);
  if (catalog) {
    const Object* root = syntax::dict_get(**catalog, "StructTreeRoot");
    // The root's ID is set only when the catalog names it by reference. A root written directly in
    // the catalog has no object number, and source_root keeps its default.
    if (root && root->is_reference()) context.source_root = *root->as_reference();
  }
  return context;
}

TEST(StructCarryTest, TargetTreeGivesTheAttachParent) {
  struct Case {
    const char* name;
    std::string root;
    std::vector<std::string> more;
    // Where copied top-level elements are to hang: the root itself (3) or its Document kid (4).
    ObjectId attach;
  };
  // Object 4 is expected only where the root has a single kid, held in an object of its own, whose
  // type is Document either as written or through the role map: /Book mapped to /Document gives 4.
  // Two kids, a direct kid without a number to point at, or a /Sect kid give the root, 3. K
  // appears both as an array and as a lone value.
  const std::vector<Case> cases{
      {"one Document kid", "<< /Type /StructTreeRoot /K [4 0 R] >>", {"<< /S /Document /P 3 0 R >>"}, {4, 0}},
      {"a kid the role map makes Document", "<< /Type /StructTreeRoot /K 4 0 R /RoleMap << /Book /Document >> >>",
       {"<< /S /Book /P 3 0 R >>"}, {4, 0}},
      {"two kids, one Document", "<< /Type /StructTreeRoot /K [4 0 R 5 0 R] >>",
       {"<< /S /Document /P 3 0 R >>", "<< /S /P /P 3 0 R >>"}, {3, 0}},
      {"a direct Document kid", "<< /Type /StructTreeRoot /K << /S /Document >> >>", {}, {3, 0}},
      {"a kid of another type", "<< /Type /StructTreeRoot /K [4 0 R] >>", {"<< /S /Sect /P 3 0 R >>"}, {3, 0}},
  };
  for (const Case& c : cases) {
    // A fresh target for each case, so that nothing written for one can reach the next.
    cos::ObjectStore target = tagged_target(c.root, c.more);
    // Taken after the target is built, so the comparison below sees just what the preparation
    // itself adds to the journal.
    const auto before = target.journal().size();
    auto prep = prepare_target_struct_tree(target, StructCarry{StructCarry::Plain{}});
    ASSERT_TRUE(prep) << c.name;
    EXPECT_EQ(prep->root, (ObjectId{3, 0})) << c.name;
    EXPECT_EQ(prep->attach_parent, c.attach) << c.name;
    EXPECT_FALSE(prep->wrap) << c.name;
    EXPECT_EQ(target.journal().size(), before) << c.name << ": an existing tree is only read";
  }
}

TEST(StructCarryTest, UntaggedTargetGetsASkeletonAndIsMarked) {
  // MarkInfo held in an object of its own, with another entry and Marked false.
  cos::ObjectStore target(open_objects({"<< /Type /Catalog /Pages 2 0 R /MarkInfo 3 0 R >>",
                                        "<< /Type /Pages /Kids [] /Count 0 >>",
                                        "<< /Suspects false /Marked false /UserProperties true >>"}));
  // The catalog has no StructTreeRoot, so the preparation has to write a root and a Document
  // element and link them to the catalog.
  auto prep = prepare_target_struct_tree(target, StructCarry{StructCarry::Wrapped{"Annex"}});
  ASSERT_TRUE(prep);
  // The tree part of the result doesn't list the Document element just made; that one is reached
  // through attach_parent.
  EXPECT_TRUE(prep->tree.elements.empty());
  // At this stage the wrapper is only asked for: wrap is true and the title is kept, but
  // attach_parent is still the Document element, as the check of its text below shows.
  EXPECT_TRUE(prep->wrap);
  EXPECT_EQ(prep->title, "Annex");
  const syntax::Dictionary catalog = catalog_of(target);
  // The new root's number isn't fixed by the test; it is taken from the result and compared as a
  // reference.
  EXPECT_EQ(text(*syntax::dict_get(catalog, "StructTreeRoot")), text(Object(prep->root)));
  // The catalog pointed at object 3 before. Now it holds the dictionary itself, with Marked turned
  // to true in its old place and the other two entries kept.
  EXPECT_EQ(text(*syntax::dict_get(catalog, "MarkInfo")), "<< /Suspects false /Marked true /UserProperties true >>");
  // Root and Document point at each other, K down and P up. The Document has no K yet, as nothing
  // has been copied under it.
  EXPECT_EQ(stored(target, prep->root),
            "<< /Type /StructTreeRoot /K [" + std::to_string(prep->attach_parent.number) + " 0 R] >>");
  EXPECT_EQ(stored(target, prep->attach_parent),
            "<< /Type /StructElem /S /Document /P " + std::to_string(prep->root.number) + " 0 R >>");
}

// One source and one target root with what the plan should make of them. Both root strings must
// start with "<<", because the test cuts off those two characters to put the Type entry in front.
struct PlanCase {
  const char* name;
  std::string source_root;  // object 3 of the source, objects 4 and on after it
  std::vector<std::string> source_more;
  std::string target_root;  // object 3 of the target
  std::vector<std::string> target_more;
  // Held in a map, as the order of the renames isn't checked. The additions below are vectors, so
  // their order is.
  std::map<std::string, std::string> role_renames;
  std::vector<std::pair<std::string, std::string>> role_additions;
  std::map<std::string, std::string> class_renames;
  std::vector<std::string> class_additions;  // name = value as written in the target
  // Expected in the order recorded, which for these cases is at most one entry.
  std::vector<StructRename> renames;
};

TEST(StructCarryTest, PlanRenamesWhatClashesAndAddsWhatIsMissing) {
  // A name clashes when both sides define it differently, and it then takes the first suffix from
  // #2 on that neither side uses. With Chapter#2 already a role of the source, Chapter becomes
  // Chapter#3 and Chapter#2 is added under its own name. A type that names a renamed role follows
  // it: Sub, mapped to Chapter, is added as Sub to Chapter#2. Classes are compared by content, so
  // a reference to an equal dictionary is no clash.
  const std::vector<PlanCase> cases{
      {"role clash", "<< /RoleMap << /Chapter /Sect >> >>", {}, "<< /RoleMap << /Chapter /Part >> >>", {},
       {{"Chapter", "Chapter#2"}}, {{"Chapter#2", "Sect"}}, {}, {},
       {{"Chapter", "Chapter#2", RenameKind::Role}}},
      {"role clash with the source holding the first candidate",
       "<< /RoleMap << /Chapter /Sect /Chapter#2 /Div >> >>", {}, "<< /RoleMap << /Chapter /Part >> >>", {},
       {{"Chapter", "Chapter#3"}}, {{"Chapter#3", "Sect"}, {"Chapter#2", "Div"}}, {}, {},
       {{"Chapter", "Chapter#3", RenameKind::Role}}},
      {"same role, same type", "<< /RoleMap << /Note /P >> >>", {}, "<< /RoleMap << /Note /P >> >>", {}, {}, {},
       {}, {}, {}},
      {"a type that is a renamed role", "<< /RoleMap << /Chapter /Sect /Sub /Chapter >> >>", {},
       "<< /RoleMap << /Chapter /Part >> >>", {}, {{"Chapter", "Chapter#2"}},
       {{"Chapter#2", "Sect"}, {"Sub", "Chapter#2"}}, {}, {}, {{"Chapter", "Chapter#2", RenameKind::Role}}},
      {"equal classes after resolving", "<< /ClassMap << /Blue 4 0 R >> >>", {"<< /O /Layout /Color [0 0 1] >>"},
       "<< /ClassMap << /Blue << /O /Layout /Color [0 0 1] >> >> >>", {}, {}, {}, {}, {}, {}},
      {"different classes", "<< /ClassMap << /Blue 4 0 R /Red << /O /Layout >> >> >>",
       {"<< /O /Layout /Color [0 0 1] >>"}, "<< /ClassMap << /Blue << /O /Layout /Color [1 0 0] >> >> >>", {}, {},
       {}, {{"Blue", "Blue#2"}}, {"Blue#2 = 4 0 R", "Red = << /O /Layout >>"},
       {{"Blue", "Blue#2", RenameKind::Class}}},
  };
  for (const PlanCase& c : cases) {
    // Cutting the first two characters and putting the Type entry in front turns "<< /RoleMap ..."
    // into a full structure tree root, which becomes object 3.
    std::vector<std::string> source_bodies{"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R >>",
                                           "<< /Type /Pages /Kids [] /Count 0 >>",
                                           "<< /Type /StructTreeRoot " + c.source_root.substr(2)};
    source_bodies.insert(source_bodies.end(), c.source_more.begin(), c.source_more.end());
    // Declared before the copy and structure contexts, so it outlives both; the structure context
    // holds a pointer to it.
    const cos::Reader source = open_objects(source_bodies);
    // The target's copies are numbered past its own objects, from 4 on.
    cos::ObjectStore target = tagged_target("<< /Type /StructTreeRoot " + c.target_root.substr(2), c.target_more);
    model::CopyContext copy(source);
    StructCarryContext context = context_over(source);
    auto prep = prepare_target_struct_tree(target, StructCarry{StructCarry::Plain{}});
    ASSERT_TRUE(prep) << c.name;
    // Needs the prepared target, since the plan weighs the source's names against those the target
    // has. Renames are recorded in the context and not in the plan, which is why they are checked
    // there.
    auto plan = plan_struct_merge(context, target, copy, *prep);
    ASSERT_TRUE(plan) << c.name << ": " << plan.error().message();
    // Moved into an ordered map, so the comparison doesn't depend on how the plan stores its
    // entries.
    std::map<std::string, std::string> role_renames(plan->role_renames.begin(), plan->role_renames.end());
    EXPECT_EQ(role_renames, c.role_renames) << c.name;
    // Kept as a sequence: additions are expected in the source's order, as with Chapter#3 before
    // Chapter#2.
    std::vector<std::pair<std::string, std::string>> role_additions(plan->role_additions.begin(),
                                                                    plan->role_additions.end());
    EXPECT_EQ(role_additions, c.role_additions) << c.name;
    std::map<std::string, std::string> class_renames(plan->class_renames.begin(), plan->class_renames.end());
    EXPECT_EQ(class_renames, c.class_renames) << c.name;
    std::vector<std::string> class_additions;
    for (const auto& [name, value] : plan->class_additions) {
      class_additions.push_back(name + " = " + text(value));
      // The reference alone proves little, as 4 0 R is the class's number in the source too. In
      // the target, objects 1 to 3 are taken, so the copy also lands on 4; reading it back shows
      // that the value really came over.
      if (value.is_reference()) {
        EXPECT_EQ(stored(target, *value.as_reference()), "<< /O /Layout /Color [0 0 1] >>") << c.name;
      }
    }
    EXPECT_EQ(class_additions, c.class_additions) << c.name;
    EXPECT_EQ(context.renames, c.renames) << c.name;
  }
}

TEST(StructCarryTest, PlanMatchesNamespacesByTheirStringAndCollectsTargetIds) {
  // Namespace 4 gives its string through a reference to object 7, so matching it needs the
  // reference followed. The second entry is written directly, 5 has a string the target lacks, and
  // 6 has no string at all.
  const cos::Reader source = open_objects({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /Type /StructTreeRoot /Namespaces [4 0 R << /NS (http://direct) >> 5 0 R 6 0 R] >>",
      "<< /Type /Namespace /NS 7 0 R >>",
      "<< /Type /Namespace /NS (http://b) >>",
      "<< /Type /Namespace >>",
      "(http://a)",
  });
  // Both namespaces have the same string, to show which one wins. The IDs sit one level down,
  // under Kids, and out of order.
  cos::ObjectStore target = tagged_target(
      "<< /Type /StructTreeRoot /Namespaces [4 0 R 5 0 R] /IDTree << /Kids [6 0 R] >> >>",
      {"<< /Type /Namespace /NS (http://a) /Old true >>", "<< /Type /Namespace /NS (http://a) >>",
       "<< /Limits [(A) (B)] /Names [(B) 4 0 R (A) 4 0 R] >>"});
  model::CopyContext copy(source);
  StructCarryContext context = context_over(source);
  auto prep = prepare_target_struct_tree(target, StructCarry{StructCarry::Plain{}});
  ASSERT_TRUE(prep);
  auto plan = plan_struct_merge(context, target, copy, *prep);
  ASSERT_TRUE(plan) << plan.error().message();

  // The later of the target's two http://a namespaces stands for the source's.
  ASSERT_EQ(plan->namespace_map.size(), 3u);
  EXPECT_EQ(text(plan->namespace_map.at({4, 0})), "5 0 R");
  ASSERT_EQ(plan->namespace_additions.size(), 2u);  // http://b and the one without NS
  // The map and the additions hold the same reference, so an element that used namespace 5 in the
  // source will point at the copy that is listed for the target.
  EXPECT_EQ(plan->namespace_map.at({5, 0}), plan->namespace_additions[0]);
  EXPECT_EQ(plan->namespace_map.at({6, 0}), plan->namespace_additions[1]);
  EXPECT_EQ(stored(target, *plan->namespace_additions[0].as_reference()), "<< /Type /Namespace /NS (http://b) >>");
  // Each ID is collected once into a set, so the order B, A in the Names array doesn't matter.
  EXPECT_EQ(plan->existing_ids, (std::set<syntax::Bytes>{"A", "B"}));
  // Namespaces are matched or added but not renamed, and at this step IDs are just gathered;
  // clashes among them are settled when elements are copied.
  EXPECT_TRUE(context.renames.empty());
}

TEST(StructCarryTest, RenameRecordsAreText) {
  StructCarryContext context;
  // The byte E9 by itself isn't valid UTF-8. The record holds the replacement character U+FFFD in
  // its place, the three bytes EF BF BD, so it can be shown as text. The # also ends the hex
  // escape in the literal.
  record_rename(context, RenameKind::Id, "caf\xe9", "caf\xe9#2");
  ASSERT_EQ(context.renames.size(), 1u);
  EXPECT_EQ(context.renames[0], (StructRename{"caf\xEF\xBF\xBD", "caf\xEF\xBF\xBD#2", RenameKind::Id}));
  // The largest 32-bit unsigned value has to come out as such and not as a negative number.
  EXPECT_EQ(suffixed_name("Heading", 4294967295u), "Heading#4294967295");
  const std::set<syntax::Bytes> ids{"X", "X#2"};
  // X and X#2 are both taken. With 2 as the last argument there is no further try and the result
  // is empty; with 3 the free X#3 is reached.
  EXPECT_EQ(unique_struct_id(ids, "X", 2), std::nullopt);
  EXPECT_EQ(unique_struct_id(ids, "X", 3), "X#3");
}

// Page 3 stays behind, page 4 is copied. The Document element (6) holds an element of
// page 3 (7) and a Chapter of page 4 (8) with every kind of kid; 11 is an element of
// page 4 whose parent is not in the source.
const std::vector<std::string> kSource = {
    "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R >>",
    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [13 0 R] /StructParents 0 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [14 0 R]"
    " /Resources << /XObject << /X1 15 0 R >> >> /StructParents 1 >>",
    "<< /Type /StructTreeRoot /K [6 0 R] /RoleMap << /Chapter /Sect >>"
    " /ClassMap << /Blue << /O /Layout /Color [0 0 1] >> >> /Namespaces [17 0 R] >>",
    "<< /Type /StructElem /S /Document /P 5 0 R /K [7 0 R 8 0 R] >>",
    "<< /Type /StructElem /S /P /P 6 0 R /Pg 3 0 R /K 0 >>",
    "<< /Type /StructElem /S /Chapter /P 6 0 R /Pg 4 0 R /C [/Blue /Other] /ID (X) /Ref [7 0 R] /Lang (en) /NS 17 0 R"
    " /K [9 0 R 10 0 R 0 << /Type /OBJR /Obj 13 0 R >> << /Type /OBJR /Obj 14 0 R >>"
    " << /Type /MCR /MCID 1 /Stm 15 0 R >> << /Type /MCR /MCID 2 /Stm 16 0 R >> 12 0 R] >>",
    "<< /Type /StructElem /S /Span /P 8 0 R /ID (X) /K [3] >>",
    "<< /Type /StructElem /S /P /P 8 0 R /Pg 3 0 R /K [4 << /Type /MCR /Pg 4 0 R /MCID 5 >>] >>",
    "<< /Type /StructElem /S /Figure /P 40 0 R /Pg 4 0 R /K 6 /ID (Y) /NS << /NS (http://a) >> >>",
    "<< /Type /OBJR /Pg 4 0 R /Obj 14 0 R >>",
    "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /P 3 0 R /StructParent 2 >>",
    "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /P 4 0 R /StructParent 3 >>",
    "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 1 >>\nstream\nA\nendstream",
    "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 1 >>\nstream\nB\nendstream",
    "<< /Type /Namespace /NS (http://a) >>",
};

// What the tests look at after a carry. The contexts are local to the helper, so their results are
// copied out here.
struct Carried {
  // From an element's ID in the source to the ID of its copy in the target.
  std::map<ObjectId, ObjectId> elements;
  StructIdMap ids;
  std::vector<StructRename> renames;
  ObjectId page;
  TargetStructPrep prep;
};

// Runs the steps in the order they depend on each other: pages, target tree, plan, elements. One
// copy context serves them all, so the elements can find the new numbers of the page, its link and
// its form.
Carried carry_page_four(cos::ObjectStore& target, const cos::Reader& source, StructCarry carry) {
  auto tree = model::read_page_tree(source);
  EXPECT_TRUE(tree);
  model::CopyContext copy(source);
  // Index 1 is the second page, object 4. It has to be copied before the elements, because their
  // Pg, Obj and Stm entries are kept or dropped by what has come along.
  auto pages = copy_pages_from_source(copy, target, std::vector{tree->pages[1]});
  EXPECT_TRUE(pages);
  StructCarryContext context = context_over(source);
  // Element 7 is left out, as it belongs to page 3 alone. Element 10 names page 3 as its page but
  // is needed for its one MCR on page 4.
  context.needed = {{6, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0}};
  auto prep = prepare_target_struct_tree(target, carry);
  EXPECT_TRUE(prep);
  auto plan = plan_struct_merge(context, target, copy, *prep);
  EXPECT_TRUE(plan);
  auto ids = copy_struct_elements(context, target, copy, *prep, *plan);
  // The message is asked for only on failure, since a successful result has no error to read.
  EXPECT_TRUE(ids) << (ids ? "" : ids.error().message());
  // The preparation is copied after the elements are, because that step can change it: a wrapper
  // made there clears wrap and moves attach_parent.
  return Carried{context.element_map, ids ? *ids : StructIdMap{}, context.renames, pages->at(0), *prep};
}

// Writes generation 0, which fits the objects in these tests.
std::string ref(ObjectId id) { return std::to_string(id.number) + " 0 R"; }

TEST(StructCarryTest, CopiedElementsKeepOnlyWhatCameAlong) {
  const cos::Reader source = open_objects(kSource);
  // The target's Document element keeps its kids in an array object (5), which grows.
  cos::ObjectStore target = tagged_target(
      "<< /Type /StructTreeRoot /K [4 0 R] /RoleMap << /Chapter /Part >> /ClassMap << /Blue << /O /Layout >> >>"
      " /IDTree << /Names [(Y) 4 0 R] >> /Namespaces [7 0 R] >>",
      {"<< /Type /StructElem /S /Document /P 3 0 R /K 5 0 R >>", "[6 0 R]", "<< /Type /StructElem /S /P /P 4 0 R >>",
       "<< /Type /Namespace /NS (http://a) >>"});
  const Carried carried = carry_page_four(target, source, StructCarry{StructCarry::Plain{}});
  // Elements 8, 9, 10 and 11. Object 6 was needed too, but the target's own Document element takes
  // its place.
  ASSERT_EQ(carried.elements.size(), 4u);  // the Document element is not copied
  EXPECT_FALSE(carried.elements.contains({6, 0}));
  const ObjectId chapter = carried.elements.at({8, 0});
  const ObjectId span = carried.elements.at({9, 0});
  const ObjectId para = carried.elements.at({10, 0});
  const ObjectId figure = carried.elements.at({11, 0});
  const std::string page = ref(carried.page);

  // Kept in a named variable, because the dictionary and the pointers taken below refer into it.
  const Object copied_page = parse(stored(target, carried.page));
  const syntax::Dictionary& page_dict = *copied_page.as_dictionary();
  // The new numbers of the link and the form are read from the copied page, so the expected texts
  // don't depend on how the page copy numbers its objects.
  const std::string annotation = text(syntax::dict_get(page_dict, "Annots")->as_array()->at(0));
  const Object* resources = syntax::dict_get(page_dict, "Resources");
  const std::string stream =
      text(*syntax::dict_get(*syntax::dict_get(*resources->as_dictionary(), "XObject")->as_dictionary(), "X1"));
  // Kept: the element kids, the integer kid of page 4, the OBJR of its link and the MCR
  // of its form; the OBJR kept in an object of its own is written anew. Gone: the OBJR
  // of page 3's link, the MCR of a stream left behind and the Ref to page 3's element.
  const ObjectId objr{figure.number + 1, 0};  // added after the reserved numbers
  // A # inside a PDF name is written as #23, so the name Chapter#2 reads /Chapter#232. /Other is
  // in neither class map and stays as it is. P and ID stand last, as they are set anew after the
  // other entries.
  EXPECT_EQ(stored(target, chapter), "<< /Type /StructElem /S /Chapter#232 /Pg " + page +
                                         " /C [/Blue#232 /Other] /Lang (en) /NS 7 0 R /K [" + ref(span) + " " + ref(para) +
                                         " 0 << /Type /OBJR /Obj " + annotation + " >> << /Type /MCR /MCID 1 /Stm " +
                                         stream + " >> " + ref(objr) + "] /P 4 0 R /ID (X) >>");
  EXPECT_EQ(stored(target, objr), "<< /Type /OBJR /Pg " + page + " /Obj " + annotation + " >>");
  // No page of its own: its integer kid goes, and with it K; its ID clashes.
  EXPECT_EQ(stored(target, span), "<< /Type /StructElem /S /Span /P " + ref(chapter) + " /ID (X#2) >>");
  // A namespace given directly has nothing to stand for in the target: the figure's NS
  // goes. Page 3 left behind: its Pg and integer kid go; the MCR on page 4 is the one kid.
  EXPECT_EQ(stored(target, para),
            "<< /Type /StructElem /S /P /K << /Type /MCR /Pg " + page + " /MCID 5 >> /P " + ref(chapter) + " >>");
  // Y belongs to an element of the target, so the figure gets Y#2. Its parent, 40, doesn't exist
  // in the source, so it hangs from the attach parent, 4.
  EXPECT_EQ(stored(target, figure), "<< /Type /StructElem /S /Figure /Pg " + page + " /K 6 /P 4 0 R /ID (Y#2) >>");

  // The top-level copies join the array object in the source root's order, then the
  // orphan; the Document element itself is untouched.
  EXPECT_EQ(stored(target, {5, 0}), "[6 0 R " + ref(chapter) + " " + ref(figure) + "]");
  EXPECT_EQ(stored(target, {4, 0}), "<< /Type /StructElem /S /Document /P 3 0 R /K 5 0 R >>");
  // Roles and classes come first, recorded by the plan; the IDs follow in the order the elements
  // are copied.
  EXPECT_EQ(carried.renames, (std::vector<StructRename>{{"Chapter", "Chapter#2", RenameKind::Role},
                                                         {"Blue", "Blue#2", RenameKind::Class},
                                                         {"X", "X#2", RenameKind::Id},
                                                         {"Y", "Y#2", RenameKind::Id}}));
  std::map<std::string, std::string> ids;
  for (const auto& [id, element] : carried.ids) ids.emplace(id, text(element));
  // Holds the IDs of copied elements under their final names. The target's own Y isn't among them.
  EXPECT_EQ(ids, (std::map<std::string, std::string>{{"X", ref(chapter)}, {"X#2", ref(span)}, {"Y#2", ref(figure)}}));
}

TEST(StructCarryTest, WrappedCopiesHangUnderOnePartWithTheTitle) {
  const cos::Reader source = open_objects(kSource);
  // A new document has no structure tree, so the root and the Document element are made by the
  // carry itself.
  auto created = new_document_store("1.7", {});
  ASSERT_TRUE(created);
  cos::ObjectStore target = std::move(*created);
  const Carried carried = carry_page_four(target, source, StructCarry{StructCarry::Wrapped{"Annex"}});
  const ObjectId chapter = carried.elements.at({8, 0});
  const ObjectId figure = carried.elements.at({11, 0});
  // Making the Part clears the flag and moves attach_parent from the Document element to the Part.
  EXPECT_FALSE(carried.prep.wrap);
  const ObjectId part = carried.prep.attach_parent;
  const syntax::Dictionary catalog = catalog_of(target);
  EXPECT_EQ(text(*syntax::dict_get(catalog, "MarkInfo")), "<< /Marked true >>");
  const ObjectId root = *syntax::dict_get(catalog, "StructTreeRoot")->as_reference();
  // This is the text of the root, not of the Document element. What follows its bracket starts
  // with the Document's reference.
  const std::string document_text = stored(target, root);
  const std::string document = document_text.substr(document_text.find('[') + 1);
  // For text such as "4 0 R] >>", stoul stops at the first space and gives 4. The Document now has
  // a K, with the Part as its one kid.
  EXPECT_EQ(stored(target, {static_cast<std::uint32_t>(std::stoul(document)), 0}),
            "<< /Type /StructElem /S /Document /P " + ref(root) + " /K [" + ref(part) + "] >>");
  // Cutting at the closing bracket leaves the whole reference, such as 4 0 R, which is the Part's
  // parent.
  EXPECT_EQ(stored(target, part), "<< /Type /StructElem /S /Part /P " + document.substr(0, document.find(']')) +
                                      " /T (Annex) /K [" + ref(chapter) + " " + ref(figure) + "] >>");
  // The chapter's parent is the Part here, not the Document, and its ID stays X as the first to
  // claim it.
  EXPECT_NE(stored(target, chapter).find("/P " + ref(part) + " /ID (X)"), std::string::npos);
  // The namespace the target lacked is copied, and the chapter points at the copy.
  const std::string chapter_text = stored(target, chapter);
  const std::size_t ns = chapter_text.find("/NS ");
  // Stops the test here if there is no NS, since the offsets below are counted from its position.
  ASSERT_NE(ns, std::string::npos);
  // Skips the four characters of "/NS " and ends after the R. With "/NS 12 0 R" at 50, " R" is
  // found at 58, and 58 + 2 - 50 - 4 gives the six characters "12 0 R".
  const std::string ns_ref = chapter_text.substr(ns + 4, chapter_text.find(" R", ns) + 2 - ns - 4);
  EXPECT_EQ(stored(target, {static_cast<std::uint32_t>(std::stoul(ns_ref)), 0}),
            "<< /Type /Namespace /NS (http://a) >>");
  // The target had no classes or roles of its own: nothing clashed.
  EXPECT_EQ(carried.renames, (std::vector<StructRename>{{"X", "X#2", RenameKind::Id}}));
}

TEST(StructCarryTest, NothingNeededMakesNoWrapper) {
  const cos::Reader source = open_objects(kSource);
  cos::ObjectStore target = tagged_target("<< /Type /StructTreeRoot /K [] >>");
  model::CopyContext copy(source);
  StructCarryContext context = context_over(source);
  // Just the source's Document element, which isn't copied itself, so the copy step has nothing to
  // attach.
  context.needed = {{6, 0}};
  auto prep = prepare_target_struct_tree(target, StructCarry{StructCarry::Wrapped{}});
  ASSERT_TRUE(prep);
  auto plan = plan_struct_merge(context, target, copy, *prep);
  ASSERT_TRUE(plan);
  // Taken after preparation and plan, so the comparison at the end covers the copy step alone.
  const std::string before = stored(target, {3, 0});
  auto ids = copy_struct_elements(context, target, copy, *prep, *plan);
  ASSERT_TRUE(ids);
  EXPECT_TRUE(ids->empty());
  // The flag stays set because no Part was made: the wrapper waits for a first element to hold,
  // and an empty carry leaves no empty Part in the target.
  EXPECT_TRUE(prep->wrap);
  EXPECT_EQ(stored(target, {3, 0}), before);
}

}  // namespace struct_carry
}  // namespace
}  // namespace osmirapdf::ops
