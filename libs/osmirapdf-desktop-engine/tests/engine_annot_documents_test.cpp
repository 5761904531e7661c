// Annotations added through the real engine program over pipes to documents of the
// kinds a producer writes: a tagged page whose heading takes the new annotation's
// structure element, a PDF/A-3 file whose attachment is an associated file, a PDF 2.0
// file whose opacity stays in the appearance; and the files the engine refuses to
// attach, or that would turn an annotation into a page.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace engine_annot_documents {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::run_command;
using testing::secret_text;

// weasyprint's one page from a heading and a paragraph, in the variant or version asked.
fs::path weasyprint_file(const fs::path& folder, const std::string& name, const std::vector<std::string>& options) {
  const fs::path html = folder / (name + ".html");
  osmirapdf::testing::write_file(html, R"(<html lang="en"><head><title>Annotated</title></head><body>
<h1>A heading to annotate</h1><p>A paragraph of text under the heading.</p></body></html>)");
  const fs::path pdf = folder / (name + ".pdf");
  std::vector<std::string> command{"weasyprint", "-q"};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(html.string());
  command.push_back(pdf.string());
  const auto made = run_command(command);
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return pdf;
}

// What pikepdf reads of the first page's annotations: subtype, keys, and for the
// structure the type of the element each annotation's StructParent leads to, of that
// element's parent and of the kid before it there.
Json page_annotations(const fs::path& file) {
  static const std::string script = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
tree = pdf.Root.get("/StructTreeRoot")
parents = {}
if tree is not None:
    def leaves(node, depth=0):
        if depth > 40: return
        if "/Nums" in node:
            nums = node.Nums
            for i in range(0, len(nums) - 1, 2): parents[int(nums[i])] = nums[i + 1]
        for kid in node.get("/Kids", []): leaves(kid, depth + 1)
    leaves(tree.ParentTree)
out = []
for a in pdf.pages[0].obj.get("/Annots", []):
    entry = {"subtype": str(a.Subtype), "keys": sorted(str(k) for k in a.keys())}
    if "/StructParent" in a and int(a.StructParent) in parents:
        element = parents[int(a.StructParent)]
        entry["element"] = str(element.S)
        entry["parent"] = str(element.P.get("/S", "-"))
        kids = list(element.P.K) if isinstance(element.P.K, pikepdf.Array) else [element.P.K]
        at = [i for i, k in enumerate(kids) if isinstance(k, pikepdf.Dictionary) and k.objgen == element.objgen]
        entry["after"] = str(kids[at[0] - 1].get("/S", "-")) if at and at[0] > 0 else "-"
    if "/AF" in a: entry["af"] = [f.objgen == a.FS.objgen for f in a.AF]
    out.append(entry)
print(json.dumps(out))
)py";
  const auto read = run_command({osmirapdf::testing::python3(), "-c", script, file.string()});
  EXPECT_EQ(read.exit_code, 0) << read.output;
  return read.exit_code == 0 ? Json::parse(read.output) : Json::array();
}

// The marked-content identifier of the first element of type `type` on the first page.
int mcid_of(const fs::path& file, const std::string& type) {
  static const std::string script = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
def walk(node, depth=0):
    if depth > 40 or not isinstance(node, pikepdf.Dictionary): return None
    kids = node.get("/K")
    kids = list(kids) if isinstance(kids, pikepdf.Array) else [kids]
    if node.get("/S") == sys.argv[2]:
        for kid in kids:
            if isinstance(kid, int): return kid
    for kid in kids:
        found = walk(kid, depth + 1)
        if found is not None: return found
    return None
print(walk(pdf.Root.StructTreeRoot))
)py";
  const auto read = run_command({osmirapdf::testing::python3(), "-c", script, file.string(), type});
  EXPECT_EQ(read.exit_code, 0) << read.output;
  return read.exit_code == 0 ? std::stoi(read.output) : -1;
}

// The structure type of the first heading's parent element.
std::string heading_parent_type(const fs::path& file) {
  static const std::string script = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
def walk(node, depth=0):
    if depth > 40 or not isinstance(node, pikepdf.Dictionary): return None
    if node.get("/S") == "/H1": return str(node.P.get("/S", "-"))
    kids = node.get("/K")
    for kid in (list(kids) if isinstance(kids, pikepdf.Array) else [kids]):
        found = walk(kid, depth + 1)
        if found is not None: return found
    return None
print(walk(pdf.Root.StructTreeRoot), end="")
)py";
  return run_command({osmirapdf::testing::python3(), "-c", script, file.string()}).output;
}

