// Text boxes of every intent and redaction marks made through the real engine program
// over pipes, saved, and the saved file read back in this process: each annotation
// reads back as the record the engine was sent, after its normalisation, in its colour
// and without loss.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/annot_reading.hpp"
#include "osmirapdf/ops/annotations/annot_spec_checks.hpp"
#include "osmirapdf/ops/annotations/execute.hpp"
#include "osmirapdf/ops/annotations/records.hpp"
#include "osmirapdf/ops/log.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/readers.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace engine_annot_round_trip {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using testing::secret_text;

// What the engine should read back of one operation of the log: the normalised spec
// and the colour it was given.
struct Expected {
  build::AnnotSpec spec;
  std::optional<content::Colour> colour;
};

std::vector<Expected> expected_of(const std::string& log) {
  auto parsed = ops::parse_op_log(log);
  EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().message());
  std::vector<Expected> out;
  if (!parsed) return out;
  for (const ops::OpPtr& op : parsed->ops) {
    if (const auto* add = ops::op_as<ops::OpKind::AddAnnot>(*op)) {
      std::optional<content::Colour> colour = add->args().common.color;
      // A box's text colour is kept in its rich text, whose colours are RGB; black
      // when none was given.
      if (std::holds_alternative<build::annot_spec::FreeText>(add->args().spec)) {
        const content::colour::Gray* gray = colour ? std::get_if<content::colour::Gray>(&*colour) : nullptr;
        if (!colour) colour = content::colour::Rgb{0, 0, 0};
        if (gray != nullptr) colour = content::colour::Rgb{gray->gray, gray->gray, gray->gray};
      }
      out.push_back({ops::normalise_annot_spec(add->args().spec), colour});
    } else if (const auto* mark = ops::op_as<ops::OpKind::MarkRedaction>(*op)) {
      const ops::AddAnnot made = ops::redaction_mark_record(mark->args());
      out.push_back({ops::normalise_annot_spec(made.spec), made.common.color});
    } else {
      ADD_FAILURE() << "unexpected operation " << op->name();
    }
  }
  return out;
}

