// Links added and updated through the real engine program over pipes, each result
// written out whole (qpdf --check passes) and read back by qpdf, pdftoppm, pdfinfo
// and pikepdf: the new annotation's entries, the page's pixels, the Link structure
// element of a tagged document, and the document as it was after an undo.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/edit_session.hpp"
#include "support/page_renders.hpp"

namespace osmirapdf::engine {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace engine_links {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::cached_files;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::write_file;
using testing::one_op_log;
using testing::rendered;
using testing::secret_text;

// The object of an element ID "a12.0" or "p3.0" as qpdf's JSON names it.
std::string qpdf_key(const std::string& id) {
  // The letter is dropped, so page and annotation IDs go through the same way: for "a12.0" the dot
  // is at 3, which gives "12" and "0" and so "obj:12 0 R". The ID must have one letter in front
  // and a dot between number and generation. Callers cut the first four characters, "obj:", to get
  // the reference as it stands inside another object.
  const std::size_t dot = id.find('.');
  return "obj:" + id.substr(1, dot - 1) + " " + id.substr(dot + 1) + " R";
}

// The second element of qpdf's "qpdf" array maps object keys to objects. The key is looked up
// before it is read, because operator[] on a const Json needs it to exist; an object that isn't in
// the file gives null, which the deletion test relies on.
Json qpdf_object(const fs::path& file, const std::string& id) {
  const Json json = Json::parse(run_command({"qpdf", "--json=2", "--json-key=qpdf", file.string()}).output);
  const Json& objects = json["qpdf"][1];
  const std::string key = qpdf_key(id);
  return objects.contains(key) ? objects[key]["value"] : Json();
}

// pikepdf's reading: "mcids", the marked content of page 1 that the first heading
// owns in the ParentTree; "annots", page 1's annotations as subtype and Rect;
// "link", for the annotation given, the element its StructParent names (its S, its
// parent's S, whether its last kid is an OBJR of the annotation); "tabs" of page 1;
// "tree", whether the catalog has a StructTreeRoot.
Json pikepdf_view(const fs::path& file, const std::string& annotation = "") {
  // A page's ParentTree value is an array indexed by marked content number, so the index of each
  // entry whose element is an H1 is itself the number to hand to "marked". Number trees may nest,
  // hence the recursion through Kids. The annotation's element is read only when a second argument
  // is passed; otherwise "link" stays null.
  static const std::string script = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0].obj
root = pdf.Root.get("/StructTreeRoot")
def entries(node):
    out = {}
    nums = node.get("/Nums", [])
    for i in range(0, len(nums), 2): out[int(nums[i])] = nums[i + 1]
    for kid in node.get("/Kids", []): out.update(entries(kid))
    return out
tree = entries(root.ParentTree) if root is not None and "/ParentTree" in root else {}
view = {"tree": root is not None, "tabs": str(page.get("/Tabs", "")), "mcids": [], "link": None}
if "/StructParents" in page and int(page.StructParents) in tree:
    array = tree[int(page.StructParents)]
    view["mcids"] = [i for i, e in enumerate(array) if isinstance(e, pikepdf.Dictionary) and e.get("/S") == "/H1"]
view["annots"] = [[str(a.get("/Subtype")), [float(x) for x in a.get("/Rect", [])]] for a in page.get("/Annots", [])]
if len(sys.argv) > 2:
    number = int(sys.argv[2])
    annot = pdf.get_object((number, 0))
    element = tree.get(int(annot.StructParent)) if "/StructParent" in annot else None
    if element is not None:
        last = element.K[len(element.K) - 1]
        view["link"] = {"s": str(element.S), "parent": str(element.P.S),
                        "objr": isinstance(last, pikepdf.Dictionary) and last.get("/Type") == "/OBJR"
                                and last.Obj.objgen == (number, 0),
                        "in_parent": any(isinstance(k, pikepdf.Dictionary) and k.objgen == element.objgen
                                         for k in element.P.K)}
print(json.dumps(view))
)py";
  std::vector<std::string> command{osmirapdf::testing::python3(), "-c", script, file.string()};
  // Only the object number goes to the script: "a12.0" gives "12". The script looks the annotation
  // up with generation 0.
  if (!annotation.empty()) command.push_back(annotation.substr(1, annotation.find('.') - 1));
  const auto made = run_command(command);
  EXPECT_EQ(made.exit_code, 0) << made.output;
  // ASSERT macros can't be used in a function that returns a value, so a failed script is recorded
  // by the EXPECT above and the caller goes on with an empty object.
  return made.exit_code == 0 ? Json::parse(made.output) : Json::object();
}

