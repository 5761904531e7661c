#pragma once

// The text extraction device: the content visitor that turns text-showing operators
// into glyph records (Unicode text, origin, advance and quad in the page's view
// space, size, colour, clip and marked-content context), counts what is painted and
// collects ActualText. Another analysis can ride in the same walk as its inner
// visitor.
//
// Records are kept compact because one page may show millions of glyphs: what every
// glyph of one text-showing operation shares sits once in a per-operation context,
// the rare Type 3 ink boxes sit in a side table, and all glyph texts share one
// buffer.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/text/font_cache.hpp"
#include "osmirapdf/text/font_decoder.hpp"

namespace osmirapdf::text {

struct Rgb {
  double r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct FontObject {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  friend bool operator==(const FontObject&, const FontObject&) = default;
};

// Corners in the order (0, descent), (w0, descent), (w0, ascent), (0, ascent).
using Quad = std::array<model::Point, 4>;

// One open BMC or BDC.
struct MarkedContentEntry {
  std::optional<std::int64_t> mcid;
  std::optional<std::uint32_t> actual_text;  // index into the actual texts
  bool artifact = false;
};

// What every glyph of one text-showing operation shares.
struct GlyphContext {
  std::optional<std::int64_t> mcid;  // innermost open marked content with one
  std::optional<std::uint32_t> actual_text;  // outermost open marked content with one
  std::optional<model::Rect> clip;  // in the view
  std::optional<Rgb> colour;
  std::shared_ptr<const std::string> font_name;  // never null
  std::optional<FontObject> font_object;
  double size = 0;
  // The advance of the font's own space glyph in the view (horizontal scaling
  // applied, spacing not): 0 when the font has none for code 32, or writes
  // vertically. The yardstick of word spaces that are gaps rather than glyphs.
  double space_width = 0;
  std::uint32_t graphics_count = 0;
  std::uint32_t text_show_count = 0;
  bool vertical = false;
  bool invisible = false;  // render mode 3 or 7
  bool artifact = false;
};

struct GlyphRecord {
  std::uint64_t text_start = 0;  // into GlyphRecords' text buffer
  std::uint32_t text_length = 0;
  std::uint32_t context = 0;  // into GlyphRecords' contexts
  std::uint32_t code = 0;
  std::uint32_t ink_box = kNoInkBox;  // into GlyphRecords' ink boxes
  std::uint8_t code_length = 1;
  bool estimated = false;  // the position rests on an estimated width
  model::Point origin;
  model::Point advance;  // the displacement in the view: end point minus origin
  double w0 = 0;         // the width as glyph_advance gives it (thousandths)
  double w1 = 0;
  Quad quad;

  static constexpr std::uint32_t kNoInkBox = 0xFFFFFFFF;
  bool has_ink_box() const { return ink_box != kNoInkBox; }
};

// The glyphs of one page in drawing order, with their shared parts.
class GlyphRecords {
 public:
  std::size_t size() const { return glyphs_.size(); }
  bool empty() const { return glyphs_.empty(); }
  const GlyphRecord& operator[](std::size_t i) const { return glyphs_[i]; }
  const std::vector<GlyphRecord>& all() const { return glyphs_; }

  std::string_view text(const GlyphRecord& glyph) const {
    return std::string_view(texts_).substr(glyph.text_start, glyph.text_length);
  }
  const GlyphContext& context(const GlyphRecord& glyph) const { return contexts_[glyph.context]; }
  const Quad& ink_box(const GlyphRecord& glyph) const { return ink_boxes_[glyph.ink_box]; }
  // Every glyph text joined in glyph order.
  const std::string& joined_text() const { return texts_; }

