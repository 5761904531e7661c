// The operator loop: one pass over the lexer's operations, each counted, shown to the
// visitor, checked against its signature and run; then the steps at the end of the
// content. Path construction, painting with the clip and text showing live here; the
// operators that name resources are in resource_steps.cpp.

#include "osmirapdf/content/walk.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "saturating.hpp"
#include "walk_steps.hpp"

namespace osmirapdf::content {

namespace {

using syntax::Object;
using walk_steps::Status;
using Code = cos::WarningCode;

// Goes on the left of matrix_concat, so the shift is measured in the coordinates of the matrix it
// is joined to, scaled and turned with it.
constexpr model::Matrix translation(double tx, double ty) { return model::Matrix{1, 0, 0, 1, tx, ty}; }

// Builds a whole new colour instead of editing the old one, so nothing of the previous space or
// components survives. The default components are cleared first, since the loop appends one number
// per operand.
PaintColour device_colour(ColorSpace space, std::span<const Object> operands) {
  PaintColour colour;
  colour.space = std::move(space);
  colour.components.clear();
  for (std::size_t i = 0; i < operands.size(); ++i) colour.components.push_back(operand_number(operands, i));
  return colour;
}

// The default turns an unlisted kind into EndPath, which ends the path without painting it. A new
// painting operator therefore needs its own case here, or its paint is silently lost.
PaintKind painting_kind(OperatorKind kind) {
  switch (kind) {
    case OperatorKind::FillStroke: return PaintKind::FillStroke;
    case OperatorKind::FillStrokeEvenOdd: return PaintKind::FillStrokeEvenOdd;
    case OperatorKind::CloseFillStroke: return PaintKind::CloseFillStroke;
    case OperatorKind::CloseFillStrokeEvenOdd: return PaintKind::CloseFillStrokeEvenOdd;
    case OperatorKind::Stroke: return PaintKind::Stroke;
    case OperatorKind::CloseStroke: return PaintKind::CloseStroke;
    case OperatorKind::Fill:
    case OperatorKind::FillObsolete: return PaintKind::Fill;
    case OperatorKind::FillEvenOdd: return PaintKind::FillEvenOdd;
    default: return PaintKind::EndPath;
  }
}

// One content stream's walk.
class StreamWalk {
 public:
  StreamWalk(WalkContext& context, GraphicsState& state, syntax::BytesView content)
      : context_(context), state_(state), content_(content) {}

  Status run() {
    ContentLexer lexer(content_, context_.limits);
    return run([&] { return lexer.read_next_op(); });
  }

  // `next` gives the items in the order the lexer would.
  template <class Next>
  Status run(Next&& next) {
    for (;;) {
      // Binds to either source without a copy: the lexer's item is a temporary kept alive for this
      // turn of the loop, while ParsedOperations hands out a reference to the one item it reuses.
      auto&& item = next();
      // End has to be caught here, because read() takes whatever is neither Failed nor Skipped to
      // be an operation.
      if (std::holds_alternative<lex::End>(item)) return finish();
      Status step = read(item);
      if (!step) {
        // A failed step skips finish(), so the marked content still open is closed here to keep
        // the visitor's begins and ends paired.
        close_marked_content();
        return step;
      }
    }
  }

 private:
  // Counts the forms now being drawn, and is 0 while the form stack is empty.
  std::size_t depth() const { return context_.form_stack.size(); }
  const std::optional<std::uint32_t>& object() const { return state_.location.object; }

  template <Code C>
  Status warn(std::uint64_t offset) {
    return walk_steps::raise_in_content<C>(context_, state_, offset);
  }

  void close_marked_content() {
    // Lowers the depth to 0 as it reports each end, so a second call reports nothing more.
    for (; state_.marked_depth > 0; --state_.marked_depth) context_.visitor->end_marked_content();
  }

