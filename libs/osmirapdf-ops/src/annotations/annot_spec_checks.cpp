/*
 * Decides whether an annotation spec can be drawn, puts its quads and ink into the form to be
 * stored, and confirms that the blobs it names came with the edit. The geometry check visits the
 * spec's variant, so each alternative meets its own rules, built from a few shared finiteness,
 * ordering and width tests. Normalising is a separate step that takes a spec and returns it
 * changed, without rejecting anything. The last two functions work on an annotation already in a
 * document: one walks to a resource category of its normal appearance, and the other uses that
 * walk to find the opacity in force.
 */
#include "osmirapdf/ops/annotations/annot_spec_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <variant>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/ops/forms/flattening.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {
namespace {

using build::Point;
namespace spec = build::annot_spec;

// The most text a box is drawn with, and the most paragraphs and runs it is split in.
constexpr std::size_t kMaxBoxCharacters = 100'000;
constexpr std::size_t kMaxBoxPieces = 100'000;
constexpr std::size_t kMaxOverlayCharacters = 256;
constexpr std::size_t kMaxStampLines = 8;
constexpr double kMaxStrokeWidth = 144;
// Ink points nearer than this to the last one kept add nothing a reader can see.
constexpr double kInkSpacing = 0.25;

// NaN and infinity both fail here. The overloads share one name so that every_finite can run over
// points of either coordinate type.
bool finite_at(double v) { return std::isfinite(v); }
bool finite_at(const Point& p) { return finite_at(p.x) && finite_at(p.y); }
bool finite_at(const build::WirePoint& p) { return finite_at(p.x) && finite_at(p.y); }
bool finite_at(const build::WireRect& r) { return finite_at(r.x0) && finite_at(r.y0) && finite_at(r.x1) && finite_at(r.y1); }
// The comparisons are strict, so a rectangle without width or height is refused, such as one with
// x0 and x1 both 10.
bool ordered_finite(const build::WireRect& r) { return finite_at(r) && r.x0 < r.x1 && r.y0 < r.y1; }

template <class Points>
bool every_finite(const Points& points) {
  return std::all_of(points.begin(), points.end(), [](const auto& p) { return finite_at(p); });
}

// The emptiness test is needed because all_of is true for an empty list, which would let a markup
// that covers nothing pass.
bool quads_ok(const std::vector<build::Quad>& quads) {
  return !quads.empty() && std::all_of(quads.begin(), quads.end(), [](const build::Quad& q) { return every_finite(q); });
}

// Accepts 0, 90, 180 and 270. A full turn or more is refused, not reduced: 450 divides by 90 but
// fails the second test.
bool quarter_turned(std::uint16_t rotation) { return rotation % 90 == 0 && rotation < 360; }

bool stroke_width_ok(double width) { return finite_at(width) && width > 0 && width <= kMaxStrokeWidth; }

std::size_t scalar_values(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    // Each step drops one decoded unit, so a two-byte letter counts once. The minimum of 1
    // guarantees progress: a reported length of 0 would otherwise loop forever.
    text.remove_prefix(std::max<std::size_t>(syntax::utf8_decode_unit(text).length, 1));
    ++count;
  }
  return count;
}

bool stroke_ok(const build::InkStroke& stroke) {
  if (stroke.points.empty() || !every_finite(stroke.points)) return false;
  if (!stroke.widths) return true;
  // Widths are optional, but when given there must be one for each point: three points with two
  // widths are refused. Each width must also be above 0 and at most 144.
  return stroke.widths->size() == stroke.points.size() &&
         std::all_of(stroke.widths->begin(), stroke.widths->end(), [](float w) { return stroke_width_ok(w); });
}

bool box_text_ok(const build::Paragraphs& text) {
  std::size_t characters = 0;
  // Paragraphs and their runs share one limit, so three paragraphs of two runs each make 9 pieces.
  // Starting from the paragraph count means that too many paragraphs fail on the first pass, even
  // when all are empty.
  std::size_t pieces = text.size();
  for (const auto& paragraph : text) {
    pieces += paragraph.size();
    for (const build::TextSpan& span : paragraph) characters += scalar_values(span.text);
    // Tested after each paragraph, so counting stops soon after a limit is passed.
    if (characters > kMaxBoxCharacters || pieces > kMaxBoxPieces) return false;
  }
  return true;
}

