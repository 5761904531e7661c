/*
 * Records, while a page's content is walked, what each drawing of a form shows, and turns it into
 * a page record at the end. begin_form and end_form keep a stack of open drawings, and the
 * operator and text callbacks add to the innermost one. on_operator has to run before the
 * text_shown or begin_form it leads to, since both read what it stored. finish then joins the
 * showings to the page's glyphs by their running number.
 */
#include "osmirapdf/ops/sanitise/hidden/form_walk.hpp"

#include <bit>
#include <limits>

#include "osmirapdf/content/operators.hpp"

namespace osmirapdf::ops {

TextStateAtBt TextStateAtBt::of(const content::GraphicsParams& params) {
  return TextStateAtBt{params.render_mode, params.font_size, params.char_spacing, params.word_spacing,
                       params.horizontal_scaling};
}

// Bit patterns compare exactly: a NaN equals itself, and 0.0 and -0.0 stay distinct, neither of
// which holds for comparing doubles.
std::tuple<std::int64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t> TextStateAtBt::bits() const {
  return std::tuple(render_mode, std::bit_cast<std::uint64_t>(font_size), std::bit_cast<std::uint64_t>(char_spacing),
                    std::bit_cast<std::uint64_t>(word_spacing), std::bit_cast<std::uint64_t>(horizontal_scaling));
}

void FormWalkRecorder::on_operator(const content::lex::Operation& operation, const content::GraphicsState& state,
                                   std::size_t form_depth) {
  // The count stops at its maximum and does not wrap to 0, which would make a huge page look
  // cheap.
  if (operations_ != std::numeric_limits<std::uint64_t>::max()) ++operations_;
  drawn_blended_ = state.params.soft_mask_active || state.params.blend_mode != 0;
  if (stack_.empty()) return;
  Drawing& innermost = drawings_[stack_.back()];
  // Operators from another depth do not belong to the innermost recorded drawing, so they must not
  // move its last position.
  if (form_depth != innermost.depth) return;
  innermost.last_op = operation.keyword_position;
  if (operation.op.kind != content::OperatorKind::BeginText) return;
  const TextStateAtBt text = TextStateAtBt::of(state.params);
  innermost.invocation.text_objects.emplace_back(operation.keyword_position, text);
  if (!innermost.invocation.form) return;
  // Only the first graphics state of each text state is ever used.
  const std::uint32_t form = *innermost.invocation.form;
  if (bt_seen_.emplace(form, operation.keyword_position, text).second)
    bt_states_.push_back(FormBtState{form, operation.keyword_position, text, state.params});
}

void FormWalkRecorder::text_shown(const content::TextShowing& showing, content::TextDisplacement /*moved*/) {
  if (!stack_.empty()) {
    Drawing& innermost = drawings_[stack_.back()];
    if (showing.form_depth == innermost.depth) innermost.shows.emplace_back(text_shows_, innermost.last_op);
  }
  // Showings outside forms are counted too, because the number has to match the page-wide one in
  // the glyph contexts.
  if (text_shows_ != std::numeric_limits<std::uint32_t>::max()) ++text_shows_;
}

void FormWalkRecorder::begin_form(const content::FormEvent& event) {
  Drawing drawing;
  drawing.invocation.form = event.id.number;
  // A form drawn inside a blended one is blended as well, whatever its own state says.
  drawing.invocation.blended = drawn_blended_ || (!stack_.empty() && drawings_[stack_.back()].invocation.blended);
  drawing.depth = event.depth;
  // The stack holds indices, not pointers, because drawings_ may move its elements as it grows.
  stack_.push_back(drawings_.size());
  drawings_.push_back(std::move(drawing));
}

void FormWalkRecorder::end_form(const content::FormEvent& /*event*/) {
  if (!stack_.empty()) stack_.pop_back();
}

FormPageRecord FormWalkRecorder::finish(const PageTextFacts& facts) && {
  FormPageRecord record;
  // The sum is tested by subtraction first, as adding could overflow. The charge is set even when
  // no form was drawn.
  record.charge = facts.glyphs.size() > std::numeric_limits<std::uint64_t>::max() - operations_
                      ? std::numeric_limits<std::uint64_t>::max()
                      : facts.glyphs.size() + operations_;
  record.bt_states = std::move(bt_states_);
  if (drawings_.empty()) return record;

  // The glyphs of each text showing, by its number on the page: they come in order.
  std::vector<std::pair<std::size_t, std::size_t>> shows;
  for (std::size_t glyph = 0; glyph < facts.glyphs.size(); ++glyph) {
    const std::uint32_t shown = facts.glyphs.context(facts.glyphs[glyph]).text_show_count;
    if (shown >= shows.size()) shows.resize(std::size_t{shown} + 1, {0, 0});
    // An end of 0 means no glyph yet, since a set end is at least 1. Glyphs numbered 0, 0, 2, 2, 2
    // give {0, 2}, {0, 0} and {2, 5}.
    if (shows[shown].second == 0) shows[shown].first = glyph;
    shows[shown].second = glyph + 1;
  }
  record.invocations.reserve(drawings_.size());
  for (Drawing& drawing : drawings_) {
    FormInvocation& invocation = drawing.invocation;
    for (const auto& [shown, position] : drawing.shows) {
      // A showing past the last one with glyphs gets an empty range, so it is kept with equal
      // begin and end.
      const auto range = shown < shows.size() ? shows[shown] : std::pair<std::size_t, std::size_t>{0, 0};
      FormTextShow show{record.glyphs.size(), record.glyphs.size(), position};
      for (std::size_t glyph = range.first; glyph < range.second; ++glyph) {
        const text::GlyphRecord& entry = facts.glyphs[glyph];
        const std::optional<text::FontObject>& font = facts.glyphs.context(entry).font_object;
        // A glyph without a font object is still kept with its reason, so the ranges keep their
        // full length.
        FormGlyph kept{std::nullopt, facts.reasons[glyph]};
        if (font) kept.glyph = ShownGlyph{syntax::ObjectId{font->number, font->generation}, entry.code, entry.code_length};
        record.glyphs.push_back(kept);
      }
      show.glyph_end = record.glyphs.size();
      invocation.text_shows.push_back(show);
    }
    record.invocations.push_back(std::move(invocation));
  }
  return record;
}

}  // namespace osmirapdf::ops
