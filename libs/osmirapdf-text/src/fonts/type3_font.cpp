// The metrics of Type 3 fonts: ascent and descent from FontMatrix and FontBBox, and
// one box per glyph, found by lexing each glyph procedure and bounding the points it
// draws. Nothing is rendered and no path is stored.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "fonts/font_loading.hpp"
#include "fonts/font_reads.hpp"
#include "osmirapdf/content/lexer.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::text {
namespace {

using content::OperatorKind;
using cos::ReadError;
using model::Matrix;

constexpr Matrix kIdentity{};
// Maps 1000 glyph units to one text unit; used when FontMatrix does not yield six numbers.
constexpr Matrix kDefaultFontMatrix = {0.001, 0, 0, 0.001, 0, 0};
// Lexer items (operations and skipped bytes) read per glyph procedure.
constexpr std::size_t kMaxProcedureItems = 10'000;
// The answer for a glyph whose drawing cannot be bounded, in thousandths of text space like the
// computed boxes.
constexpr GlyphBox kLargeBox = {true, -10000, -10000, 11000, 11000};

// The six numbers of a Matrix or FontMatrix entry.
Matrix matrix_of(const std::vector<double>& n) { return {n[0], n[1], n[2], n[3], n[4], n[5]}; }

std::pair<double, double> apply(const Matrix& m, double x, double y) {
  const model::Point mapped = model::transform_point(m, model::Point{x, y});
  return {mapped.x, mapped.y};
}

// Starts inside out, with infinite minima and negative infinite maxima, so the first point sets
// all four sides. The sides mean nothing until any is true.
struct Bounds {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();
  bool any = false;

  void add(double x, double y) {
    // One infinite or NaN coordinate would spoil the box for good, so such a point is dropped
    // whole.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
    any = true;
  }
};

enum class XObjectKind : std::uint8_t { Image, FormWithBox, FormWithoutBox };

// An XObject that a glyph procedure may paint. box holds sorted corners and has meaning for
// FormWithBox only; images keep the default matrix and are measured as a unit square.
struct XObjectEntry {
  syntax::Bytes name;
  XObjectKind kind = XObjectKind::Image;
  std::array<double, 4> box{};
  Matrix matrix = kIdentity;
};

std::expected<std::vector<XObjectEntry>, ReadError> xobject_table(const syntax::Dictionary& font,
                                                                  FontLoadContext& context) {
  std::vector<XObjectEntry> table;
  OSMIRA_TRY(const auto resources, font_dict_entry(font, "Resources", context));
  // An empty table is no error, but a procedure that paints an XObject then finds no entry and is
  // abandoned.
  if (!resources) return table;
  OSMIRA_TRY(const auto xobjects, font_dict_entry(*dict_of(**resources), "XObject", context));
  if (!xobjects) return table;
  for (const syntax::DictEntry& entry : *dict_of(**xobjects)) {
    OSMIRA_TRY(const auto value, resolve_for_font(entry.value, context));
    const syntax::Stream* stream = value ? (*value)->as_stream() : nullptr;
    if (stream == nullptr) continue;
    OSMIRA_TRY(const auto subtype, font_entry(stream->dict(), "Subtype", context));
    const syntax::Name* subtype_name = subtype ? (*subtype)->as_name() : nullptr;
    if (subtype_name == nullptr) continue;
    XObjectEntry out{entry.key.to_bytes(), XObjectKind::Image, {}, kIdentity};
    if (*subtype_name == "Form") {
      OSMIRA_TRY(const auto box, font_number_array(stream->dict(), "BBox", context));
      if (box && box->size() == 4) {
        out.kind = XObjectKind::FormWithBox;
        // Sorts the corners into lower left and upper right: [100 0 0 50] becomes {0, 0, 100, 50}.
        out.box = {std::min((*box)[0], (*box)[2]), std::min((*box)[1], (*box)[3]),
                   std::max((*box)[0], (*box)[2]), std::max((*box)[1], (*box)[3])};
      } else {
        // Kept in the table, though painting it has the same effect as painting an unknown name:
        // the procedure is abandoned.
        out.kind = XObjectKind::FormWithoutBox;
      }
      OSMIRA_TRY(const auto matrix, font_number_array(stream->dict(), "Matrix", context));
      if (matrix && matrix->size() == 6) out.matrix = matrix_of(*matrix);
    } else if (*subtype_name != "Image") {
      continue;
    }
    table.push_back(std::move(out));
  }
  return table;
}

// The state of one glyph procedure while its points are bounded.
class ProcedureBounds {
 public:
  // Holds a reference, so the table must outlive this object.
  explicit ProcedureBounds(const std::vector<XObjectEntry>& xobjects) : xobjects_(xobjects) {}

