// Content objects of real pages located and edited. Every object of every page gets
// its states and every image the place mutool's trace gives it. On sampled pages,
// edits are written back, saved as an update and drawn by both trusted renderers:
// an identity transform of every object and a re-image with the same image change no
// pixel, a deleted object changes none outside its bounds, and a crop to its own
// bounds none but its edge pixels; the bytes the edits did not remove stay as they
// were and untouched streams keep their objects.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/locator.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "support/mutool_trace.hpp"
#include "support/object_edit.hpp"
#include "support/page_edit.hpp"

namespace osmirapdf::content {
namespace {
namespace object_edit_corpus {

namespace fs = std::filesystem;
using model::Rect;
using osmirapdf::testing::PixelRect;
using osmirapdf::testing::Pixmap;
using osmirapdf::testing::Renderer;
using osmirapdf::testing::run_command;
using syntax::Object;
using syntax::ObjectId;
using testing::drawn_after;
using testing::kRenderers;
using testing::LocatedPage;
using testing::locate_page;
using testing::Sample;


bool near(const Rect& a, const Rect& b) {
  constexpr double kTolerance = 0.01;
  return std::abs(a.x1 - b.x1) <= kTolerance && std::abs(a.y1 - b.y1) <= kTolerance &&
         std::abs(a.x2 - b.x2) <= kTolerance && std::abs(a.y2 - b.y2) <= kTolerance;
}

std::string text(const std::optional<Rect>& r) {
  if (!r) return "none";
  std::ostringstream out;
  out << "[" << r->x1 << " " << r->y1 << " " << r->x2 << " " << r->y2 << "]";
  return out.str();
}

// Every object has both states, and the images are, in order, among what mutool
// drew (which also holds the images of forms and annotations).
void check_located(const LocatedPage& page, const std::vector<Rect>& traced_images) {
  std::size_t next = 0;
  for (const ContentObject& object : page.content.objects) {
    EXPECT_TRUE(object.start_state && object.last_state) << "object " << object.id;
    if (object.kind != ContentObjectKind::Image) continue;
    ASSERT_TRUE(object.bounds) << "image " << object.id;
    while (next < traced_images.size() && !near(traced_images[next], *object.bounds)) ++next;
    ASSERT_LT(next, traced_images.size()) << "image " << object.id << " at " << text(object.bounds);
    ++next;
  }
}


using testing::grown;

// The band along a rectangle's edge, 2 pixels to either side.
std::vector<PixelRect> edge_band(const Rect& r) {
  const PixelRect outer = grown(r, 2);
  const PixelRect inner{static_cast<int>(std::ceil(r.x1)) + 2, static_cast<int>(std::ceil(r.y1)) + 2,
                        static_cast<int>(std::floor(r.x2)) - 2, static_cast<int>(std::floor(r.y2)) - 2};
  if (inner.x0 >= inner.x1 || inner.y0 >= inner.y1) return {outer};
  return {{outer.x0, outer.y0, outer.x1, inner.y0},
          {outer.x0, inner.y1, outer.x1, outer.y1},
          {outer.x0, inner.y0, inner.x0, inner.y1},
          {inner.x1, inner.y0, outer.x1, inner.y1}};
}

// Objects of a kind with usable bounds, at most `count`, spread over the page.
std::vector<std::uint32_t> pick(const LocatedPage& page, ContentObjectKind kind, std::size_t count) {
  std::vector<std::uint32_t> all;
  for (const ContentObject& object : page.content.objects) {
    if (object.kind != kind || !object.bounds || testing::shows_text_in_form(page, object)) continue;
    if (check_object_ops(page.content, object.id)) all.push_back(object.id);
  }
  if (all.size() <= count) return all;
  std::vector<std::uint32_t> spread;
  for (std::size_t i = 0; i < count; ++i) spread.push_back(all[i * all.size() / count]);
  return spread;
}

void check_edits(const Sample& sample, const LocatedPage& located) {
  const model::ViewTransform view = located.geometry;
  {
    SCOPED_TRACE("identity transform and re-image of every object");
    const auto after = drawn_after(sample, [&](LocatedPage& page) {
      for (const ContentObject& object : located.content.objects) {
        const ContentEditResult done = transform_object(page.content, object.id, model::Matrix{}, view);
        if (!done) {
          EXPECT_EQ(done.error(), ContentEditRefusal::Clips) << "object " << object.id;
        }
        const ContentOp& op = located.content.ops[object.first_op];
        if (object.kind == ContentObjectKind::Image && op.operator_text == "Do" && !op.operands.empty() &&
            op.operands.back().as_name() != nullptr) {
          EXPECT_TRUE(replace_image_op(page.content, object.id, op.operands.back().as_name()->to_bytes(),
                                       model::Matrix{}));
        }
      }
      return true;
    });
    ASSERT_TRUE(after);
    testing::expect_changed_only_in(sample, *after, {});
  }
  for (const ContentObjectKind kind :
       {ContentObjectKind::Path, ContentObjectKind::Image, ContentObjectKind::Form}) {
    for (const std::uint32_t id : pick(located, kind, 2)) {
      SCOPED_TRACE("delete object " + std::to_string(id));
      const Rect bounds = *find_content_object(located.content, id)->bounds;
      const auto after = drawn_after(sample, [&](LocatedPage& page) {
        return delete_content_object(page.content, id).has_value();
      });
      ASSERT_TRUE(after);
      testing::expect_changed_only_in(sample, *after, {grown(bounds, 2)});
    }
    if (kind == ContentObjectKind::Path) continue;
    for (const std::uint32_t id : pick(located, kind, 1)) {
      SCOPED_TRACE("crop object " + std::to_string(id));
      const Rect bounds = *find_content_object(located.content, id)->bounds;
      const auto after = drawn_after(sample, [&](LocatedPage& page) {
        return crop_object(page.content, id, bounds, view).has_value();
      });
      ASSERT_TRUE(after);
      testing::expect_changed_only_in(sample, *after, edge_band(bounds));
    }
  }
}

// The first page with an image or a form, and the middle page.
std::vector<std::size_t> pages_to_edit(const std::vector<std::optional<LocatedPage>>& pages) {
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!pages[i]) continue;
    const auto& objects = pages[i]->content.objects;
    if (std::any_of(objects.begin(), objects.end(), [](const ContentObject& object) {
          return object.kind == ContentObjectKind::Image || object.kind == ContentObjectKind::Form;
        })) {
      chosen.push_back(i);
      break;
    }
  }
  if (!pages.empty() && (chosen.empty() || chosen.front() != pages.size() / 2)) {
    chosen.push_back(pages.size() / 2);
  }
  return chosen;
}

void check_file(const fs::path& source, std::size_t step, bool edit) {
  const auto flattened = testing::flattened_copy(source);
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(flattened.made));
  const fs::path& flat = flattened.path;
  Sample sample{flat, osmirapdf::testing::read_file(flat), 0, {}};
  cos::ObjectStore store = testing::open_store(sample.base);
  auto tree = model::read_page_tree(store.reader());
  ASSERT_TRUE(tree) << tree.error().message();
  std::string numbers;
  for (std::size_t i = 0; i < tree->page_count(); i += step) {
    numbers += (numbers.empty() ? "" : ",") + std::to_string(i + 1);
  }
  const auto traced = testing::traced(flat, step > 1 ? numbers : "");

