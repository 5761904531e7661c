/*
 * Changes a run of glyphs inside one text object, either giving its own glyphs a new style or
 * putting other pieces in its place, and keeps the text behind it aligned. rewrite_text_object
 * checks the request, walks a copy of the object's operations through TextRewrite and stores the
 * output once the whole walk has succeeded, so a refusal leaves the page as it was. In the walk,
 * operations that show part of the run are rebuilt; the others pass through, with line moves and
 * matrices corrected by the change of width so far. The walk depends on stream order, since glyph
 * indexes, metrics and matrices are all carried from one operation to the next.
 */
#include "osmirapdf/content/edit/text_rewrite.hpp"

#include <cmath>
#include <expected>
#include <optional>
#include <utility>

#include "osmirapdf/content/edit/rewrite_state.hpp"
#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/model/geometry.hpp"

namespace osmirapdf::content {

namespace {

using syntax::Object;

// The spacing of doubles just above 1; moves, determinants and width changes no larger than this
// count as zero.
constexpr double kEpsilon = 2.220446049250313e-16;

template <typename T>
using Refusable = std::expected<T, ContentEditRefusal>;

// How the text after the rewritten run stands against where it was written.
enum class Shift : std::uint8_t {
  Settled,       // as written
  PointShifted,  // the current point moved by the change of width, the line matrix not
  LineShifted,   // the line matrix moved by it
};

struct PiecePlan {
  std::vector<ContentOp> prefix;  // sets the piece's style
  std::vector<ContentOp> suffix;  // gives back the style in force
  double width = 0;
  bool slanted = false;
};

ContentOp matrix_op(const model::Matrix& m) {
  return content_op_from_text("Tm", {number_operand(m.a), number_operand(m.b), number_operand(m.c),
                                     number_operand(m.d), number_operand(m.e), number_operand(m.f)});
}

bool is_move(syntax::BytesView text) { return text == "Td" || text == "TD"; }

bool same_line_move(const ContentOp& op) {
  // A move with a missing or non-numeric second operand is taken to stay on the line.
  if (op.operands.size() < 2) return true;
  const auto ty = op.operands[1].number();
  return !ty || std::fabs(*ty) <= kEpsilon;
}

// The tolerance grows with the values: two entries near 12 may differ by about 2.5e-8.
bool same_entry(double a, double b) { return std::fabs(a - b) <= 1e-9 * (1 + std::fabs(a) + std::fabs(b)); }

// Whether a matrix set after the run only carries the text on along the line the
// run lay on: the same axes, its origin on that line's baseline. Producers that place
// every piece of a line absolutely write one of these where others write a Td.
bool carries_line_on(const model::Matrix& line, const model::Matrix& next) {
  if (!same_entry(line.a, next.a) || !same_entry(line.b, next.b) || !same_entry(line.c, next.c) ||
      !same_entry(line.d, next.d)) {
    return false;
  }
  const double det = line.a * line.d - line.b * line.c;
  if (std::fabs(det) <= kEpsilon) return false;
  // The distance between the origins, measured across the baseline in the line's own units. From
  // {12, 0, 0, 12, 100, 700}, a matrix at (160, 700) gives 0 and carries the line on; one at (100,
  // 686) gives 12 * -14 / 144, about -1.17, and does not.
  const double across = (line.a * (next.f - line.f) - line.b * (next.e - line.e)) / det;
  return std::fabs(across) <= 1e-6;
}

ContentOp with_first_moved(const ContentOp& op, double by) {
  if (op.operands.empty()) return op;
  std::vector<Object> operands = op.operands;
  operands.front() = number_operand(operands.front().number().value_or(0) + by);
  return content_op_from_text(op.operator_text, std::move(operands));
}

class TextRewrite {
 public:
  // The table and the pieces are held as spans, so the caller has to keep them alive during the
  // walk. The starting state is read here and not kept.
  TextRewrite(std::span<const GlyphEntry> table, std::uint64_t start, std::uint64_t end,
              std::span<const TextPiece> pieces, bool restyle, const GraphicsParams& start_state)
      : table_(table), start_(start), end_(end), pieces_(pieces), restyle_(restyle),
        state_(rewrite_state_from(start_state)),
        metrics_{start_state.font_size, start_state.char_spacing, start_state.word_spacing,
                 start_state.horizontal_scaling} {
    // The order matters: replacement numbers these glyphs by counting through the pieces in the
    // same sequence.
    for (const TextPiece& piece : pieces) added_.insert(added_.end(), piece.glyphs.begin(), piece.glyphs.end());
  }