  // False when the procedure is abandoned (its extent cannot be known).
  bool apply_operation(const content::lex::Operation& operation) {
    // Operands that are not numbers are dropped, and the exact counts tested below then make an
    // operator with missing or extra numbers have no effect.
    std::vector<double> n;
    for (const syntax::Object& operand : operation.operands) {
      if (const auto number = operand.number()) n.push_back(*number);
    }
    switch (operation.op.kind) {
      case OperatorKind::LineWidth:
        if (n.size() == 1) line_width_ = n[0];
        break;
      case OperatorKind::Save:
        // Matrix and line width are the two parts of the graphics state that affect bounds, so
        // they alone are saved.
        saved_.emplace_back(matrix_, line_width_);
        break;
      case OperatorKind::Restore:
        // A restore without a matching save is ignored.
        if (!saved_.empty()) {
          std::tie(matrix_, line_width_) = saved_.back();
          saved_.pop_back();
        }
        break;
      case OperatorKind::Concat:
        // The operand matrix comes first: later coordinates pass through it and then through the
        // matrix already in force.
        if (n.size() == 6) matrix_ = model::matrix_concat(matrix_of(n), matrix_);
        break;
      case OperatorKind::GlyphWidthBox:
        // The first two numbers are the advance; the other four are the declared box, taken as
        // glyph space without matrix_. The box widens the drawn bounds and does not replace them,
        // and an empty or inverted one is ignored.
        if (n.size() == 6 && n[4] > n[2] && n[5] > n[3]) {
          bounds_.add(n[2], n[3]);
          bounds_.add(n[4], n[5]);
        }
        break;
      case OperatorKind::MoveTo:
      case OperatorKind::LineTo:
        if (n.size() == 2) stroked_point(n[0], n[1]);
        break;
      case OperatorKind::CurveTo:
        if (n.size() == 6) {
          // A Bézier curve stays within the hull of its control points, so bounding those bounds
          // the curve, at times with room to spare.
          for (std::size_t i = 0; i < 6; i += 2) stroked_point(n[i], n[i + 1]);
        }
        break;
      case OperatorKind::CurveToV:
      case OperatorKind::CurveToY:
        // These forms give two points; the third control point equals the current point or the end
        // point, so it adds nothing new.
        if (n.size() == 4) {
          for (std::size_t i = 0; i < 4; i += 2) stroked_point(n[i], n[i + 1]);
        }
        break;
      case OperatorKind::Rectangle:
        if (n.size() == 4) {
          stroked_point(n[0], n[1]);
          stroked_point(n[0] + n[2], n[1] + n[3]);
        }
        break;
      case OperatorKind::BeginInlineImage:
        // An image fills the unit square of the current space, whatever its pixel size.
        mapped_box({0, 0, 1, 1}, matrix_);
        break;
      case OperatorKind::PaintXObject:
        return paint_xobject(operation);
      case OperatorKind::ShowText:
      case OperatorKind::ShowTextArray:
      case OperatorKind::NextLineShowText:
      case OperatorKind::NextLineSpacingShowText:
      case OperatorKind::Shade:
        // Text depends on another font's glyphs and a shading fills the current clip, neither of
        // which is tracked here.
        return false;
      // Painting operators land here too, so a path's points count whether or not it is ever
      // painted.
      default:
        break;
    }
    return true;
  }