  std::vector<std::optional<LocatedPage>> pages(tree->page_count());
  for (std::size_t index = 0; index < tree->page_count(); index += step) {
    SCOPED_TRACE("page " + std::to_string(index + 1));
    pages[index] = locate_page(store.reader(), *tree, index, tree->pages[index].dict);
    const auto found = traced.find(static_cast<int>(index) + 1);
    ASSERT_NE(found, traced.end());
    if (pages[index]) check_located(*pages[index], found->second.images);
  }
  if (!edit) return;
  for (const std::size_t index : pages_to_edit(pages)) {
    SCOPED_TRACE("edited page " + std::to_string(index + 1));
    if (!tree->pages[index].object || pages[index]->geometry.user_unit != 1) continue;
    sample.index = index;
    sample.before.clear();
    for (const Renderer renderer : kRenderers) {
      sample.before.push_back(osmirapdf::testing::render_page(renderer, flat, static_cast<int>(index) + 1));
    }
    check_edits(sample, *pages[index]);
  }
}

constexpr std::size_t kShards = 8;

class ObjectEditCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ObjectEditCorpusTest, ObjectsAreLocatedAndEditedWithoutChangingTheirSurroundings) {
  const auto files = osmirapdf::testing::corpus_shard(GetParam(), kShards);
  if (files.empty()) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    check_file(file, 1, true);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ObjectEditCorpusTest, ::testing::Range<std::size_t>(0, kShards));

// Both renderers keep a cm made inside a text object for what follows it, so deleting
// the text object keeps the cm.
TEST(ObjectEditRenderTest, DeletingTextThatMovesTheSpaceKeepsWhatFollowsInPlace) {
  const std::string body = "BT 1 0 0 1 100 0 cm ET 0 0 1 rg 10 10 30 30 re f";
  const std::string base = testing::document(
      {3}, {{3, testing::page_body("/Contents 4 0 R")}, {4, testing::stream_body(body)}});
  osmirapdf::testing::TempDir dir;
  Sample sample{dir.path() / "base.pdf", base, 0, {}};
  osmirapdf::testing::write_file(sample.base_file, base);
  for (const Renderer renderer : kRenderers) {
    sample.before.push_back(osmirapdf::testing::render_page(renderer, sample.base_file, 1));
    ASSERT_TRUE(sample.before.back());
    const std::uint8_t* square = sample.before.back()->at(125, 175);
    EXPECT_TRUE(square[2] > 200 && square[0] < 60) << "the square is drawn moved";
  }
  const auto after = drawn_after(sample, [](LocatedPage& page) {
    return delete_content_object(page.content, 0).has_value();
  });
  ASSERT_TRUE(after);
  testing::expect_changed_only_in(sample, *after, {});
}

// The large manual of octave-doc, every 23rd page located.
TEST(ObjectEditCorpusTest, SampledPagesOfTheOctaveManualAreLocated) {
  const fs::path octave = "/usr/share/doc/octave/octave.pdf";
  if (!fs::exists(octave)) GTEST_SKIP() << "octave-doc is not installed";
  check_file(octave, 23, false);
}

}  // namespace object_edit_corpus
}  // namespace
}  // namespace osmirapdf::content
