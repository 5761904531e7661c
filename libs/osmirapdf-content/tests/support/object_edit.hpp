#pragma once

// Real pages located and edited for the corpus tests of content-object edits: a
// page's content located as the editor locates it, and one edit of a sampled page
// written back, saved as an update of the file and drawn by both trusted renderers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/locator.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "support/page_edit.hpp"

namespace osmirapdf::content::testing {

namespace fs = std::filesystem;
using osmirapdf::testing::Pixmap;
using osmirapdf::testing::PixelRect;
using osmirapdf::testing::Renderer;

// A page's content located, with what the locator recorded.
struct LocatedPage {
  PageContent content;
  std::vector<TextOrigin> text_origins;
  model::PageGeometry geometry;
};

inline std::optional<LocatedPage> locate_page(const cos::Reader& reader, const model::PageTree& tree,
                                       std::size_t index, const syntax::Dictionary& page_dict) {
  const model::PageHandle page = model::page_at(tree, index);
  auto geometry = model::page_geometry(page);
  EXPECT_TRUE(geometry);
  auto content = load_page_content(reader, page_dict, *page.id);
  EXPECT_TRUE(content) << content.error().message();
  if (!geometry || !content) return std::nullopt;
  LocatedPage located{std::move(*content), {}, *geometry};
  LocatorTarget target{located.content, {}, {}, false};
  ContentObjectLocator locator(*geometry, target);
  const syntax::SharedObject resources = model::inherited_resources(page).value_or(nullptr);
  auto walked = walk_content(WalkContext(reader, locator), located.content.source_text, resources,
                             ContentLocation{});
  EXPECT_TRUE(walked) << walked.error().message();
  if (!walked) return std::nullopt;
  located.text_origins = std::move(target.op_of_text);
  return located;
}

// The text of a form is measured only by a text device, so its bounds miss it.
inline bool shows_text_in_form(const LocatedPage& page, const ContentObject& object) {
  return std::any_of(page.text_origins.begin(), page.text_origins.end(), [&](const TextOrigin& origin) {
    return origin.in_form && origin.op && *origin.op == object.first_op;
  });
}

// Bytes outside the removed ranges of a segment, in order, are all in its output.
inline void expect_kept_bytes(const PageContent& content, const ContentSegment& segment,
                       const std::string& output) {
  std::vector<SourceRange> removed = content.removed_ranges;
  // New operations are written at their anchors, between kept bytes.
  for (const ContentOp& op : content.ops) {
    if (!op.source) removed.push_back({op.token_start, op.token_start});
  }
  std::sort(removed.begin(), removed.end(),
            [](const SourceRange& a, const SourceRange& b) { return a.start < b.start; });
  std::uint64_t at = segment.start;
  std::size_t found = 0;
  const auto keep = [&](std::uint64_t end) {
    if (end <= at) return;
    const std::string chunk = content.source_text.substr(at, end - at);
    const std::size_t where = output.find(chunk, found);
    ASSERT_NE(where, std::string::npos) << "kept bytes at " << at << " are lost";
    found = where + chunk.size();
  };
  for (const SourceRange& range : removed) {
    if (range.end <= segment.start || range.start >= segment.end) continue;
    keep(std::max(range.start, segment.start));
    at = std::max(at, std::min(range.end, segment.end));
  }
  keep(segment.end);
}

struct Sample {
  fs::path base_file;
  std::string base;
  std::size_t index = 0;
  std::vector<std::optional<Pixmap>> before;  // by renderer
};

inline constexpr Renderer kRenderers[] = {Renderer::Pdftoppm, Renderer::Mutool};

// One edit of the sampled page from a fresh store, written back, saved and drawn;
// none when the edit refused. The edit may also change the page through its handle.
inline std::optional<std::vector<std::optional<Pixmap>>> drawn_after_page_edit(
    const Sample& sample, const std::function<bool(LocatedPage&, PageEdit&)>& edit_page) {
  cos::ObjectStore store = testing::open_store(sample.base);
  auto tree = model::read_page_tree(store.reader());
  EXPECT_TRUE(tree);
  if (!tree) return std::nullopt;
  PageEdit edit = testing::open_edit(store, sample.index);
  const std::vector<syntax::Object> old_contents = edit.contents;
  auto page = locate_page(store.reader(), *tree, sample.index, edit.page_dict);
  if (!page || !edit_page(*page, edit)) return std::nullopt;
  const std::vector<SegmentOutput> outputs = serialize_page_content(page->content, false);
  for (const SegmentOutput& output : outputs) {
    if (output.bytes) expect_kept_bytes(page->content, page->content.segments[output.segment], *output.bytes);
  }
  const auto replaced = replace_content_streams(edit, page->content.segments, outputs);
  EXPECT_TRUE(replaced) << replaced.error().message();
  for (const SegmentOutput& output : outputs) {
    const std::uint64_t entry = page->content.segments[output.segment].entry_index;
    if (!output.bytes) {
      EXPECT_EQ(edit.contents.at(entry), old_contents.at(entry)) << "segment " << output.segment;
    }
  }
  osmirapdf::testing::TempDir dir;
  const fs::path after = dir.path() / "after.pdf";
  osmirapdf::testing::write_file(after, testing::saved(sample.base, store));
  std::vector<std::optional<Pixmap>> drawn;
  for (const Renderer renderer : kRenderers) {
    drawn.push_back(osmirapdf::testing::render_page(renderer, after, static_cast<int>(sample.index) + 1));
  }
  return drawn;
}

// The same for an edit of the content alone.
inline std::optional<std::vector<std::optional<Pixmap>>> drawn_after(
    const Sample& sample, const std::function<bool(LocatedPage&)>& edit_page) {
  return drawn_after_page_edit(sample, [&](LocatedPage& page, PageEdit&) { return edit_page(page); });
}

// The file decrypted and without object streams, so that an update of it can be
// written by hand, with no page chosen yet.
inline Sample flattened_sample(const fs::path& source) {
  const auto flat = flattened_copy(source);
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(flat.made)) << source;
  return Sample{flat.path, flat.path.empty() ? std::string() : osmirapdf::testing::read_file(flat.path),
                0, {}};
}

// Chooses the page and draws it as it is.
inline void draw_before(Sample& sample, std::size_t index) {
  sample.index = index;
  sample.before.clear();
  for (const Renderer renderer : kRenderers) {
    sample.before.push_back(
        osmirapdf::testing::render_page(renderer, sample.base_file, static_cast<int>(index) + 1));
  }
}

// A view rectangle's pixels at 72 dpi, grown by `by` on every side.
inline PixelRect grown(const model::Rect& r, int by) {
  return PixelRect{static_cast<int>(std::floor(r.x1)) - by, static_cast<int>(std::floor(r.y1)) - by,
                   static_cast<int>(std::ceil(r.x2)) + by, static_cast<int>(std::ceil(r.y2)) + by};
}

inline void expect_changed_only_in(const Sample& sample, const std::vector<std::optional<Pixmap>>& after,
                            const std::vector<PixelRect>& allowed) {
  for (std::size_t r = 0; r < after.size(); ++r) {
    SCOPED_TRACE(r == 0 ? "pdftoppm" : "mutool");
    ASSERT_TRUE(sample.before[r] && after[r]);
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(*sample.before[r], *after[r], allowed), 0u);
  }
}

}  // namespace osmirapdf::content::testing