// pikepdf's reading of the structure around page N's links: "annots", the page's
// annotations as "obj N G"; "keys", the ParentTree's keys; "h1", the first H1's K;
// "page_array", the page's ParentTree array; "links", every Link element with its K.
// Kids are integers, "obj N G" for indirect objects, "dict /Type" for direct ones.
Json structure_view(const fs::path& file, std::size_t page_number = 1) {
  // The walk enters only dictionaries with an S, so marked content and object references are
  // listed as kids but not entered, and the depth limit ends it on a tree that loops. A single K
  // is listed like an array of one. Direct numbers among the kids come out as text, 5 as "5",
  // while "keys" holds real integers.
  static const std::string script = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[int(sys.argv[2]) - 1].obj
root = pdf.Root.get("/StructTreeRoot")
def entries(node):
    out = {}
    nums = node.get("/Nums", [])
    for i in range(0, len(nums) - 1, 2): out[int(nums[i])] = nums[i + 1]
    for kid in node.get("/Kids", []): out.update(entries(kid))
    return out
tree = entries(root.ParentTree) if root is not None and "/ParentTree" in root else {}
def item(x):
    if isinstance(x, pikepdf.Object) and x.is_indirect: return "obj %d %d" % x.objgen
    if isinstance(x, pikepdf.Dictionary): return "dict " + str(x.get("/Type", ""))
    return None if x is None else str(x)
def kids(e):
    k = e.get("/K")
    return [] if k is None else [item(x) for x in k] if isinstance(k, pikepdf.Array) else [item(k)]
view = {"annots": [item(a) for a in page.get("/Annots", [])], "keys": sorted(tree), "h1": None, "links": []}
def walk(e, depth):
    if depth > 100 or not isinstance(e, pikepdf.Dictionary): return
    if e.get("/S") == "/H1" and view["h1"] is None: view["h1"] = kids(e)
    if e.get("/S") == "/Link": view["links"].append({"obj": item(e), "k": kids(e)})
    k = e.get("/K")
    for x in (k if isinstance(k, pikepdf.Array) else [k]):
        if isinstance(x, pikepdf.Dictionary) and "/S" in x: walk(x, depth + 1)
if root is not None: walk(root, 0)
array = tree.get(int(page.StructParents)) if "/StructParents" in page else None
view["page_array"] = [item(x) for x in array] if isinstance(array, pikepdf.Array) else None
print(json.dumps(view))
)py";
  const auto made =
      run_command({osmirapdf::testing::python3(), "-c", script, file.string(), std::to_string(page_number)});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.exit_code == 0 ? Json::parse(made.output) : Json::object();
}

// The macro has to expand to the path of a Python script, since it is the interpreter's first
// argument. The script's exit code decides, and its output is shown on failure.
void expect_parent_tree_checked(const fs::path& file) {
  const auto checked = run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, file.string()});
  EXPECT_EQ(checked.exit_code, 0) << file << ": " << checked.output;
}

// A tagged weasyprint file of one page: a heading, a paragraph, with weasyprint's own
// link when asked, and the section it leads to.
fs::path tagged_file(const fs::path& dir, bool with_link) {
  // The names are fixed, so a second call with the same directory overwrites the first call's
  // files. The pdf/ua-1 variant is what makes weasyprint write the structure tree these tests
  // need.
  const fs::path html = dir / "two.html";
  const std::string link = with_link ? R"(<a href="#two">link to section two</a>)" : "section two";
  write_file(html, R"(<html lang="en"><head><title>Two</title></head><body>
<h1>Heading words here</h1><p>See the )" + link + R"( below.</p>
<h2 id="two">Section two</h2><p>Alpha beta gamma.</p></body></html>)");
  const fs::path tagged = dir / "two.pdf";
  const auto made = run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), tagged.string()});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return tagged;
}

// "a12.0" for "obj 12 0".
std::string annot_id(const std::string& item) {
  // The search starts at 4, past the space after "obj". For "obj 12 0" it finds the space at 6, so
  // the number is the two characters from 4 and the generation is what follows 6. A direct
  // annotation, listed as "dict ...", has no such ID.
  const std::size_t space = item.find(' ', 4);
  return "a" + item.substr(4, space - 4) + "." + item.substr(space + 1);
}

