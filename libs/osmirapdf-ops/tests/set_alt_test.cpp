// Naming a page's content objects by ordinal and hash, and giving the figure that
// owns one its alternate text: the hashes held against a re-implementation of their
// definition over qpdf's decoded streams, where the page's ParentTree array is kept,
// and every refusal of setAlt with its text.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/content/load.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/ops/content/objects.hpp"
#include "osmirapdf/ops/content/page_structure.hpp"
#include "osmirapdf/ops/structure/execute.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace set_alt {

using Json = nlohmann::json;
using testing::object_text;
using testing::read_args;
using testing::run;

// The Length is counted from the data, so the content of a fixture stream can be edited without
// adjusting a number by hand.
std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Page 3 draws, over two content streams: 0 an image in a Figure (12, with an Alt);
// 1 text in a P; 2 an image in a Span under a /Pic that the role map takes to
// Figure (15); 3 a form that carries StructParents of its own; 4 a path outside
// marked content; 5 an image in marked content of both figures; 6 a path whose owner
// sits in a P cycle. Page 4 has no StructParents. `parent_tree` is the root's
// ParentTree, `root` the catalog's StructTreeRoot.
std::map<std::uint32_t, std::string> tagged(const std::string& parent_tree = "14 0 R",
                                            const std::string& root = "10 0 R") {
  // Array 17 is indexed by MCID, so its order must follow the marks in streams 7 and 8: 0 leads to
  // figure 12, 1 to paragraph 13, 2 to the Span 16 under 15, 3 to 12 again, 4 to 15 and 5 to 20.
  // Marks 3 and 4 enclose the same image, which gives it two figures. Elements 20 and 21 name each
  // other as parent. Node 18 is reached only when a test passes a ParentTree that lists it.
  // Numbers 9 and 19 are left free, and a refusal test relies on 9 naming no page.
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot " + root + " >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /StructParents 0 "
          "/Resources << /XObject << /Im 5 0 R /Fm 6 0 R >> >> /Contents [7 0 R 8 0 R] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R "
          "/Resources << /XObject << /Im 5 0 R >> >> >>"},
      {5, stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                 "x")},
      {6, stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /StructParents 1", "0 0 1 1 re f")},
      {7, stream("", "/Figure <</MCID 0>> BDC q 10 0 0 10 0 0 cm /Im Do Q EMC /P <</MCID 1>> BDC BT ET EMC")},
      {8, stream("", "/Span <</MCID 2>> BDC /Im Do EMC /Fm Do 0 0 1 1 re f\n"
                     "/X <</MCID 3>> BDC /Y <</MCID 4>> BDC /Im Do EMC EMC /Z <</MCID 5>> BDC 0 0 2 2 re f EMC")},
      {10, "<< /Type /StructTreeRoot /K [11 0 R] /ParentTree " + parent_tree + " /RoleMap << /Pic /Figure >> >>"},
      {11, "<< /Type /StructElem /S /Document /P 10 0 R /K [12 0 R 13 0 R 15 0 R] >>"},
      {12, "<< /Type /StructElem /S /Figure /Alt (old) /P 11 0 R /Pg 3 0 R /K 0 >>"},
      {13, "<< /Type /StructElem /S /P /P 11 0 R /Pg 3 0 R /K 1 >>"},
      {14, "<< /Nums [0 17 0 R] >>"},
      {15, "<< /Type /StructElem /S /Pic /P 11 0 R /Pg 3 0 R /K [16 0 R 4] >>"},
      {16, "<< /Type /StructElem /S /Span /P 15 0 R /Pg 3 0 R /K 2 >>"},
      {17, "[12 0 R 13 0 R 16 0 R 12 0 R 15 0 R 20 0 R]"},
      {18, "<< /Limits [0 0] /Nums [0 [12 0 R]] >>"},
      {20, "<< /Type /StructElem /S /Span /P 21 0 R /Pg 3 0 R /K 5 >>"},
      {21, "<< /Type /StructElem /S /Div /P 20 0 R >>"},
  };
}

// Builds the bytes apart from opening them, so that the re-implementation and the library can be
// given the same file. The map yields objects in ascending order, and the table's Size is one past
// the highest number: 22 for the tagged fixture.
std::string file_bytes(const std::map<std::uint32_t, std::string>& objects) {
  osmirapdf::testing::PdfFixture pdf;
  std::uint32_t size = 0;
  for (const auto& [number, body] : objects) {
    pdf.object(number, body);
    size = std::max(size, number + 1);
  }
  pdf.table("/Size " + std::to_string(size) + " /Root 1 0 R");
  return pdf.bytes();
}