  const Bounds& bounds() const { return bounds_; }

 private:
  bool paint_xobject(const content::lex::Operation& operation) {
    const syntax::Name* name = nullptr;
    for (const syntax::Object& operand : operation.operands) {
      // Takes the first name among the operands; numbers before it do not matter.
      if ((name = operand.as_name()) != nullptr) break;
    }
    if (name == nullptr) return false;
    const auto entry = std::find_if(xobjects_.begin(), xobjects_.end(),
                                    [&](const XObjectEntry& e) { return *name == e.name; });
    if (entry == xobjects_.end() || entry->kind == XObjectKind::FormWithoutBox) return false;
    if (entry->kind == XObjectKind::Image) {
      mapped_box({0, 0, 1, 1}, matrix_);
    } else {
      // The form's own matrix applies before the current one, taking its box from form space to
      // glyph space.
      mapped_box(entry->box, model::matrix_concat(entry->matrix, matrix_));
    }
    return true;
  }

  void mapped_box(const std::array<double, 4>& box, const Matrix& matrix) {
    // All four corners are mapped, since a rotation or skew can make any of them the extreme one.
    // A quarter turn takes (1, 1) to (-1, 1), which two opposite corners of an arbitrary box would
    // not always reveal.
    for (const auto& [x, y] : {std::pair{box[0], box[1]}, std::pair{box[2], box[1]},
                               std::pair{box[0], box[3]}, std::pair{box[2], box[3]}}) {
      const auto [mx, my] = apply(matrix, x, y);
      bounds_.add(mx, my);
    }
  }

  // A path point in device-independent glyph space, widened by half the stroke.
  void stroked_point(double x, double y) {
    // The square root of the determinant is the matrix's mean scale. With scales 2 and 8 it is
    // sqrt(16) = 4, so a line width of 1 widens the point by 2 on each side. Filled paths are
    // widened as well, because the paint operator is not known yet.
    const double h = std::abs(line_width_) * 0.5 *
                     std::sqrt(std::abs(matrix_.a * matrix_.d - matrix_.b * matrix_.c));
    const auto [mx, my] = apply(matrix_, x, y);
    bounds_.add(mx - h, my - h);
    bounds_.add(mx + h, my + h);
  }

  const std::vector<XObjectEntry>& xobjects_;
  Matrix matrix_ = kIdentity;
  // 1 is the line width a PDF graphics state starts with.
  double line_width_ = 1;
  std::vector<std::pair<Matrix, double>> saved_;
  Bounds bounds_;
};

// Feeds the procedure's operations to a ProcedureBounds and maps the resulting box through
// FontMatrix. The three early exits return kLargeBox: a lexer failure, too many items and an
// abandoned procedure.
GlyphBox procedure_box(syntax::BytesView procedure, const std::vector<XObjectEntry>& xobjects,
                       const Matrix& font_matrix) {
  const cos::Limits limits;
  content::ContentLexer lexer(procedure, limits);
  ProcedureBounds state(xobjects);
  for (std::size_t items = 0;;) {
    const content::LexItem item = lexer.read_next_op();
    if (std::holds_alternative<content::lex::End>(item)) break;
    // A limit of the lexer leaves the extent unknown, as an abandoned procedure does.
    if (std::holds_alternative<content::lex::Failed>(item)) return kLargeBox;
    // Counts after the end test, so a procedure of 9,999 items is still measured and the 10,000th
    // item gives up.
    if (++items >= kMaxProcedureItems) return kLargeBox;
    if (const auto* operation = std::get_if<content::lex::Operation>(&item)) {
      if (!state.apply_operation(*operation)) return kLargeBox;
    }
  }
  const Bounds& glyph = state.bounds();
  // Nothing drawn, or a box without width or height, gives the default GlyphBox. The negated
  // comparisons would reject NaN as well.
  if (!glyph.any || !(glyph.x1 - glyph.x0 > 0) || !(glyph.y1 - glyph.y0 > 0)) return {};
  Bounds text;
  for (const auto& [x, y] : {std::pair{glyph.x0, glyph.y0}, std::pair{glyph.x1, glyph.y0},
                             std::pair{glyph.x0, glyph.y1}, std::pair{glyph.x1, glyph.y1}}) {
    const auto [tx, ty] = apply(font_matrix, x, y);
    // Scaled to thousandths of text space: with a FontMatrix scale of 0.01, a glyph edge at 50
    // lands at 500.
    text.add(tx * 1000, ty * 1000);
  }
  // Reached when the font matrix sends every corner to a non-finite value; the glyph does draw, so
  // it gets a zero box marked as present.
  if (!text.any) return {true, 0, 0, 0, 0};
  return {true, text.x0, text.y0, text.x1, text.y1};
}

}  // namespace