  Status read(LexItem& item) {
    if (auto* failed = std::get_if<lex::Failed>(&item)) {
      const auto* limit = failed->error.get_if<cos::ReadError::LimitExceeded>();
      // A limit error raised while lexing may not name the object the bytes belong to. It is
      // rebuilt with this content's object, and an error that already names one passes through
      // unchanged.
      if (limit != nullptr && !limit->object) {
        return std::unexpected(cos::ReadError::limit_exceeded(limit->limit, limit->position, object()));
      }
      return std::unexpected(std::move(failed->error));
    }
    // Skipped bytes are a warning, and the walk goes on with the next item unless raising the
    // warning gives an error, as strict mode does.
    if (const auto* skipped = std::get_if<lex::Skipped>(&item)) {
      if (skipped->kind == lex::SkipKind::UnterminatedInlineImage) {
        return warn<Code::InlineImageUnterminated>(skipped->position);
      }
      return warn<Code::ContentSyntax>(skipped->position);
    }
    return operation(std::get<lex::Operation>(item));
  }

  Status operation(const lex::Operation& op) {
    const std::uint64_t at = op.keyword_position;
    // Charged before anything else, so the operation that breaks the limit is neither shown to the
    // visitor nor run.
    if (!context_.operations.charge(1)) return operations_exceeded(at);
    // Both calls come before the checks and before execute(). The visitor therefore sees unknown
    // operators and those with bad operands too, and the state it gets is the one before the
    // operator takes effect.
    context_.visitor->operator_start(op, depth());
    context_.visitor->on_operator(op, state_, depth());
    if (op.op.is_other()) {
      // Between BX and EX an unknown operator is passed over without a warning.
      if (state_.compatibility_depth > 0) return {};
      return warn<Code::ContentUnknownOperator>(at);
    }
    const OperandCheck check = check_operands(operand_signature(op.op), op.operands);
    if (check.status != OperandStatus::Exact) {
      OSMIRA_TRY_VOID(warn<Code::ContentBadOperands>(at));
      // A mismatch drops the operator after its warning. Any other inexact status warns too, but
      // still runs with the operands that matched.
      if (check.status == OperandStatus::Mismatch) return {};
    }
    OSMIRA_TRY_VOID(execute(op, check.matched));
    // A visitor may have charged work of its own to the operation count.
    if (context_.operations.exceeded()) return operations_exceeded(at);
    return {};
  }

  Status operations_exceeded(std::uint64_t at) const {
    return std::unexpected(
        cos::ReadError::limit_exceeded(syntax::LimitKind::MaxContentOperations, at, object()));
  }

