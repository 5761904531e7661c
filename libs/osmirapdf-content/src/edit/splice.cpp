/*
 * Replaces ranges of a page's operations and keeps everything that points into them by index in
 * step. collect_object_ops and check_object_ops tell whether an object can be edited on its own;
 * replace_object_ops does not ask again, and turns its request into a single splice. splice_ops
 * does the real work: it decides which operations go, records their source bytes, builds the new
 * list, and then renumbers marked sequences and objects. replace_op_in_place swaps one operation,
 * which shifts no index.
 */
#include "osmirapdf/content/edit/splice.hpp"

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/edit/op_ranges.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace osmirapdf::content {

namespace {

// Stands for "no entry" in the index tables below: an operation no splice removes, or an old index
// with no new place.
constexpr std::size_t kNoIndex = std::numeric_limits<std::size_t>::max();

// Render modes 4 to 7 add the glyphs to the clipping path, which outlasts the text object. An
// operand that is not a number does not count as clipping.
bool text_clip_mode(const syntax::Object& operand) {
  if (const std::int64_t* mode = operand.as_integer()) return *mode > 3;
  if (const double* mode = operand.as_real()) return *mode >= 4;
  return false;
}

// Why an object cannot be edited on its own, if it cannot.
std::optional<ContentEditRefusal> object_refusal(const ContentObject& object,
                                                 std::span<const ContentOp> ops) {
  if (object.kind == ContentObjectKind::Text) {
    // The mode may be inherited from before the object, so looking for Tr among its own operations
    // is not enough.
    if (object.start_state && object.start_state->render_mode > 3) return ContentEditRefusal::Clips;
    for (const ContentOp& op : ops) {
      if (op.operator_text == "Tr" && !op.operands.empty() && text_clip_mode(op.operands.front())) {
        return ContentEditRefusal::Clips;
      }
    }
  }
  // A clip outside the object's own q .. Q outlives it; so does a Q that restores a
  // state saved before the object, or a q it leaves open: deleting it would change
  // the nesting of all that follows, and wrapping it would let its Q pop the wrapper.
  std::uint64_t depth = 0;
  // For example, q W n Q passes because the clip ends with its own Q, while Q q is refused at its
  // first operation although the two balance in number.
  for (const ContentOp& op : ops) {
    const syntax::BytesView text = op.operator_text;
    if (text == "q") {
      ++depth;
    } else if (text == "Q") {
      if (depth == 0) return ContentEditRefusal::Clips;
      --depth;
    } else if (depth == 0 && (text == "W" || text == "W*")) {
      return ContentEditRefusal::Clips;
    }
  }
  if (depth > 0) return ContentEditRefusal::Clips;
  return std::nullopt;
}

// A range that does not fit the operations gives an empty span, so callers need no bounds checks
// of their own.
std::span<const ContentOp> object_span(const PageContent& content, const ContentObject& object) {
  if (object.end_op < object.first_op || object.end_op > content.ops.size()) return {};
  return std::span(content.ops).subspan(object.first_op, object.end_op - object.first_op);
}

std::size_t first_segment_holding(const PageContent& content, std::uint64_t position) {
  for (std::size_t i = 0; i < content.segments.size(); ++i) {
    // Both ends count as inside, so a position on the border of two segments belongs to the
    // earlier one, and one at the very end of the last segment is still found.
    if (content.segments[i].start <= position && position <= content.segments[i].end) return i;
  }
  return kNoIndex;
}

void mark_changed(PageContent& content, std::size_t segment) {
  // The bounds check also lets callers pass kNoIndex when no segment was found.
  if (segment < content.segment_changed.size()) content.segment_changed[segment] = 1;
}

void record_removed_range(PageContent& content, const SourceRange& range) {
  for (std::size_t i = 0; i < content.segments.size(); ++i) {
    const ContentSegment& segment = content.segments[i];
    // Ranges that merely touch do not overlap: removing 10 to 20 marks no segment that starts at
    // 20.
    if (segment.end > range.start && segment.start < range.end) mark_changed(content, i);
  }
  content.removed_ranges.push_back(range);
}

// The source bytes the splice's operations came from, block by block: from the first
// token of a block of consecutive operations to the end of its last.
void record_removed(PageContent& content, const std::vector<std::size_t>& remover,
                    std::size_t splice, const OpSplice& s) {
  std::vector<SourceRange> ranges;
  for (std::uint64_t i = s.first; i < s.end; ++i) {
    const ContentOp& op = content.ops[i];
    // Operations won by another splice are recorded by that one, and operations inserted by an
    // earlier edit have no source bytes to remove.
    if (remover[i] != splice || !op.source) continue;
    // Sources of neighbouring operations meet end to end: 0 to 10 and 10 to 25 become one range
    // ending at 25. A gap starts a new range, so bytes between two blocks are not recorded as
    // removed.
    if (!ranges.empty() && op.source->start == ranges.back().end) {
      ranges.back().end = op.source->end;
    } else {
      ranges.push_back({op.token_start, op.source->end});
    }
  }
  for (const SourceRange& range : ranges) record_removed_range(content, range);
  // A pure insertion removes no bytes, but the segment that receives the new operations has
  // changed all the same.
  mark_changed(content, first_segment_holding(content, s.anchor));
}

}  // namespace

std::expected<std::vector<ContentOp>, ContentEditRefusal> collect_object_ops(
    const PageContent& content, std::uint32_t id) {
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr) return std::unexpected(ContentEditRefusal::Unavailable);
  const std::span<const ContentOp> ops = object_span(content, *object);
  if (const auto refusal = object_refusal(*object, ops)) return std::unexpected(*refusal);
  // Returns a copy, so the result stays usable while the page's operations are being replaced.
  return std::vector<ContentOp>(ops.begin(), ops.end());
}