std::expected<VerticalExtent, ReadError> type3_extent(const syntax::Dictionary& font,
                                                      FontLoadContext& context) {
  OSMIRA_TRY(const auto matrix, font_number_array(font, "FontMatrix", context));
  // The fourth number is the vertical scale. With 0.01 the factor is 10, so a box top of 80 gives
  // an ascent of 800. Without a usable matrix the factor is 1, which matches the default of 0.001.
  const double scale = matrix && matrix->size() >= 4 ? 1000 * (*matrix)[3] : 1;
  OSMIRA_TRY(auto box, font_number_array(font, "FontBBox", context));
  if (!box || box->size() != 4) return VerticalExtent{};
  // Scaled before the top and bottom are picked, because a negative vertical scale swaps them.
  for (double& number : *box) number *= scale;
  const double top = std::max((*box)[1], (*box)[3]);
  const double bottom = std::min({(*box)[1], (*box)[3], 0.0});
  if (!(std::isfinite(top) && top > 0 && std::isfinite(bottom))) return VerticalExtent{};
  return VerticalExtent{top, -std::abs(bottom)};
}

std::expected<std::vector<GlyphBox>, ReadError> type3_glyph_boxes(
    FontLoadContext& context, const syntax::Dictionary& font, const GlyphNameTable& glyph_names) {
  OSMIRA_TRY(const auto matrix_numbers, font_number_array(font, "FontMatrix", context));
  Matrix font_matrix = kDefaultFontMatrix;
  if (matrix_numbers && matrix_numbers->size() == 6) font_matrix = matrix_of(*matrix_numbers);

  OSMIRA_TRY(const auto char_procs_entry, font_dict_entry(font, "CharProcs", context));
  // Callers must tell this empty vector from the 256 entries returned below before they index by
  // code.
  if (!char_procs_entry) return std::vector<GlyphBox>();
  const syntax::Dictionary& char_procs = *dict_of(**char_procs_entry);
  // Built once and shared by the procedures of all codes.
  OSMIRA_TRY(const std::vector<XObjectEntry> xobjects, xobject_table(font, context));

  // Codes without a name, a procedure stream or decodable data keep the default box.
  std::vector<GlyphBox> boxes(256);
  for (std::size_t code = 0; code < 256; ++code) {
    if (!glyph_names[code]) continue;
    const syntax::Object* procedure = syntax::dict_get(char_procs, *glyph_names[code]);
    if (procedure == nullptr) continue;
    OSMIRA_TRY(const auto resolved, resolve_for_font(*procedure, context));
    const syntax::Stream* stream = resolved ? (*resolved)->as_stream() : nullptr;
    if (stream == nullptr) continue;
    OSMIRA_TRY(const auto data, font_stream_data(*stream, context));
    if (!data) continue;
    boxes[code] = procedure_box(*data, xobjects, font_matrix);
  }
  return boxes;
}

}  // namespace osmirapdf::text