  Refusable<rewrite_result::Rewritten> run(std::span<const ContentOp> ops) {
    for (const ContentOp& op : ops) {
      if (auto done = step(op); !done) return std::unexpected(done.error());
    }
    // The object ran out of glyphs before the run ended, so the run does not lie wholly in it.
    if (cursor_ < end_) return std::unexpected(ContentEditRefusal::Unavailable);
    return rewrite_result::Rewritten{old_width_, new_width_};
  }

  std::vector<ContentOp> take_output() && { return std::move(out_); }

 private:
  GlyphSource source() const { return GlyphSource{table_, added_}; }

  bool in_run(std::uint64_t index) const { return index >= start_ && index < end_; }

  ContentEditResult step(const ContentOp& op) {
    // Has to come before the items are measured, because the \" operator sets the word and
    // character spacing its own string is shown with.
    update_show_metrics(metrics_, op.operator_text, op.operands);
    if (op.op().is_text_showing()) {
      auto items = decode_show_op(op, table_, cursor_);
      if (!items) return std::unexpected(items.error());
      // Quote operators go to the next line before they show anything, so the move comes ahead of
      // the advance.
      if (is_quote_operator(op.operator_text) && state_.matrix_set) {
        state_.line_matrix = translated(state_.line_matrix, 0, -state_.leading);
        state_.text_matrix = state_.line_matrix;
      }
      double advance = 0;
      bool touched = false;
      for (const ShowItem& item : *items) {
        advance += item_advance(item, source(), metrics_);
        const auto* glyph = std::get_if<show_item::GlyphRef>(&item);
        touched = touched || (glyph != nullptr && in_run(glyph->index));
      }
      if (touched) return rebuild(op, *items, advance);
      // Showing text moves the current point but leaves the start of the line where it was.
      if (state_.matrix_set) state_.text_matrix = translated(state_.text_matrix, advance, 0);
    }
    // Taken before the update, as a Tm overwrites the line matrix it has to be compared with.
    const std::optional<model::Matrix> line_before =
        state_.matrix_set ? std::optional(state_.line_matrix) : std::nullopt;
    update_rewrite_state(state_, op);
    if (op.operator_text == "Tm" && shift_ != Shift::Settled && !absolute_ && line_before &&
        carries_line_on(*line_before, state_.line_matrix)) {
      return emit_line_matrix(op);
    }
    return emit_following(op);
  }

  // A matrix that carries the line on moves with the text after the run.
  ContentEditResult emit_line_matrix(const ContentOp& op) {
    const double delta = new_width_ - old_width_;
    if (std::fabs(delta) <= kEpsilon) {
      out_.push_back(op);
      shift_ = Shift::Settled;
      return {};
    }
    // The change is in text space and is scaled by the matrix: with {2, 0, 0, 2, 100, 700} and a
    // change of -3 the new origin is x = 94.
    out_.push_back(matrix_op(translated(state_.line_matrix, delta, 0)));
    shift_ = Shift::LineShifted;
    return {};
  }