  // Room for about this many glyphs, so a long page is not copied as it grows.
  void reserve(std::size_t glyphs, std::size_t text_bytes) {
    glyphs_.reserve(glyphs);
    texts_.reserve(text_bytes);
  }
  // Building: a context is opened once per operation, glyphs then refer to it.
  std::uint32_t add_context(GlyphContext context);
  // Appends the glyph with its text; the glyph's text and context fields are set here.
  void add(GlyphRecord glyph, std::string_view text, std::optional<Quad> ink_box);

 private:
  std::vector<GlyphRecord> glyphs_;
  std::vector<GlyphContext> contexts_;
  std::vector<Quad> ink_boxes_;
  std::string texts_;
};

class ExtractionDevice final : public content::ContentVisitor {
 public:
  // Borrows everything; `inner` may be null.
  ExtractionDevice(const model::PageGeometry& geometry, const cos::Reader& reader, FontCache& fonts,
                   content::ContentVisitor* inner);

  void operator_start(const content::lex::Operation& operation, std::size_t form_depth) override;
  void on_operator(const content::lex::Operation& operation, const content::GraphicsState& state,
                   std::size_t form_depth) override;
  content::TextDisplacement show_text(const content::TextShowing& showing) override;
  void text_shown(const content::TextShowing& showing, content::TextDisplacement moved) override;
  void path_segment(const content::PathSegment& segment, const model::Matrix& ctm) override;
  void path_painted(const content::PathPainting& painting) override;
  void shading_painted(const content::ShadingEvent& event) override;
  void image_placed(const content::ImagePlacement& placement) override;
  void begin_marked_content(const content::MarkedContentEvent& event) override;
  void end_marked_content() override;
  void begin_form(const content::FormEvent& event) override;
  void end_form(const content::FormEvent& event) override;

  // Room for the glyphs a content stream of this many bytes may show.
  void reserve_for_content(std::size_t content_bytes);
  const GlyphRecords& glyphs() const { return glyphs_; }
  GlyphRecords take_glyphs() && { return std::move(glyphs_); }
  const std::vector<std::string>& actual_texts() const { return actual_texts_; }
  std::vector<std::string> take_actual_texts() && { return std::move(actual_texts_); }
  const std::vector<MarkedContentEntry>& marked_content() const { return marked_; }
  const std::optional<cos::ReadError>& first_error() const { return first_error_; }
  std::uint64_t unmapped_glyphs() const { return unmapped_; }
  std::uint32_t graphics_count() const { return graphics_count_; }
  std::uint32_t text_show_count() const { return text_show_count_; }
  // Fonts loaded by this walk (cache misses), for tests of the per-walk memo.
  std::uint64_t font_loads() const { return font_loads_; }

 private:
  struct LoadedFontEntry {
    syntax::SharedObject font;  // keeps a direct font's address valid as the memo key
    SharedFontDecoder decoder;  // null: the load failed
  };

  // The decoder of the state's font, loaded at most once per walk; null when there
  // is no usable font or its load failed.
  const FontDecoder* current_decoder(const content::GraphicsState& state);
  void keep_error(cos::ReadError error);
  void record_glyphs(const content::TextShowing& showing, const FontDecoder& decoder,
                     content::TextDisplacement& moved);

  std::optional<cos::ReadError> first_error_;
  GlyphRecords glyphs_;
  std::vector<std::string> actual_texts_;
  std::vector<MarkedContentEntry> marked_;
  model::PageGeometry geometry_;
  const cos::Reader& reader_;
  FontCache& fonts_;
  std::uint64_t unmapped_ = 0;
  content::ContentVisitor* inner_;
  std::uint32_t graphics_count_ = 0;
  std::uint32_t text_show_count_ = 0;
  std::uint64_t font_loads_ = 0;
  // A failed load is not cached across requests, but within one walk it is tried
  // once: a font that fails at every use would cost a full load per operation.
  std::map<const syntax::Object*, LoadedFontEntry> walk_fonts_;
  std::map<std::pair<std::uint32_t, std::uint16_t>, LoadedFontEntry> walk_indirect_fonts_;
};

}  // namespace osmirapdf::text