  // Expects operands that passed the signature check: several cases use operands[0] or the result
  // of as_name() without testing them. Path operators are sent off before the switch.
  Status execute(const lex::Operation& op, std::span<const Object> operands) {
    GraphicsParams& params = state_.params;
    const std::uint64_t at = op.keyword_position;
    const auto p = [&](std::size_t index) { return operand_number(operands, index); };
    using K = OperatorKind;
    const K kind = op.op.kind;
    if (op.op.is_path_construction()) return construct_path(kind, operands, at);
    if (op.op.is_path_painting()) return paint(painting_kind(kind));
    // The range test leans on the order of the enumerators, so one added between these two is
    // treated as needing a text object. Outside BT and ET the operator gets a warning and is still
    // run.
    if (kind >= K::MoveText && kind <= K::NextLineSpacingShowText && !state_.in_text_object) {
      OSMIRA_TRY_VOID(warn<Code::ContentUnbalancedBt>(at));
    }
    switch (kind) {
      case K::LineWidth: params.line_width = p(0); break;
      case K::MiterLimit: params.miter_limit = p(0); break;
      case K::Flatness: params.flatness = p(0); break;
      case K::LineCap: params.line_cap = operand_integer(operands[0]); break;
      case K::LineJoin: params.line_join = operand_integer(operands[0]); break;
      case K::Dash: set_dash(params, operands); break;
      case K::RenderingIntent: params.rendering_intent = operands[0].as_name()->to_bytes(); break;
      case K::ExtGState: return walk_steps::apply_ext_gstate(context_, state_, operands, at);
      case K::Save:
        // Tested before the push, so the stack never grows past the limit here: with a limit of 2,
        // two nested q are kept and a third one is an error.
        if (state_.saved.size() >= context_.limits.max_nesting_depth) {
          return std::unexpected(
              cos::ReadError::limit_exceeded(syntax::LimitKind::MaxNestingDepth, at, object()));
        }
        // Saves the parameters alone. The text matrices, the path under construction and the
        // marked content depth sit outside params, so Q does not bring them back.
        state_.saved.push_back(params);
        break;
      case K::Restore:
        if (state_.saved.empty()) return warn<Code::ContentUnbalancedQ>(at);
        params = std::move(state_.saved.back());
        state_.saved.pop_back();
        break;
      // The operand matrix goes on the left, so points pass through it first and then through the
      // CTM that was in force. Swapping the two would apply nested transformations in the wrong
      // order.
      case K::Concat: params.ctm = model::matrix_concat(numeric_operands(operands), params.ctm); break;
      // W just records the rule. The clip changes in paint(), once the path's painting operator
      // arrives.
      case K::Clip: state_.pending_clip = ClipRule::NonZero; break;
      case K::ClipEvenOdd: state_.pending_clip = ClipRule::EvenOdd; break;
      case K::BeginText:
        // A BT inside an open text object is warned about and then obeyed, so both matrices start
        // afresh either way.
        if (state_.in_text_object) OSMIRA_TRY_VOID(warn<Code::ContentUnbalancedBt>(at));
        state_.in_text_object = true;
        state_.text_matrix = state_.text_line_matrix = model::Matrix{};
        break;
      case K::EndText:
        if (!state_.in_text_object) return warn<Code::ContentUnbalancedBt>(at);
        state_.in_text_object = false;
        break;
      case K::CharSpacing: params.char_spacing = p(0); break;
      case K::WordSpacing: params.word_spacing = p(0); break;
      case K::Leading: params.leading = p(0); break;
      case K::Rise: params.rise = p(0); break;
      // The operand is a percentage and the state holds a factor: 80 Tz stores 0.8.
      case K::HorizontalScaling: params.horizontal_scaling = p(0) / 100; break;
      case K::RenderMode: params.render_mode = operand_integer(operands[0]); break;
      case K::Font: return walk_steps::select_font(context_, state_, operands, at);
      case K::MoveText: move_text_position(state_, p(0), p(1)); break;
      case K::MoveTextSetLeading:
        // The leading is the negated vertical move: 0 -14 TD stores 14, and a later T* then moves
        // down by the same 14 units.
        params.leading = -p(1);
        move_text_position(state_, p(0), p(1));
        break;
      case K::TextMatrix: state_.text_matrix = state_.text_line_matrix = numeric_operands(operands); break;
      case K::NextLine: next_line(state_); break;
      case K::ShowText:
      case K::ShowTextArray: show_text(operands[0]); break;
      case K::NextLineShowText:
        next_line(state_);
        show_text(operands[0]);
        break;
      case K::NextLineSpacingShowText:
        // The operands come as word spacing, character spacing, string. Both spacings are set
        // before the text is shown, so they apply to it, and they stay set afterwards.
        params.word_spacing = p(0);
        params.char_spacing = p(1);
        next_line(state_);
        show_text(operands[2]);
        break;
      case K::StrokeColorSpace:
        return walk_steps::select_colour_space(context_, state_, params.stroking_colour, operands, at);
      case K::FillColorSpace:
        return walk_steps::select_colour_space(context_, state_, params.non_stroking_colour, operands, at);
      case K::StrokeColor:
      case K::StrokeColorN:
        return walk_steps::set_colour(context_, state_, params.stroking_colour, operands, at);
      case K::FillColor:
      case K::FillColorN:
        return walk_steps::set_colour(context_, state_, params.non_stroking_colour, operands, at);
      case K::StrokeGray: params.stroking_colour = device_colour(colour_space::DeviceGray{}, operands); break;
      case K::FillGray: params.non_stroking_colour = device_colour(colour_space::DeviceGray{}, operands); break;
      case K::StrokeRgb: params.stroking_colour = device_colour(colour_space::DeviceRgb{}, operands); break;
      case K::FillRgb: params.non_stroking_colour = device_colour(colour_space::DeviceRgb{}, operands); break;
      case K::StrokeCmyk: params.stroking_colour = device_colour(colour_space::DeviceCmyk{}, operands); break;
      case K::FillCmyk: params.non_stroking_colour = device_colour(colour_space::DeviceCmyk{}, operands); break;
      case K::Shade: return walk_steps::paint_shading(context_, state_, operands, at);
      case K::BeginInlineImage:
        // The lexer delivers BI through EI as one operation carrying the image. When no image
        // could be read, nothing is placed.
        if (op.inline_image) {
          context_.visitor->image_placed(ImagePlacement{&*op.inline_image, state_, state_.resources});
        }
        break;
      case K::InlineImageData:
      // ID and EI belong inside the operation that BI starts, so one arriving by itself is stray
      // syntax.
      case K::EndInlineImage: return warn<Code::ContentSyntax>(at);
      case K::PaintXObject: return walk_steps::draw_xobject(context_, state_, operands, at);
      case K::BeginMarked:
      case K::BeginMarkedProperties:
        return walk_steps::marked_content(context_, state_, operands, at, true);
      case K::MarkPoint:
      case K::MarkPointProperties:
        return walk_steps::marked_content(context_, state_, operands, at, false);
      case K::EndMarked:
        // A stray EMC is stopped before the decrement, so the visitor gets no end without a begin
        // and the depth stays at 0 or above.
        if (state_.marked_depth == 0) return warn<Code::ContentUnbalancedMarked>(at);
        --state_.marked_depth;
        context_.visitor->end_marked_content();
        break;
      case K::BeginCompatibility: ++state_.compatibility_depth; break;
      case K::EndCompatibility:
        // An EX with no open BX is ignored without a warning.
        if (state_.compatibility_depth > 0) --state_.compatibility_depth;
        break;
      default: break;  // d0, d1
    }
    return {};
  }