struct GeometryOk {
  bool operator()(const spec::TextMarkup& m) const { return quads_ok(m.quads); }
  bool operator()(const spec::Note& n) const { return finite_at(n.at); }
  bool operator()(const spec::FileAttachment& f) const { return finite_at(f.at); }
  // Only finiteness is asked of this rectangle; unlike a shape's, its corners may coincide or be
  // reversed.
  bool operator()(const spec::Caret& c) const { return finite_at(c.rect); }
  bool operator()(const spec::Ink& ink) const {
    return !ink.strokes.empty() && stroke_width_ok(ink.width) &&
           std::all_of(ink.strokes.begin(), ink.strokes.end(), stroke_ok);
  }
  bool operator()(const spec::Shape& s) const { return ordered_finite(s.rect) && check_border(s.border, true); }
  bool operator()(const spec::LineMark& l) const {
    if (!finite_at(l.from) || !finite_at(l.to) || !check_border(l.border, false)) return false;
    if (!l.leader) return true;
    const build::Leader& leader = *l.leader;
    // The length may be negative, while the extension and the offset may not.
    return finite_at(leader.length) && finite_at(leader.extension) && finite_at(leader.offset) && leader.extension >= 0 &&
           leader.offset >= 0;
  }
  bool operator()(const spec::Poly& p) const {
    const bool polygon = p.kind == build::PolyKind::Polygon;
    // A polygon needs three vertices to enclose an area; the other kind needs two to make a
    // segment.
    if (p.vertices.size() < (polygon ? 3U : 2U) || !every_finite(p.vertices)) return false;
    // A closed outline has no free ends, so a polygon that asks for a line ending at either end is
    // refused.
    if (polygon && (p.ends[0] != build::LineEnding::None || p.ends[1] != build::LineEnding::None)) return false;
    return check_border(p.border, polygon);
  }
  bool operator()(const spec::FreeText& box) const {
    // The size test is written as a negated range so that NaN, for which both comparisons are
    // false, is refused along with sizes outside 1 to 500.
    if (!ordered_finite(box.rect) || !(box.size >= 1 && box.size <= 500) || !quarter_turned(box.rotation)) return false;
    if (const auto* callout = std::get_if<build::free_text_intent::Callout>(&box.intent)) {
      // A callout line is a single segment or two segments with a knee, hence two or three points.
      if (callout->line.size() < 2 || callout->line.size() > 3 || !every_finite(callout->line)) return false;
    }
    return check_border(box.border, true) && box_text_ok(box.text);
  }
  bool operator()(const spec::Stamp& s) const {
    if (!ordered_finite(s.rect) || !quarter_turned(s.rotation)) return false;
    if (const auto* dynamic = std::get_if<build::stamp_kind::Dynamic>(&s.stamp)) {
      const std::size_t lines = dynamic->value.lines.size();
      return lines >= 1 && lines <= kMaxStampLines;
    }
    return true;
  }
  bool operator()(const spec::Redact& r) const {
    const bool area_ok = std::visit(syntax::Overloaded{
                                        [](const build::redact_area::Text& t) { return quads_ok(t.quads); },
                                        [](const build::redact_area::Area& a) { return ordered_finite(a.rect); },
                                    },
                                    r.area);
    // Overlay text is optional and is measured in decoded characters, not bytes, so accented text
    // gets the same allowance as plain text.
    return area_ok && (!r.look.overlay_text || scalar_values(*r.look.overlay_text) <= kMaxOverlayCharacters);
  }
};

// Cross product of the steps a to b and b to c: positive for a left turn, negative for a right
// turn, and zero when the points lie on one line.
double turn_of(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
}