Document open(const std::map<std::uint32_t, std::string>& objects) {
  auto document = osmirapdf::testing::open_session(file_bytes(objects), testing::ops_services());
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message());
  return std::move(*document);
}

// The objects of the file's first page as the re-implementation names them.
Json python_objects(const std::string& bytes) {
  // The script reads a file, not memory, so the bytes go to a temporary folder that has to live
  // until the command returns. Its last argument selects the first page, which is object 3 in the
  // fixture.
  const osmirapdf::testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "page.pdf";
  osmirapdf::testing::write_file(file, bytes);
  const auto listed = osmirapdf::testing::run_command(
      {osmirapdf::testing::python3(), OSMIRA_CONTENT_OBJECTS, file.string(), "1"});
  EXPECT_EQ(listed.exit_code, 0) << listed.output;
  // A failed script has already been reported by the expectation above; the empty array keeps its
  // output from being parsed as JSON.
  return listed.exit_code == 0 ? Json::parse(listed.output) : Json::array();
}

// The 3 is the page's object number, not its position: this is the first page of the fixture,
// written p3.0 in the arguments of setAlt.
const ElementId kPage3 = ElementId::of_object(IdKind::Page, {3, 0});

struct Loaded {
  content::PageContent content;
  model::PageTree tree;
};

// Loads page 3 and then runs locate_content_objects over the content with the page's geometry. The
// tests read kinds and bounds from the result, so both passes must have run in this order before
// it is handed out.
Loaded located(const Document& document) {
  auto tree = model::read_page_tree(document.reader());
  EXPECT_TRUE(tree.has_value());
  const auto page = model::page_by_id(*tree, kPage3);
  auto content = content::load_page_content(document.reader(), page->entry->dict, kPage3);
  EXPECT_TRUE(content.has_value());
  const auto geometry = model::page_geometry(*page);
  EXPECT_TRUE(locate_content_objects(document.reader(), *page, *content, *geometry).has_value());
  return Loaded{std::move(*content), std::move(*tree)};
}

TEST(ContentObjectsTest, HashesFollowTheirDefinitionAcrossJoinedStreams) {
  // Two fixed values pin the hash itself, without help from the script; the loop below then
  // compares the script's hashes with the library's on real content.
  EXPECT_EQ(content_object_hash(""), 14695981039346656037ull);
  EXPECT_EQ(content_object_hash("a"), 0xaf63dc4c8601ec8cull);

  const auto objects = tagged();
  const Json expected = python_objects(file_bytes(objects));
  const Document document = open(objects);
  const Loaded loaded = located(document);
  // The counts must agree first, because the loop goes through the script's list and would not
  // notice an extra object on the library's side.
  ASSERT_EQ(expected.size(), loaded.content.objects.size()) << expected.dump();
  for (const Json& object : expected) {
    const auto ordinal = object["ordinal"].get<std::uint32_t>();
    // The script gives the hash as hexadecimal text, hence base 16. The ordinal is also the index
    // into the content's objects, which the comparison of ids relies on.
    const ObjectRef ref{ordinal, std::stoull(object["hash"].get<std::string>(), nullptr, 16)};
    const auto resolved = resolve_object_ref(loaded.content, kPage3, ref);
    ASSERT_TRUE(resolved.has_value()) << object.dump();
    EXPECT_EQ(*resolved, loaded.content.objects[ordinal].id);
  }
  // The walk told the Do of an image from the Do of a form.
  EXPECT_EQ(loaded.content.objects[0].kind, content::ContentObjectKind::Image);
  EXPECT_EQ(loaded.content.objects[3].kind, content::ContentObjectKind::Form);
  // The matrix scales the unit square to 10 by 10 at the lower left of a page 200 high. Bounds
  // count down from the top, so the vertical range 0 to 10 becomes 190 to 200.
  EXPECT_EQ(loaded.content.objects[0].bounds, (model::Rect{0, 190, 10, 200}));

  // Two objects of the same bytes share a hash; the ordinal tells them apart.
  const std::uint64_t image = content_object_hash(content_object_bytes(loaded.content, loaded.content.objects[2]));
  EXPECT_EQ(resolve_object_ref(loaded.content, kPage3, {2, image}), loaded.content.objects[2].id);
  EXPECT_EQ(resolve_object_ref(loaded.content, kPage3, {5, image}), loaded.content.objects[5].id);
}