  ContentEditResult rebuild(const ContentOp& op, const std::vector<ShowItem>& items, double advance) {
    // A restyled run has to lie in one operation, as its prefix and suffix are written round the
    // glyphs of a single one.
    if ((is_quote_operator(op.operator_text) && absolute_) || (restyle_ && rewritten_ > 0)) {
      return std::unexpected(ContentEditRefusal::Unavailable);
    }
    // The old run's glyphs in this operation, with the adjustments between them as
    // spacing entries, and the advance before its first glyph.
    std::vector<GlyphEntry> run_glyphs;
    double lead_in = 0;
    bool seen_run = false;
    bool holds_start = false;
    bool gap = false;
    for (const ShowItem& item : items) {
      if (const auto* glyph = std::get_if<show_item::GlyphRef>(&item)) {
        if (in_run(glyph->index)) {
          seen_run = true;
          holds_start = holds_start || glyph->index == start_;
          run_glyphs.push_back(table_[glyph->index]);
          // Adjustments count as part of the run when they follow a run glyph that is not the
          // last; those before the run or behind it belong to the surrounding text.
          gap = glyph->index + 1 < end_;
        } else {
          gap = false;
        }
      } else if (gap) {
        // Adjustments and spacing entries have opposite signs: an adjustment of 120 pulls the next
        // glyph back and becomes a width of -120.
        run_glyphs.push_back(GlyphEntry{-std::get<show_item::Adjustment>(item).value, 0, 0, 0, 0});
      }
      if (!seen_run) lead_in += item_advance(item, source(), metrics_);
    }

    std::vector<PiecePlan> plans;
    if (restyle_ && pieces_.empty()) return std::unexpected(ContentEditRefusal::Unavailable);
    // A run may spread over several operations. The pieces go in where it starts; the later
    // operations merely lose their run glyphs.
    if (holds_start) {
      const std::size_t used = restyle_ ? 1 : pieces_.size();
      // Carries the distance from the operation's start to each piece, which a slanted piece needs
      // to place its matrix.
      double before = lead_in;
      for (std::size_t k = 0; k < used; ++k) {
        auto plan = plan_piece(pieces_[k], restyle_ ? std::span<const GlyphEntry>(run_glyphs)
                                                    : std::span<const GlyphEntry>(pieces_[k].glyphs),
                               before);
        if (!plan) return std::unexpected(plan.error());
        before += plan->width;
        plans.push_back(std::move(*plan));
      }
    }

    const std::vector<ShowPart> parts = replacement(items, plans);
    for (ContentOp& built : build_show_ops(op, parts, source())) out_.push_back(std::move(built));

    double old_width = 0;
    for (const GlyphEntry& entry : run_glyphs) old_width += entry_advance(entry, metrics_);
    double new_width = 0;
    for (const PiecePlan& plan : plans) new_width += plan.width;

    // Set once the run is finished. Until then the shift stays settled, and moves between parts of
    // the run are written as they stand.
    if (cursor_ >= end_) shift_ = Shift::PointShifted;
    if (state_.matrix_set) {
      // The text matrix follows the rewritten text: an advance of 50 in which 20 became 26 moves
      // it by 56.
      state_.text_matrix = translated(state_.text_matrix, advance + new_width - old_width, 0);
    }
    update_rewrite_state(state_, op);
    // Takes effect from the next operation on, since this one has already been built.
    for (const PiecePlan& plan : plans) absolute_ = absolute_ || plan.slanted;
    old_width_ += old_width;
    new_width_ += new_width;
    ++rewritten_;
    return {};
  }

  // The parts that replace the operation's items.
  std::vector<ShowPart> replacement(const std::vector<ShowItem>& items,
                                    const std::vector<PiecePlan>& plans) const {
    std::vector<ShowPart> parts;
    const auto ops = [&](const std::vector<ContentOp>& list) {
      if (!list.empty()) parts.emplace_back(ShowOps{list});
    };
    bool gap = false;
    for (const ShowItem& item : items) {
      const auto* glyph = std::get_if<show_item::GlyphRef>(&item);
      if (glyph == nullptr) {
        // Restyling keeps the adjustments between run glyphs; replacing drops them along with the
        // glyphs they separated.
        if (restyle_ || !gap) parts.emplace_back(item);
        continue;
      }
      if (!in_run(glyph->index)) {
        parts.emplace_back(item);
        gap = false;
        continue;
      }
      gap = glyph->index + 1 < end_;
      if (restyle_) {
        if (glyph->index == start_ && !plans.empty()) ops(plans.front().prefix);
        parts.emplace_back(item);
        if (glyph->index + 1 == end_ && !plans.empty()) ops(plans.front().suffix);
        continue;
      }
      if (glyph->index != start_) continue;
      // New glyphs are numbered on from the table: with 40 entries in it, a first piece of three
      // takes 40 to 42 and the next starts at 43. Spacing entries use up a number too, although
      // none refers to them.
      std::uint64_t offset = table_.size();
      for (std::size_t k = 0; k < plans.size(); ++k) {
        ops(plans[k].prefix);
        for (const GlyphEntry& entry : pieces_[k].glyphs) {
          if (entry.is_spacing()) {
            parts.emplace_back(ShowItem(show_item::Adjustment{-entry.width}));
          } else {
            parts.emplace_back(ShowItem(show_item::GlyphRef{offset}));
          }
          ++offset;
        }
        ops(plans[k].suffix);
      }
    }
    return parts;
  }