double point_distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Drops crowded points while keeping both ends of the stroke. With points at x = 0, 0.1, 0.3 and
// 0.4, the second is skipped as too near 0, 0.3 is kept, and then the final 0.4 displaces 0.3,
// leaving 0 and 0.4.
build::InkStroke thin_stroke(const build::InkStroke& stroke) {
  struct Kept {
    Point point;
    float width;
  };
  std::vector<Kept> kept;
  const std::size_t count = stroke.points.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Point& p = stroke.points[i];
    // Point and width travel together through the thinning, so the two lists still match
    // afterwards. The filler 1 never reaches the result when the stroke has no widths, because
    // they are written back only if it had them.
    const float width = stroke.widths && i < stroke.widths->size() ? (*stroke.widths)[i] : 1.0F;
    // Every point but the last gives way to the one kept before it. The last point instead removes
    // its near neighbours, and the size test there protects the first point.
    if (i + 1 < count) {
      if (!kept.empty() && point_distance(kept.back().point, p) < kInkSpacing) continue;
    } else {
      while (kept.size() > 1 && point_distance(kept.back().point, p) < kInkSpacing) kept.pop_back();
    }
    kept.push_back({p, width});
  }
  build::InkStroke thinned;
  for (const Kept& k : kept) thinned.points.push_back(k.point);
  if (stroke.widths) {
    thinned.widths.emplace();
    for (const Kept& k : kept) thinned.widths->push_back(k.width);
  }
  return thinned;
}

void normalise_quads(std::vector<build::Quad>& quads) {
  for (build::Quad& quad : quads) quad = normalise_quad(quad);
}

bool blob_sent(const build::EditBlobs& blobs, const BlobId& blob) {
  const auto found = blobs.find(blob);
  // An entry that holds a null pointer counts as not sent.
  return found != blobs.end() && found->second != nullptr;
}

std::expected<void, OpError> need_blob(const build::EditBlobs& blobs, const BlobId& blob) {
  if (blob_sent(blobs, blob)) return {};
  return std::unexpected(OpError(OpError::Kind::UnknownBlob, "no blob of this edit holds what the annotation shows", blob));
}

// The rule for /CA and /ca: a number from 0 up to but not including 1, else fully opaque.
double opacity_of(const syntax::Object* value) {
  // A null pointer or a value that is not a number gives no number, and so ends as 1, as do 1.5
  // and -0.2.
  const std::optional<double> number = value != nullptr ? value->number() : std::nullopt;
  return number && *number >= 0 && *number < 1 ? *number : 1;
}

}  // namespace

bool annot_geometry_ok(const build::AnnotSpec& annot) { return std::visit(GeometryOk{}, annot); }

// Convex here means that all four turns go strictly the same way, in either direction. A crossed
// order gives mixed signs, and a quad with three corners in line has a zero turn; both fail.
bool quad_is_convex(const build::Quad& q) {
  int positive = 0;
  int negative = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const double c = turn_of(q[i], q[(i + 1) % 4], q[(i + 2) % 4]);
    if (c > 0) ++positive;
    if (c < 0) ++negative;
  }
  return positive == 4 || negative == 4;
}

// Returns the corners in the zigzag order of QuadPoints, where the outline runs 0, 1, 3, 2.
// Corners given around the outline, as (0,0) (1,0) (1,1) (0,1), come back as (0,1) (1,1) (0,0)
// (1,0).
build::Quad normalise_quad(const build::Quad& q) {
  const build::Quad swapped{q[3], q[2], q[0], q[1]};
  const bool as_quad_points = quad_is_convex({q[0], q[1], q[3], q[2]});
  const bool as_polygon = quad_is_convex(q);
  if (as_quad_points && !as_polygon) return q;
  if (as_polygon && !as_quad_points) return swapped;
  // Settles quads that neither test decides, such as flat ones. In outline order corner 2 is
  // opposite corner 0, so it is the farther one: (0,0) (10,0) (10,0) (0,0) compares 10 with 0 and
  // is swapped.
  return point_distance(q[0], q[2]) > point_distance(q[0], q[3]) ? swapped : q;
}

