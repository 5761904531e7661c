// Links added and updated through the real engine program over pipes, each result
// written out whole (qpdf --check passes) and read back by qpdf, pdftoppm, pdfinfo
// and pikepdf: the new annotation's entries, the page's pixels, the Link structure
// element of a tagged document, and the document as it was after an undo.

#include <gtest/gtest.h>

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
  const std::size_t dot = id.find('.');
  return "obj:" + id.substr(1, dot - 1) + " " + id.substr(dot + 1) + " R";
}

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
  if (!annotation.empty()) command.push_back(annotation.substr(1, annotation.find('.') - 1));
  const auto made = run_command(command);
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.exit_code == 0 ? Json::parse(made.output) : Json::object();
}

class EngineLinksCorpusTest : public testing::EngineEditSession {
 protected:
  std::vector<std::string> page_ids(protocol::DocId doc) {
    std::vector<std::string> ids;
    for (const auto& page : report(doc, edit::Undo{}).pages) ids.push_back(page.id);
    return ids;
  }
  std::string add_link(protocol::DocId doc, const std::string& args) {
    const records::EditReport edited = report(doc, edit::Apply{secret_text(one_op_log("addLink", args))});
    EXPECT_TRUE(edited.changed);
    EXPECT_EQ(edited.created_annotations.size(), 1u);
    return edited.created_annotations.empty() ? "" : edited.created_annotations[0];
  }
};