  // Builds the operations that set a piece's style and those that undo it, and measures the glyphs
  // in that style. It refuses when the state to be given back, or a size it needs, is unknown.
  Refusable<PiecePlan> plan_piece(const TextPiece& piece, std::span<const GlyphEntry> glyphs,
                                  double before) const {
    PiecePlan plan;
    const std::optional<std::vector<Object>>& in_force = state_.font_operands;
    const bool numeric_size = in_force && in_force->size() >= 2 && (*in_force)[1].is_number();
    std::optional<double> written_size;
    if (piece.font || piece.size_scale) {
      // Tf sets font and size together, so changing one means knowing the other. A scale of 1.5 on
      // a size of 12 writes 18.
      if (!numeric_size) return std::unexpected(ContentEditRefusal::Unavailable);
      const double size = *(*in_force)[1].number();
      written_size = piece.size_scale ? *piece.size_scale * size : size;
      const Object name = piece.font ? syntax::new_name_object(*piece.font) : in_force->front();
      plan.prefix.push_back(content_op_from_text("Tf", {name, number_operand(*written_size)}));
      plan.suffix.push_back(content_op_from_text("Tf", *in_force));
    }
    if (piece.colour) {
      plan.prefix.push_back(device_fill_op(*piece.colour));
      plan.suffix.insert(plan.suffix.end(), state_.fill_colour_ops.begin(), state_.fill_colour_ops.end());
    }
    if (piece.stroke_bold) {
      // Boldness comes from mode 2, which fills and strokes. Starting from another mode, that
      // would change more than the weight.
      if (state_.render_mode != 0) return std::unexpected(ContentEditRefusal::Unavailable);
      plan.prefix.push_back(content_op_from_text("Tr", {Object(2)}));
      plan.prefix.push_back(content_op_from_text("w", {number_operand(*piece.stroke_bold)}));
      if (piece.colour) {
        plan.prefix.push_back(to_stroking_op(device_fill_op(*piece.colour)));
      } else {
        // The stroke has to take the fill's colour, or the glyphs would get an outline in whatever
        // stroking colour was in force.
        for (const ContentOp& fill : state_.fill_colour_ops) plan.prefix.push_back(to_stroking_op(fill));
      }
      plan.suffix.push_back(content_op_from_text("Tr", {number_operand(state_.render_mode)}));
      plan.suffix.push_back(content_op_from_text("w", {number_operand(state_.line_width)}));
      plan.suffix.insert(plan.suffix.end(), state_.stroke_colour_ops.begin(),
                         state_.stroke_colour_ops.end());
    }

    ShowMetrics metrics = metrics_;
    // Measured at the size the piece is written in, so that the text behind it moves by the right
    // amount.
    if (written_size) metrics.font_size = *written_size;
    for (const GlyphEntry& entry : glyphs) plan.width += entry_advance(entry, metrics);

    if (piece.slant) {
      // A slant is written as a whole new matrix, which needs a known position; together with a
      // rise, inherited or asked for, it is refused.
      if (state_.rise != 0 || piece.rise || !state_.matrix_set) {
        return std::unexpected(ContentEditRefusal::Unavailable);
      }
      const model::Matrix start = translated(state_.text_matrix, before, 0);
      // The shear moves points sideways by their height: with a slant of 0.2, a point 10 above the
      // baseline goes 2 to the right.
      plan.prefix.push_back(matrix_op(model::matrix_concat(model::Matrix{1, 0, *piece.slant, 1, 0, 0}, start)));
      // Gives back the upright matrix, moved on by the piece's width, so that the next text
      // follows directly.
      plan.suffix.push_back(matrix_op(translated(start, plan.width, 0)));
      plan.slanted = true;
    } else if (piece.rise) {
      if (!written_size && !numeric_size) return std::unexpected(ContentEditRefusal::Unavailable);
      // The rise is a share of the size the piece is shown at: 0.5 at size 12 writes 6.
      const double size = written_size ? *written_size : *(*in_force)[1].number();
      plan.prefix.push_back(content_op_from_text("Ts", {number_operand(*piece.rise * size)}));
      plan.suffix.push_back(content_op_from_text("Ts", {number_operand(state_.rise)}));
    }
    return plan;
  }

