/*
 * Checks how the structure tree is read from the catalog: root entries, element fields, kids, role
 * renames, warnings and errors. Most tests open literal object bodies, numbered from 1, call
 * read_struct_tree and then compare both the tree and the warnings the reader recorded along the
 * way. The result has two layers: the outer one fails on a read error, the inner one is empty when
 * there is no usable tree. The last test prints a tree in pdfinfo's layout and compares it with
 * the tool's own output.
 */
#include "osmirapdf/model/struct_tree.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/role_map.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::numbered_objects;
using testing::open_objects;
using testing::open_withholding;

// (object, key) of every warning recorded.
std::vector<std::pair<std::optional<std::uint32_t>, std::string>> invalid_entries(
    const cos::Reader& reader) {
  std::vector<std::pair<std::optional<std::uint32_t>, std::string>> out;
  for (const auto& w : cos::recorded_warnings(reader)) {
    const auto* entry = w.get_if<cos::warning::InvalidEntry>();
    // A warning of another kind is kept under its code text, so an unexpected one breaks the
    // comparison instead of vanishing from it.
    out.emplace_back(entry ? entry->object : std::nullopt,
                     entry ? std::string(entry->key) : std::string(w.code_text()));
  }
  return out;
}

using testing::page;

// Throws std::bad_variant_access if the kid is not an element, which fails the test. The reference
// points into the tree, so the tree must outlive it.
const StructElement& element_kid(const StructKid& kid) {
  return std::get<ElementKid>(kid).element;
}

TEST(FollowRenamesTest, ChainsCyclesAndMissingKeys) {
  struct Case {
    std::map<syntax::Bytes, syntax::Bytes> map;
    std::string name;
    std::string expected;
  };
  // A chain is followed to its last name, and a name without an entry comes back unchanged. In a
  // cycle the starting name comes back: with A to B and B to A, A gives A and B gives B. The empty
  // name is a key like the others.
  const std::vector<Case> cases = {
      {{}, "P", "P"},
      {{{"A", "B"}}, "X", "X"},
      {{{"A", "B"}, {"B", "C"}}, "A", "C"},
      {{{"A", "B"}, {"B", "C"}}, "B", "C"},
      {{{"A", "B"}, {"B", "C"}}, "C", "C"},
      {{{"A", "B"}, {"B", "A"}}, "A", "A"},
      {{{"A", "B"}, {"B", "A"}}, "B", "B"},
      {{{"A", "A"}}, "A", "A"},
      {{{"A", "B"}}, "", ""},
      {{{"", "Span"}}, "", "Span"},
  };
  for (const auto& c : cases) {
    StructTree tree;
    tree.role_map = c.map;
    EXPECT_EQ(follow_renames(tree, c.name), c.expected) << c.name;
  }
}

TEST(ReadStructTreeTest, AbsentOrUnusableRoot) {
  // A catalog without the entry is normal: no error, no tree and no warning.
  const auto none = open_objects({"<< /Type /Catalog >>"});
  auto tree = read_struct_tree(none);
  ASSERT_TRUE(tree);
  EXPECT_FALSE(*tree);
  EXPECT_TRUE(cos::recorded_warnings(none).empty());

  // An array and a reference to a missing object are both unusable. Each warns under object 1, the
  // catalog that holds the entry, and each gets its own reader so that warnings do not carry over.
  for (const std::string root : {"[1 2]", "9 0 R"}) {
    const auto reader = open_objects({"<< /StructTreeRoot " + root + " >>"});
    tree = read_struct_tree(reader);
    ASSERT_TRUE(tree) << root;
    EXPECT_FALSE(*tree) << root;
    const decltype(invalid_entries(reader)) expected = {{1, "StructTreeRoot"}};
    EXPECT_EQ(invalid_entries(reader), expected) << root;
  }
}