TEST_F(EngineLinksCorpusTest, LinksOfEachTargetKindAreWrittenUpdatedAndUndone) {
  const fs::path source = corpus_file("icccm.pdf");
  open(1, source);
  const std::vector<std::string> ids = page_ids(1);
  ASSERT_GE(ids.size(), 3u);
  const Json before = pikepdf_view(source);
  const std::vector<std::string> pixels = rendered(source, 1);
  const std::string quads = R"([[[100,700],[200,700],[200,712],[100,712]],[[90,680],[150,680],[150,692],[90,692]]])";
  const Json quad_points = {100, 700, 200, 700, 200, 712, 100, 712, 90, 680, 150, 680, 150, 692, 90, 692};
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
    EXPECT_EQ(annot["/Rect"], Json::array({90, 680, 200, 712}));
    EXPECT_EQ(annot["/Border"], Json::array({0, 0, 0}));
    EXPECT_EQ(annot["/F"], 4);
    EXPECT_EQ(annot["/P"], qpdf_key(ids[0]).substr(4));
    EXPECT_EQ(annot["/QuadPoints"], quad_points);
    EXPECT_EQ(annot[t.key], t.value) << annot.dump();
    EXPECT_EQ(annot.size(), 8u) << annot.dump();
    // A link without a border draws nothing.
    EXPECT_EQ(rendered(out, 1), pixels);
    EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  }

  // Updates of a link that leads to a destination.
  const std::string link = add_link(1, R"({"page":")" + ids[0] + R"(","rect":[10,10,20,20],"quads":)" + quads +
                                           R"(,"target":{"named":"Introduction"},"contents":"To the introduction"})");
  const auto update = [&](const std::string& patch) {
    return report(1, edit::Apply{secret_text(one_op_log("updateLink", R"({"link":")" + link + "\"," + patch + "}"))});
  };
  EXPECT_TRUE(update(R"("rect":[0,0,5,5])").changed);
  Json annot = qpdf_object(write_out(1, "rect.pdf"), link);
  EXPECT_EQ(annot["/Rect"], Json::array({0, 0, 200, 712}));
  EXPECT_EQ(annot["/QuadPoints"], quad_points);
  EXPECT_TRUE(update(R"("quads":[],"target":{"uri":"https://example.org/y"},"contents":null)").changed);
  annot = qpdf_object(write_out(1, "patched.pdf"), link);
  EXPECT_EQ(annot["/Rect"], Json::array({0, 0, 200, 712}));
  EXPECT_FALSE(annot.contains("/QuadPoints") || annot.contains("/Dest") || annot.contains("/Contents")) << annot.dump();
  EXPECT_EQ(annot["/A"]["/URI"], "u:https://example.org/y");
  EXPECT_FALSE(update(R"("target":{"uri":"https://example.org/y"})").changed);

  // Undone, the page's annotations are those of the input.
  for (int step = 0; step < 3; ++step) EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  EXPECT_EQ(pikepdf_view(write_out(1, "undone.pdf"))["annots"], before["annots"]);

  // Refusals as they reach the wire.
  EXPECT_EQ(refusal(1, one_op_log("updateLink", R"({"link":")" + ids[0] + R"("})")),
            "invalid-op-log");
  EXPECT_EQ(refusal(1, one_op_log("addLink", R"({"page":")" + ids[0] + R"(","rect":[0,0,1,1],"target":{"named":""}})")),
            "empty-destination-name");
  EXPECT_EQ(refusal(1, one_op_log("addLink", R"({"page":")" + ids[0] + R"(","rect":[0,0,1,1],"target":{"uri":"ftp://x"}})")),
            "link-uri-refused");
}

TEST_F(EngineLinksCorpusTest, ALinkOverAHeadingIsTaggedInsideIt) {
  const fs::path html = dir.path() / "heading.html";
  write_file(html, R"(<html lang="en"><head><title>Heading</title></head><body>
<h1>Heading words here</h1><p>Alpha beta gamma.</p></body></html>)");
  const fs::path tagged = dir.path() / "heading.pdf";
  const auto made = run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), tagged.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const Json view = pikepdf_view(tagged);
  ASSERT_FALSE(view["mcids"].empty()) << view.dump();

  open(1, tagged);
  const std::vector<std::string> ids = page_ids(1);
  const std::string link = add_link(1, R"({"page":")" + ids[0] + R"(","rect":[50,700,300,740],"target":)"
                                       R"({"uri":"https://example.org/"},"marked":)" + view["mcids"].dump() + "}");
  const fs::path out = write_out(1, "tagged.pdf");
  const Json tagged_view = pikepdf_view(out, link);
  EXPECT_EQ(tagged_view["link"], (Json{{"s", "/Link"}, {"parent", "/H1"}, {"objr", true}, {"in_parent", true}}))
      << tagged_view.dump();
  EXPECT_EQ(tagged_view["tabs"], "/S");
  const std::string structure = run_command({"pdfinfo", "-struct-text", out.string()}).output;
  const std::size_t heading = structure.find("H1 (block)");
  ASSERT_NE(heading, std::string::npos) << structure;
  const std::size_t element = structure.find("Link", heading);
  const std::size_t text = structure.find("\"Heading words here\"", heading);
  const std::size_t paragraph = structure.find("P (block)", heading);
  EXPECT_TRUE(element < text && text < paragraph) << structure;

  // Undone, the structure tree is the input's again.
  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const fs::path undone = write_out(1, "undone.pdf");
  EXPECT_EQ(run_command({"pdfinfo", "-struct-text", undone.string()}).output,
            run_command({"pdfinfo", "-struct-text", tagged.string()}).output);
  EXPECT_EQ(pikepdf_view(undone)["annots"], view["annots"]);

  // Without its structure tree the file still claims PDF/UA: the link can't be tagged.
  const fs::path untagged = dir.path() / "untagged.pdf";
  const auto stripped = run_command({osmirapdf::testing::python3(), "-c",
                                     "import sys, pikepdf\npdf = pikepdf.open(sys.argv[1])\n"
                                     "del pdf.Root['/StructTreeRoot']\npdf.save(sys.argv[2])\n",
                                     tagged.string(), untagged.string()});
  ASSERT_EQ(stripped.exit_code, 0) << stripped.output;
  open(2, untagged);
  EXPECT_EQ(refusal(2, one_op_log("addLink", R"({"page":")" + page_ids(2)[0] +
                                             R"(","rect":[0,0,1,1],"target":{"uri":"https://example.org/"}})")),
            "link-not-tagged");
}

}  // namespace engine_links
}  // namespace
}  // namespace osmirapdf::engine
