/*
 * Reads the segments of a page's content as one text and follows how q and Q, text objects and
 * marked content nest in it. The segments are joined first, then a single loop counts the nesting
 * and maps each operation back to its segment. The flags that need the whole text, such as
 * wrapped, are worked out after the loop. A failed read ends the scan with its error and no
 * partial result.
 */
#include "osmirapdf/content/write/nesting_scan.hpp"

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>
#include <variant>

#include "nesting_detail.hpp"
#include "osmirapdf/content/operator_scan.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/syntax/lexer.hpp"

namespace osmirapdf::content {

namespace detail {

namespace {

using K = OperatorKind;

// starts[i] is where segment i begins in text. The values strictly ascend, even for empty
// segments, because of the separators; the binary search in the scan relies on that.
struct Joined {
  syntax::Bytes text;
  std::vector<std::uint64_t> starts;
};

// The line feed keeps a keyword at the end of one segment from fusing with the next: "q" and "Q"
// become "q\nQ" with starts 0 and 2, not "qQ".
Joined join_segments(std::span<const syntax::BytesView> segments) {
  Joined joined;
  std::size_t total = segments.empty() ? 0 : segments.size() - 1;
  for (const syntax::BytesView segment : segments) total += segment.size();
  joined.text.reserve(total);
  joined.starts.reserve(segments.size());
  for (const syntax::BytesView segment : segments) {
    if (!joined.starts.empty()) joined.text += '\n';
    joined.starts.push_back(joined.text.size());
    joined.text += segment;
  }
  return joined;
}

// last.base() points just past the last byte that isn't white space, so " q\n" gives 2 - 1 = 1. A
// blank segment stops at the first test, before first is dereferenced.
bool is_lone_q(syntax::BytesView segment) {
  const auto first = std::find_if_not(segment.begin(), segment.end(), syntax::is_white_space);
  const auto last = std::find_if_not(segment.rbegin(), segment.rend(), syntax::is_white_space);
  return first != segment.end() && last.base() - first == 1 && *first == 'q';
}

}  // namespace

std::expected<NestingDetail, cos::ReadError> scan_nesting_detail(
    std::span<const syntax::BytesView> segments, const cos::Limits& limits,
    std::set<syntax::Bytes>* names) {
  const Joined joined = join_segments(segments);
  NestingDetail detail;
  NestingScan& scan = detail.scan;
  // A segment stays true until an operation other than Q, ET or EMC is seen in it, so one without
  // operations counts as closers only.
  std::vector<bool> closers_only(segments.size(), true);
  bool returned = false;
  std::uint64_t return_segment = 0;
  bool after_return = false;
  std::uint64_t tail_start = 0;  // just after the last operation

  OperatorScanner scanner(joined.text, limits, names);
  for (;;) {
    ScanItem item = scanner.read_next_op();
    if (std::holds_alternative<lex::End>(item)) break;
    if (auto* failed = std::get_if<lex::Failed>(&item)) return std::unexpected(std::move(failed->error));
    const auto* operation = std::get_if<lex::ScannedOperation>(&item);
    if (operation == nullptr) continue;  // skipped bytes

    // The first start beyond the keyword is one past its segment: with starts 0 and 2, position 2
    // finds the end, index 2, and so segment 1. As starts[0] is 0, the subtraction can't wrap.
    const auto after = std::upper_bound(joined.starts.begin(), joined.starts.end(),
                                        operation->keyword_position);
    const auto segment = static_cast<std::uint64_t>(after - joined.starts.begin()) - 1;
    const std::uint64_t offset = operation->keyword_position - joined.starts[segment];
    const K kind = operation->op.kind;

    if (kind != K::Restore && kind != K::EndText && kind != K::EndMarked) {
      closers_only[segment] = false;
    }
    if (kind != K::Save && kind != K::Restore && returned && scan.depth == 0) after_return = true;
    switch (kind) {
      case K::Save:
        ++scan.depth;
        scan.max_depth = std::max(scan.max_depth, scan.depth);
        break;
      case K::Restore:
        // A Q at depth 0 is recorded and leaves the depth alone. Only the first return to 0 sets
        // return_segment.
        if (scan.depth == 0) {
          scan.unmatched_q.push_back({segment, offset});
        } else if (--scan.depth == 0 && !returned) {
          returned = true;
          return_segment = segment;
        }
        break;
      case K::BeginText: scan.in_text = true; break;
      case K::EndText: scan.in_text = false; break;
      case K::BeginMarked:
      case K::BeginMarkedProperties: ++scan.marked_depth; break;
      case K::EndMarked:
        if (scan.marked_depth > 0) --scan.marked_depth;
        break;
      default: break;
    }
    scan.any_op = true;
    scan.last_op_segment = segment;
    detail.last_op_operands = operation->operands;
    tail_start = operation->end;
  }
  const syntax::BytesView text(joined.text);
  detail.ends_clean = tail_start <= text.size() &&
                      std::all_of(text.begin() + static_cast<std::ptrdiff_t>(tail_start), text.end(),
                                  syntax::is_white_space);

  // "q", "1 w", "Q" as three segments is wrapped; "q", "1 w Q" is not, as its closing segment also
  // draws state.
  scan.wrapped = !segments.empty() && is_lone_q(segments.front()) && returned &&
                 return_segment < segments.size() && closers_only[return_segment] &&
                 !after_return && scan.unmatched_q.empty() && scan.depth == 0 && !scan.in_text &&
                 scan.marked_depth == 0;
  return detail;
}

}  // namespace detail

std::expected<NestingScan, cos::ReadError> scan_content_nesting(
    std::span<const syntax::BytesView> segments, const cos::Limits& limits) {
  auto detail = detail::scan_nesting_detail(segments, limits);
  if (!detail) return std::unexpected(std::move(detail.error()));
  return std::move(detail->scan);
}

}  // namespace osmirapdf::content