  // An operation that shows none of the run, with the text after the run moved by the
  // change of width.
  ContentEditResult emit_following(const ContentOp& op) {
    const syntax::BytesView text = op.operator_text;
    const double delta = new_width_ - old_width_;
    const bool move = is_move(text);
    const bool next_line = text == "T*" || is_quote_operator(text);
    if (absolute_ && (move || next_line)) return emit_absolute(op, delta);
    if (move) {
      if (std::fabs(delta) <= kEpsilon) {
        out_.push_back(op);
      } else if (same_line_move(op)) {
        // Td counts from the start of the line, so it does not notice that the run's width
        // changed. With a change of 5, the first 30 0 Td after the run becomes 35 0 Td; later
        // moves on the same line start from there and need no correction.
        const bool moved = shift_ == Shift::PointShifted;
        out_.push_back(moved ? with_first_moved(op, delta) : op);
        if (moved) shift_ = Shift::LineShifted;
      } else {
        // Leaving the line takes the correction back: -30 -14 Td becomes -35 -14 Td, and the lines
        // below stay put.
        out_.push_back(shift_ == Shift::LineShifted ? with_first_moved(op, -delta) : op);
        shift_ = Shift::Settled;
      }
      return {};
    }
    // These operators have no horizontal operand to correct, so a Td in front takes the line start
    // back.
    if (next_line && shift_ == Shift::LineShifted) {
      out_.push_back(content_op_from_text("Td", {number_operand(-delta), Object(0)}));
    }
    if (next_line || text == "Tm") shift_ = Shift::Settled;
    out_.push_back(op);
    return {};
  }

  // After a slanted piece the pieces' Tm set the line matrix too, so every line move
  // is written as the matrix the object's own operations give.
  ContentEditResult emit_absolute(const ContentOp& op, double delta) {
    if (!state_.matrix_set) return std::unexpected(ContentEditRefusal::Unavailable);
    const syntax::BytesView text = op.operator_text;
    // The state has already taken in this operation, so its line matrix is the move's target; a
    // move along the same line adds the change of width to it.
    const bool shifted = is_move(text) && same_line_move(op) && shift_ != Shift::Settled;
    const model::Matrix m = translated(state_.line_matrix, shifted ? delta : 0, 0);
    // A Tm does not set the leading as TD does: 0 -14 TD needs 14 TL, or a later T* would move by
    // the wrong amount.
    if (text == "TD") {
      out_.push_back(content_op_from_text("TL", {number_operand(-operand_number(op.operands, 1))}));
    } else if (text == "\"") {
      // The spacing this operator sets stays in force after it, so it has to be written out
      // separately before the plain Tj.
      out_.push_back(content_op_from_text("Tw", quote_spacing_operand(op, 0)));
      out_.push_back(content_op_from_text("Tc", quote_spacing_operand(op, 1)));
    }
    out_.push_back(matrix_op(m));
    if (is_quote_operator(text)) {
      std::vector<Object> shown;
      if (!op.operands.empty()) shown.push_back(op.operands.back());
      out_.push_back(content_op_from_text("Tj", std::move(shown)));
    }
    shift_ = shifted ? Shift::LineShifted : Shift::Settled;
    return {};
  }

  std::span<const GlyphEntry> table_;
  std::uint64_t start_;
  std::uint64_t end_;
  std::span<const TextPiece> pieces_;
  bool restyle_;
  std::vector<GlyphEntry> added_;
  RewriteTextState state_;
  ShowMetrics metrics_;
  // Index in the table of the next glyph to be shown, carried on from each decoded operation to
  // the next.
  std::uint64_t cursor_ = 0;
  // Widths of the run before and after the rewrite, summed over the operations rebuilt so far;
  // their difference is the correction applied to what follows.
  double old_width_ = 0;
  double new_width_ = 0;
  Shift shift_ = Shift::Settled;
  // Once set it stays set, so every later line move in the object is written as a matrix.
  bool absolute_ = false;
  std::size_t rewritten_ = 0;
  std::vector<ContentOp> out_;
};

}  // namespace

RewriteResult rewrite_text_object(PageContent& content, std::uint32_t id,
                                  std::span<const GlyphEntry> table, std::uint64_t start,
                                  std::uint64_t end, std::span<const TextPiece> pieces,
                                  bool restyle) {
  using rewrite_result::Refused;
  // The run is half-open and may not be empty; end may equal the table's size.
  if (!(start < end && end <= table.size())) return Refused{ContentEditRefusal::Unavailable};
  auto ops = collect_object_ops(content, id);
  if (!ops) return Refused{ops.error()};
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr || !object->start_state) return Refused{ContentEditRefusal::Unavailable};
  // collect_object_ops makes this test for text objects only; here it holds for whatever kind of
  // object the id names.
  if (object->start_state->render_mode > 3) return Refused{ContentEditRefusal::Clips};

  TextRewrite rewrite(table, start, end, pieces, restyle, *object->start_state);
  auto done = rewrite.run(*ops);
  if (!done) return Refused{done.error()};
  replace_object_ops(content, id, std::move(rewrite).take_output());
  return *done;
}

}  // namespace osmirapdf::content