bool has_key(const Json& annot, const std::string& key) {
  for (const Json& k : annot["keys"])
    if (k == key) return true;
  return false;
}

class EngineAnnotDocumentsTest : public testing::EngineEditSession {
 protected:
  void apply(protocol::DocId doc, const Json& ops) {
    const auto applied = report(doc, edit::Apply{secret_text(Json{{"v", 1}, {"ops", ops}}.dump())});
    EXPECT_TRUE(applied.changed);
  }
};

// The highlight over the heading, with the heading's marked content named, is tagged
// right after the heading, beside it in the heading's parent, and the popup asked with
// it right after the highlight; the parent tree stays sound.
TEST_F(EngineAnnotDocumentsTest, ATaggedHeadingTakesTheAnnotationsElement) {
  const fs::path source = weasyprint_file(dir.path(), "tagged", {"--pdf-variant", "pdf/ua-1"});
  const int heading = mcid_of(source, "/H1");
  ASSERT_GE(heading, 0);
  open(1, source);
  const Json page = page_id(1);
  apply(1, Json::array({{"addAnnot",
                         {{"page", page},
                          {"spec", {{"type", "textMarkup"}, {"kind", "highlight"},
                                    {"quads", {{{62, 770}, {361, 770}, {62, 742}, {361, 742}}}}}},
                          {"marked", {heading}},
                          {"common", {{"contents", "Shorter?"}, {"popup", {{"rect", {400, 600, 580, 720}}, {"open", false}}}}}}}}));
  const fs::path out = write_out(1, "tagged-annotated.pdf");
  const Json annots = page_annotations(out);
  ASSERT_EQ(annots.size(), 2U) << annots.dump();
  const std::string heading_parent = heading_parent_type(source);
  for (const Json& annot : annots) {
    SCOPED_TRACE(annot.dump());
    EXPECT_EQ(annot.value("element", ""), "/Annot");
    EXPECT_EQ(annot.value("parent", ""), heading_parent);
  }
  EXPECT_EQ(annots[0].value("after", ""), "/H1");
  EXPECT_EQ(annots[1].value("after", ""), "/Annot");
  // pdfinfo shows the element between the heading and the paragraph.
  const std::string shown = run_command({"pdfinfo", "-struct-text", out.string()}).output;
  const std::size_t h1 = shown.find("H1");
  const std::size_t p = shown.find("P (block)", h1);
  const std::size_t annot = shown.find("Annot", h1);
  EXPECT_TRUE(h1 != std::string::npos && annot < p) << shown;
  EXPECT_EQ(run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, out.string()}).output, "ok\n");
}

// An attachment in a file claiming PDF/A-3 is an associated file of its annotation;
// in a PDF 2.0 file the opacity is drawn only, with no CA beside it.
TEST_F(EngineAnnotDocumentsTest, PdfA3AttachmentsAreAssociatedAndPdf2HasNoConstantOpacity) {
  struct Row {
    const char* name;
    std::vector<std::string> options;
    bool pdfa3;
    bool pdf2;
  };
  const Row rows[] = {{"pdfa3", {"--pdf-variant", "pdf/a-3b"}, true, false},
                      {"pdf2", {"--pdf-version", "2.0"}, false, true},
                      {"plain", {}, false, false}};
  protocol::DocId doc = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path source = weasyprint_file(dir.path(), row.name, row.options);
    open(doc, source);
    const Json page = page_id(doc);
    const Json file = add_blob(doc, "attached notes\n");
    apply(doc, Json::array({
                   {"addAnnot", {{"page", page}, {"spec", {{"type", "fileAttachment"}, {"at", {500, 700}},
                                                          {"file", {{"file", file}, {"name", "notes.txt"}}}}}}},
                   {"addAnnot", {{"page", page}, {"spec", {{"type", "shape"}, {"kind", "square"},
                                                          {"rect", {100, 500, 200, 600}}}},
                                 {"common", {{"color", {1, 0, 0}}, {"opacity", 0.5}}}}}}));
    const fs::path out = write_out(doc, std::string(row.name) + "-annotated.pdf");
    const Json annots = page_annotations(out);
    ASSERT_EQ(annots.size(), 2U) << annots.dump();
    EXPECT_TRUE(has_key(annots[0], "/FS"));
    EXPECT_EQ(has_key(annots[0], "/AF"), row.pdfa3);
    if (row.pdfa3) { EXPECT_EQ(annots[0]["af"], Json::parse("[true]")); }
    EXPECT_EQ(has_key(annots[1], "/CA"), !row.pdf2);
    EXPECT_NE(run_command({"pdfdetach", "-list", out.string()}).output.find("notes.txt"), std::string::npos);
    ++doc;
  }
}

