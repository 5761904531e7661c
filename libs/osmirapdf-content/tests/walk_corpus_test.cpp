// Every page of the corpus walked, forms followed, against what mutool's trace
// device records of the same page: the numbers of fills, strokes and clips, where
// each image lands, and the colour of each fill in a device space.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/resource_lookup.hpp"
#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "support/mutool_trace.hpp"

namespace osmirapdf::content {
namespace {
// Named, so that the unity build's other corpus tests keep their own helpers.
namespace walk_corpus {

namespace fs = std::filesystem;
using model::Rect;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using content::testing::Fill;
using content::testing::PageDrawing;
using content::testing::traced;

// ---- our side ----

class Counter final : public ContentVisitor {
 public:
  // The counter holds `page` by reference and adds to it during the walk, so the PageDrawing must
  // outlive the counter.
  Counter(PageDrawing& page, model::ViewTransform view) : page_(page), view_(view) {}

  // The low byte of the kind tells what is painted: 0 and 1 fill and stroke, 2 strokes, 3 fills.
  // For `b*` the kind is 257, low byte 1, so both counts rise; for `n` it is 5, so neither does.
  void path_painted(const PathPainting& painting) override {
    const auto kind = static_cast<std::uint16_t>(painting.kind);
    const std::uint8_t low = kind & 0xFF;
    const bool fill = low == 0 || low == 1 || low == 3;
    const bool stroke = low == 0 || low == 1 || low == 2;
    // Counted before the return for paths that are not filled, because `W n` clips while painting
    // nothing.
    if (painting.clip != ClipRule::None) ++page_.clips;
    // mutool paints with a pattern by clipping to the path and drawing the pattern's
    // cells (or its shading) inside the clip.
    const GraphicsParams& params = painting.state.params;
    // The conditional yields a reference to one of the two counters, so a stroke with a pattern
    // raises the clips and leaves the strokes alone.
    if (stroke) ++(params.stroking_colour.pattern ? page_.clips : page_.strokes);
    if (!fill) return;
    const PaintColour& colour = params.non_stroking_colour;
    if (colour.pattern) {
      ++page_.clips;
      return;
    }
    ++page_.fills;
    // The name stays empty for any space other than the three device ones. The fill is still
    // recorded, to keep the indices in step with the trace; compare_fill_colours then skips its
    // components.
    std::string space;
    if (std::holds_alternative<colour_space::DeviceGray>(colour.space)) space = "DeviceGray";
    if (std::holds_alternative<colour_space::DeviceRgb>(colour.space)) space = "DeviceRGB";
    if (std::holds_alternative<colour_space::DeviceCmyk>(colour.space)) space = "DeviceCMYK";
    page_.fill_colours.push_back(Fill{space, colour.components});
  }
  void image_placed(const ImagePlacement& placement) override {
    // An image fills the unit square of user space. With a CTM of [200 0 0 100 50 60] it covers
    // (50, 60) to (250, 160) before the view transform; for a rotated image only the bounding box
    // is compared.
    const Rect square = model::transform_rect(Rect{0, 0, 1, 1}, placement.state.params.ctm);
    page_.images.push_back(model::rect_to_view(view_, square));
  }
  // mutool clips to a form's BBox with a clip path of its own.
  void begin_form(const FormEvent& event) override {
    if (event.bbox) ++page_.clips;
  }
  void on_warning(const cos::Warning& warning) override { warnings.push_back(warning); }

  std::vector<cos::Warning> warnings;

