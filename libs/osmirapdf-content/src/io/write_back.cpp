/*
 * Writes an edited page back as bytes, one output per content segment, by patching the source text
 * instead of writing every operation anew. Operations without a source range are new: they are
 * gathered into groups by anchor, then merged with the removed ranges into one sorted list of edit
 * points. Each rebuilt segment is a single walk over that list, copying the untouched bytes
 * between points. A segment that needs no rewrite gets an output without bytes.
 */
#include "osmirapdf/content/write_back.hpp"

#include <algorithm>
#include <tuple>

#include "osmirapdf/syntax/lexer.hpp"
#include "osmirapdf/syntax/serialiser.hpp"

namespace osmirapdf::content {

namespace {

// New operations written before one anchor position.
struct InsertGroup {
  std::uint64_t anchor = 0;
  std::size_t first_op = 0;
};

enum class PointKind : std::uint8_t { Insertion = 0, Cut = 1 };

// Sorts by position, then insertions before cuts, then value. Groups that share a position
// therefore come out in operation order, because their value is the index of their first
// operation.
struct EditPoint {
  std::uint64_t position = 0;
  PointKind kind = PointKind::Insertion;
  std::uint64_t value = 0;  // the group's first operation, or the cut's end
  friend auto operator<=>(const EditPoint& a, const EditPoint& b) {
    return std::tie(a.position, a.kind, a.value) <=> std::tie(b.position, b.kind, b.value);
  }
  friend bool operator==(const EditPoint&, const EditPoint&) = default;
};

// A group is an unbroken run of new operations with the same token_start. New operations at 40, 40
// and 55 give two groups, {40, 0} and {55, 2}; an operation with a source between two new ones
// also starts another group.
std::vector<InsertGroup> insert_groups(const std::vector<ContentOp>& ops) {
  std::vector<InsertGroup> groups;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].source) continue;
    const bool follows_new = i > 0 && !ops[i - 1].source;
    if (!follows_new || groups.empty() || groups.back().anchor != ops[i].token_start) {
      groups.push_back({ops[i].token_start, i});
    }
  }
  return groups;
}

void append_group(const PageContent& content, const InsertGroup& group, syntax::Bytes& out) {
  // A line end keeps the new operations out of a word or a comment before them.
  if (!out.empty() && !syntax::is_white_space(out.back())) out.push_back('\n');
  // The stop condition mirrors the grouping rule in insert_groups, since a group stores only where
  // it begins and not how many operations it has.
  for (std::size_t i = group.first_op; i < content.ops.size(); ++i) {
    const ContentOp& op = content.ops[i];
    if (op.source || op.token_start != group.anchor) break;
    write_op(op, out);
    out.push_back('\n');
  }
}

// Where a group is written: its anchor, except that behind bytes the lexer skipped
// (a string or an image that never ends, dangling operands) no renderer would find
// it, so it goes right after the last operation, in whichever segment that is.
std::uint64_t write_position(const PageContent& content, const InsertGroup& group) {
  if (content.readable_end && group.anchor > *content.readable_end) return *content.readable_end;
  return group.anchor;
}

// Both ends count, so a group anchored just past a segment's last byte is still written into that
// segment.
bool holds(const ContentSegment& segment, std::uint64_t position) {
  return segment.start <= position && position <= segment.end;
}

syntax::Bytes build_segment(const PageContent& content, const ContentSegment& segment,
                            const std::vector<InsertGroup>& groups) {
  const syntax::BytesView text = content.source_text;
  const std::uint64_t start = std::min<std::uint64_t>(segment.start, text.size());
  const std::uint64_t end = std::min<std::uint64_t>(segment.end, text.size());
  std::vector<EditPoint> points;
  for (const SourceRange& removed : content.removed_ranges) {
    // Ranges are half-open and clipped to the segment: a removal of 90 to 120 in a segment of 100
    // to 200 becomes a cut from 100 to 120.
    if (removed.start < end && start < removed.end) {
      points.push_back({std::max(removed.start, start), PointKind::Cut, std::min(removed.end, end)});
    }
  }
  for (const InsertGroup& group : groups) {
    const std::uint64_t at = write_position(content, group);
    if (holds(segment, at)) points.push_back({at, PointKind::Insertion, group.first_op});
  }
  std::sort(points.begin(), points.end());

  syntax::Bytes out;
  // Source bytes before this offset are already written or dropped. It must only move forward:
  // with cuts 10 to 30 and 12 to 15, taking the second end as it stands would bring back bytes 15
  // to 30.
  std::uint64_t copied = start;
  for (const EditPoint& point : points) {
    if (point.position > copied) out.append(text.substr(copied, point.position - copied));
    if (point.kind == PointKind::Cut) {
      copied = std::max(copied, point.value);
    } else {
      copied = std::max(copied, point.position);
      // The point came from this same vector and no two groups share a first operation, so the
      // search finds exactly the right one.
      const auto group = std::find_if(groups.begin(), groups.end(), [&](const InsertGroup& g) {
        return g.first_op == point.value;
      });
      append_group(content, *group, out);
    }
  }
  if (end > copied) out.append(text.substr(copied, end - copied));
  return out;
}

}  // namespace

void write_op(const ContentOp& op, syntax::Bytes& out) {
  // An inline image is written from its stored bytes alone; operands and operator text are not
  // consulted.
  if (op.inline_image) {
    out += *op.inline_image;
    return;
  }
  for (const syntax::Object& operand : op.operands) {
    syntax::object_cos_write(operand, out);
    out.push_back(' ');
  }
  out += op.operator_text;
}

std::vector<SegmentOutput> serialize_page_content(const PageContent& content, bool force) {
  const std::vector<InsertGroup> groups = insert_groups(content.ops);
  std::vector<SegmentOutput> outputs;
  outputs.reserve(content.segments.size());
  for (std::size_t i = 0; i < content.segments.size(); ++i) {
    bool changed = i < content.segment_changed.size() && content.segment_changed[i] != 0;
    // A group moved before skipped bytes may land in a segment nobody touched.
    for (const InsertGroup& group : groups) {
      const std::uint64_t at = write_position(content, group);
      // Only groups that write_position moved are tested here. For a group still at its anchor,
      // the segment_changed flag decides.
      changed = changed || (at != group.anchor && holds(content.segments[i], at));
    }
    SegmentOutput output{std::nullopt, i};
    if (force || changed) output.bytes = build_segment(content, content.segments[i], groups);
    outputs.push_back(std::move(output));
  }
  return outputs;
}

SourceText ops_source_text(const PageContent& content, std::size_t start, std::size_t end) {
  if (end <= start || end > content.ops.size()) return SourceText(syntax::Bytes{});
  const auto first = content.ops.begin() + static_cast<std::ptrdiff_t>(start);
  const auto last = content.ops.begin() + static_cast<std::ptrdiff_t>(end);
  // When all operations in the range have a source, the text is one slice from the first token to
  // the end of the last operation, including whatever lies between them.
  if (std::all_of(first, last, [](const ContentOp& op) { return op.source.has_value(); })) {
    const std::uint64_t from = first->token_start;
    const std::uint64_t to = (last - 1)->source->end;
    const syntax::BytesView text = content.source_text;
    if (from > to || to > text.size()) return SourceText(syntax::BytesView{});
    return SourceText(text.substr(from, to - from));
  }
  // One new operation is enough to have the whole range written out, joined by line ends with none
  // after the last.
  syntax::Bytes written;
  for (auto op = first; op != last; ++op) {
    if (op != first) written.push_back('\n');
    write_op(*op, written);
  }
  return SourceText(std::move(written));
}

}  // namespace osmirapdf::content
