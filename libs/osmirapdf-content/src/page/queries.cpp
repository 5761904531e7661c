/*
 * Answers questions about parsed content: which object has an id, whether operations paint, which
 * marked-content identifiers apply and where an operation lies in the source text. Most answers
 * rest on op_paints, applied to the operations of an object, of a sequence or of a whole list.
 * Indexes stored in objects and sequences are checked against the current lists before use. The
 * position lookup relies on operations still being in source order.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "osmirapdf/content/page_content.hpp"

namespace osmirapdf::content {

namespace {

// An array paints when one of its strings has bytes; numbers in it only move the text, so "[-200
// ()]" paints nothing.
bool is_painting_text(const syntax::Object& operand) {
  if (const syntax::PdfString* string = operand.as_string()) return !string->bytes().empty();
  if (const syntax::Array* array = operand.as_array()) {
    return std::any_of(array->begin(), array->end(), [](const syntax::Object& element) {
      const syntax::PdfString* string = element.as_string();
      return string != nullptr && !string->bytes().empty();
    });
  }
  return false;
}

// The operation indexes strictly inside a sequence.
std::pair<std::size_t, std::size_t> inside(const MarkedSequence& sequence, std::size_t op_count) {
  const std::size_t first = sequence.opening + 1;
  const std::size_t end = sequence.end ? *sequence.end : op_count;
  // An empty or out-of-range sequence becomes an empty range, so callers can loop without a check
  // of their own. With the opening at 3 and the end at 4 nothing lies between.
  if (end > op_count || first >= end) return {0, 0};
  return {first, end};
}

void insert_mcid(std::set<std::int64_t>& into, const MarkedSequence& sequence) {
  if (sequence.mcid) into.insert(*sequence.mcid);
}

}  // namespace

// The pointer is null for an unknown id and otherwise points into content.objects, so it lasts
// only until that list changes.
const ContentObject* find_content_object(const PageContent& content, std::uint32_t id) {
  const auto& objects = content.objects;
  if (content.ids_unsorted) {
    const auto found = std::find_if(objects.begin(), objects.end(),
                                    [id](const ContentObject& object) { return object.id == id; });
    return found == objects.end() ? nullptr : &*found;
  }
  // Binary search needs ascending ids; ids_unsorted must be set once that order no longer holds.
  const auto found = std::lower_bound(
      objects.begin(), objects.end(), id,
      [](const ContentObject& object, std::uint32_t wanted) { return object.id < wanted; });
  return found != objects.end() && found->id == id ? &*found : nullptr;
}

bool op_paints(const ContentOp& op) {
  if (op.inline_image) return true;
  const syntax::BytesView text = op.operator_text;
  if (text == "Do" || text == "sh") return true;
  // The path operator "n" is absent because it ends a path without painting it.
  for (const char* painting : {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*"}) {
    if (text == painting) return true;
  }
  if (text == "Tj" || text == "TJ" || text == "'" || text == "\"") {
    // The string or array shown is the last operand even for the double-quote operator, which has
    // two numbers before it.
    return !op.operands.empty() && is_painting_text(op.operands.back());
  }
  return false;
}

bool object_paints(const PageContent& content, std::uint32_t id) {
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr) return false;
  const std::size_t end = std::min<std::size_t>(object->end_op, content.ops.size());
  for (std::size_t i = object->first_op; i < end; ++i) {
    if (op_paints(content.ops[i])) return true;
  }
  return false;
}

// Nested operations lie inside the outer range as well, so painting in an inner sequence also
// counts for each sequence round it.
std::set<std::int64_t> painted_mcids(const PageContent& content) {
  std::set<std::int64_t> mcids;
  for (const MarkedSequence& sequence : content.sequences) {
    if (!sequence.mcid) continue;
    const auto [first, end] = inside(sequence, content.ops.size());
    for (std::size_t i = first; i < end; ++i) {
      if (op_paints(content.ops[i])) {
        mcids.insert(*sequence.mcid);
        break;
      }
    }
  }
  return mcids;
}

// Joins two groups: the sequences open when the object started, and those whose opening operation
// lies within the object, such as a BDC between BT and ET.
std::set<std::int64_t> content_object_mcids(const PageContent& content, std::uint32_t id) {
  std::set<std::int64_t> mcids;
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr) return mcids;
  for (const std::size_t index : object->enclosing) {
    if (index < content.sequences.size()) insert_mcid(mcids, content.sequences[index]);
  }
  for (const MarkedSequence& sequence : content.sequences) {
    if (sequence.opening >= object->first_op && sequence.opening < object->end_op) {
      insert_mcid(mcids, sequence);
    }
  }
  return mcids;
}

namespace {

// Marked content of every sort raises the depth, with or without an identifier. Forms painted by
// "Do" count only when count_forms is set.
bool paints_unmarked(std::span<const ContentOp> ops, bool count_forms) {
  std::uint64_t depth = 0;
  for (const ContentOp& op : ops) {
    const syntax::BytesView text = op.operator_text;
    if (text == "BMC" || text == "BDC") {
      ++depth;
    } else if (text == "EMC") {
      // An unmatched EMC leaves the depth at 0; the unsigned counter would otherwise wrap and make
      // all later painting look marked.
      if (depth > 0) --depth;
    } else if (depth == 0 && (count_forms || text != "Do") && op_paints(op)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool unmarked_painting(std::span<const ContentOp> ops) { return paints_unmarked(ops, false); }

bool paints_outside_marked_content(std::span<const ContentOp> ops) { return paints_unmarked(ops, true); }

// Counts back from the end of the source range by the length of the keyword, or of the whole
// inline image. For "w" in a range ending at 5 this gives 4. The minimum keeps the subtraction
// from going below zero.
std::optional<std::uint64_t> keyword_position(const ContentOp& op) {
  if (!op.source) return std::nullopt;
  const std::uint64_t length = op.inline_image ? op.inline_image->size() : op.operator_text.size();
  return op.source->end - std::min(length, op.source->end);
}

// Returns whether a keyword starts exactly at the position, and the index of the first operation
// whose keyword is there or later. In "q 1 w", position 4 gives a match at index 1, while 3 gives
// index 1 without one. Changed operations may be out of order, so the fallback is returned for
// them.
OpPosition op_at_position(const PageContent& content, std::uint64_t position,
                          std::size_t fallback) {
  if (content.ops_changed) return {false, fallback};
  const auto keyword = [](const ContentOp& op) {
    return keyword_position(op).value_or(std::numeric_limits<std::uint64_t>::max());
  };
  const auto found = std::lower_bound(
      content.ops.begin(), content.ops.end(), position,
      [&](const ContentOp& op, std::uint64_t wanted) { return keyword(op) < wanted; });
  const std::size_t index = static_cast<std::size_t>(found - content.ops.begin());
  return {found != content.ops.end() && keyword(*found) == position, index};
}

model::Rect intersect_bounds(const std::optional<model::Rect>& current, const model::Rect& next) {
  if (!current) return next;
  // A NaN in the new bounds leaves the current edge as it is.
  const auto low = [](double c, double n) { return std::isnan(n) ? c : std::max(c, n); };
  const auto high = [](double c, double n) { return std::isnan(n) ? c : std::min(c, n); };
  const model::Rect result{low(current->x1, next.x1), low(current->y1, next.y1),
                           high(current->x2, next.x2), high(current->y2, next.y2)};
  // Bounds that do not meet collapse to a rectangle without area at the first corner of next: 0 0
  // 10 10 with 20 20 30 30 gives 20 20 20 20. Bounds that only touch pass this test.
  if (result.x2 < result.x1 || result.y2 < result.y1) {
    return model::Rect{next.x1, next.y1, next.x1, next.y1};
  }
  return result;
}

}  // namespace osmirapdf::content