// Every case uses the true hash of object 0 and goes wrong elsewhere, so no single part of a
// reference is enough. The annotation case has the page's own object number and differs in kind
// alone. The page holds seven objects, 0 to 6, which makes 7 the first ordinal out of range. The
// error carries the ordinal as it was asked for, even one far past the end.
TEST(ContentObjectsTest, AStaleReferenceCarriesItsOrdinal) {
  const Document document = open(tagged());
  const Loaded loaded = located(document);
  const std::uint64_t first = content_object_hash(content_object_bytes(loaded.content, loaded.content.objects[0]));
  const struct {
    const char* name;
    ElementId page;
    ObjectRef ref;
  } cases[] = {
      {"another page's content", ElementId::of_object(IdKind::Page, {4, 0}), {0, first}},
      {"the same object of an annotation id", ElementId::of_object(IdKind::Annot, {3, 0}), {0, first}},
      {"a hash of other bytes", kPage3, {1, first}},
      {"an ordinal equal to the count", kPage3, {7, first}},
      {"an ordinal past it", kPage3, {4000000000u, first}},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_object_ref(loaded.content, c.page, c.ref);
    ASSERT_FALSE(resolved.has_value()) << c.name;
    EXPECT_EQ(resolved.error().code(), "content-object-stale") << c.name;
    EXPECT_EQ(resolved.error().stale_ordinal(), c.ref.ordinal) << c.name;
  }
}

TEST(ContentObjectsTest, AnObjectAnEditMadeIsNamedByItsOperationsWrittenOut) {
  const Document document = open(tagged());
  content::PageContent content = located(document).content;
  const content::ContentObject& path = content.objects[4];
  // While the operations still have their source, the bytes are a slice of the stream, and the
  // blank after the preceding Do belongs to the slice.
  EXPECT_EQ(content_object_bytes(content, path), " 0 0 1 1 re f");
  // Clearing the source of the first operation is enough to have the whole object written out
  // anew: operations are joined by a line break and the leading blank is gone. The bytes differ
  // from the slice, so a hash taken before such an edit no longer names the object.
  content.ops[path.first_op].source.reset();
  EXPECT_EQ(content_object_bytes(content, path), "0 0 1 1 re\nf");
}

TEST(ContentObjectsTest, StructureParentedXObjectsAreTheReferencedOnesWithAParent) {
  const Document document = open(tagged());
  const syntax::Object resources = osmirapdf::testing::parse("<< /XObject << /Im 5 0 R /Fm 6 0 R >> >>");
  // Fm is used twice but listed once, as object 6. Gone is not in the resources, Fm under Font is
  // another category, and Im leads to an image without StructParents, so none of them adds an
  // entry.
  const std::vector<content::ResourceUsage> usages{
      {{"XObject", "Fm"}, {"XObject", "Gone"}, {"Font", "Fm"}}, {{"XObject", "Fm"}, {"XObject", "Im"}}};
  EXPECT_EQ(structure_parented_xobjects(document.reader(), &resources, usages),
            (std::vector<syntax::ObjectId>{{6, 0}}));
  EXPECT_EQ(structure_parented_xobjects(document.reader(), nullptr, usages), std::vector<syntax::ObjectId>{});
}

TEST(ContentObjectsTest, ThePageArrayAndWhereItIsKept) {
  // Each array in the table starts with figure 12, the owner of MCID 0, whichever way it is
  // stored.
  const std::vector<syntax::Object> kFirst{syntax::Object(syntax::ObjectId{12, 0})};
  const struct {
    const char* name;
    std::string parent_tree;
    std::string root;
    ElementId page;
    std::optional<ArrayLocation> location;  // none: no array
    syntax::ObjectId holder;
    std::size_t entries;
  } cases[] = {
      {"an array object", "14 0 R", "10 0 R", kPage3, ArrayLocation::ArrayObject, {17, 0}, 6},
      {"in an indirect node", "<< /Kids [18 0 R] >>", "10 0 R", kPage3, ArrayLocation::NodeEntry, {18, 0}, 1},
      {"in a node inside the root", "<< /Nums [0 [12 0 R]] >>", "10 0 R", kPage3, ArrayLocation::Rebuild, {}, 1},
      {"a page without StructParents", "14 0 R", "10 0 R", ElementId::of_object(IdKind::Page, {4, 0}),
       std::nullopt, {}, 0},
      {"an identifier with a path", "14 0 R", "10 0 R",
       ElementId::of_object(IdKind::Page, {3, 0}, {records::PathStep::index(0)}), std::nullopt, {}, 0},
      {"a root given directly", "14 0 R", "<< /Type /StructTreeRoot /ParentTree 14 0 R >>", kPage3, std::nullopt,
       {}, 0},
      {"no ParentTree", "null", "10 0 R", kPage3, std::nullopt, {}, 0},
  };
  for (const auto& c : cases) {
    const Document document = open(tagged(c.parent_tree, c.root));
    const auto array = page_parent_tree_array(document.store(), c.page);
    ASSERT_TRUE(array.has_value()) << c.name;
    ASSERT_EQ(array->has_value(), c.location.has_value()) << c.name;
    if (!c.location) continue;
    EXPECT_EQ((**array).location, *c.location) << c.name;
    // Rebuild has no holder to compare, so the holder is checked for the other two locations
    // alone.
    if (*c.location != ArrayLocation::Rebuild) { EXPECT_EQ((**array).holder, c.holder) << c.name; }
    EXPECT_EQ((**array).entries.size(), c.entries) << c.name;
    EXPECT_EQ((**array).entries.front(), kFirst.front()) << c.name;
    // The key is the page's StructParents value, the number under which the tree files the array.
    EXPECT_EQ((**array).key, 0) << c.name;
    EXPECT_EQ((**array).page, (syntax::ObjectId{3, 0})) << c.name;
  }
}