// The helpers take the document number the test chose in open(), which must come first. Each
// successful add or delete is one step for a later Undo, so the tests count their edits to know
// how many undos lead back to the input.
class EngineLinksCorpusTest : public testing::EngineEditSession {
 protected:
  // The page list is taken from the report of an Undo. Call this straight after opening, when
  // there is nothing to take back; after an edit it would undo that edit.
  std::vector<std::string> page_ids(protocol::DocId doc) {
    std::vector<std::string> ids;
    for (const auto& page : report(doc, edit::Undo{}).pages) ids.push_back(page.id);
    return ids;
  }
  // The arguments are a whole JSON object as text. Exactly one annotation must be created, and its
  // ID is returned for later operations; without one the failure is recorded and the ID is empty.
  std::string add_link(protocol::DocId doc, const std::string& args) {
    const records::EditReport edited = report(doc, edit::Apply{secret_text(one_op_log("addLink", args))});
    EXPECT_TRUE(edited.changed);
    EXPECT_EQ(edited.created_annotations.size(), 1u);
    return edited.created_annotations.empty() ? "" : edited.created_annotations[0];
  }
  // The report is passed on so that a test can look at the pages the deletion touched.
  records::EditReport delete_link(protocol::DocId doc, const std::string& link) {
    const records::EditReport edited =
        report(doc, edit::Apply{secret_text(one_op_log("deleteLink", R"({"link":")" + link + "\"}"))});
    EXPECT_TRUE(edited.changed);
    return edited;
  }
};