 private:
  PageDrawing& page_;
  model::ViewTransform view_;
};

// Pages whose annotations have appearances: mutool draws those too.
bool has_annotation_appearances(const cos::Reader& reader, const syntax::Dictionary& page) {
  // The result wraps an optional, which in turn points to the array, hence the three dereferences
  // below. A failed read counts as no annotations, so the page is still compared.
  auto annots = model::entry_array(reader, page, "Annots");
  if (!annots || !*annots) return false;
  for (const syntax::Object& annot : ***annots) {
    auto dict = model::resolve_dict(reader, annot);
    if (dict && *dict && syntax::dict_contains(***dict, "AP")) return true;
  }
  return false;
}

bool near(const Rect& a, const Rect& b) {
  // Each edge is judged on its own, in view units. A NaN fails every comparison and so never
  // counts as near.
  constexpr double kTolerance = 0.01;
  return std::abs(a.x1 - b.x1) <= kTolerance && std::abs(a.y1 - b.y1) <= kTolerance &&
         std::abs(a.x2 - b.x2) <= kTolerance && std::abs(a.y2 - b.y2) <= kTolerance;
}

std::string text(const Rect& r) {
  std::ostringstream out;
  out << "[" << r.x1 << " " << r.y1 << " " << r.x2 << " " << r.y2 << "]";
  return out.str();
}

void compare_fill_colours(const std::vector<Fill>& ours, const std::vector<Fill>& theirs) {
  ASSERT_EQ(ours.size(), theirs.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // Components can only be compared when both sides name the same device space; other fills are
    // checked by their number alone.
    if (ours[i].space.empty() || ours[i].space != theirs[i].space) continue;
    ASSERT_EQ(ours[i].components.size(), theirs[i].components.size()) << "fill " << i;
    for (std::size_t c = 0; c < ours[i].components.size(); ++c) {
      // mutool keeps colours as 32-bit floats, clamped.
      EXPECT_NEAR(std::clamp(ours[i].components[c], 0.0, 1.0), theirs[i].components[c], 1e-4)
          << "fill " << i << " component " << c;
    }
  }
}

// ASSERT macros need a void function and leave only that function, so a failure here ends this
// page and check_file goes on to the next.
void check_page(const cos::Reader& reader, const model::PageHandle& page, const PageDrawing& theirs) {
  auto geometry = model::page_geometry(page);
  ASSERT_TRUE(geometry);
  auto content = load_page_content(reader, page.entry->dict, *page.id);
  ASSERT_TRUE(content) << content.error().message();
  PageDrawing ours;
  Counter counter(ours, *geometry);
  const syntax::SharedObject resources =
      model::inherited_resources(page).value_or(nullptr);
  // A page without an object entry gives a location with no number, which warnings then carry.
  const ContentLocation location{page.entry->object ? std::optional(page.entry->object->number)
                                                    : std::nullopt};
  auto walked = walk_content(WalkContext(reader, counter), content->source_text, resources, location);
  ASSERT_TRUE(walked) << walked.error().message();
  // A warning on a corpus page fails the test even when all the counts agree. Object 0 is printed
  // when the warning names none.
  for (const cos::Warning& warning : counter.warnings) {
    ADD_FAILURE() << "warning " << warning.code_text() << " in object "
                  << warning.object().value_or(0);
  }
  EXPECT_EQ(ours.fills, theirs.fills);
  EXPECT_EQ(ours.strokes, theirs.strokes);
  EXPECT_EQ(ours.clips, theirs.clips);
  EXPECT_EQ(ours.images.size(), theirs.images.size());
  // The sizes may differ, since the check above does not stop the test; the shorter list bounds
  // the loop so that the common images are still compared.
  for (std::size_t i = 0; i < std::min(ours.images.size(), theirs.images.size()); ++i) {
    EXPECT_TRUE(near(ours.images[i], theirs.images[i]))
        << "image " << i << ": ours " << text(ours.images[i]) << " theirs " << text(theirs.images[i]);
  }
  compare_fill_colours(ours.fill_colours, theirs.fill_colours);
}

// Walks the pages of `step`, compares each with the trace; returns the pages compared.
std::size_t check_file(const fs::path& file, std::size_t step = 1) {
  auto reader = cos::open_reader(osmirapdf::testing::memory_source(read_file(file)), {});
  if (!reader) {
    ADD_FAILURE() << reader.error().message();
    return 0;
  }
  auto tree = model::read_page_tree(*reader);
  if (!tree) {
    ADD_FAILURE() << tree.error().message();
    return 0;
  }
  // Left empty for a step of 1, where every page is then looked up in the trace.
  std::string pages;
  if (step > 1) {
    // mutool's page numbers start at 1, so a step of 23 asks for "1,24,47" and so on. The loop
    // that compares must use the same step, or it would look up pages that were not requested.
    for (std::size_t i = 0; i < tree->page_count(); i += step) {
      pages += (pages.empty() ? "" : ",") + std::to_string(i + 1);
    }
  }
  const std::map<int, PageDrawing> theirs_by_page = traced(file, pages);
  std::size_t compared = 0;
  for (std::size_t index = 0; index < tree->page_count(); index += step) {
    SCOPED_TRACE("page " + std::to_string(index + 1));
    const model::PageHandle page = model::page_at(*tree, index);
    // Skipped before the count is raised, so the returned number covers only pages that went to
    // check_page.
    if (has_annotation_appearances(*reader, page.entry->dict)) continue;
    const auto found = theirs_by_page.find(static_cast<int>(index + 1));
    if (found == theirs_by_page.end()) {
      ADD_FAILURE() << "mutool traced no such page";
      continue;
    }
    check_page(*reader, page, found->second);
    ++compared;
  }
  return compared;
}

// File i belongs to shard i % 8: shard 3 takes files 3, 11, 19 and so on. Each file is checked by
// exactly one shard, and the shards can run in parallel.
constexpr std::size_t kShards = 8;

class WalkCorpusShardTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(WalkCorpusShardTest, PagesDrawWhatMutoolTraces) {
  const auto all = corpus_files();
  bool any = false;
  for (std::size_t i = GetParam(); i < all.size(); i += kShards) {
    SCOPED_TRACE(all[i].string());
    check_file(all[i]);
    any = true;
  }
  // Happens when there are no more files than the shard's own index, as for shard 5 with four
  // files.
  if (!any) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
}

INSTANTIATE_TEST_SUITE_P(Shards, WalkCorpusShardTest, ::testing::Range<std::size_t>(0, kShards));

// The large manual of octave-doc, every 23rd page.
TEST(WalkCorpusTest, SampledPagesOfTheOctaveManualDrawWhatMutoolTraces) {
  const fs::path octave = "/usr/share/doc/octave/octave.pdf";
  if (!fs::exists(octave)) GTEST_SKIP() << "octave-doc is not installed";
  // More than 40 compared pages at this step needs a manual of at least 921 pages, so a file that
  // fails to open or is cut short cannot pass unnoticed.
  EXPECT_GT(check_file(octave, 23), 40u);
}

}  // namespace walk_corpus
}  // namespace
}  // namespace osmirapdf::content