  // Grows the path bounds by a point of user space mapped through the CTM.
  void grow_bounds(double x, double y) {
    // Mapped at once, with the CTM in force when the point is added. Under an identity CTM, (10,
    // 20) and then (30, 5) give the box 10, 5, 30, 20.
    const model::Point p = model::transform_point(state_.params.ctm, {x, y});
    if (!state_.path_bounds) {
      state_.path_bounds = model::Rect{p.x, p.y, p.x, p.y};
      return;
    }
    model::Rect& r = *state_.path_bounds;
    if (!std::isnan(p.x)) {
      r.x1 = std::min(r.x1, p.x);
      r.x2 = std::max(r.x2, p.x);
    }
    if (!std::isnan(p.y)) {
      r.y1 = std::min(r.y1, p.y);
      r.y2 = std::max(r.y2, p.y);
    }
  }

  Status construct_path(OperatorKind kind, std::span<const Object> operands, std::uint64_t at) {
    const auto p = [&](std::size_t index) { return operand_number(operands, index); };
    // Any construction operator, even a lone h, begins the path. The offset of the first one is
    // kept because finish() reports a path that is never painted at that place.
    if (!state_.path_begun) {
      state_.path_begun = true;
      state_.path_start = at;
    }
    PathSegment segment = segment::ClosePath{};
    switch (kind) {
      case OperatorKind::MoveTo:
      case OperatorKind::LineTo: {
        const double x = p(0), y = p(1);
        grow_bounds(x, y);
        if (kind == OperatorKind::MoveTo) {
          state_.subpath_start = model::Point{x, y};
          segment = segment::MoveTo{x, y};
        } else {
          segment = segment::LineTo{x, y};
        }
        state_.current_point = model::Point{x, y};
        break;
      }
      case OperatorKind::CurveTo:
      case OperatorKind::CurveToV:
      case OperatorKind::CurveToY: {
        // The v and y forms have four operands, so the last two numbers read as 0 here, and the
        // branches below replace the whole curve.
        segment::CurveTo curve{p(0), p(1), p(2), p(3), p(4), p(5)};
        if (kind == OperatorKind::CurveToV) {
          // With v the current point serves as the first control point: from (0, 0), 10 20 30 40 v
          // gives controls (0, 0) and (10, 20) and ends at (30, 40). Without a current point the
          // first operand pair, (10, 20), stands in for it.
          const model::Point first = state_.current_point.value_or(model::Point{p(0), p(1)});
          curve = segment::CurveTo{first.x, first.y, p(0), p(1), p(2), p(3)};
        } else if (kind == OperatorKind::CurveToY) {
          // With y the second control point is the end point: 10 20 30 40 y gives controls (10,
          // 20) and (30, 40) and ends at (30, 40).
          curve = segment::CurveTo{p(0), p(1), p(2), p(3), p(2), p(3)};
        }
        // A Bézier curve stays within the hull of its points, so a box around the controls and the
        // end point holds it, though it may be larger than the curve.
        grow_bounds(curve.x1, curve.y1);
        grow_bounds(curve.x2, curve.y2);
        grow_bounds(curve.x3, curve.y3);
        state_.current_point = model::Point{curve.x3, curve.y3};
        segment = curve;
        break;
      }
      case OperatorKind::Rectangle: {
        const segment::Rectangle rect{p(0), p(1), p(2), p(3)};
        // All four corners are needed because the CTM may rotate or skew the rectangle. A negative
        // size works too: under an identity CTM, 100 100 -20 50 re spans x from 80 to 100 and y
        // from 100 to 150.
        grow_bounds(rect.x, rect.y);
        grow_bounds(rect.x + rect.width, rect.y);
        grow_bounds(rect.x, rect.y + rect.height);
        grow_bounds(rect.x + rect.width, rect.y + rect.height);
        state_.current_point = state_.subpath_start = model::Point{rect.x, rect.y};
        segment = rect;
        break;
      }
      default:  // h
        // Closing returns to where the subpath began. With no subpath started, both points stay
        // empty.
        state_.current_point = state_.subpath_start;
        break;
    }
    // The segment keeps its user space coordinates and the CTM goes with it, unlike path_bounds,
    // which is already mapped.
    context_.visitor->path_segment(segment, state_.params.ctm);
    return {};
  }

