#pragma once

// The operator walk: interprets decoded content operator by operator, keeps the
// graphics and text state, follows form XObjects into their own content and reports
// what is drawn to a ContentVisitor. It draws nothing itself. Bad content gives
// warnings and a best-effort walk; only the walk's limits, strict mode and the
// reader failures that no lenient read absorbs end it.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "osmirapdf/content/graphics_params.hpp"
#include "osmirapdf/content/lexer.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content {

struct PageContent;

// Which object the content belongs to; copied into every warning.
struct ContentLocation {
  std::optional<std::uint32_t> object;
  friend bool operator==(const ContentLocation&, const ContentLocation&) = default;
};

enum class ClipRule : std::uint8_t { NonZero = 0, EvenOdd = 1, None = 2 };

// Painting as reported: the low byte is the kind, the high byte a flag (close first
// for strokes, even-odd for fills).
enum class PaintKind : std::uint16_t {
  FillStroke = 0x000,
  FillStrokeEvenOdd = 0x001,
  CloseFillStroke = 0x100,
  CloseFillStrokeEvenOdd = 0x101,
  Stroke = 0x002,
  CloseStroke = 0x102,
  Fill = 0x003,
  FillEvenOdd = 0x103,
  EndPath = 0x005,
  Dropped = 0x006,  // the content ended before a painting operator
};

// Path segments in user space, as written (before the CTM).
namespace segment {
struct MoveTo {
  double x = 0, y = 0;
  friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct LineTo {
  double x = 0, y = 0;
  friend bool operator==(const LineTo&, const LineTo&) = default;
};
struct CurveTo {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
  friend bool operator==(const CurveTo&, const CurveTo&) = default;
};
struct ClosePath {
  friend bool operator==(ClosePath, ClosePath) { return true; }
};
struct Rectangle {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rectangle&, const Rectangle&) = default;
};
}  // namespace segment

using PathSegment = std::variant<segment::MoveTo, segment::LineTo, segment::CurveTo,
                                 segment::ClosePath, segment::Rectangle>;

// The walk's state of one content stream: the parameters q saves and Q restores,
// then the fields q and Q never touch.
struct GraphicsState {
  GraphicsParams params;

  bool path_begun = false;
  std::uint64_t path_start = 0;  // offset of the operator that began the path
  std::optional<model::Point> current_point;
  std::optional<model::Point> subpath_start;
  std::optional<model::Rect> path_bounds;  // after the CTM
  std::vector<GraphicsParams> saved;       // the q stack
  ContentLocation location;
  syntax::SharedObject resources;  // a resource dictionary (or stream); null when none
  model::Matrix text_matrix;       // Tm
  model::Matrix text_line_matrix;  // Tlm
  std::uint64_t marked_depth = 0;
  std::uint64_t compatibility_depth = 0;
  bool in_text_object = false;
  ClipRule pending_clip = ClipRule::None;
};

// The walk's operation count as visitors may add to it: a visitor that does work of
// its own per event (a glyph recorded, say) charges it here, and a charge past the
// operation limit ends the walk as an operation past the limit does.
class OperationBudget {
 public:
  explicit OperationBudget(std::uint64_t limit) : limit_(limit) {}

  // Adds n; false once the count is above the limit.
  bool charge(std::uint64_t n);
  std::uint64_t count() const { return count_; }
  bool exceeded() const { return count_ > limit_; }

 private:
  std::uint64_t limit_;
  std::uint64_t count_ = 0;
};

struct TextDisplacement {
  double tx = 0;
  double ty = 0;
  friend bool operator==(const TextDisplacement&, const TextDisplacement&) = default;
};

// The event records. Everything they hold is borrowed for the duration of the call.
struct TextShowing {
  const syntax::Object& text;  // the String of Tj, ' and ", or the Array of TJ
  const GraphicsState& state;
  model::Matrix text_matrix;  // as before the text is shown
  model::Matrix text_line_matrix;
  std::size_t form_depth = 0;
  OperationBudget& budget;
};