TEST(ReadStructTreeTest, RootEntriesAndElementFields) {
  // Object 6 is the array of kids used by element 4, 7 is the class map, and 8 is a bare name that
  // serves as a wrongly typed target. Objects 9, 10 and 11 do not exist.
  const auto reader = open_objects({
      "<< /StructTreeRoot 2 0 R >>",
      "<< /Type /StructTreeRoot /ParentTree 9 0 R /ParentTreeNextKey 8 0 R"
      " /RoleMap << /Z /P /Heading /H2 /Heading /H1 /Ref 8 0 R /Num 3 >>"
      " /ClassMap 7 0 R /IDTree << /Names [] >> /Namespaces [5 0 R]"
      " /K [3 0 R 4 0 R] >>",
      "<< /S /Heading /Pg 5 0 R /Alt <FEFF00C4> /ActualText (t) /E (e) /Lang (de)"
      " /ID (h1) /C [/Red 5 /Blue] /K 3 >>",
      "<< /S (P) /C /Only /ID 7 /Pg [5 0 R] /K 6 0 R >>",
      "<< /Type /Page >>",
      "[<< /S /Span /K [<< /Type /MCR /MCID 4 >> null 2 << /Type /MCR /Pg 10 0 R /MCID 1 >>]"
      " /Pg 11 0 R >> 3 0 R]",
      "<< /Blue << /O /Layout >> /Red 1 >>",
      "/H3",
  });
  auto tree = read_struct_tree(reader);
  ASSERT_TRUE(tree && *tree);
  const StructTree& t = **tree;
  // The parent tree stays an unresolved reference, so the missing object 9 does no harm here. The
  // next key is resolved, and since object 8 is a name and not an integer, it reads as none.
  EXPECT_EQ(t.parent_tree, syntax::Object(syntax::ObjectId{9, 0}));
  EXPECT_FALSE(t.parent_tree_next_key);
  // Of the two Heading entries the later one wins. Ref leads to a name only through a reference
  // and Num is a number, so neither becomes a role.
  const std::map<syntax::Bytes, syntax::Bytes> roles = {{"Heading", "H1"}, {"Z", "P"}};
  EXPECT_EQ(t.role_map, roles);
  // Red maps to the number 1, not to a dictionary, and is still kept.
  ASSERT_EQ(t.class_map.size(), 2u);
  EXPECT_EQ(t.class_map.begin()->first, "Blue");
  EXPECT_TRUE(t.class_map.at("Blue").is_dictionary());
  EXPECT_TRUE(t.id_tree && t.id_tree->is_dictionary());
  EXPECT_EQ(t.namespaces, std::vector<syntax::Object>{syntax::Object(syntax::ObjectId{5, 0})});

  ASSERT_EQ(t.elements.size(), 2u);
  const StructElement& h = t.elements[0];
  EXPECT_EQ(h.object, (syntax::ObjectId{3, 0}));
  EXPECT_EQ(h.type, "Heading");
  EXPECT_EQ(follow_renames(t, h.type), "H1");
  EXPECT_EQ(h.page, page(5));
  // The string is UTF-16BE with a byte order mark; code point C4 becomes the two UTF-8 bytes C3
  // 84.
  EXPECT_EQ(h.alt, "\xC3\x84");
  EXPECT_EQ(h.actual_text, "t");
  EXPECT_EQ(h.expansion, "e");
  EXPECT_EQ(h.lang, "de");
  EXPECT_EQ(h.id, "h1");
  // The number between the two class names is dropped and the order of the names is kept.
  EXPECT_EQ(h.classes, (std::vector<syntax::Bytes>{"Red", "Blue"}));
  ASSERT_EQ(h.kids.size(), 1u);
  // A bare integer kid is a marked content id, and its page comes from the Pg of the element that
  // holds it.
  EXPECT_EQ(std::get<MarkedContentKid>(h.kids[0]), (MarkedContentKid{3, page(5)}));

  // A string /S, a non-string /ID and a non-reference /Pg are ignored silently; /K
  // through a reference to an array; element 3 a second time is skipped.
  const StructElement& p = t.elements[1];
  EXPECT_TRUE(p.type.empty());
  EXPECT_FALSE(p.id);
  EXPECT_FALSE(p.page);
  // A single name in place of an array reads as a list of one class.
  EXPECT_EQ(p.classes, std::vector<syntax::Bytes>{"Only"});
  ASSERT_EQ(p.kids.size(), 1u);
  const StructElement& span = element_kid(p.kids[0]);
  // The element is written directly inside the array, so it has no object id of its own.
  EXPECT_FALSE(span.object);
  EXPECT_EQ(span.type, "Span");
  // Ids 4 and 2 take page 11 from the Span, while the last kid's own Pg 10 takes precedence. The
  // null between them adds neither a kid nor a warning. Pages 10 and 11 are missing objects, yet
  // their ids are still formed from the references.
  const std::vector<StructKid> span_kids = {MarkedContentKid{4, page(11)},
                                            MarkedContentKid{2, page(11)},
                                            MarkedContentKid{1, page(10)}};
  EXPECT_EQ(span.kids, span_kids);
  // The one warning is for element 3, already read under the root and met again in array 6. An
  // element therefore appears in the tree once, at the place where it is first reached.
  const decltype(invalid_entries(reader)) expected = {{3, "K"}};
  EXPECT_EQ(invalid_entries(reader), expected);
}

