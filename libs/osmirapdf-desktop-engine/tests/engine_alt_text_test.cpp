// Alternate text given to figures through the real engine program over pipes, on
// tagged files weasyprint makes at test time: the content object named by the
// ordinal and hash that the definition gives over qpdf's decoded streams, the text
// read back by pikepdf, the file checked by qpdf and the ParentTree checker, and the
// old text back after an undo.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace engine_alt_text {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::write_file;
using testing::one_op_log;
using testing::secret_text;

Json python_json(const std::vector<std::string>& command) {
  const auto made = run_command(command);
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.exit_code == 0 ? Json::parse(made.output) : Json();
}

// After weasyprint, the element owning the marked content around the first image
// becomes a figure: a Figure ("figure"); a Figure whose marked content a new Span
// under it owns ("span"); an /Illustration that the RoleMap takes to Figure through
// /Artwork ("rolemap"); a Figure on a page whose content is cut in two streams just
// before the image's name ("split"). Prints the image's resource name.
const char* const kFigureScript = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
mode = sys.argv[3]
page = pdf.pages[0]
root = pdf.Root.StructTreeRoot
def entries(node):
    out = {}
    nums = node.get("/Nums", [])
    for i in range(0, len(nums) - 1, 2): out[int(nums[i])] = nums[i + 1]
    for kid in node.get("/Kids", []): out.update(entries(kid))
    return out
array = entries(root.ParentTree)[int(page.obj.StructParents)]
images, stack = [], []
for op in pikepdf.parse_content_stream(page):
    name = str(op.operator)
    if name in ("BDC", "BMC"):
        props = op.operands[1] if len(op.operands) > 1 else None
        stack.append(int(props.MCID) if isinstance(props, pikepdf.Dictionary) and "/MCID" in props else None)
    elif name == "EMC" and stack: stack.pop()
    elif name == "Do" and page.Resources.XObject[op.operands[0]].get("/Subtype") == "/Image":
        images.append((str(op.operands[0])[1:], next(m for m in reversed(stack) if m is not None)))
image, mcid = images[0]
owner = array[mcid]
if mode == "span":
    span = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.StructElem, S=pikepdf.Name.Span, P=owner,
                                                Pg=page.obj, K=mcid))
    owner.K = pikepdf.Array([span if isinstance(k, int) and int(k) == mcid else k for k in owner.K])
    array[mcid] = span
if mode == "rolemap":
    owner.S = pikepdf.Name("/Illustration")
    root.RoleMap = pikepdf.Dictionary({"/Illustration": pikepdf.Name("/Artwork"), "/Artwork": pikepdf.Name.Figure})
else:
    owner.S = pikepdf.Name.Figure
if mode == "split":
    data = page.Contents.read_bytes()
    cut = data.index(b"/" + image.encode() + b" Do") - 1
    page.obj.Contents = pikepdf.Array([pdf.make_stream(data[:cut]), pdf.make_stream(data[cut + 1:])])
pdf.save(sys.argv[2])
print(json.dumps({"image": image}))
)py";

// The Alt, as text or null, of every element whose type is Figure or Illustration,
// found from the structure tree root (a whole rewrite renumbers the objects).
const char* const kAltScript = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
found = []
def walk(e, depth):
    if depth > 100 or not isinstance(e, pikepdf.Dictionary): return
    if e.get("/S") in ("/Figure", "/Illustration"):
        found.append(None if e.get("/Alt") is None else str(e.Alt))
    k = e.get("/K")
    for x in (k if isinstance(k, pikepdf.Array) else [k]): walk(x, depth + 1)
walk(pdf.Root.StructTreeRoot, 0)
print(json.dumps(found))
)py";

class EngineAltTextTest : public testing::EngineEditSession {
 protected:
  struct Tagged {
    fs::path file;
    std::string image;
  };

