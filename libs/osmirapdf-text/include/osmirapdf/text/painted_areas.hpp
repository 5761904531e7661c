#pragma once

// Where opaque paint lands on a page and in which order: the content visitors that
// gather covering areas, thin rules, boxes and (for a whole page) ink while the
// operator walk runs, and the step that turns what they gathered into
// PaintedAreas. Everything is in the page's view space. Malformed content only
// yields fewer areas; nothing here fails or records anything in the document.
//
// The paint index orders paint against text: the number of painting operations
// before a given one (paths that paint, shadings, images; not text, not forms),
// saturating at the largest 32-bit value. The extraction device numbers glyphs the
// same way (GlyphContext::graphics_count), so a PageInkInspector riding along with
// extract_page_text numbers its areas and the glyphs in one walk.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::text {

inline constexpr std::uint32_t kLastPaintIndex = 0xFFFFFFFF;

// A horizontal rule runs at y = middle from x = from to x = to; a vertical one at
// x = middle from y = from to y = to.
struct Rule {
  double middle = 0;
  double from = 0;
  double to = 0;
  friend bool operator==(const Rule&, const Rule&) = default;
};

// Opaque paint over a rectangle, in content order.
struct CoveringArea {
  model::Rect rect;
  std::uint32_t paint_index = 0;
  friend bool operator==(const CoveringArea&, const CoveringArea&) = default;
};

struct PaintedAreas {
  std::vector<Rule> horizontal_rules;
  std::vector<Rule> vertical_rules;
  std::vector<model::Rect> boxes;
  std::vector<model::Rect> outlined_rects;
  std::vector<CoveringArea> covering;
};

// The pieces of the inspection that callers and tests judge on their own.

// The subpaths of a path as boxes: each subpath with segments and no curve whose
// segments all stay on the axes, with whether it is a rectangle.
struct SubpathBox {
  model::Rect box;
  bool rectangle = false;
};
struct PathSegmentLine {
  model::Point from;
  model::Point to;
  std::uint64_t subpath = 0;
};
std::vector<SubpathBox> subpath_rectangles(const std::vector<PathSegmentLine>& segments,
                                           const std::map<std::uint64_t, model::Point>& starts,
                                           const std::set<std::uint64_t>& curved);

struct ClassifiedBox {
  enum class Kind : std::uint8_t { HorizontalRule, VerticalRule, Box };
  Kind kind = Kind::Box;
  Rule rule;  // for the two rule kinds
};
ClassifiedBox classify_box(const model::Rect& box);

bool is_opaque_paint(double fill_alpha, bool soft_mask_active, std::uint8_t blend_mode,
                     const std::optional<content::ClampedRgb>& colour);
bool is_opaque_paint(const content::GraphicsParams& params,
                     const std::optional<content::ClampedRgb>& colour);

bool image_may_be_transparent(const syntax::Dictionary& image);

// (a + b) / 2 that neither overflows nor loses the result near the largest doubles.
double middle(double a, double b);

// A filled path with more candidates than this covers nothing: telling which of them
// frame one another compares every pair, and a page may hold millions of them.
// Covering too little only keeps text that is in fact covered.
inline constexpr std::size_t kMaxCoveringCandidates = 4096;

class PaintInspector final : public content::ContentVisitor {
 public:
  // For a page's own content: the visible rectangle is the whole view.
  explicit PaintInspector(const model::ViewTransform& view);

  // Set by the caller before the walk.
  bool collect_rules = false;
  bool collect_outlined_rects = false;

  void on_operator(const content::lex::Operation& operation, const content::GraphicsState& state,
                   std::size_t form_depth) override;
  void path_segment(const content::PathSegment& segment, const model::Matrix& ctm) override;
  void path_painted(const content::PathPainting& painting) override;
  void shading_painted(const content::ShadingEvent& event) override;
  void image_placed(const content::ImagePlacement& placement) override;
  void begin_marked_content(const content::MarkedContentEvent& event) override;
  void end_marked_content() override;
  void begin_form(const content::FormEvent& event) override;
  void end_form(const content::FormEvent& event) override;

  std::uint32_t paint_index() const { return paint_index_; }

 private:
  friend PaintInspector new_paint_inspector(const model::ViewTransform& view,
                                            const model::Matrix& placement,
                                            const model::Rect& clip);
  friend PaintedAreas finish_paint_inspection(PaintInspector&& inspector);