// setAlt's arguments for an object of page 3 named by the re-implementation.
std::string set_alt_args(const Json& objects, std::uint32_t ordinal, const std::string& alt,
                         const std::string& page = "p3.0") {
  // An ordinal past the script's list has no hash to look up, so sixteen zeros stand in and the
  // arguments keep their form.
  const std::string hash = ordinal < objects.size() ? objects[ordinal]["hash"].get<std::string>() : "0000000000000000";
  // The text goes through the JSON writer, which escapes the line break and tab of the blank text
  // case; the hash and page need no escaping.
  return R"({"page":")" + page + R"(","object":{"ordinal":)" + std::to_string(ordinal) + R"(,"hash":")" + hash +
         R"("},"alt":)" + Json(alt).dump() + "}";
}

TEST(SetAltTest, TheFigureThatOwnsTheObjectGetsTheText) {
  const auto objects = tagged();
  const Json named = python_objects(file_bytes(objects));
  const std::string french = "Caf\xc3\xa9 cr\xc3\xa8me";
  const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac";
  const std::string kept_spaces = "  a word  ";
  std::string long_text;
  // Each character is two bytes in UTF-8, so the text is 4000 bytes long and passes only if the
  // limit of 2000 counts characters.
  for (int i = 0; i < 2000; ++i) long_text += "\xc3\xa9";
  const struct {
    const char* name;
    std::uint32_t ordinal;
    std::string alt;
    std::uint32_t figure;
    std::string stored;  // the Alt's bytes
  } cases[] = {
      {"in place of the old, in PDFDocEncoding", 0, french, 12, "Caf\xe9 cr\xe8me"},
      {"outside PDFDocEncoding as UTF-16BE", 0, japanese, 12, "\xfe\xff\x65\xe5\x67\x2c"},
      {"with its spaces", 0, kept_spaces, 12, kept_spaces},
      {"of 2000 characters of two bytes", 0, long_text, 12, std::string(2000, '\xe9')},
      {"through a Span, to a role-mapped figure", 2, french, 15, "Caf\xe9 cr\xe8me"},
  };
  for (const auto& c : cases) {
    // Opened anew for each case, since four of them write to the same figure and each must start
    // from the old text.
    Document document = open(objects);
    const auto applied = run<OpKind::SetAlt>(document, read_args<OpKind::SetAlt>(set_alt_args(named, c.ordinal, c.alt)));
    ASSERT_TRUE(applied.has_value()) << c.name << ": " << applied.error();
    // The change is reported against the page, not against the structure element that was written.
    EXPECT_EQ(applied->touched, std::vector<ElementId>{kPage3}) << c.name;
    auto element = document.store().get_object(syntax::ObjectId{c.figure, 0});
    ASSERT_TRUE(element && *element) << c.name;
    const syntax::Dictionary& dict = *(**element)->as_dictionary();
    const syntax::Object* alt = syntax::dict_get(dict, "Alt");
    ASSERT_TRUE(alt != nullptr && alt->as_string() != nullptr) << c.name;
    EXPECT_EQ(alt->as_string()->bytes(), c.stored) << c.name;
    // Figure 12 lists Type, S and then Alt, so index 2 shows that the new text replaced the old
    // entry instead of being appended. Figure 15 had no Alt and is left out of this check.
    if (c.figure == 12) { EXPECT_EQ(dict.entries()[2].key, "Alt") << c.name; }  // where the old one stood
  }
}