struct PathPainting {
  std::optional<model::Rect> bounds;  // after the CTM
  const GraphicsState& state;
  PaintKind kind;
  ClipRule clip;  // the pending clip before this painting consumed it
};

struct ExtGStateEvent {
  syntax::BytesView name;
  const syntax::Dictionary& dict;
  const GraphicsState& state;  // after the entries were applied
  std::optional<syntax::ObjectId> reference;
};

struct ShadingEvent {
  syntax::BytesView name;
  const syntax::Object& shading;  // a dictionary or a stream
  const GraphicsState& state;
  std::optional<syntax::ObjectId> reference;
};

struct XObjectImage {
  syntax::ObjectId id;
  syntax::BytesView name;
  const syntax::Stream& stream;
};

// The image occupies the unit square under the state's CTM.
struct ImagePlacement {
  std::variant<XObjectImage, const InlineImage*> image;
  const GraphicsState& state;
  const syntax::SharedObject& resources;  // null when none
};

struct MarkedContentEvent {
  std::optional<std::int64_t> mcid;  // the properties' MCID when a direct Integer
  syntax::BytesView tag;
  const syntax::Dictionary* properties = nullptr;
  std::optional<syntax::BytesView> properties_name;  // properties given by resource name
  std::size_t form_depth = 0;
};

struct FormEvent {
  std::optional<model::Rect> bbox;  // normalised
  syntax::BytesView name;
  const syntax::Stream& form;
  std::uint64_t do_offset = 0;
  model::Matrix matrix;
  std::size_t depth = 0;  // the depth the form is drawn at: the form depth + 1
  syntax::ObjectId id;
};

// Receives what a walk meets. Every operation does nothing by default; show_text's
// default displacement is zero, so the text matrix moves only by the positioning
// operators for a visitor that measures no glyphs.
class ContentVisitor {
 public:
  virtual ~ContentVisitor() = default;

  // Every operation the lexer returns, known or not, before its operands are checked.
  virtual void operator_start(const lex::Operation& /*operation*/, std::size_t /*form_depth*/) {}
  // Right after operator_start, with the state as it is before the operation.
  virtual void on_operator(const lex::Operation& /*operation*/, const GraphicsState& /*state*/,
                           std::size_t /*form_depth*/) {}
  // The displacement of the text matrix in text space.
  virtual TextDisplacement show_text(const TextShowing& /*showing*/) { return {}; }
  virtual void text_shown(const TextShowing& /*showing*/, TextDisplacement /*moved*/) {}
  virtual void path_segment(const PathSegment& /*segment*/, const model::Matrix& /*ctm*/) {}
  virtual void path_painted(const PathPainting& /*painting*/) {}
  virtual void ext_gstate_applied(const ExtGStateEvent& /*event*/) {}
  virtual void shading_painted(const ShadingEvent& /*event*/) {}
  virtual void image_placed(const ImagePlacement& /*placement*/) {}
  virtual void begin_marked_content(const MarkedContentEvent& /*event*/) {}
  virtual void end_marked_content() {}
  virtual void marked_content_point(const MarkedContentEvent& /*event*/) {}
  virtual void begin_form(const FormEvent& /*event*/) {}
  virtual void end_form(const FormEvent& /*event*/) {}
  // Before each warning the walk raises is recorded.
  virtual void on_warning(const cos::Warning& /*warning*/) {}
};

// Two visitors in one walk: each operation goes to the first, then to the second.
// show_text gives the first one's displacement.
class PairVisitor final : public ContentVisitor {
 public:
  PairVisitor(ContentVisitor& first, ContentVisitor& second) : first_(first), second_(second) {}

  void operator_start(const lex::Operation& operation, std::size_t form_depth) override;
  void on_operator(const lex::Operation& operation, const GraphicsState& state,
                   std::size_t form_depth) override;
  TextDisplacement show_text(const TextShowing& showing) override;
  void text_shown(const TextShowing& showing, TextDisplacement moved) override;
  void path_segment(const PathSegment& segment, const model::Matrix& ctm) override;
  void path_painted(const PathPainting& painting) override;
  void ext_gstate_applied(const ExtGStateEvent& event) override;
  void shading_painted(const ShadingEvent& event) override;
  void image_placed(const ImagePlacement& placement) override;
  void begin_marked_content(const MarkedContentEvent& event) override;
  void end_marked_content() override;
  void marked_content_point(const MarkedContentEvent& event) override;
  void begin_form(const FormEvent& event) override;
  void end_form(const FormEvent& event) override;
  void on_warning(const cos::Warning& warning) override;

