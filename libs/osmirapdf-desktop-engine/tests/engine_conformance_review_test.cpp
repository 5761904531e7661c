// The save plan's conformance warnings through the real engine program over pipes, on
// files weasyprint makes in each PDF/A and PDF/UA variant (some changed by pikepdf
// first), edited and planned: each warning the edits earn, with its details, and none
// they do not; pikepdf confirms in the written file the fact each warning names.

#include <gtest/gtest.h>

#include <algorithm>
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
namespace engine_conformance_review {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::run_command;
using testing::secret_text;

// pikepdf's changes, run on a copy: two authors in the packet only, a title in Info only,
// or a packet that no XML reader takes.
constexpr const char* kTwoAuthors = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
with pdf.open_metadata(set_pikepdf_as_editor=False, update_docinfo=False) as meta:
    meta["dc:creator"] = ["Ann", "Bob"]
pdf.docinfo["/Title"] = "Only in Info"
pdf.save(sys.argv[2])
)py";
constexpr const char* kBrokenPacket = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
pdf.Root.Metadata = pdf.make_stream(b'<?xpacket begin=""?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF')
pdf.save(sys.argv[2])
)py";

// The first page's annotations as pikepdf reads them from a written file.
constexpr const char* kAnnotFacts = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
out = []
for a in pdf.pages[0].obj.get("/Annots", []):
    if a.get("/Subtype") == "/Popup": continue
    fonts = []
    ap = a.get("/AP")
    if ap is not None and "/N" in ap and "/Resources" in ap.N and "/Font" in ap.N.Resources:
        for _, f in ap.N.Resources.Font.items():
            d = f.get("/FontDescriptor")
            fonts.append(d is not None and any(k in d for k in ("/FontFile", "/FontFile2", "/FontFile3")))
    out.append({"subtype": str(a.Subtype), "F": int(a.get("/F", 0)), "CA": float(a.get("/CA", 1)),
                "contents": "/Contents" in a, "tagged": "/StructParent" in a, "embedded": fonts})
print(json.dumps(out))
)py";