TEST(ReadStructTreeTest, UnreadableKidsWarnAndAreSkipped) {
  const auto reader = open_objects({
      "<< /StructTreeRoot << /K [4 null 2 0 R 9 0 R] >> >>",
      "<< /S /Sect /K [3 0 R << /Type /OBJR /Obj << /A 1 >> >> << /Type /MCR /MCID 1.5 >>"
      " << /Type /OBJR /Obj 8 0 R /Pg 7 0 R >> (text) 9 0 R] >>",
      "<< /S /P /K 3 0 R >>",
  });
  auto tree = read_struct_tree(reader);
  ASSERT_TRUE(tree && *tree);
  ASSERT_EQ((*tree)->elements.size(), 1u);
  const StructElement& sect = (*tree)->elements[0];
  // Of the six kids, the element and the object reference to 8 survive.
  ASSERT_EQ(sect.kids.size(), 2u);
  const StructElement& p = element_kid(sect.kids[0]);
  EXPECT_EQ(p.object, (syntax::ObjectId{3, 0}));
  // P names itself as its kid. The repeat is refused, which is what ends the descent here.
  EXPECT_TRUE(p.kids.empty());
  // Object 8 does not exist and brings no warning: the kid records the reference and its page
  // without needing the target.
  EXPECT_EQ(std::get<ObjectKid>(sect.kids[1]), (ObjectKid{{8, 0}, page(7)}));
  // Every skipped kid warns; the sink keeps one finding per (code, object, key): the
  // unnamed ones (root integer and null, direct Obj, real MCID, string), P's kid back
  // to itself, and the missing 9 (in Sect and in the root).
  const decltype(invalid_entries(reader)) expected = {
      {std::nullopt, "K"}, {3, "K"}, {9, "K"}};
  EXPECT_EQ(invalid_entries(reader), expected);
}

TEST(ReadStructTreeTest, DepthLimitSkipsTheDeepestLevel) {
  // Objects 2 to 66: a chain of 65 elements, each the only kid of the one before.
  std::vector<std::string> bodies = {"<< /StructTreeRoot << /K 2 0 R >> >>"};
  // Object n refers to n + 1, and 66 ends the chain, so the element at depth d is object d + 1.
  for (std::uint32_t n = 2; n <= 66; ++n)
    bodies.push_back(n < 66 ? "<< /S /Div /K " + std::to_string(n + 1) + " 0 R >>"
                            : "<< /S /Div >>");
  const auto reader = open_objects(bodies);
  auto tree = read_struct_tree(reader);
  ASSERT_TRUE(tree && *tree);
  const StructElement* at = &(*tree)->elements.at(0);
  int depth = 1;
  // Follows the first kid until an element has none; the depth starts at 1 for the element
  // directly under the root.
  while (!at->kids.empty()) {
    at = &element_kid(at->kids[0]);
    ++depth;
  }
  // Depth 64 is object 65, the last one kept. Object 66 would be at depth 65, so it is left out
  // and the warning carries its number.
  EXPECT_EQ(depth, 64);
  EXPECT_EQ(at->object, (syntax::ObjectId{65, 0}));
  const decltype(invalid_entries(reader)) expected = {{66, "K"}};
  EXPECT_EQ(invalid_entries(reader), expected);
}

TEST(ReadStructTreeTest, ErrorsThatReachTheCaller) {
  cos::OpenOptions strict;
  // In strict mode a finding that would otherwise be a warning, here the second mention of element
  // 2, ends the read with an error.
  strict.strict = true;
  const auto strict_reader =
      open_objects({"<< /StructTreeRoot << /K [2 0 R 2 0 R] >> >>", "<< /S /P >>"}, strict);
  auto tree = read_struct_tree(strict_reader);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().code(), "strict");

  // Object 3, the Alt text, is withheld. The read has to report that data is pending, because
  // treating the entry as absent would give a tree that changes once the bytes arrive.
  const auto pending = open_withholding(
      {"<< /StructTreeRoot << /K [2 0 R] >> >>", "<< /S /P /Alt 3 0 R >>", "(alt)"}, 3);
  tree = read_struct_tree(pending);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().code(), "data-pending");
}