  // A page with a figure holding one image, and a paragraph with another in its text.
  Tagged tagged(const std::string& mode) {
    const fs::path html = dir.path() / "figures.html";
    const auto images = run_command(
        {osmirapdf::testing::python3(), "-c",
         "import sys\nfrom PIL import Image\nImage.new('RGB', (20, 10), (200, 30, 30)).save(sys.argv[1])\n"
         "Image.new('RGB', (10, 10), (30, 30, 200)).save(sys.argv[2])\n",
         (dir.path() / "a.png").string(), (dir.path() / "b.png").string()});
    EXPECT_EQ(images.exit_code, 0) << images.output;
    write_file(html, R"(<html lang="en"><head><title>Figures</title></head><body><h1>Pictures</h1>
<figure><img src="a.png" alt="red" width="80"><figcaption>A red box</figcaption></figure>
<p>Before <img src="b.png" alt="blue" width="20"> after.</p></body></html>)");
    const fs::path made = dir.path() / "weasy.pdf";
    const auto printed =
        run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), made.string()});
    EXPECT_EQ(printed.exit_code, 0) << printed.output;
    const fs::path file = dir.path() / (mode + ".pdf");
    const Json named = python_json({osmirapdf::testing::python3(), "-c", kFigureScript, made.string(), file.string(), mode});
    return Tagged{file, named.value("image", "")};
  }

  // The document's first page, asked of an undo with nothing to undo.
  std::string first_page(protocol::DocId doc) { return report(doc, edit::Undo{}).pages.at(0).id; }

  // The setAlt log for the content object of the page that draws the image, by
  // ordinal and hash as the definition gives them; `nudge` changes the hash.
  std::string set_alt_log(const std::string& page, const Tagged& tagged, const std::string& alt, bool nudge = false) {
    const Json objects = python_json({osmirapdf::testing::python3(), OSMIRA_CONTENT_OBJECTS, tagged.file.string(), "1"});
    Json object;
    for (const Json& candidate : objects) {
      if (candidate["name"] == tagged.image) object = candidate;
    }
    EXPECT_FALSE(object.is_null()) << objects.dump();
    std::string hash = object.value("hash", "0000000000000000");
    if (nudge) hash.back() = hash.back() == '0' ? '1' : '0';
    return one_op_log("setAlt", Json{{"page", page},
                                     {"object", {{"ordinal", object.value("ordinal", 0)}, {"hash", hash}}},
                                     {"alt", alt}}
                                    .dump());
  }

  // The figure's Alt; the file holds that one figure.
  Json alt_of(const fs::path& file) {
    const Json found = python_json({osmirapdf::testing::python3(), "-c", kAltScript, file.string()});
    EXPECT_EQ(found.size(), 1u) << found.dump();
    return found.empty() ? Json("no figure") : found[0];
  }

  void expect_parent_tree_checked(const fs::path& file) {
    const auto checked = run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, file.string()});
    EXPECT_EQ(checked.exit_code, 0) << file << ": " << checked.output;
    EXPECT_EQ(checked.output, "ok\n");
  }
};

TEST_F(EngineAltTextTest, TheFigureTakesTheTextAndAnUndoGivesTheOldOneBack) {
  const Tagged figure = tagged("split");
  ASSERT_FALSE(figure.image.empty());
  const std::string french = "Une bo\xc3\xaete rouge, \xc3\xa9t\xc3\xa9";
  const std::string japanese = "\xe8\xb5\xa4\xe3\x81\x84\xe7\xae\xb1";
  open(1, figure.file);
  const std::string page = first_page(1);
  EXPECT_TRUE(report(1, edit::Apply{secret_text(set_alt_log(page, figure, french))}).changed);
  const fs::path applied = write_out(1, "french.pdf");
  EXPECT_EQ(alt_of(applied), french);
  expect_parent_tree_checked(applied);

  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  EXPECT_EQ(alt_of(write_out(1, "undone.pdf")), Json());
  EXPECT_TRUE(report(1, edit::Redo{}).reversal.has_value());
  EXPECT_EQ(alt_of(write_out(1, "redone.pdf")), french);

  EXPECT_TRUE(report(1, edit::Apply{secret_text(set_alt_log(page, figure, japanese))}).changed);
  const fs::path replaced = write_out(1, "japanese.pdf");
  EXPECT_EQ(alt_of(replaced), japanese);
  expect_parent_tree_checked(replaced);

  // The same text again writes nothing: the update saved after it holds no object.
  open(2, replaced);
  const Tagged again{replaced, figure.image};
  EXPECT_FALSE(report(2, edit::Apply{secret_text(set_alt_log(first_page(2), again, japanese))}).changed);
  const auto answer = saved(2, protocol::save_job::Write{records::SaveRequest{}});
  const auto* written = std::get_if<records::answer::Written>(&answer);
  ASSERT_NE(written, nullptr);
  const std::string tail = fetch_all(2, written->written.len, 16u << 20);
  EXPECT_EQ(tail.find(" obj"), std::string::npos) << tail;
}

TEST_F(EngineAltTextTest, ARoleMappedTypeAndASpanInsideAFigureBothReachIt) {
  for (const std::string mode : {"rolemap", "span"}) {
    SCOPED_TRACE(mode);
    const Tagged figure = tagged(mode);
    const protocol::DocId doc = mode == "span" ? 2 : 1;
    open(doc, figure.file);
    EXPECT_TRUE(report(doc, edit::Apply{secret_text(set_alt_log(first_page(doc), figure, "A red box"))}).changed);
    const fs::path out = write_out(doc, mode + "-alt.pdf");
    EXPECT_EQ(alt_of(out), "A red box");
    expect_parent_tree_checked(out);
  }
}

TEST_F(EngineAltTextTest, RefusalsOverThePipe) {
  const Tagged figure = tagged("figure");
  open(1, figure.file);
  const std::string page = first_page(1);
  EXPECT_EQ(refusal(1, set_alt_log(page, figure, "x", true)), "content-object-stale");
  EXPECT_EQ(refusal(1, set_alt_log(page, figure, "   ")), "invalid-op");
  // The page form takes no annotation's identifier.
  EXPECT_EQ(refusal(1, set_alt_log("a" + page.substr(1), figure, "x")), "invalid-op-log");

  // An untagged page of the corpus.
  const fs::path untagged = corpus_file("icccm.pdf");
  open(2, untagged);
  EXPECT_EQ(refusal(2, one_op_log("setAlt", R"({"page":")" + first_page(2) +
                                                R"(","object":{"ordinal":0,"hash":"0000000000000000"},"alt":"x"})")),
            "invalid-op");
}

}  // namespace engine_alt_text
}  // namespace
}  // namespace osmirapdf::engine