class EngineConformanceReviewTest : public testing::EngineEditSession {
 protected:
  // One page of text printed by weasyprint as the variant ("pdf/a-2b", "pdf/ua-1").
  fs::path printed(const std::string& variant) {
    const fs::path html = dir.path() / "page.html";
    osmirapdf::testing::write_file(html, R"(<html lang="en"><body><h1>Report</h1><p>One two three.</p></body></html>)");
    std::string name = variant;
    std::replace(name.begin(), name.end(), '/', '-');
    const fs::path out = dir.path() / (name + ".pdf");
    const auto made = run_command({"weasyprint", "-q", "--pdf-variant", variant, html.string(), out.string()});
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return out;
  }
  fs::path changed_by_pikepdf(const fs::path& in, const char* script, const std::string& name) {
    const fs::path out = dir.path() / name;
    const auto made = run_command({osmirapdf::testing::python3(), "-c", script, in.string(), out.string()});
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return out;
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

  void apply(protocol::DocId doc, const Json& ops) {
    const auto applied = report(doc, edit::Apply{secret_text(Json{{"v", 1}, {"ops", ops}}.dump())});
    EXPECT_TRUE(applied.changed);
  }

  std::string first_page(protocol::DocId doc) { return page_id(doc); }

  Json annot_facts(const fs::path& file) {
    const auto made = run_command({osmirapdf::testing::python3(), "-c", kAnnotFacts, file.string()});
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return made.exit_code == 0 ? Json::parse(made.output) : Json::array();
  }
};

Json highlight(const std::string& page, const Json& common) {
  return Json::array({"addAnnot",
                      {{"page", page},
                       {"spec", {{"type", "textMarkup"}, {"kind", "highlight"},
                                 {"quads", {{{72, 700}, {200, 700}, {72, 686}, {200, 686}}}}}},
                       {"common", common}}});
}

Json codes(const Json& warnings) {
  Json out = Json::array();
  for (const auto& [code, details] : warnings.items()) out.push_back(code);
  return out;
}

TEST_F(EngineConformanceReviewTest, MetadataClaimsAreHeldAgainstThePacket) {
  const fs::path a1 = printed("pdf/a-1b");
  const fs::path a2 = printed("pdf/a-2b");
  const fs::path ua = printed("pdf/ua-1");
  const fs::path a1_authors = changed_by_pikepdf(a1, kTwoAuthors, "a1-authors.pdf");
  const fs::path a2_authors = changed_by_pikepdf(a2, kTwoAuthors, "a2-authors.pdf");

  open(1, a1_authors);
  const Json described = Json{{"contents", "marked"}};
  apply(1, Json::array({highlight(first_page(1), described)}));
  Json a1_found = warnings(1);
  EXPECT_EQ(a1_found["pdfa-one-author"], (Json{{"authors", 2}})) << a1_found.dump();
  EXPECT_EQ(a1_found["pdfa-info-mismatch"], (Json{{"keys", {"title"}}})) << a1_found.dump();

  // PDF/A-2 allows many authors; the Info title is still one the packet lacks.
  open(2, a2_authors);
  apply(2, Json::array({highlight(first_page(2), described)}));
  Json a2_found = warnings(2);
  EXPECT_FALSE(a2_found.contains("pdfa-one-author")) << a2_found.dump();
  EXPECT_TRUE(a2_found.contains("pdfa-info-mismatch")) << a2_found.dump();

  open(3, ua);
  apply(3, Json::array({highlight(first_page(3), described)}));
  EXPECT_EQ(codes(warnings(3)), (Json{"pdfua-title-missing"}));

  // A packet no reader takes: the review cannot tell the claims, and the save goes on.
  const fs::path broken = changed_by_pikepdf(ua, kBrokenPacket, "broken-packet.pdf");
  open(4, broken);
  apply(4, Json::array({highlight(first_page(4), Json::object())}));
  EXPECT_EQ(warnings(4), Json::object());
  write_out(4, "broken-packet-saved.pdf");
}

TEST_F(EngineConformanceReviewTest, EditedAnnotationsAreHeldAgainstTheClaims) {
  const fs::path a1 = printed("pdf/a-1b");
  const fs::path a2 = printed("pdf/a-2b");
  const fs::path ua = printed("pdf/ua-1");

  // Under PDF/UA-1 a highlight needs a description; the engine tags what it adds.
  open(1, ua);
  const std::string ua_page = first_page(1);
  apply(1, Json::array({highlight(ua_page, Json::object())}));
  Json ua_found = warnings(1);
  ASSERT_TRUE(ua_found.contains("annot-without-contents")) << ua_found.dump();
  EXPECT_EQ(ua_found["annot-without-contents"]["annotations"].size(), 1u);
  EXPECT_FALSE(ua_found.contains("annot-not-tagged")) << ua_found.dump();
  const Json ua_facts = annot_facts(write_out(1, "ua-highlight.pdf"));
  ASSERT_EQ(ua_facts.size(), 1u);
  EXPECT_FALSE(ua_facts[0]["contents"].get<bool>());
  EXPECT_TRUE(ua_facts[0]["tagged"].get<bool>());

  // Half opacity is transparency PDF/A-1 forbids and PDF/A-2 allows; flags 0 hide the
  // mark from print under any part; a text box in a standard font is not embedded.
  const Json see_through = Json{{"contents", "a"}, {"opacity", 0.5}};
  const Json never_printed = Json{{"contents", "b"}, {"flags", 0}};
  open(2, a1);
  const std::string a1_page = first_page(2);
  apply(2, Json::array({highlight(a1_page, see_through)}));
  Json a1_found = warnings(2);
  ASSERT_TRUE(a1_found.contains("pdfa-transparency")) << a1_found.dump();
  EXPECT_EQ(a1_found["pdfa-transparency"]["pages"], Json::array());
  const Json a1_facts = annot_facts(write_out(2, "a1-see-through.pdf"));
  ASSERT_EQ(a1_facts.size(), 1u);
  EXPECT_EQ(a1_facts[0]["CA"], 0.5);

  open(3, a2);
  const std::string a2_page = first_page(3);
  const Json text_box = Json::array({"addAnnot",
                                     {{"page", a2_page},
                                      {"spec", {{"type", "freeText"}, {"rect", {72, 500, 260, 560}},
                                                {"text", {{{{"text", "A text box"}}}}}}},
                                      {"common", {{"contents", "A text box"}}}}});
  apply(3, Json::array({highlight(a2_page, see_through), highlight(a2_page, never_printed), text_box}));
  Json a2_found = warnings(3);
  EXPECT_FALSE(a2_found.contains("pdfa-transparency")) << a2_found.dump();
  ASSERT_TRUE(a2_found.contains("pdfa-annot-flags")) << a2_found.dump();
  EXPECT_EQ(a2_found["pdfa-annot-flags"]["annotations"].size(), 1u);
  ASSERT_TRUE(a2_found.contains("pdfa-font-not-embedded")) << a2_found.dump();
  EXPECT_EQ(a2_found["pdfa-font-not-embedded"]["annotations"].size(), 1u);
  const Json a2_facts = annot_facts(write_out(3, "a2-edits.pdf"));
  ASSERT_EQ(a2_facts.size(), 3u);
  EXPECT_EQ(a2_facts[1]["F"], 0);
  EXPECT_EQ(a2_facts[2]["subtype"], "/FreeText");
  EXPECT_EQ(a2_facts[2]["embedded"], Json::array({false}));

  // Undone, the annotations are gone and so are the warnings they made.
  report(3, edit::Undo{});
  EXPECT_EQ(warnings(3), Json::object());
}

TEST_F(EngineConformanceReviewTest, AFlattenedCommentLeavesThePdfuaStructureUntilUndone) {
  open(1, printed("pdf/ua-1"));
  const std::string page = first_page(1);
  const auto added = report(1, edit::Apply{secret_text(
                                   Json{{"v", 1}, {"ops", Json::array({highlight(page, Json{{"contents", "seen"}})})}}.dump())});
  ASSERT_EQ(added.created_annotations.size(), 1u);
  const std::string comment = added.created_annotations[0];
  apply(1, Json::array({Json{{"op", "flattenAnnots"}, {"args", {{"annots", {comment}}, {"intent", "view"}}}}}));
  Json found = warnings(1);
  EXPECT_EQ(found["flatten-untagged"], (Json{{"annotations", {comment}}})) << found.dump();
  report(1, edit::Undo{});
  EXPECT_FALSE(warnings(1).contains("flatten-untagged"));
}

TEST_F(EngineConformanceReviewTest, AttachedFilesAreHeldAgainstTheirPart) {
  const fs::path a2 = printed("pdf/a-2b");
  const fs::path a3 = printed("pdf/a-3b");
  const auto attach = [&](protocol::DocId doc, Json extra) {
    Json args = {{"name", "notes.txt"}, {"file", add_blob(doc, "notes\n")}, {"mime", "text/plain"}};
    args.update(extra);
    return Json{{"v", 1}, {"ops", Json::array({Json{{"op", "attachFile"}, {"args", args}}})}}.dump();
  };

  open(1, a2);
  report(1, edit::Apply{secret_text(attach(1, Json::object()))});
  Json a2_found = warnings(1);
  ASSERT_TRUE(a2_found.contains("pdfa-attachment-forbidden")) << a2_found.dump();
  EXPECT_EQ(a2_found["pdfa-attachment-forbidden"]["attachments"].size(), 1u);
  report(1, edit::Undo{});
  EXPECT_EQ(warnings(1), Json::object());

  open(2, a3);
  report(2, edit::Apply{secret_text(attach(2, Json{{"attachTo", "document"}}))});
  Json undated = warnings(2);
  ASSERT_TRUE(undated.contains("pdfa-attachment-incomplete")) << undated.dump();
  open(3, a3);
  report(3, edit::Apply{secret_text(attach(3, Json{{"attachTo", "document"}, {"modified", "D:20261201100000Z"}}))});
  EXPECT_EQ(warnings(3), Json::object());
}

// The output intent's profile swapped for one that says CMYK in its header.
constexpr const char* kCmykIntent = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
header = bytearray(128)
header[12:16] = b"prtr"
header[16:20] = b"CMYK"
header[20:24] = b"Lab "
header[36:40] = b"acsp"
profile = pdf.make_stream(bytes(header), N=4)
for intent in pdf.Root.OutputIntents:
    intent.DestOutputProfile = profile
pdf.save(sys.argv[2])
)py";

