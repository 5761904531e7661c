#pragma once

// The nesting scan with what the check of added content needs besides its result.

#include <cstddef>
#include <expected>
#include <span>

#include "osmirapdf/content/write/nesting_scan.hpp"

namespace osmirapdf::content::detail {

struct NestingDetail {
  NestingScan scan;
  // Operands the last operation was read with; 0 without operations.
  std::size_t last_op_operands = 0;
};

[[nodiscard]] std::expected<NestingDetail, cos::ReadError> scan_nesting_detail(
    std::span<const syntax::BytesView> segments, const cos::Limits& limits);

}  // namespace osmirapdf::content::detail
