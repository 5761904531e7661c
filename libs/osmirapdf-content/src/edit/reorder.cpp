/*
 * Moves an object to another place in a page's drawing order while keeping the graphics state it
 * was drawn with. reorder_object finds the object to place it next to, has relocation_ops wrap the
 * operations in q and Q with operators that set the old state again, splices the object out and
 * puts it back through insert_ops. Its refusals come before the first change, so a refused move
 * leaves the content untouched. Objects and sequences refer to operations by index, so indexes
 * read before a change must be looked up again after it.
 */
#include "osmirapdf/content/edit/reorder.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/edit/op_ranges.hpp"
#include "osmirapdf/model/geometry.hpp"

namespace osmirapdf::content {

namespace {

using syntax::Object;

ContentOp op(std::string_view text, std::vector<Object> operands = {}) {
  return content_op_from_text(text, std::move(operands));
}

ContentOp number_op(std::string_view text, double value) { return op(text, {number_operand(value)}); }

// Clips as the walk records them are rectangles that go through arithmetic on either
// side, so they agree within a small tolerance.
bool same_clip(const std::optional<model::Rect>& a, const std::optional<model::Rect>& b) {
  // A missing clip matches just another missing clip, not a large rectangle.
  if (!a || !b) return !a && !b;
  constexpr double kTolerance = 0.001;
  const auto near = [](double x, double y) { return std::fabs(x - y) <= kTolerance; };
  return near(a->x1, b->x1) && near(a->y1, b->y1) && near(a->x2, b->x2) && near(a->y2, b->y2);
}

bool same_alpha(double a, double b) { return std::fabs(a - b) <= 0x1p-52; }

// Only what operators can set again may differ between the two places.
bool compatible(const GraphicsParams& drawn, const GraphicsParams& at) {
  // These are the parts that relocation_ops does not write out, so they must already agree at the
  // new place. A font set through an ExtGState is refused because Tf needs a resource name.
  return same_clip(drawn.clip, at.clip) && same_alpha(drawn.stroking_alpha, at.stroking_alpha) &&
         same_alpha(drawn.non_stroking_alpha, at.non_stroking_alpha) &&
         drawn.blend_mode == at.blend_mode && drawn.soft_mask_active == at.soft_mask_active &&
         !std::holds_alternative<font_ref::FromExtGState>(drawn.font);
}

const char* space_name(const ColorSpace& space) {
  if (std::holds_alternative<colour_space::DeviceGray>(space)) return "DeviceGray";
  if (std::holds_alternative<colour_space::DeviceRgb>(space)) return "DeviceRGB";
  if (std::holds_alternative<colour_space::DeviceCmyk>(space)) return "DeviceCMYK";
  if (std::holds_alternative<colour_space::Pattern>(space)) return "Pattern";
  // Null tells colour_space_ops to take the name from the Named alternative.
  return nullptr;
}

// Whether a sequence opened before the index has its EMC there.
bool closes_at(std::span<const MarkedSequence> sequences, std::uint64_t index) {
  return std::any_of(sequences.begin(), sequences.end(), [index](const MarkedSequence& sequence) {
    return sequence.end == index && sequence.opening < index;
  });
}

}  // namespace

std::vector<ContentOp> colour_space_ops(const PaintColour& colour, bool stroke) {
  std::vector<ContentOp> ops;
  const char* device = space_name(colour.space);
  const syntax::BytesView name =
      device != nullptr ? syntax::BytesView(device) : std::get<colour_space::Named>(colour.space).name;
  // The space goes first because setting it resets the colour to the initial one of that space.
  ops.push_back(op(stroke ? "CS" : "cs", {syntax::new_name_object(name)}));
  std::vector<Object> operands;
  for (const double component : colour.components) operands.push_back(number_operand(component));
  // SCN and scn take the pattern name after any components.
  if (colour.pattern) operands.push_back(syntax::new_name_object(*colour.pattern));
  if (!operands.empty()) ops.push_back(op(stroke ? "SCN" : "scn", std::move(operands)));
  return ops;
}

std::expected<std::vector<ContentOp>, ContentEditRefusal> relocation_ops(
    std::span<const ContentOp> ops, const GraphicsParams& drawn, const GraphicsParams& at) {
  if (!compatible(drawn, at)) return std::unexpected(ContentEditRefusal::StateMismatch);
  // The cm must turn the matrix at the new place into the old one, so it is the drawn matrix times
  // the inverse of the other. With scale 2 where it was drawn and 4 at the new place, it scales by
  // 0.5.
  const auto at_inverse = model::invert_matrix(at.ctm);
  if (!at_inverse) return std::unexpected(ContentEditRefusal::Unavailable);

  std::vector<ContentOp> out;
  out.reserve(ops.size() + 20);
  // The q here and the Q at the end keep all the state set below from reaching the content that
  // follows.
  out.push_back(op("q"));
  out.push_back(cm_op(model::matrix_concat(drawn.ctm, *at_inverse)));
  out.push_back(number_op("w", drawn.line_width));
  out.push_back(op("J", {Object(drawn.line_cap)}));
  out.push_back(op("j", {Object(drawn.line_join)}));
  out.push_back(number_op("M", drawn.miter_limit));
  syntax::Array dash;
  for (const double length : drawn.dash_array) dash.push_back(number_operand(length));
  out.push_back(op("d", {Object(std::move(dash)), number_operand(drawn.dash_phase)}));
  out.push_back(number_op("i", drawn.flatness));
  if (drawn.rendering_intent) out.push_back(op("ri", {syntax::new_name_object(*drawn.rendering_intent)}));
  for (ContentOp& colour : colour_space_ops(drawn.stroking_colour, true)) out.push_back(std::move(colour));
  for (ContentOp& colour : colour_space_ops(drawn.non_stroking_colour, false)) out.push_back(std::move(colour));
  out.push_back(number_op("Tc", drawn.char_spacing));
  out.push_back(number_op("Tw", drawn.word_spacing));
  // The state holds a fraction and Tz takes a percentage, so 0.8 is written as 80.
  out.push_back(number_op("Tz", drawn.horizontal_scaling * 100));
  out.push_back(number_op("TL", drawn.leading));
  out.push_back(op("Tr", {Object(drawn.render_mode)}));
  out.push_back(number_op("Ts", drawn.rise));
  // Without a font resource no Tf is written, and the size goes unwritten with it.
  if (const auto* font = std::get_if<font_ref::Resource>(&drawn.font)) {
    out.push_back(op("Tf", {syntax::new_name_object(font->name), number_operand(drawn.font_size)}));
  }
  out.insert(out.end(), ops.begin(), ops.end());
  out.push_back(op("Q"));
  return out;
}

void insert_ops(PageContent& content, std::uint64_t index, std::vector<ContentOp> ops) {
  content.ops_changed = true;
  // The anchor has to be read before the insertion, while the index still names the operation that
  // will follow the new ones.
  const std::uint64_t anchor = anchor_at(content, index);
  for (std::size_t i = 0; i < content.segments.size(); ++i) {
    const ContentSegment& segment = content.segments[i];
    // An anchor on the border of two segments lies in both, and the earlier one is marked as
    // changed.
    if (segment.start <= anchor && anchor <= segment.end) {
      if (i < content.segment_changed.size()) content.segment_changed[i] = 1;
      break;
    }
  }
  const std::uint64_t n = ops.size();
  for (ContentOp& added : ops) {
    added.source.reset();
    added.token_start = anchor;
  }
  const std::uint64_t at = std::min<std::uint64_t>(index, content.ops.size());
  content.ops.insert(content.ops.begin() + static_cast<std::ptrdiff_t>(at),
                     std::make_move_iterator(ops.begin()), std::make_move_iterator(ops.end()));
  for (ContentObject& object : content.objects) {
    // With 3 operations inserted at 5, an object {5, 8} becomes {8, 11}, {2, 7} grows to {2, 10}
    // and {2, 5} stays, because its end is one past its last operation.
    const bool before = object.first_op < index;
    if (!before) object.first_op += n;
    if (!before || object.end_op > index) object.end_op += n;
  }
  for (MarkedSequence& sequence : content.sequences) {
    if (sequence.opening >= index) sequence.opening += n;
    // Unlike an object's end, a sequence's end is the index of its EMC, so one equal to the index
    // moves as well.
    if (sequence.end && *sequence.end >= index) *sequence.end += n;
  }
}

// The index names the object just when found is true; otherwise it is merely where the search
// stopped. The binary search needs ascending ids, which a reordered page no longer has.
ObjectIndex object_index(const PageContent& content, std::uint32_t id) {
  const auto& objects = content.objects;
  if (content.ids_unsorted) {
    const auto found = std::find_if(objects.begin(), objects.end(),
                                    [id](const ContentObject& object) { return object.id == id; });
    return {found != objects.end(), static_cast<std::size_t>(found - objects.begin())};
  }
  const auto found = std::lower_bound(
      objects.begin(), objects.end(), id,
      [](const ContentObject& object, std::uint32_t wanted) { return object.id < wanted; });
  return {found != objects.end() && found->id == id, static_cast<std::size_t>(found - objects.begin())};
}

ContentEditResult reorder_object(PageContent& content, std::uint32_t id, ReorderTarget target,
                                 std::optional<std::uint32_t> other) {
  auto taken = collect_object_ops(content, id);
  if (!taken) return std::unexpected(taken.error());
  const ObjectIndex a = object_index(content, id);
  if (!a.found) return std::unexpected(ContentEditRefusal::Unavailable);

  std::uint32_t b_id = 0;
  if (target == ReorderTarget::Front || target == ReorderTarget::Back) {
    const auto is_other = [id](const ContentObject& object) { return object.id != id; };
    const auto& objects = content.objects;
    if (target == ReorderTarget::Front) {
      const auto found = std::find_if(objects.rbegin(), objects.rend(), is_other);
      // With no other object the move has nothing to do and counts as done.
      if (found == objects.rend()) return {};
      b_id = found->id;
    } else {
      const auto found = std::find_if(objects.begin(), objects.end(), is_other);
      if (found == objects.end()) return {};
      b_id = found->id;
    }
  } else {
    if (!other) return std::unexpected(ContentEditRefusal::Unavailable);
    b_id = *other;
  }
  const bool after = target == ReorderTarget::Front || target == ReorderTarget::After;

  const ObjectIndex b = object_index(content, b_id);
  if (!b.found) return std::unexpected(ContentEditRefusal::Unavailable);
  if (b_id == id) return {};
  // The object already stands right beside the other on the wanted side, so nothing is rewritten.
  if (after ? a.index == b.index + 1 : a.index + 1 == b.index) return {};

  if (after) {
    // What b leaves clipped for the content after it would then clip the object.
    const ContentEditResult b_ops = check_object_ops(content, b_id);
    if (!b_ops && b_ops.error() == ContentEditRefusal::Clips) {
      return std::unexpected(ContentEditRefusal::StateMismatch);
    }
  }
  const ContentObject& b_object = content.objects[b.index];
  // Placed after b, the object meets the state b leaves behind; placed before it, the state b
  // starts with.
  const std::optional<GraphicsParams>& target_state = after ? b_object.last_state : b_object.start_state;
  if (!target_state) return std::unexpected(ContentEditRefusal::Unavailable);

  const ContentObject& a_object = content.objects[a.index];
  if (!a_object.start_state) return std::unexpected(ContentEditRefusal::Unavailable);
  // Marked sequences that hold exactly this object travel with it.
  const OpRange range = wrapping_range(content.sequences, a_object.first_op, a_object.end_op);
  auto relocated = relocation_ops(*taken, *a_object.start_state, *target_state);
  if (!relocated) return std::unexpected(relocated.error());

  std::vector<ContentOp> moved;
  // Each step by which the range widened adds an opening operation and an EMC, hence two.
  moved.reserve(relocated->size() + 2 * (a_object.first_op - range.first));
  const auto copy_ops = [&](std::uint64_t first, std::uint64_t end) {
    for (std::uint64_t i = first; i < end && i < content.ops.size(); ++i) moved.push_back(content.ops[i]);
  };
  // The openings go before the q and the closings after the Q, so the sequences enclose the whole
  // relocated object.
  copy_ops(range.first, a_object.first_op);
  for (ContentOp& relocated_op : *relocated) moved.push_back(std::move(relocated_op));
  copy_ops(a_object.end_op, range.end);
  // The references into content.objects do not survive the changes below, so the state and the
  // record are copied first.
  const GraphicsParams state_there = *target_state;

  // Nothing can fail from here on: b stays when a is taken out.
  ContentObject record = a_object;
  std::vector<OpSplice> splices;
  splices.push_back(OpSplice{a.index, state_setup_ops(*taken), range.first, range.end,
                             anchor_at(content, range.first)});
  splice_ops(content, std::move(splices));
  content.objects.erase(content.objects.begin() + static_cast<std::ptrdiff_t>(a.index));

  // Taking a out may have shifted both b's place in the list and its operation range, so b is
  // looked up again by id.
  const ObjectIndex b_now = object_index(content, b_id);
  const ContentObject& b_there = content.objects[b_now.index];
  std::uint64_t index = 0;
  std::size_t position = 0;
  if (after) {
    // Steps past each EMC that follows b, so the object does not land inside b's sequence: with b
    // ending at 9 and EMCs at 9 and 10, the index becomes 11.
    index = b_there.end_op;
    while (closes_at(content.sequences, index)) ++index;
    position = b_now.index + 1;
  } else {
    // Goes in front of the operations that open sequences around b, for the same reason.
    index = insertion_before(content.sequences, b_there.first_op);
    position = b_now.index;
  }
  // The count is taken here because the next call moves the operations away.
  const std::uint64_t count = moved.size();
  insert_ops(content, index, std::move(moved));

  // The record joins the list after insert_ops, which would otherwise shift its range too. The
  // range covers the wrapping sequences as well as the q and Q.
  record.first_op = index;
  record.end_op = index + count;
  record.start_state = state_there;
  // The closing Q brings back the state from before the object, so it ends in the state it starts
  // with.
  record.last_state = state_there;
  record.bounds.reset();
  record.enclosing.clear();
  content.objects.insert(content.objects.begin() + static_cast<std::ptrdiff_t>(position), std::move(record));
  // Makes object_index search one by one from now on, as the moved id may break the ascending
  // order.
  content.ids_unsorted = true;
  return {};
}

}  // namespace osmirapdf::content
