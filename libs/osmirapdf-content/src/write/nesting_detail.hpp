#pragma once

// The nesting scan with what the check of added content and the balancing of a page
// need besides its result.

#include <cstddef>
#include <expected>
#include <set>
#include <span>

#include "osmirapdf/content/write/nesting_scan.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content::detail {

struct NestingDetail {
  NestingScan scan;
  // Operands the last operation was read with; 0 without operations.
  std::size_t last_op_operands = 0;
  // Only white space follows the last operation (or makes up the whole text): bytes
  // appended after a line feed are then read as operations of their own, whatever the
  // text before them left.
  bool ends_clean = false;
};

// With `names`, every name in the operations' operands is added to it, as the
// resources' naming reads a content stream.
[[nodiscard]] std::expected<NestingDetail, cos::ReadError> scan_nesting_detail(
    std::span<const syntax::BytesView> segments, const cos::Limits& limits,
    std::set<syntax::Bytes>* names = nullptr);

}  // namespace osmirapdf::content::detail