// The tree as the poppler tool prints it: role-mapped types indented by level, and
// object references as "Object n g".
void print_element(const StructTree& tree, const StructElement& element, int level,
                   std::ostringstream& out) {
  // Two spaces per level, with the renamed type and not the raw one, as the comparison needs.
  // Marked content kids print nothing.
  out << std::string(2 * level, ' ') << follow_renames(tree, element.type) << "\n";
  for (const StructKid& kid : element.kids) {
    if (const auto* e = std::get_if<ElementKid>(&kid)) print_element(tree, e->element, level + 1, out);
    if (const auto* o = std::get_if<ObjectKid>(&kid))
      out << std::string(2 * level + 2, ' ') << "Object " << o->object.number << " "
          << o->object.generation << "\n";
  }
}

// Reduces the tool's output to the lines print_element can produce, so that "  H1 (block)" becomes
// "  H1".
std::string tool_tree(const std::string& text) {
  std::istringstream in(text);
  std::ostringstream out;
  for (std::string line; std::getline(in, line);) {
    // Drop the block/inline remark and any attribute lines after an element.
    if (const auto cut = line.find(" ("); cut != std::string::npos) line.resize(cut);
    // Runs after the cut, so a line left with only its indentation is dropped too. A slash marks
    // an attribute line, which means type names in the test document must not contain one.
    if (line.find_first_not_of(' ') == std::string::npos || line.find('/') != std::string::npos)
      continue;
    out << line << "\n";
  }
  return out.str();
}

TEST(ReadStructTreeTest, AgreesWithPdfinfo) {
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /StructParents 0 /Annots [12 0 R] >>",
      "<< /Type /StructTreeRoot /K [5 0 R] /RoleMap << /Heading /H1 /Chapter /Sect >> >>",
      "<< /Type /StructElem /S /Document /P 4 0 R /K [6 0 R 7 0 R 9 0 R] >>",
      "<< /Type /StructElem /S /Heading /P 5 0 R /Pg 3 0 R /K 0 >>",
      "<< /Type /StructElem /S /P /P 5 0 R /Pg 3 0 R /K [1 8 0 R << /Type /MCR /MCID 2 >>] >>",
      "<< /Type /StructElem /S /Span /P 7 0 R /Pg 3 0 R /K 3 >>",
      "<< /Type /StructElem /S /Chapter /P 5 0 R /K [10 0 R 11 0 R] >>",
      "<< /Type /StructElem /S /L /P 9 0 R /K [] >>",
      "<< /Type /StructElem /S /Link /P 9 0 R /Pg 3 0 R /K [<< /Type /OBJR /Obj 12 0 R >> 4] >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /StructParent 1 >>",
  };
  // The same bytes go to our reader and, through the file, to pdfinfo, so any difference comes
  // from how the tree is read or printed.
  const auto pdf = numbered_objects(bodies);
  const auto reader = testing::open_bytes(pdf.bytes());
  auto tree = read_struct_tree(reader);
  ASSERT_TRUE(tree && *tree);
  std::ostringstream ours;
  for (const StructElement& e : (*tree)->elements) print_element(**tree, e, 0, ours);

  osmirapdf::testing::TempDir dir;
  const auto file = dir.path() / "tagged.pdf";
  osmirapdf::testing::write_file(file, pdf.bytes());
  const auto result = osmirapdf::testing::cached_command({"pdfinfo", "-struct", file.string()});
  // Stops before the comparison if the tool failed, since its output would then say nothing about
  // the tree.
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_EQ(ours.str(), tool_tree(result.output));
  // Makes sure the agreement covers an object reference. The Link is at level 2, so its line is
  // indented by 2 * 2 + 2 = 6 spaces, and the four searched for match within them.
  EXPECT_NE(ours.str().find("    Object 12 0"), std::string::npos) << ours.str();
}

}  // namespace
}  // namespace osmirapdf::model