TEST(SetAltTest, RefusalsComeBeforeAnyWrite) {
  const auto objects = tagged();
  // Hashes from the default fixture also serve the cases with another StructTreeRoot, because the
  // content streams are the same there.
  const Json named = python_objects(file_bytes(objects));
  std::string too_long;
  // One character more than the longest text the test above sees accepted.
  for (int i = 0; i < 2001; ++i) too_long += "\xc3\xa9";
  const std::string tagged_page = "invalid-op: setAlt needs a tagged page";
  const std::string no_figure = "invalid-op: setAlt names an object that no figure owns";
  // Some cases fix which refusal wins. The blank text ends in U+2003, so blanks beyond ASCII count
  // as empty too. The form at ordinal 3 also stands outside marked content, yet it gets the
  // refusal about forms and not the one about a missing figure. At ordinal 6 the climb goes from
  // 20 to 21 and back to 20, so it has to end by itself. The stale case pairs ordinal 0 with the
  // hash of object 1.
  const struct {
    const char* name;
    std::map<std::uint32_t, std::string> objects;
    std::string args;
    std::string refusal;  // the code alone when it has no text of its own
  } cases[] = {
      {"blank text", objects, set_alt_args(named, 0, " \n\t\xe2\x80\x83"),
       "invalid-op: setAlt needs alternative text that isn't empty"},
      {"2001 characters", objects, set_alt_args(named, 0, too_long),
       "invalid-op: setAlt's text is longer than 2000 characters"},
      {"no such page", objects, set_alt_args(named, 0, "x", "p9.0"), "unknown-page"},
      {"a page without StructParents", objects, set_alt_args(named, 0, "x", "p4.0"), tagged_page},
      {"a StructTreeRoot given directly", tagged("14 0 R", "<< /Type /StructTreeRoot /ParentTree 14 0 R >>"),
       set_alt_args(named, 0, "x"), tagged_page},
      {"no StructTreeRoot", tagged("14 0 R", "null"), set_alt_args(named, 0, "x"), tagged_page},
      {"text no figure owns", objects, set_alt_args(named, 1, "x"), no_figure},
      {"a tagged form", objects, set_alt_args(named, 3, "x"),
       "invalid-op: setAlt can't reach the figures inside a form that is tagged itself"},
      {"outside marked content", objects, set_alt_args(named, 4, "x"), no_figure},
      {"under two figures", objects, set_alt_args(named, 5, "x"),
       "invalid-op: setAlt names an object that belongs to more than one figure"},
      {"an owner in a P cycle", objects, set_alt_args(named, 6, "x"), no_figure},
      {"a stale hash", objects,
       R"({"page":"p3.0","object":{"ordinal":0,"hash":")" + named[1]["hash"].get<std::string>() + R"("},"alt":"x"})",
       "content-object-stale: content object 0 is not the one named"},
      {"an ordinal equal to the count", objects, set_alt_args(named, 7, "x"),
       "content-object-stale: content object 7 is not the one named"},
  };
  for (const auto& c : cases) {
    Document document = open(c.objects);
    const std::string figure = object_text(document, 12);
    const auto applied = run<OpKind::SetAlt>(document, read_args<OpKind::SetAlt>(c.args));
    ASSERT_FALSE(applied.has_value()) << c.name;
    // The run helper joins code and message with a colon and a blank. An expected text containing
    // that pair is compared whole; a bare code such as unknown-page is compared as a prefix, which
    // leaves the message free.
    if (c.refusal.find(": ") != std::string::npos) {
      EXPECT_EQ(applied.error(), c.refusal) << c.name;
    } else {
      EXPECT_TRUE(applied.error().starts_with(c.refusal + ": ")) << c.name << ": " << applied.error();
    }
    // Read after run has rolled the transaction back, so the figure must show its old text again
    // whatever the refusal was.
    EXPECT_EQ(object_text(document, 12), figure) << c.name;
  }

  // A log can't name an annotation as the page (its page form refuses it); a record
  // that does meets unknown-page.
  Document document = open(objects);
  // Valid arguments are read first and the page is replaced in the record afterwards, which gets
  // past the check made on reading.
  SetAlt annotation = read_args<OpKind::SetAlt>(set_alt_args(named, 0, "x"));
  annotation.page = ElementId::of_object(IdKind::Annot, {3, 0});
  const auto applied = run<OpKind::SetAlt>(document, annotation);
  ASSERT_FALSE(applied.has_value());
  EXPECT_TRUE(applied.error().starts_with("unknown-page: ")) << applied.error();
}

}  // namespace set_alt
}  // namespace
}  // namespace osmirapdf::ops