Json mark_op(const std::string& name, Json args) {
  args["modified"] = "D:20261229120000Z";
  return Json{{"op", name}, {"args", std::move(args)}};
}

TEST_F(EngineConformanceReviewTest, PageMarksAreHeldAgainstThePdfaClaim) {
  const fs::path a1 = printed("pdf/a-1b");
  const fs::path a2 = printed("pdf/a-2b");
  const Json draft = {{"text", {{"text", "DRAFT"}, {"size", 48}}}};

  // Half opacity and a hideable background: PDF/A-1 forbids both, PDF/A-2 neither;
  // the standard font of the text is not embedded under either.
  for (const auto& [doc, file] : {std::pair{protocol::DocId{1}, a1}, std::pair{protocol::DocId{2}, a2}}) {
    open(doc, file);
    const std::string page = first_page(doc);
    apply(doc, Json::array({mark_op("addWatermark", {{"id", "draft"}, {"pages", {page}}, {"mark", draft},
                                                     {"opacity", 0.5}}),
                            mark_op("addBackground", {{"id", "secret"}, {"pages", {page}}, {"mark", draft},
                                                      {"hideable", true}})}));
    Json found = warnings(doc);
    SCOPED_TRACE(found.dump());
    EXPECT_EQ(found["pdfa-font-not-embedded"], (Json{{"annotations", Json::array()}, {"pages", {page}}}));
    if (doc == 1) {
      EXPECT_EQ(found["pdfa-transparency"], (Json{{"annotations", Json::array()}, {"pages", {page}}}));
      EXPECT_EQ(found["pdfa-optional-content"], (Json{{"pages", {page}}}));
    } else {
      EXPECT_FALSE(found.contains("pdfa-transparency"));
      EXPECT_FALSE(found.contains("pdfa-optional-content"));
    }
    report(doc, edit::Undo{});
    EXPECT_EQ(warnings(doc), Json::object());
  }

  // The engine draws its own marks and annotations in the intent's colours; an RGB
  // photo put on a page where the intent is CMYK is what breaks the claim, and an
  // RGB image stamp in the same edit is named in the same finding.
  const fs::path cmyk = changed_by_pikepdf(a2, kCmykIntent, "a2-cmyk.pdf");
  const std::string png =
      run_command({osmirapdf::testing::python3(), "-c",
                   "import sys, io\nfrom PIL import Image\nb = io.BytesIO()\n"
                   "Image.new('RGB', (8, 8), (200, 30, 30)).save(b, 'PNG')\nsys.stdout.buffer.write(b.getvalue())\n"})
          .output;
  open(3, cmyk);
  const std::string page = first_page(3);
  const std::string photo = add_blob(3, png);
  apply(3, Json::array({mark_op("addBackground", {{"id", "photo"}, {"pages", {page}}, {"mark", {{"image", {{"blob", photo}}}}}}),
                        Json::array({"addAnnot", {{"page", page},
                                                  {"spec", {{"type", "stamp"}, {"rect", {72, 250, 132, 310}},
                                                            {"stamp", {{"image", photo}}}}},
                                                  {"common", {{"contents", "photo"}}}}})}));
  Json found = warnings(3);
  ASSERT_TRUE(found.contains("pdfa-color-space")) << found.dump();
  EXPECT_EQ(found["pdfa-color-space"]["pages"], Json::array({page}));
  EXPECT_EQ(found["pdfa-color-space"]["annotations"].size(), 1u);
}

}  // namespace engine_conformance_review
}  // namespace
}  // namespace osmirapdf::engine