  // What the paint of the form being entered is drawn with, kept from its Do.
  struct PaintParams {
    double fill_alpha = 1;
    bool soft_mask_active = false;
    std::uint8_t blend_mode = 0;
  };

  model::Point to_view(model::Point p, const model::Matrix& ctm) const;
  std::uint32_t take_paint_index();
  bool content_covers() const { return marked_oc_ == 0 && forms_not_covering_ == 0; }
  void close_subpath();
  void clear_path();
  void collect_rules_of(std::uint8_t kind, const std::vector<SubpathBox>& subpaths);
  void collect_covering(const content::GraphicsState& state, std::uint32_t index,
                        const std::vector<SubpathBox>& subpaths);
  std::optional<CoveringArea> clip_area(const model::Rect& rect, std::uint32_t index,
                                        const content::GraphicsState& state) const;

  model::ViewTransform view_;
  model::Matrix placement_;
  std::optional<model::Rect> visible_;  // none: nothing is visible
  std::optional<std::uint32_t> index_override_;
  std::uint32_t paint_index_ = 0;

  // The path collector.
  std::optional<model::Point> start_;
  std::optional<model::Point> current_;
  std::vector<PathSegmentLine> segments_;
  std::vector<model::Rect> rects_;  // the re rectangles that stay on the axes
  std::map<std::uint64_t, model::Point> subpath_starts_;
  std::set<std::uint64_t> curved_;
  std::uint64_t subpath_count_ = 0;

  PaintedAreas areas_;
  std::vector<CoveringArea> images_;
  double image_area_ = 0;

  // The stacks keep their flags and a count of the flags set, so that asking
  // whether any is set costs nothing.
  std::vector<bool> marked_;
  std::vector<bool> forms_;
  std::size_t marked_oc_ = 0;
  std::size_t forms_not_covering_ = 0;
  PaintParams last_paint_;
};

// For content placed on a page by a matrix (an annotation's appearance), seen
// through a clip rectangle in view space: everything it paints counts as painted
// after all of the page's content.
PaintInspector new_paint_inspector(const model::ViewTransform& view, const model::Matrix& placement,
                                   const model::Rect& clip);

// Walks the content with the inspector; the walk's own failure is returned.
[[nodiscard]] std::expected<void, cos::ReadError> run_paint_inspection(
    PaintInspector& inspector, const cos::Reader& reader, syntax::BytesView content,
    syntax::SharedObject resources, content::ContentLocation location = {});

// The areas found. Images join the covering areas unless together they fill 90 % of
// the page or more: a page drawn as one picture (a scan) has its text on top of it
// on purpose.
PaintedAreas finish_paint_inspection(PaintInspector&& inspector);

// A whole page's paint and ink, for riding along with extract_page_text (which hands
// it every operation after counting it): a PaintInspector's work first, then the ink
// rectangles, the image rectangles and the counts.
class PageInkInspector final : public content::ContentVisitor {
 public:
  explicit PageInkInspector(const model::ViewTransform& view);

  PaintInspector paint;
  // Off: the counts and image rectangles still grow, the ink rectangles do not.
  bool collect_ink = true;

  const std::vector<model::Rect>& ink_rects() const { return ink_; }
  const std::vector<model::Rect>& image_rects() const { return image_rects_; }
  std::uint64_t images_painted() const { return images_; }
  std::uint64_t paths_painted() const { return paths_; }

  void on_operator(const content::lex::Operation& operation, const content::GraphicsState& state,
                   std::size_t form_depth) override;
  void path_segment(const content::PathSegment& segment, const model::Matrix& ctm) override;
  void path_painted(const content::PathPainting& painting) override;
  void shading_painted(const content::ShadingEvent& event) override;
  void image_placed(const content::ImagePlacement& placement) override;
  void begin_marked_content(const content::MarkedContentEvent& event) override;
  void end_marked_content() override;
  void begin_form(const content::FormEvent& event) override;
  void end_form(const content::FormEvent& event) override;

 private:
  void add_ink(const model::Rect& page_rect);

  model::ViewTransform view_;
  std::vector<model::Rect> ink_;
  std::vector<model::Rect> image_rects_;
  std::uint64_t images_ = 0;
  std::uint64_t paths_ = 0;
};

}  // namespace osmirapdf::text