// The first word of the page from the engine's own page-text answer, as one quad in
// page space, QuadPoints order; the answer's quads are in the upright view, whose y
// runs down from the top of a page of height `height`.
Json first_word_quad(const Json& text, double height) {
  const std::string glyphs = text["glyphText"];
  const Json& offsets = text["glyphOffsets"];
  const Json& quads = text["quads"];
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  std::size_t glyph = 0;
  // Past any leading spaces, then up to the next space.
  while (glyph + 1 < offsets.size() && glyphs[offsets[glyph].get<std::size_t>()] == ' ') ++glyph;
  for (; glyph + 1 < offsets.size() && glyphs[offsets[glyph].get<std::size_t>()] != ' '; ++glyph) {
    for (std::size_t corner = 0; corner < 4; ++corner) {
      const double x = quads[8 * glyph + 2 * corner].get<double>();
      const double y = height - quads[8 * glyph + 2 * corner + 1].get<double>();
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  return Json::array({{x0, y1}, {x1, y1}, {x0, y0}, {x1, y0}});
}

class EngineAnnotRoundTripTest : public testing::EngineEditSession {};

TEST_F(EngineAnnotRoundTripTest, TextBoxesAndRedactionMarksReadBackFromTheSavedFileAsSent) {
  const fs::path source = osmirapdf::testing::corpus_file("icccm.pdf");
  open(1, source);
  const auto pages = report(1, edit::Undo{}).pages;
  const Json p1 = pages.at(0).id;
  const Json p2 = pages.at(1).id;
  const Json serif = add_blob(1, osmirapdf::testing::read_file(
                                     "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"));
  const Json text = query_json(1, protocol::query::PageText{1});
  const Json word = first_word_quad(text, 792);
  // The word lies on the page, not at the far corners a quad of no glyphs would give.
  ASSERT_GT(word[1][0].get<double>(), word[0][0].get<double>());
  ASSERT_LT(word[1][0].get<double>(), 612);

  // Every intent, the standard faces and a fallback face sent along, spans of
  // each style, the three alignments, fills, borders and quarter turns; then marks
  // over the word, over an area and over two quads, one of them given backwards.
  Json ops = Json::parse(R"([
    ["addAnnot", {"page": "P1", "common": {"color": [0, 0, 1], "author": "Ann"},
      "spec": {"type": "freeText", "rect": [72, 600, 300, 700], "font": "times", "size": 10.5, "align": "center",
               "text": [[{"text": "Plain "}, {"text": "bold", "bold": true},
                         {"text": " and both", "bold": true, "italic": true}],
                        [],
                        [{"text": "\u00e9t\u00e9 & <tags>", "italic": true}]],
               "fill": [1, 1, 0.8], "border": {"width": 2, "style": {"type": "dashed", "pattern": [3, 2]}}}}],
    ["addAnnot", {"page": "P1", "common": {"color": [0.2, 0.4, 0.6]},
      "spec": {"type": "freeText", "rect": [350, 600, 540, 660], "font": "courier", "align": "right",
               "text": [[{"text": "A callout"}]],
               "intent": {"type": "callout", "line": [[300, 520], [330, 560], [350, 630]], "end": "closedArrow"},
               "border": {"width": 1, "style": {"type": "cloudy", "intensity": 1}}}}],
    ["addAnnot", {"page": "P1", "common": {"color": [0]},
      "spec": {"type": "freeText", "rect": [72, 450, 300, 480], "text": [[{"text": "typed on the page"}]],
               "intent": {"type": "typewriter"}, "border": {"width": 0}}}],
    ["addAnnot", {"page": "P1", "common": {"color": [1, 0, 0]},
      "spec": {"type": "freeText", "rect": [350, 300, 450, 500], "fallbacks": ["SERIF"], "size": 14,
               "rotation": 90, "fill": [0.9, 0.9, 0.9],
               "text": [[{"text": "Turned, with a face sent along"}], [{"text": "second"}]]}}],
    ["addAnnot", {"page": "P1",
      "spec": {"type": "freeText", "rect": [72, 200, 200, 260], "text": [[{"text": "upside down"}]],
               "rotation": 270, "align": "center"}}],
    ["markRedaction", {"page": "P2", "area": {"type": "text", "quads": "WORD"}, "author": "Ann",
                       "look": {"fill": "#0000ff", "overlayText": "Withheld", "repeat": true}}],
    ["markRedaction", {"page": "P2", "area": {"type": "area", "rect": [400, 100, 500, 150]}}],
    ["markRedaction", {"page": "P2", "look": {"fill": "#e0e0e0", "overlayText": "Gone"},
                       "area": {"type": "text", "quads": [[[100, 500], [200, 500], [100, 480], [200, 480]],
                                                          [[200, 470], [100, 470], [200, 450], [100, 450]]]}}]
  ])");
  for (Json& op : ops) {
    Json& args = op[1];
    args["page"] = args["page"] == "P1" ? p1 : p2;
    if (args.contains("area") && args["area"].value("quads", Json()) == "WORD") args["area"]["quads"] = Json::array({word});
    if (args.contains("spec") && args["spec"].contains("fallbacks")) args["spec"]["fallbacks"] = Json::array({serif});
  }
  const std::string log = Json{{"v", 1}, {"ops", ops}}.dump();
  const std::vector<Expected> expected = expected_of(log);
  ASSERT_EQ(expected.size(), ops.size());

  const auto applied = report(1, edit::Apply{secret_text(log)});
  ASSERT_TRUE(applied.changed);
  ASSERT_EQ(applied.created_annotations.size(), ops.size());

  // An update keeps the object numbers the report gave.
  const auto answer = saved(1, protocol::save_job::Write{records::SaveRequest{}});
  const auto* written = std::get_if<records::answer::Written>(&answer);
  ASSERT_NE(written, nullptr);
  const fs::path update = dir.path() / "round-trip.pdf";
  osmirapdf::testing::write_file(update, osmirapdf::testing::read_file(source) +
                                             fetch_all(1, written->written.len, 16u << 20));
  EXPECT_TRUE(std::holds_alternative<records::answer::Dropped>(saved(1, protocol::save_job::Drop{})));
  testing::expect_update_checks_clean(update, source);

  const cos::Reader reader = osmirapdf::testing::open_bytes(osmirapdf::testing::read_file(update));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(ops[i].dump());
    const auto id = model::parse_element_id(applied.created_annotations[i]);
    ASSERT_TRUE(id && id->holder_object());
    const auto dict = model::load_object_dict(reader, *id->holder_object());
    ASSERT_TRUE(dict && *dict);
    const auto read = ops::read_annot_spec(reader, **dict);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->spec, expected[i].spec);
    EXPECT_EQ((*read)->colour, expected[i].colour);
    EXPECT_FALSE((*read)->lossy);
  }
  // The text under the marks is still there to be read until they are applied.
  const auto page_text = [](const fs::path& file) {
    return osmirapdf::testing::run_command({"pdftotext", "-layout", "-f", "2", "-l", "2", file.string(), "-"}).output;
  };
  EXPECT_EQ(page_text(update), page_text(source));
}

}  // namespace engine_annot_round_trip
}  // namespace
}  // namespace osmirapdf::engine