  // Ends the path whether or not anything is painted. The path's state is taken out and cleared
  // before the visitor is called, so the bounds and the clip rule reach it through PathPainting
  // and not through the state.
  Status paint(PaintKind kind) {
    state_.path_begun = false;
    state_.current_point.reset();
    state_.subpath_start.reset();
    const ClipRule clip = std::exchange(state_.pending_clip, ClipRule::None);
    const std::optional<model::Rect> bounds = std::exchange(state_.path_bounds, std::nullopt);
    context_.visitor->path_painted(PathPainting{bounds, state_, kind, clip});
    if (clip != ClipRule::None) {
      // Narrowed after the visitor call, so the path itself is painted under the old clip and what
      // follows under the new one. What is kept is a box from the path's bounds, so W and W*
      // narrow it alike.
      state_.params.clip = intersect_bounds(state_.params.clip, bounds.value_or(model::Rect{}));
    }
    return {};
  }

  void show_text(const Object& text) {
    const TextShowing showing{text,  state_, state_.text_matrix, state_.text_line_matrix,
                              depth(), context_.operations};
    // The visitor works out how far the text moves, and text_shown then gets that result with the
    // matrices still as they were at the start of the text. The operation budget travels along, so
    // the visitor can charge to it.
    const TextDisplacement moved = context_.visitor->show_text(showing);
    context_.visitor->text_shown(showing, moved);
    // Advances the text matrix and leaves the line matrix alone, so the next line starts from the
    // line's start and not from the end of the text. With the matrix 2 0 0 2 100 700, a
    // displacement of 5, 0 moves the origin to 110, 700.
    state_.text_matrix = model::matrix_concat(translation(moved.tx, moved.ty), state_.text_matrix);
  }

  Status finish() {
    // The warnings for what was left open have no operator of their own to point at, so they carry
    // the offset of the content's end.
    const std::uint64_t end = content_.size();
    if (state_.path_begun) {
      const std::uint64_t start = state_.path_start;
      // The path is reported as dropped, which also clears it and uses up a pending clip, before
      // its warning can end the walk.
      OSMIRA_TRY_VOID(paint(PaintKind::Dropped));
      OSMIRA_TRY_VOID(warn<Code::ContentPathUnpainted>(start));
    }
    if (state_.in_text_object) OSMIRA_TRY_VOID(warn<Code::ContentUnbalancedBt>(end));
    if (!state_.saved.empty()) OSMIRA_TRY_VOID(warn<Code::ContentUnbalancedQ>(end));
    if (state_.marked_depth > 0) {
      // Closed before the warning, so the visitor has its ends even if the warning becomes an
      // error.
      close_marked_content();
      OSMIRA_TRY_VOID(warn<Code::ContentUnbalancedMarked>(end));
    }
    return {};
  }

