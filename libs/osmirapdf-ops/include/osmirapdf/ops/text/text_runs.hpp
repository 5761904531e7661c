#pragma once

// Runs of glyphs of a page's text objects, as the text edits name them: a half-open
// range of one text object's glyphs in the order its show operations draw them. A
// page's text context is read in one walk that locates the content objects and
// extracts every glyph at once; the fonts of the runs an edit touches are decoded
// into it on demand, so an edit reads only its own page's text and fonts.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/text/extraction_device.hpp"
#include "osmirapdf/text/font_cache.hpp"
#include "osmirapdf/text/font_set.hpp"
#include "osmirapdf/ops/text/run_geometry.hpp"

namespace osmirapdf::ops {

struct PageTextContext {
  std::shared_ptr<const model::PageTree> pages;
  model::PageHandle page;
  records::ElementId page_id;
  content::PageContent content;
  model::PageGeometry geometry;
  // The glyphs' texts point into the records, which stay where they were made.
  std::shared_ptr<const text::GlyphRecords> records;
  std::vector<TextGlyph> glyphs;
  std::map<std::uint32_t, std::vector<std::uint64_t>> object_glyphs;
  // By show operation of the page: its place among its object's show operations.
  std::vector<std::optional<std::uint32_t>> show_positions;
  std::shared_ptr<text::FontCache> font_cache;
  DecodedFonts decoded_fonts;
};

[[nodiscard]] std::expected<PageTextContext, OpError> page_text_context(const Document& document,
                                                                        const records::ElementId& page);
[[nodiscard]] std::expected<model::PageEntry, OpError> find_page_by_id(const Document& document,
                                                                       const records::ElementId& page);
[[nodiscard]] std::expected<std::uint32_t, OpError> object_at_ordinal(const PageTextContext& context,
                                                                      std::uint32_t ordinal);

struct ResolvedRun {
  std::uint32_t object = 0;
  std::vector<std::uint64_t> object_glyphs;
  std::vector<std::uint64_t> run_glyphs;
  FontObjectKey font;
};

[[nodiscard]] std::expected<ResolvedRun, OpError> resolve_text_run(PageTextContext& context, const Document& document,
                                                                   std::uint32_t object, std::uint32_t start,
                                                                   std::uint32_t end);

// content-not-editable with the turned-text reason for a glyph drawn mirrored.
[[nodiscard]] std::expected<void, OpError> check_glyph_orientation(std::span<const TextGlyph> glyphs,
                                                                   std::span<const std::uint64_t> indexes);

struct TextRunInfo {
  std::optional<text::Rgb> colour;
  std::string font_name;
  std::string text;
  std::vector<content::GlyphEntry> glyph_entries;  // every glyph of the object
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  double size = 0;
  model::Point direction;
  double extent = 0;
  model::Point origin;
  std::uint32_t object = 0;
  bool tagged = false;
};

[[nodiscard]] std::expected<TextRunInfo, OpError> text_run_info(const PageTextContext& context, std::uint32_t object,
                                                                std::uint32_t start, std::uint32_t end,
                                                                const ResolvedRun& run);

struct TextLine {
  double start = 0;
  double end = 0;
  double baseline = 0;
  double size = 0;
  std::uint32_t first_show = 0;
  std::uint32_t last_show = 0;
};

std::vector<TextLine> text_lines(const PageTextContext& context, std::uint32_t object);

// Writes the fonts the edit drew with into the document under their reserved numbers.
[[nodiscard]] std::expected<std::vector<text::EmbeddedFont>, OpError> finish_font_embedding(const text::FontSet& set,
                                                                                           cos::ObjectStore& store);

}  // namespace osmirapdf::ops
