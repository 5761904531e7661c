/*
 * Moves chosen lines of a text object by putting a Td before the first show of a line and the
 * opposite Td after its last. shift_text_lines counts the showing operations to find where a shift
 * opens and closes, working on a collected copy, and replaces the object's operations at the end,
 * so a refusal leaves the content as it was. append_object_ops uses the same collect and replace
 * steps to add operations at an object's end.
 */
#include "osmirapdf/content/edit/line_shift.hpp"

#include <cmath>
#include <utility>

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/edit/glyph_runs.hpp"

namespace osmirapdf::content {

namespace {

constexpr double kTiny = 0x1p-52;

ContentOp move_op(double tx, double ty) {
  return content_op_from_text("Td", {number_operand(tx), number_operand(ty)});
}

}  // namespace

ContentEditResult shift_text_lines(PageContent& content, std::uint32_t id,
                                   std::span<const LineShift> shifts) {
  auto ops = collect_object_ops(content, id);
  if (!ops) return std::unexpected(ops.error());
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr || !object->start_state) return std::unexpected(ContentEditRefusal::Unavailable);
  const GraphicsParams& start = *object->start_state;
  ShowMetrics metrics{start.font_size, start.char_spacing, start.word_spacing, start.horizontal_scaling};

  struct Applied {
    bool applied = false;
    double sx = 0, sy = 0;
  };
  std::vector<Applied> applied(shifts.size());
  std::vector<ContentOp> out;
  out.reserve(ops->size() + 2 * shifts.size());
  std::uint64_t shown = 0;  // text-showing operations met
  std::uint64_t open = 0;   // shifted lines not yet closed
  bool closed = false;      // a line was just moved back
  bool mid_line = false;    // text was shown since the last line start
  for (ContentOp& op : *ops) {
    const syntax::BytesView text = op.operator_text;
    update_show_metrics(metrics, text, op.operands);
    const bool quote = is_quote_operator(text);
    // Quote operators start a line and show text, so they reset the flags and go on to the showing
    // part.
    if (quote) closed = mid_line = false;
    // Tm sets the line matrix outright and loses the open shift, so the Td that undoes it would
    // then move too far.
    if (text == "Tm" && open > 0) return std::unexpected(ContentEditRefusal::Unavailable);
    if (text == "TD" || text == "Td" || text == "Tm" || text == "T*") {
      closed = mid_line = false;
      out.push_back(std::move(op));
      continue;
    }
    if (!quote && text != "Tj" && text != "TJ") {
      out.push_back(std::move(op));
      continue;
    }
    // The closing Td leaves the position at the line start, so more text without a new line move
    // would be drawn there.
    if (closed) return std::unexpected(ContentEditRefusal::Unavailable);
    bool starts = false;
    for (const LineShift& shift : shifts) starts = starts || shift.first_show == shown;
    // Td counts from the line start, so a shift cannot open after text on the same line.
    if (starts && (mid_line || std::fabs(metrics.font_size) <= kTiny)) {
      return std::unexpected(ContentEditRefusal::Unavailable);
    }
    for (std::size_t s = 0; s < shifts.size(); ++s) {
      if (shifts[s].first_show != shown) continue;
      if (std::fabs(shifts[s].scale) <= kTiny) return std::unexpected(ContentEditRefusal::Unavailable);
      // A shift of 10 with scale 24 at font size 12 has factor 2 and becomes a Td of 5.
      const double factor = shifts[s].scale / metrics.font_size;
      applied[s] = Applied{true, shifts[s].dx / factor, shifts[s].dy / factor};
      out.push_back(move_op(applied[s].sx, applied[s].sy));
      ++open;
    }
    out.push_back(std::move(op));
    for (std::size_t s = 0; s < shifts.size(); ++s) {
      if (!applied[s].applied || shifts[s].last_show != shown) continue;
      out.push_back(move_op(-applied[s].sx, -applied[s].sy));
      closed = true;
      if (open > 0) --open;
    }
    ++shown;
    mid_line = true;
  }
  for (const Applied& a : applied) {
    if (!a.applied) return std::unexpected(ContentEditRefusal::Unavailable);
  }
  replace_object_ops(content, id, std::move(out));
  return {};
}

ContentEditResult append_object_ops(PageContent& content, std::uint32_t id, std::vector<ContentOp> ops) {
  auto taken = collect_object_ops(content, id);
  if (!taken) return std::unexpected(taken.error());
  for (ContentOp& op : ops) taken->push_back(std::move(op));
  replace_object_ops(content, id, std::move(*taken));
  return {};
}

}  // namespace osmirapdf::content