  // Held by reference: counts, warnings and state changes go straight to the caller's objects,
  // which must outlive the walk.
  WalkContext& context_;
  GraphicsState& state_;
  // Lexed by run(). When the items come from elsewhere, just its size is used, as the end offset
  // in finish().
  syntax::BytesView content_;
};

// Gives a parsed content's operations again as the lexer gave them, one reused
// operation at a time. The lexer's skipped bytes were not kept by the parse, so they
// are not reported again.
class ParsedOperations {
 public:
  // Keeps a view of the operations and a reference to the limits, so both must outlive this
  // object.
  ParsedOperations(const PageContent& content, const cos::Limits& limits)
      : ops_(content.ops), limits_(limits) {}

  LexItem& operator()() {
    if (next_ >= ops_.size()) {
      item_ = lex::End{};
      return item_;
    }
    const ContentOp& op = ops_[next_++];
    // An item that already holds an operation is kept, so its operand storage is used again. The
    // first call starts from End and creates it.
    if (!std::holds_alternative<lex::Operation>(item_)) item_ = lex::Operation{};
    lex::Operation& operation = std::get<lex::Operation>(item_);
    operation.op = operator_from_name(op.operator_text);
    operation.operands.assign(op.operands.begin(), op.operands.end());
    // Cleared on each call, or the image of an earlier BI would stick to the operators after it.
    operation.inline_image.reset();
    if (!op.source) {
      operation.keyword_position = op.token_start;
    } else if (op.inline_image) {
      // The source range ends where the image bytes end, so stepping back by their length finds
      // BI: an end of 120 and 30 bytes give 90.
      operation.keyword_position = op.source->end - op.inline_image->size();
      operation.inline_image = inline_image(*op.inline_image, operation.keyword_position);
    } else {
      // The keyword closes the operation's source range: an end of 50 with Tj gives 48.
      operation.keyword_position = op.source->end - op.operator_text.size();
    }
    return item_;
  }

 private:
  // The image lexed again from its own bytes (BI through EI), placed at its offset.
  std::optional<InlineImage> inline_image(syntax::BytesView bytes, std::uint64_t at) const {
    ContentLexer lexer(bytes, limits_);
    LexItem item = lexer.read_next_op();
    auto* operation = std::get_if<lex::Operation>(&item);
    // An image that does not lex again comes back empty, and execute() then places nothing for
    // that operation.
    if (operation == nullptr || !operation->inline_image) return std::nullopt;
    InlineImage image = std::move(*operation->inline_image);
    // The second lexer counted from the start of the image, so its offsets are shifted to those of
    // the content: a data start of 12 in an image at 90 becomes 102.
    image.data_start += at;
    image.end += at;
    return image;
  }