 private:
  ContentVisitor& first_;
  ContentVisitor& second_;
};

// One walk: shared by the page's content and every form drawn from it. Borrows the
// reader and the visitor, which must outlive it.
struct WalkContext {
  WalkContext(const cos::Reader& reader, ContentVisitor& visitor)
      : WalkContext(reader, visitor, reader.limits()) {}
  WalkContext(const cos::Reader& reader, ContentVisitor& visitor, const cos::Limits& limits)
      : reader(&reader), visitor(&visitor), limits(limits), operations(limits.max_content_operations) {}

  std::vector<syntax::ObjectId> form_stack;  // outermost first; its size is the form depth
  const cos::Reader* reader;
  ContentVisitor* visitor;
  // The walk is bound by decode_budget (content bytes, forms included), the operation
  // limit, max_nesting_depth (the q stack) and max_form_nesting.
  cos::Limits limits;
  OperationBudget operations;
  std::uint64_t forms_drawn = 0;
  std::uint64_t content_bytes = 0;  // saturating
  // Each form's decoded content, decoded once per walk.
  std::map<syntax::ObjectId, std::shared_ptr<const syntax::Bytes>> form_data;
};

struct WalkCounts {
  std::uint64_t operations = 0;
  std::uint64_t forms_drawn = 0;
  friend bool operator==(const WalkCounts&, const WalkCounts&) = default;
};

// Walks a page's (or any content's) bytes from a fresh state with the given
// resources (null for none) and location.
[[nodiscard]] std::expected<WalkCounts, cos::ReadError> walk_content(
    WalkContext context, syntax::BytesView content, syntax::SharedObject resources,
    ContentLocation location);

// The same walk over content already parsed (load_page_content's operations, edited
// or not), without lexing its text again. Bytes the parse skipped are not warned of.
[[nodiscard]] std::expected<WalkCounts, cos::ReadError> walk_parsed_content(
    WalkContext context, const PageContent& content, syntax::SharedObject resources,
    ContentLocation location);

// Walks one content stream with the given state; form drawing uses it for a form's
// own content.
[[nodiscard]] std::expected<void, cos::ReadError> walk_content_resources(WalkContext& context,
                                                                         GraphicsState& state,
                                                                         syntax::BytesView content);

// The colour as RGB clamped to [0, 1], for judging colours; none for spaces other
// than the three device spaces and for too few components.
struct ClampedRgb {
  double r = 0, g = 0, b = 0;
  friend bool operator==(const ClampedRgb&, const ClampedRgb&) = default;
};
std::optional<ClampedRgb> clamped_colour(const PaintColour& colour);

// The colour a space starts with when CS or cs selects it: black in the device spaces,
// no components in Pattern and named spaces (the walk then takes a named space's own
// from its resource), and no pattern.
PaintColour initial_colour(ColorSpace space);

// Operands as numbers: an Integer converted, a Real as it is, anything else (or a
// missing operand) 0.
double operand_number(std::span<const syntax::Object> operands, std::size_t index);
// An Integer as it is, a Real truncated towards zero and saturated (NaN gives 0),
// anything else 0.
std::int64_t operand_integer(const syntax::Object& value);
model::Matrix numeric_operands(std::span<const syntax::Object> operands);

// d: exactly an Array and a number; elements that are not numbers are left out.
void set_dash(GraphicsParams& params, std::span<const syntax::Object> operands);
// Tlm = [1 0 0 1 tx ty] × Tlm, then Tm = Tlm.
void move_text_position(GraphicsState& state, double tx, double ty);
// Tlm = [1 0 0 1 0 -TL] × Tlm, then Tm = Tlm.
void next_line(GraphicsState& state);

}  // namespace osmirapdf::content