build::AnnotSpec normalise_annot_spec(build::AnnotSpec annot) {
  if (auto* markup = std::get_if<spec::TextMarkup>(&annot)) normalise_quads(markup->quads);
  if (auto* redact = std::get_if<spec::Redact>(&annot)) {
    if (auto* text = std::get_if<build::redact_area::Text>(&redact->area)) normalise_quads(text->quads);
  }
  if (auto* ink = std::get_if<spec::Ink>(&annot)) {
    for (build::InkStroke& stroke : ink->strokes) stroke = thin_stroke(stroke);
  }
  return annot;
}

// Stops at the first problem, so a caller learns of one missing blob at a time. Specs of the other
// kinds name no blob here and pass.
std::expected<void, OpError> check_spec_blobs(const build::AnnotSpec& annot, const build::EditBlobs& blobs) {
  if (const auto* attachment = std::get_if<spec::FileAttachment>(&annot)) {
    OSMIRA_TRY_VOID(need_blob(blobs, attachment->file.file));
    if (attachment->file.name.empty())
      return std::unexpected(OpError(OpError::Kind::InvalidOp, "a file attachment's file needs a name"));
  }
  if (const auto* stamp = std::get_if<spec::Stamp>(&annot)) {
    if (const auto* image = std::get_if<build::stamp_kind::Image>(&stamp->stamp)) {
      OSMIRA_TRY_VOID(need_blob(blobs, image->image));
    }
  }
  if (const auto* box = std::get_if<spec::FreeText>(&annot)) {
    if (const auto* font = std::get_if<BlobId>(&box->font)) {
      OSMIRA_TRY_VOID(need_blob(blobs, *font));
    }
    for (const BlobId& fallback : box->fallbacks) {
      OSMIRA_TRY_VOID(need_blob(blobs, fallback));
    }
  }
  return {};
}

std::expected<double, cos::ReadError> current_annot_opacity(const cos::Reader& reader,
                                                            const syntax::Dictionary& annot) {
  // A numeric CA settles the matter even when out of range: 1.5 gives 1 without a look at the
  // appearance.
  if (const syntax::Object* ca = syntax::dict_get(annot, "CA"); ca != nullptr && ca->number()) {
    return opacity_of(ca);
  }
  OSMIRA_TRY(const auto states, appearance_resources(reader, annot, "ExtGState"));
  if (states.empty()) return 1.0;
  // Only the first graphics state is consulted; one without ca means opaque.
  return opacity_of(syntax::dict_get(states.front(), "ca"));
}

std::expected<std::vector<syntax::Dictionary>, cos::ReadError> appearance_resources(
    const cos::Reader& reader, const syntax::Dictionary& annot, std::string_view category) {
  std::vector<syntax::Dictionary> found;
  const syntax::Dictionary* at = &annot;
  syntax::SharedObject held;
  // Follows AP, N, Resources and the category, one key per pass. A missing or unsuitable step
  // gives an empty list, while a failed read is an error. When N is a dictionary of states and not
  // a stream, the walk normally ends at Resources.
  for (const std::string_view key : {std::string_view("AP"), std::string_view("N"), std::string_view("Resources"),
                                     category}) {
    const syntax::Object* value = syntax::dict_get(*at, key);
    if (value == nullptr) return found;
    OSMIRA_TRY(auto resolved, cos::resolve_owned(reader, *value));
    if (!resolved || !*resolved) return found;
    // The pointer for the next pass leads into this object, so it must be held. It is replaced
    // only after the value, which lies inside the previous one, has been resolved.
    held = std::move(*resolved);
    at = held->is_stream() ? &held->as_stream()->dict() : held->as_dictionary();
    if (at == nullptr) return found;
  }
  for (const syntax::DictEntry& entry : *at) {
    OSMIRA_TRY(auto resolved, cos::resolve_owned(reader, entry.value));
    // Entries are copied, so the result does not depend on the objects resolved here.
    if (resolved && *resolved && (*resolved)->is_dictionary()) found.push_back(*(*resolved)->as_dictionary());
  }
  return found;
}

}  // namespace osmirapdf::ops