  std::span<const ContentOp> ops_;
  const cos::Limits& limits_;
  std::size_t next_ = 0;
  LexItem item_ = lex::End{};
};

}  // namespace

bool OperationBudget::charge(std::uint64_t n) {
  // Saturates so that a huge charge can't wrap the count back under the limit. A charge that goes
  // over still counts, so the budget stays exceeded.
  count_ = detail::saturating_add(count_, n);
  return !exceeded();
}

std::expected<void, cos::ReadError> walk_content_resources(WalkContext& context,
                                                           GraphicsState& state,
                                                           syntax::BytesView content) {
  // The total is kept in the caller's context, so contents walked with the same context share one
  // budget: with a budget of 100, contents of 60 and then 50 bytes fail at the second. The check
  // comes before any lexing.
  context.content_bytes = detail::saturating_add(context.content_bytes, content.size());
  if (context.content_bytes > context.limits.decode_budget) {
    return std::unexpected(cos::ReadError::limit_exceeded(syntax::LimitKind::DecodeBudget,
                                                          std::nullopt, state.location.object));
  }
  return StreamWalk(context, state, content).run();
}

std::expected<WalkCounts, cos::ReadError> walk_parsed_content(WalkContext context,
                                                              const PageContent& content,
                                                              syntax::SharedObject resources,
                                                              ContentLocation location) {
  GraphicsState state;
  state.resources = std::move(resources);
  state.location = location;
  const syntax::BytesView text = content.source_text;
  // The source text is charged as walk_content would charge it, although it is not lexed again, so
  // the same byte budget applies on both routes.
  context.content_bytes = detail::saturating_add(context.content_bytes, text.size());
  if (context.content_bytes > context.limits.decode_budget) {
    return std::unexpected(cos::ReadError::limit_exceeded(syntax::LimitKind::DecodeBudget,
                                                          std::nullopt, state.location.object));
  }
  OSMIRA_TRY_VOID(StreamWalk(context, state, text).run(ParsedOperations(content, context.limits)));
  return WalkCounts{context.operations.count(), context.forms_drawn};
}

std::expected<WalkCounts, cos::ReadError> walk_content(WalkContext context,
                                                       syntax::BytesView content,
                                                       syntax::SharedObject resources,
                                                       ContentLocation location) {
  // The walk starts from a default state with just the resources and the location filled in.
  GraphicsState state;
  state.resources = std::move(resources);
  state.location = location;
  OSMIRA_TRY_VOID(walk_content_resources(context, state, content));
  return WalkCounts{context.operations.count(), context.forms_drawn};
}

double operand_number(std::span<const Object> operands, std::size_t index) {
  // A missing operand reads as 0, as does one that isn't a number, so callers may ask for an index
  // past the end.
  if (index >= operands.size()) return 0;
  return operands[index].number().value_or(0);
}

std::int64_t operand_integer(const Object& value) {
  if (const std::int64_t* integer = value.as_integer()) return *integer;
  const double* real = value.as_real();
  if (real == nullptr || std::isnan(*real)) return 0;
  constexpr double kMax = 9223372036854775808.0;  // 2^63
  // The bounds are tested before the cast, since converting a double outside the range is
  // undefined behaviour. 2^63 is exact as a double while the largest int64 is not, hence the >=
  // against 2^63.
  if (*real >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (*real <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(*real);  // truncates towards zero
}

// Missing numbers become 0, so an empty span gives an all-zero matrix and not the identity.
model::Matrix numeric_operands(std::span<const Object> operands) {
  const auto p = [&](std::size_t index) { return operand_number(operands, index); };
  return model::Matrix{p(0), p(1), p(2), p(3), p(4), p(5)};
}

void set_dash(GraphicsParams& params, std::span<const Object> operands) {
  // Both tests come before the clear, so operands that don't fit leave the earlier dash pattern
  // whole.
  if (operands.size() != 2) return;
  const syntax::Array* dashes = operands[0].as_array();
  if (dashes == nullptr) return;
  params.dash_array.clear();
  for (const Object& dash : *dashes) {
    // Entries that aren't numbers are left out: [3 /A 2] gives 3, 2. An empty array leaves no
    // dashes.
    if (const auto number = dash.number()) params.dash_array.push_back(*number);
  }
  params.dash_phase = operand_number(operands, 1);
}

void move_text_position(GraphicsState& state, double tx, double ty) {
  // Starts from the line matrix, not the text matrix, so the width of text already shown has no
  // effect on where the new line begins.
  state.text_line_matrix = model::matrix_concat(translation(tx, ty), state.text_line_matrix);
  state.text_matrix = state.text_line_matrix;
}

// A leading of 14 moves the line by 0, -14, which is down in text space.
void next_line(GraphicsState& state) { move_text_position(state, 0, -state.params.leading); }

std::optional<ClampedRgb> clamped_colour(const PaintColour& colour) {
  const std::vector<double>& c = colour.components;
  // Has no range check of its own, so each branch tests the component count before calling it.
  const auto at = [&](std::size_t i) { return std::clamp(c[i], 0.0, 1.0); };
  if (std::holds_alternative<colour_space::DeviceGray>(colour.space) && !c.empty()) {
    return ClampedRgb{at(0), at(0), at(0)};
  }
  if (std::holds_alternative<colour_space::DeviceRgb>(colour.space) && c.size() >= 3) {
    return ClampedRgb{at(0), at(1), at(2)};
  }
  if (std::holds_alternative<colour_space::DeviceCmyk>(colour.space) && c.size() >= 4) {
    // Black scales down what each ink leaves: 0.2 0 0 0.5 gives k = 0.5 and the colour 0.4, 0.5,
    // 0.5.
    const double k = 1 - at(3);
    return ClampedRgb{(1 - at(0)) * k, (1 - at(1)) * k, (1 - at(2)) * k};
  }
  // Any other space, or a device space with too few components, has no answer here, and callers
  // must handle the empty result.
  return std::nullopt;
}

}  // namespace osmirapdf::content