ContentEditResult check_object_ops(const PageContent& content, std::uint32_t id) {
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr) return std::unexpected(ContentEditRefusal::Unavailable);
  if (const auto refusal = object_refusal(*object, object_span(content, *object))) {
    return std::unexpected(*refusal);
  }
  return {};
}

void replace_object_ops(PageContent& content, std::uint32_t id, std::vector<ContentOp> new_ops) {
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr) return;
  OpSplice splice;
  // The object is named by its position in the list, because splice_ops rebuilds that list and
  // leaves the pointer dangling.
  splice.object = static_cast<std::uint64_t>(object - content.objects.data());
  splice.new_ops = std::move(new_ops);
  splice.first = object->first_op;
  splice.end = object->end_op;
  splice.anchor = anchor_at(content, object->first_op);
  const std::uint64_t position = *splice.object;
  std::vector<OpSplice> splices;
  splices.push_back(std::move(splice));
  splice_ops(content, std::move(splices));
  // The bounds were those of the old operations.
  content.objects[position].bounds.reset();
}

void splice_ops(PageContent& content, std::vector<OpSplice> splices,
                const std::set<std::size_t>& remove_whole) {
  if (splices.empty()) return;
  content.ops_changed = true;
  // The sort has to be stable so that splices at the same index insert in the order the caller
  // gave. From here on, k counts in the sorted order.
  std::stable_sort(splices.begin(), splices.end(),
                   [](const OpSplice& a, const OpSplice& b) { return a.first < b.first; });
  const std::size_t op_count = content.ops.size();
  const auto valid = [&](const OpSplice& s) { return s.first <= s.end && s.end <= op_count; };

  // Which splice removes each operation; a later one wins where ranges overlap.
  std::vector<std::size_t> remover(op_count, kNoIndex);
  for (std::size_t k = 0; k < splices.size(); ++k) {
    if (!valid(splices[k])) continue;
    for (std::uint64_t i = splices[k].first; i < splices[k].end; ++i) remover[i] = k;
  }
  // Runs once remover is complete, as a later splice may take over operations, and before the
  // operations are moved out below, as it reads their sources.
  for (std::size_t k = 0; k < splices.size(); ++k) {
    if (valid(splices[k])) record_removed(content, remover, k, splices[k]);
  }

  // Marked content stays balanced: an opening or EMC whose partner survives stays.
  std::vector<bool> retained(op_count, false);
  std::vector<bool> sequence_goes(content.sequences.size(), false);
  for (std::size_t q = 0; q < content.sequences.size(); ++q) {
    const MarkedSequence& sequence = content.sequences[q];
    const std::size_t s = sequence.opening < op_count ? remover[sequence.opening] : kNoIndex;
    const bool has_end = sequence.end && *sequence.end < op_count;
    const std::size_t e = has_end ? remover[*sequence.end] : kNoIndex;
    // A pair goes when one splice takes both ends. When two splices take one end each, both ends
    // stay, unless the caller listed the sequence in remove_whole, whose numbers are positions in
    // the list before the splice.
    if (s != kNoIndex && e != kNoIndex && (s == e || remove_whole.contains(q))) {
      sequence_goes[q] = true;
    } else {
      if (s != kNoIndex) retained[sequence.opening] = true;
      if (e != kNoIndex) retained[*sequence.end] = true;
    }
  }

  std::vector<ContentOp> ops;
  ops.reserve(op_count);
  std::vector<std::size_t> new_index(op_count, kNoIndex);
  std::vector<std::size_t> splice_start(splices.size(), 0);
  std::vector<std::size_t> splice_count(splices.size(), 0);
  std::size_t next = 0;
  const auto insert = [&](std::size_t k) {
    splice_start[k] = ops.size();
    splice_count[k] = splices[k].new_ops.size();
    for (ContentOp& op : splices[k].new_ops) {
      // New operations have no bytes in the stream; the anchor says where there they belong.
      op.source.reset();
      op.token_start = splices[k].anchor;
      ops.push_back(std::move(op));
    }
  };
  for (std::size_t i = 0; i < op_count; ++i) {
    // Insertion comes before the operation at the splice's first index. Replacing 3 to 6 with two
    // operations puts them at 3 and 4, and the old operation 6 lands at 5.
    for (; next < splices.size() && splices[next].first <= i; ++next) insert(next);
    ContentOp& op = content.ops[i];
    if (remover[i] != kNoIndex) {
      if (!retained[i]) continue;
      // A marked content operation kept inside a removed range has had its bytes recorded as
      // removed, so it is treated like a new one and written again.
      op.source.reset();
      op.token_start = splices[remover[i]].anchor;
    }
    new_index[i] = ops.size();
    ops.push_back(std::move(op));
  }
  // Splices that start at the end of the list, such as appended operations, are inserted here.
  for (; next < splices.size(); ++next) insert(next);
  const std::size_t new_count = ops.size();
  content.ops = std::move(ops);

  std::vector<std::size_t> new_sequence(content.sequences.size(), kNoIndex);
  std::vector<MarkedSequence> sequences;
  for (std::size_t q = 0; q < content.sequences.size(); ++q) {
    MarkedSequence& sequence = content.sequences[q];
    if (sequence_goes[q] || sequence.opening >= op_count || new_index[sequence.opening] == kNoIndex) {
      continue;
    }
    sequence.opening = new_index[sequence.opening];
    if (sequence.end) {
      const bool kept = *sequence.end < op_count && new_index[*sequence.end] != kNoIndex;
      // A sequence that had no end, or whose end has no new place, is left open.
      sequence.end = kept ? std::optional<std::uint64_t>(new_index[*sequence.end]) : std::nullopt;
    }
    new_sequence[q] = sequences.size();
    sequences.push_back(std::move(sequence));
  }
  content.sequences = std::move(sequences);

  std::vector<std::size_t> named(content.objects.size(), kNoIndex);
  for (std::size_t k = 0; k < splices.size(); ++k) {
    if (splices[k].object && *splices[k].object < named.size()) named[*splices[k].object] = k;
  }
  std::vector<ContentObject> objects;
  objects.reserve(content.objects.size());
  for (std::size_t j = 0; j < content.objects.size(); ++j) {
    ContentObject& object = content.objects[j];
    const std::uint64_t first = object.first_op;
    const std::uint64_t end = object.end_op;
    const bool first_removed = first < op_count && remover[first] != kNoIndex;
    // An object named by a splice takes exactly the new operations, and survives with an empty
    // range when there are none.
    if (named[j] != kNoIndex) {
      object.first_op = splice_start[named[j]];
      // An unnamed object goes when its first operation lies in a removed range, even if that
      // operation was retained for balance.
      object.end_op = object.first_op + splice_count[named[j]];
    } else if (first < end && first_removed) {
      continue;
    } else {
      if (first < op_count && new_index[first] != kNoIndex) {
        object.first_op = new_index[first];
      } else {
        // An empty object inside a removed range moves to where the new operations start; one past
        // the last operation moves to the new end.
        object.first_op = first_removed ? splice_start[remover[first]] : new_count;
      }
      // The end is taken from the object's last operation, not from the one after it, so
      // operations inserted right behind the object do not slip into it.
      const bool last_kept = end > 0 && end - 1 < op_count && new_index[end - 1] != kNoIndex &&
                             new_index[end - 1] + 1 >= object.first_op;
      object.end_op = last_kept ? new_index[end - 1] + 1 : object.first_op;
    }
    std::vector<std::size_t> enclosing;
    for (const std::size_t q : object.enclosing) {
      // Enclosing sequences are positions too: dropped ones disappear and the rest are renumbered.
      if (q < new_sequence.size() && new_sequence[q] != kNoIndex) enclosing.push_back(new_sequence[q]);
    }
    object.enclosing = std::move(enclosing);
    objects.push_back(std::move(object));
  }
  content.objects = std::move(objects);
}

void replace_op_in_place(PageContent& content, std::uint64_t index, ContentOp op) {
  if (index >= content.ops.size()) return;
  ContentOp& old = content.ops[index];
  content.ops_changed = true;
  // The old range has to be recorded before the assignment below overwrites it. An operation
  // without a source has no bytes to remove.
  if (old.source) record_removed_range(content, {old.token_start, old.source->end});
  mark_changed(content, first_segment_holding(content, old.token_start));
  op.source.reset();
  op.token_start = old.token_start;
  old = std::move(op);
}

}  // namespace osmirapdf::content