// Each target kind is added, written out, read back and undone before the next, so each starts
// from the input. After that a single link is patched step by step, with its undo steps counted.
TEST_F(EngineLinksCorpusTest, LinksOfEachTargetKindAreWrittenUpdatedAndUndone) {
  const fs::path source = corpus_file("icccm.pdf");
  open(1, source);
  const std::vector<std::string> ids = page_ids(1);
  ASSERT_GE(ids.size(), 3u);
  const Json before = pikepdf_view(source);
  const std::vector<std::string> pixels = rendered(source, 1);
  // Together the two quads span x from 90 to 200 and y from 680 to 712, which is wider than the
  // rect passed with them on every side.
  const std::string quads = R"([[[100,700],[200,700],[200,712],[100,712]],[[90,680],[150,680],[150,692],[90,692]]])";
  // The same corners in the same order, flattened to the eight numbers per quad that QuadPoints
  // holds.
  const Json quad_points = {100, 700, 200, 700, 200, 712, 100, 712, 90, 680, 150, 680, 150, 692, 90, 692};
  // The values are written as qpdf's JSON shows them: text strings start with "u:", names keep
  // their slash and references read like "5 0 R". A braced list of pairs that each begin with a
  // string becomes a JSON object, which is how the URI action is built here.
  const struct {
    std::string target;
    std::string key;
    Json value;
  } targets[] = {
      {R"({"uri":"https://example.org/x"})", "/A", {{"/S", "/URI"}, {"/URI", "u:https://example.org/x"}}},
      {R"({"named":"Introduction"})", "/Dest", "u:Introduction"},
      {R"({"destination":{"page":")" + ids[2] + R"(","view":{"kind":"fitR","left":10,"bottom":20,"right":300,"top":400}}})",
       "/Dest", Json::array({qpdf_key(ids[2]).substr(4), "/FitR", 10, 20, 300, 400})},
  };
  for (const auto& t : targets) {
    SCOPED_TRACE(t.target);
    const std::string link = add_link(
        1, R"({"page":")" + ids[0] + R"(","rect":[120,690,180,705],"quads":)" + quads + R"(,"target":)" + t.target + "}");
    const fs::path out = write_out(1, "link.pdf");
    const Json annot = qpdf_object(out, link);
    EXPECT_EQ(annot["/Type"], "/Annot");
    EXPECT_EQ(annot["/Subtype"], "/Link");
    // The written Rect covers the quads as well as the rect passed: [120,690,180,705] lies inside
    // them, so their bounds [90,680,200,712] are what remains.
    EXPECT_EQ(annot["/Rect"], Json::array({90, 680, 200, 712}));
    EXPECT_EQ(annot["/Border"], Json::array({0, 0, 0}));
    // 4 is the Print flag alone, so the link is neither hidden nor locked.
    EXPECT_EQ(annot["/F"], 4);
    EXPECT_EQ(annot["/P"], qpdf_key(ids[0]).substr(4));
    EXPECT_EQ(annot["/QuadPoints"], quad_points);
    EXPECT_EQ(annot[t.key], t.value) << annot.dump();
    // The seven entries checked by name plus the one for the target make eight. This catches a
    // link that has both A and Dest, or a stray Contents or StructParent in this untagged
    // document.
    EXPECT_EQ(annot.size(), 8u) << annot.dump();
    // A link without a border draws nothing.
    EXPECT_EQ(rendered(out, 1), pixels);
    // The link is taken back here, so the next target is added to the document as it was opened.
    EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  }

  // Updates of a link that leads to a destination.
  const std::string link = add_link(1, R"({"page":")" + ids[0] + R"(","rect":[10,10,20,20],"quads":)" + quads +
                                           R"(,"target":{"named":"Introduction"},"contents":"To the introduction"})");
  // The patch is pasted in after the link's ID, so it has to be bare JSON members without braces
  // around them.
  const auto update = [&](const std::string& patch) {
    return report(1, edit::Apply{secret_text(one_op_log("updateLink", R"({"link":")" + link + "\"," + patch + "}"))});
  };
  EXPECT_TRUE(update(R"("rect":[0,0,5,5])").changed);
  Json annot = qpdf_object(write_out(1, "rect.pdf"), link);
  // The quads weren't patched, so Rect is the new rect joined with their bounds: [0,0,5,5] and
  // [90,680,200,712] give [0,0,200,712]. The old [10,10,20,20] no longer counts.
  EXPECT_EQ(annot["/Rect"], Json::array({0, 0, 200, 712}));
  EXPECT_EQ(annot["/QuadPoints"], quad_points);
  // An empty quads list and a null contents remove their entries, and a URI target takes the place
  // of the named destination, so Dest must go when A arrives. No rect is given, so Rect keeps its
  // value even though the quads that widened it are gone.
  EXPECT_TRUE(update(R"("quads":[],"target":{"uri":"https://example.org/y"},"contents":null)").changed);
  annot = qpdf_object(write_out(1, "patched.pdf"), link);
  EXPECT_EQ(annot["/Rect"], Json::array({0, 0, 200, 712}));
  EXPECT_FALSE(annot.contains("/QuadPoints") || annot.contains("/Dest") || annot.contains("/Contents")) << annot.dump();
  EXPECT_EQ(annot["/A"]["/URI"], "u:https://example.org/y");
  // Setting the target the link already has is no change. It must not add an undo step either,
  // because the three undos below are to cover the addition and the two real updates.
  EXPECT_FALSE(update(R"("target":{"uri":"https://example.org/y"})").changed);

  // Undone, the page's annotations are those of the input.
  for (int step = 0; step < 3; ++step) EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  EXPECT_EQ(pikepdf_view(write_out(1, "undone.pdf"))["annots"], before["annots"]);

  // Refusals as they reach the wire.
  EXPECT_EQ(refusal(1, one_op_log("updateLink", R"({"link":")" + ids[0] + R"("})")),
            "invalid-op-log");
  // An empty name is well-formed JSON, so it gets a code of its own and not the general one for a
  // bad log.
  EXPECT_EQ(refusal(1, one_op_log("addLink", R"({"page":")" + ids[0] + R"(","rect":[0,0,1,1],"target":{"named":""}})")),
            "empty-destination-name");
  EXPECT_EQ(refusal(1, one_op_log("addLink", R"({"page":")" + ids[0] + R"(","rect":[0,0,1,1],"target":{"uri":"ftp://x"}})")),
            "link-uri-refused");
}

// The heading's marked content numbers are read from the input and passed as "marked". That tells
// the engine which text the link covers, and the result is then read by pikepdf and by pdfinfo.
TEST_F(EngineLinksCorpusTest, ALinkOverAHeadingIsTaggedInsideIt) {
  const fs::path html = dir.path() / "heading.html";
  write_file(html, R"(<html lang="en"><head><title>Heading</title></head><body>
<h1>Heading words here</h1><p>Alpha beta gamma.</p></body></html>)");
  const fs::path tagged = dir.path() / "heading.pdf";
  const auto made = run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), tagged.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const Json view = pikepdf_view(tagged);
  // Without a marked heading the link would have nothing to be tagged around, so the test stops
  // here.
  ASSERT_FALSE(view["mcids"].empty()) << view.dump();

  open(1, tagged);
  const std::vector<std::string> ids = page_ids(1);
  const std::string link = add_link(1, R"({"page":")" + ids[0] + R"(","rect":[50,700,300,740],"target":)"
                                       R"({"uri":"https://example.org/"},"marked":)" + view["mcids"].dump() + "}");
  const fs::path out = write_out(1, "tagged.pdf");
  const Json tagged_view = pikepdf_view(out, link);
  // The Link element hangs under the H1 in both directions: its P names the heading and the
  // heading's K lists it. Its last kid is the object reference that leads to the annotation.
  EXPECT_EQ(tagged_view["link"], (Json{{"s", "/Link"}, {"parent", "/H1"}, {"objr", true}, {"in_parent", true}}))
      << tagged_view.dump();
  EXPECT_EQ(tagged_view["tabs"], "/S");
  const std::string structure = run_command({"pdfinfo", "-struct-text", out.string()}).output;
  const std::size_t heading = structure.find("H1 (block)");
  ASSERT_NE(heading, std::string::npos) << structure;
  const std::size_t element = structure.find("Link", heading);
  const std::size_t text = structure.find("\"Heading words here\"", heading);
  const std::size_t paragraph = structure.find("P (block)", heading);
  // pdfinfo lists an element before its content, so this order puts the Link between the heading
  // and the heading's words. A missing Link gives npos, the largest value, and fails the first
  // comparison.
  EXPECT_TRUE(element < text && text < paragraph) << structure;
  expect_parent_tree_checked(out);

  // Undone, the structure tree is the input's again.
  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const fs::path undone = write_out(1, "undone.pdf");
  EXPECT_EQ(run_command({"pdfinfo", "-struct-text", undone.string()}).output,
            run_command({"pdfinfo", "-struct-text", tagged.string()}).output);
  EXPECT_EQ(pikepdf_view(undone)["annots"], view["annots"]);
  expect_parent_tree_checked(undone);

  // Without its structure tree the file still claims PDF/UA: the link can't be tagged.
  const fs::path untagged = dir.path() / "untagged.pdf";
  const auto stripped = run_command({osmirapdf::testing::python3(), "-c",
                                     "import sys, pikepdf\npdf = pikepdf.open(sys.argv[1])\n"
                                     "del pdf.Root['/StructTreeRoot']\npdf.save(sys.argv[2])\n",
                                     tagged.string(), untagged.string()});
  ASSERT_EQ(stripped.exit_code, 0) << stripped.output;
  open(2, untagged);
  // page_ids is called on a document just opened, so its Undo has nothing to take back before the
  // refused edit is sent.
  EXPECT_EQ(refusal(2, one_op_log("addLink", R"({"page":")" + page_ids(2)[0] +
                                             R"(","rect":[0,0,1,1],"target":{"uri":"https://example.org/"}})")),
            "link-not-tagged");
}

TEST_F(EngineLinksCorpusTest, ADeletedLinkLeavesItsPageTheFileAndThePixels) {
  const fs::path source = corpus_file("icccm.pdf");
  open(1, source);
  const std::vector<std::string> ids = page_ids(1);
  // Pages 1 and 2 hold no annotations; page 3 holds the first links.
  const Json before = structure_view(source, 3)["annots"];
  // Three links are needed so that the one deleted, at index 1, has a neighbour on either side and
  // a change in their order would show.
  ASSERT_GE(before.size(), 3u) << before.dump();
  const std::string link = annot_id(before[1]);
  // The object must be readable in the source, or finding it null after the deletion would prove
  // nothing.
  ASSERT_TRUE(qpdf_object(source, link).is_object());

  const records::EditReport deleted = delete_link(1, link);
  EXPECT_NE(std::ranges::find(deleted.touched, ids[2]), deleted.touched.end());
  const fs::path out = write_out(1, "deleted.pdf");
  Json expected = before;
  // Erasing index 1 turns [a, b, c] into [a, c]: the other annotations must keep both their object
  // numbers and their order.
  expected.erase(1);
  EXPECT_EQ(structure_view(out, 3)["annots"], expected);
  // The link's object itself has to be gone from the written file, not merely left out of the
  // page's Annots.
  EXPECT_TRUE(qpdf_object(out, link).is_null()) << qpdf_object(out, link).dump();
  EXPECT_EQ(rendered(out, 3), rendered(source, 3));
  // Refusals as they reach the wire: the link is gone, and a page is no annotation.
  EXPECT_EQ(refusal(1, one_op_log("deleteLink", R"({"link":")" + link + R"("})")), "unknown-annotation");
  // A page ID is refused when the log is read, before any lookup, hence a different code from that
  // of the deleted link.
  EXPECT_EQ(refusal(1, one_op_log("deleteLink", R"({"link":")" + ids[2] + R"("})")), "invalid-op-log");

  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const fs::path undone = write_out(1, "undone.pdf");
  EXPECT_EQ(structure_view(undone, 3)["annots"], before);
  // The undo brings the link back under its old object number with the same entries, so IDs held
  // from before the deletion still work.
  EXPECT_EQ(qpdf_object(undone, link), qpdf_object(source, link));

}

// Adding a link moves the heading's marked content into a Link element. Deleting it has to reverse
// that fully: the heading's kids, the page's ParentTree array and the annotations must all match
// the input.
TEST_F(EngineLinksCorpusTest, DeletingATaggedLinkHandsItsTextBackToTheHeading) {
  const fs::path tagged = tagged_file(dir.path(), false);
  const Json view = pikepdf_view(tagged);
  const Json before = structure_view(tagged);
  ASSERT_FALSE(view["mcids"].empty()) << view.dump();
  const std::string listing = run_command({"pdfinfo", "-struct-text", tagged.string()}).output;

  open(1, tagged);
  const std::vector<std::string> ids = page_ids(1);
  const std::string link = add_link(1, R"({"page":")" + ids[0] + R"(","rect":[50,700,300,740],"target":)"
                                       R"({"uri":"https://example.org/"},"marked":)" + view["mcids"].dump() + "}");
  const Json added = structure_view(write_out(1, "added.pdf"));
  // These two checks make sure that the addition really changed the tree. Otherwise the
  // comparisons after the deletion would pass without anything having been handed back.
  ASSERT_EQ(added["links"].size(), before["links"].size() + 1) << added.dump();
  ASSERT_NE(added["h1"], before["h1"]);

  const records::EditReport deleted = delete_link(1, link);
  EXPECT_NE(std::ranges::find(deleted.touched, ids[0]), deleted.touched.end());
  const fs::path out = write_out(1, "deleted.pdf");
  const Json after = structure_view(out);
  EXPECT_EQ(after["h1"], before["h1"]);
  // The page's array must name the heading as the owner of the text again, since it is the way
  // from marked content back to its element.
  EXPECT_EQ(after["page_array"], before["page_array"]);
  EXPECT_EQ(after["links"], before["links"]);
  EXPECT_EQ(after["annots"], before["annots"]);
  EXPECT_EQ(run_command({"pdfinfo", "-struct-text", out.string()}).output, listing);
  expect_parent_tree_checked(out);

  // After an undo the link and its element are back.
  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const fs::path undone = write_out(1, "undone.pdf");
  const Json back = structure_view(undone);
  // Only the deletion has been undone, not the addition before it, so the state to compare with is
  // the one with the link and not the input.
  EXPECT_EQ(back["h1"], added["h1"]);
  EXPECT_EQ(back["links"], added["links"]);
  EXPECT_EQ(back["annots"], added["annots"]);
  expect_parent_tree_checked(undone);
}

// This link came with the file and was not added by the engine. Its annotation and its ParentTree
// key go, while the Link element and its listed kids stay as they were.
TEST_F(EngineLinksCorpusTest, WeasyprintsOwnLinkLeavesItsParentTreeKeyAndItsElementStays) {
  const fs::path tagged = tagged_file(dir.path(), true);
  const Json before = structure_view(tagged);
  // weasyprint's link: its ParentTree value is its OBJR, not its Link element.
  ASSERT_EQ(before["annots"].size(), 1u) << before.dump();
  // Key 0 belongs to the page's marked content and key 1 to the link annotation. After the
  // deletion only 0 may be left.
  ASSERT_EQ(before["keys"], Json::array({0, 1})) << before.dump();
  ASSERT_EQ(before["links"].size(), 1u) << before.dump();

  open(1, tagged);
  const std::string link = annot_id(before["annots"][0]);
  delete_link(1, link);
  const fs::path out = write_out(1, "deleted.pdf");
  const Json after = structure_view(out);
  EXPECT_EQ(after["annots"], Json::array());
  EXPECT_EQ(after["keys"], Json::array({0}));
  EXPECT_EQ(after["links"], before["links"]);
  EXPECT_EQ(after["page_array"], before["page_array"]);
  expect_parent_tree_checked(out);

  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  // The whole view is compared, so the removed key and the annotation's object number must be back
  // as well.
  EXPECT_EQ(structure_view(write_out(1, "undone.pdf")), before);
}

}  // namespace engine_links
}  // namespace
}  // namespace osmirapdf::engine
