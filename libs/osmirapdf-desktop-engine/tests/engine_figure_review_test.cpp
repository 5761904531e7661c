// The save plan's warning for a figure whose image was replaced, through the real
// engine program over pipes, on a tagged page weasyprint prints as PDF/UA-1: the new
// image leaves the figure without its old description, so the plan names the page,
// until the figure is described again or the replacement undone.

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
namespace engine_figure_review {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::run_command;
using testing::one_op_log;
using testing::secret_text;

// The element owning the marked content around the page's first image becomes a
// Figure described as "A red box"; prints the image's resource name.
const char* const kDescribedFigure = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
def entries(node):
    out = {}
    nums = node.get("/Nums", [])
    for i in range(0, len(nums) - 1, 2): out[int(nums[i])] = nums[i + 1]
    for kid in node.get("/Kids", []): out.update(entries(kid))
    return out
array = entries(pdf.Root.StructTreeRoot.ParentTree)[int(page.obj.StructParents)]
stack = []
for op in pikepdf.parse_content_stream(page):
    name = str(op.operator)
    if name in ("BDC", "BMC"):
        props = op.operands[1] if len(op.operands) > 1 else None
        stack.append(int(props.MCID) if isinstance(props, pikepdf.Dictionary) and "/MCID" in props else None)
    elif name == "EMC" and stack: stack.pop()
    elif name == "Do" and page.Resources.XObject[op.operands[0]].get("/Subtype") == "/Image":
        image, mcid = str(op.operands[0])[1:], next(m for m in reversed(stack) if m is not None)
        break
owner = array[mcid]
owner.S = pikepdf.Name.Figure
owner.Alt = pikepdf.String("A red box")
pdf.save(sys.argv[2])
print(json.dumps({"image": image}))
)py";

Json python_json(const std::vector<std::string>& command) {
  const auto made = run_command(command);
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.exit_code == 0 ? Json::parse(made.output) : Json();
}

class EngineFigureReviewTest : public testing::EngineEditSession {
 protected:
  // The page's image, by ordinal and hash as the definition names content objects.
  Json image_of(const fs::path& file, const std::string& name = "") {
    const Json objects =
        python_json({osmirapdf::testing::python3(), OSMIRA_CONTENT_OBJECTS, file.string(), "1"});
    for (const Json& object : objects)
      if ((name.empty() && object["kind"] == "xobject") || (!name.empty() && object["name"] == name))
        return {{"ordinal", object["ordinal"]}, {"hash", object["hash"]}};
    ADD_FAILURE() << "no image " << name << " in " << objects.dump();
    return {{"ordinal", 0}, {"hash", "0000000000000000"}};
  }

  // The plan's warnings as code → details.
  Json warnings(protocol::DocId doc) {
    const auto planned = saved(doc, protocol::save_job::Plan{{}});
    const auto* plan = std::get_if<records::answer::Planned>(&planned);
    EXPECT_NE(plan, nullptr);
    Json out = Json::object();
    if (plan == nullptr) return out;
    for (const std::string& text : plan->report.conformance_warnings) {
      const Json warning = Json::parse(text);
      out[warning["code"].get<std::string>()] = warning.value("data", Json::object());
    }
    return out;
  }

  void apply(protocol::DocId doc, const std::string& log) {
    EXPECT_TRUE(report(doc, edit::Apply{secret_text(log)}).changed);
  }
};

TEST_F(EngineFigureReviewTest, AReplacedImageLeavesItsFigureUndescribedUntilDescribedAgain) {
  const fs::path html = dir.path() / "figure.html";
  const auto images = run_command({osmirapdf::testing::python3(), "-c",
                                   "import sys\nfrom PIL import Image\n"
                                   "Image.new('RGB', (20, 10), (200, 30, 30)).save(sys.argv[1])\n"
                                   "Image.new('RGB', (30, 15), (30, 200, 30)).save(sys.argv[2])\n",
                                   (dir.path() / "a.png").string(), (dir.path() / "new.png").string()});
  ASSERT_EQ(images.exit_code, 0) << images.output;
  osmirapdf::testing::write_file(html, R"(<html lang="en"><head><title>Figure</title></head><body><h1>Picture</h1>
<figure><img src="a.png" alt="red" width="80"><figcaption>A red box</figcaption></figure><p>After.</p></body></html>)");
  const fs::path printed = dir.path() / "weasy.pdf";
  ASSERT_EQ(run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), printed.string()}).exit_code,
            0);
  const fs::path file = dir.path() / "figure.pdf";
  const std::string image =
      python_json({osmirapdf::testing::python3(), "-c", kDescribedFigure, printed.string(), file.string()})
          .value("image", "");
  ASSERT_FALSE(image.empty());

  open(1, file);
  const std::string page = page_id(1);
  EXPECT_EQ(warnings(1), Json::object());
  const std::string blob = add_blob(1, osmirapdf::testing::read_file(dir.path() / "new.png"));
  apply(1, one_op_log("editContent", Json{{"page", page},
                                          {"edits", {{{"replaceImage", {{"object", image_of(file, image)},
                                                                        {"blob", blob}}}}}}}
                                         .dump()));
  EXPECT_EQ(warnings(1), (Json{{"figure-without-alt", {{"pages", {page}}}}}));

  // Described again, the new image's figure is held sound.
  const fs::path replaced = write_out(1, "replaced.pdf");
  apply(1, one_op_log("setAlt", Json{{"page", page}, {"object", image_of(replaced)}, {"alt", "A green box"}}.dump()));
  EXPECT_EQ(warnings(1), Json::object());

  report(1, edit::Undo{});
  EXPECT_EQ(warnings(1), (Json{{"figure-without-alt", {{"pages", {page}}}}}));
  report(1, edit::Undo{});
  EXPECT_EQ(warnings(1), Json::object());
}

}  // namespace engine_figure_review
}  // namespace
}  // namespace osmirapdf::engine
