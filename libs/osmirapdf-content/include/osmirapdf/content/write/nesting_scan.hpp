#pragma once

// How content nests, found in one pass of the operator scan over one or more byte
// segments without building operands: which Q restore nothing, whether q
// levels, a text object or marked content stay open, where the last operation lies,
// and whether the content is already wrapped in one q ... Q pair. Page edits use it to
// check added content and to balance a page before appending to it.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::content {

// A Q read at q depth 0: its segment and the offset of its keyword in that segment.
struct UnmatchedQ {
  std::uint64_t segment = 0;
  std::uint64_t offset = 0;
  friend bool operator==(const UnmatchedQ&, const UnmatchedQ&) = default;
};

struct NestingScan {
  std::vector<UnmatchedQ> unmatched_q;  // in order of occurrence
  std::uint64_t depth = 0;              // q depth at the end
  std::uint64_t max_depth = 0;
  std::uint64_t marked_depth = 0;  // marked-content sequences open at the end
  bool in_text = false;            // a BT after the last ET
  // The first segment is a lone q whose level is closed by a segment of closers only
  // (Q, ET, EMC), nothing else runs at depth 0 after it, and nothing is left open or
  // unmatched: the shape a balancing leaves.
  bool wrapped = false;
  bool any_op = false;
  std::uint64_t last_op_segment = 0;  // meaningful only with any_op
  friend bool operator==(const NestingScan&, const NestingScan&) = default;
};

// The segments are read as one text with a line feed between consecutive ones, under
// the limits the lexer reads content with. Fails only with the lexer's limit failure.
[[nodiscard]] std::expected<NestingScan, cos::ReadError> scan_content_nesting(
    std::span<const syntax::BytesView> segments, const cos::Limits& limits);

}  // namespace osmirapdf::content