std::string one_page_pdf(const std::string& page_extra, const std::string& kids = "[3 0 R]",
                         const std::vector<std::string>& more = {}) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids " + kids + " /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> " + page_extra + ">>");
  std::uint32_t number = 4;
  for (const std::string& body : more) pdf.object(number++, body);
  pdf.table("/Size " + std::to_string(number) + " /Root 1 0 R");
  return pdf.bytes();
}

// The page's Annots is the very array that lists the kids of its parent, or of the
// node above: what is added to the page's annotations must not become a page, the
// note's popup is placed on the one page there is, and the file checks clean.
TEST_F(EngineAnnotDocumentsTest, AnnotsSharedWithThePageTreesKidsAddNoPage) {
  struct Row {
    const char* name;
    std::string file;
  };
  osmirapdf::testing::PdfFixture nested;
  nested.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  nested.object(2, "<< /Type /Pages /Kids 5 0 R /Count 1 >>");
  nested.object(3, "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 612 792] /Resources << >> /Annots 5 0 R >>");
  nested.object(4, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>");
  nested.object(5, "[4 0 R]");
  nested.table("/Size 6 /Root 1 0 R");
  const Row rows[] = {{"parent", one_page_pdf("/Annots 4 0 R", "4 0 R", {"[3 0 R]"})}, {"root", nested.bytes()}};
  protocol::DocId doc = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path source = dir.path() / (std::string(row.name) + "-kids.pdf");
    osmirapdf::testing::write_file(source, row.file);
    open(doc, source);
    apply(doc, Json::array({{"addAnnot", {{"page", page_id(doc)}, {"spec", {{"type", "note"}, {"at", {100, 700}}}}}}}));
    const fs::path out = write_out(doc, std::string(row.name) + "-kids-annotated.pdf");
    const auto checked = run_command({"qpdf", "--check", out.string()});
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    EXPECT_NE(run_command({"pdfinfo", out.string()}).output.find("Pages:           1\n"), std::string::npos);
    const Json annots = page_annotations(out);
    ASSERT_EQ(annots.size(), 2U) << annots.dump();
    EXPECT_EQ(annots[0]["subtype"], "/Text");
    EXPECT_EQ(annots[1]["subtype"], "/Popup");
    ++doc;
  }
}

class EngineAttachmentLimitTest : public testing::EngineEditSession {
 protected:
  void SetUp() override {
    protocol::HelloLimits limits;
    limits.max_decoded_stream_bytes = 2000;
    engine.handshake(limits);
  }
};

// A file attached with an annotation is held to the engine's stream limit, the limit
// attachFile answers: at the limit it is embedded, a byte over it is refused and the
// document is left as it was.
TEST_F(EngineAttachmentLimitTest, AFileOverTheStreamLimitIsRefused) {
  const fs::path source = dir.path() / "one.pdf";
  osmirapdf::testing::write_file(source, one_page_pdf(""));
  open(1, source);
  EXPECT_EQ(query_json(1, protocol::query::AttachmentLimit{}), 2000);
  const Json page = page_id(1);
  const auto attach = [&](std::size_t size) {
    const Json blob = add_blob(1, std::string(size, 'x'));
    return Json{{"v", 1},
                {"ops", Json::array({{"addAnnot", {{"page", page}, {"spec", {{"type", "fileAttachment"},
                                                                             {"at", {100, 700}},
                                                                             {"file", {{"file", blob},
                                                                                       {"name", "big.txt"}}}}}}}})}}
        .dump();
  };
  EXPECT_EQ(refusal(1, attach(2001)), "attachment-too-large");
  const fs::path refused = write_out(1, "refused.pdf");
  EXPECT_EQ(run_command({"pdfdetach", "-list", refused.string()}).output.find("big.txt"), std::string::npos);
  EXPECT_TRUE(report(1, edit::Apply{secret_text(attach(2000))}).changed);
  EXPECT_NE(run_command({"pdfdetach", "-list", write_out(1, "at-limit.pdf").string()}).output.find("big.txt"),
            std::string::npos);
}

}  // namespace engine_annot_documents
}  // namespace
}  // namespace osmirapdf::engine
