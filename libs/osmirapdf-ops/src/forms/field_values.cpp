/*
 * Helpers that turn a field value into the pieces an edit needs (widget states, option positions,
 * an integer array, object ids) or compare two values. They work on their arguments alone and
 * write to no document, so they can be called in any order.
 */
#include "osmirapdf/ops/forms/field_values.hpp"

#include <algorithm>
#include <limits>

namespace osmirapdf::ops {

namespace {
// Bit 25 counted from zero, which is bit position 26 in the numbering PDF uses for the field
// flags.
constexpr std::uint32_t kRadiosInUnison = 1U << 25;
}  // namespace

std::vector<WidgetStateChange> widget_states_for_value(const model::FieldRecord& field,
                                                       const std::optional<std::string>& state) {
  if (field.kind != model::FieldKind::CheckBox && field.kind != model::FieldKind::RadioButton) return {};
  const std::vector<std::string_view> on_states = model::widget_on_states(field.widgets);
  const bool one_at_a_time = field.kind == model::FieldKind::RadioButton && (field.flags & kRadiosInUnison) == 0;
  std::vector<WidgetStateChange> states;
  states.reserve(field.widgets.size());
  bool turned_on = false;
  for (const model::WidgetRecord& widget : field.widgets) {
    // When no widget has a known on state, all of them match, and a radio field then turns on its
    // first widget.
    const bool matches = state && (on_states.empty() || widget.on_state == *state);
    // Radio widgets with on states A, A, B and the value A become A, Off, Off; with the unison
    // flag they become A, A, Off. Without a state they all go Off.
    const bool on = matches && !(one_at_a_time && turned_on);
    turned_on = turned_on || matches;
    states.push_back({widget.id, on ? *state : std::string("Off")});
  }
  return states;
}

std::vector<std::uint32_t> matching_option_indices(const model::FieldRecord& field,
                                                   std::span<const std::string> chosen, std::size_t first,
                                                   std::size_t last) {
  std::vector<std::uint32_t> positions;
  // The range is half open and cut to the option count; a first position at or past the end gives
  // an empty result.
  const std::size_t end = std::min(last, field.options.size());
  for (std::size_t position = first; position < end; ++position) {
    if (std::ranges::find(chosen, field.options[position].export_value) != chosen.end())
      positions.push_back(static_cast<std::uint32_t>(position));
  }
  return positions;
}

syntax::Array index_array(std::span<const std::uint64_t> indices) {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  syntax::Array items;
  items.reserve(indices.size());
  // An index above the signed 64-bit maximum is clamped, because the cast alone would make it
  // negative.
  for (const std::uint64_t index : indices)
    items.emplace_back(static_cast<std::int64_t>(std::min(index, kLargest)));
  return items;
}

bool same_field_value(const std::optional<model::FieldValue>& current, const model::FieldValue& next) {
  // A field without a current value differs from any next value, even a clearing one.
  return current && *current == next;
}

std::vector<syntax::ObjectId> direct_object_ids(const std::optional<records::ElementId>& first,
                                                std::span<const records::ElementId> ids) {
  std::vector<syntax::ObjectId> objects;
  const auto take = [&objects](const records::ElementId& id) {
    if (const auto object = id.whole_object()) objects.push_back(*object);
  };
  if (first) take(*first);
  for (const records::ElementId& id : ids) take(id);
  return objects;
}

}  // namespace osmirapdf::ops
