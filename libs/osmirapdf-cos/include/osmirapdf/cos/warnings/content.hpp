/*
 * Ties each warning code of the content walk to its own payload type, mostly by instantiating a
 * shared shape with the code. Two aliases of the same shape are therefore still distinct types,
 * which lets a variant tell them apart.
 */
#pragma once

// The payloads of the warnings the content-stream walk raises (osmirapdf-content),
// whose codes are listed in warnings/content.def.

#include <cstdint>
#include <optional>
#include <string_view>

#include "osmirapdf/cos/warnings/forms.hpp"

namespace osmirapdf::cos::warning {

using ContentUnknownOperator = InContent<WarningCode::ContentUnknownOperator>;
using ContentBadOperands = InContent<WarningCode::ContentBadOperands>;
using ContentUnbalancedQ = InContent<WarningCode::ContentUnbalancedQ>;
using ContentUnbalancedBt = InContent<WarningCode::ContentUnbalancedBt>;
using ContentUnbalancedMarked = InContent<WarningCode::ContentUnbalancedMarked>;
using ContentSyntax = InContent<WarningCode::ContentSyntax>;

struct ContentResourceMissing {
  static constexpr WarningCode code = WarningCode::ContentResourceMissing;
  std::optional<std::uint32_t> object;
  // A view, not a copy: the text must outlive the warning and its copies, as a string literal
  // does.
  std::string_view category;  // the resource category
  std::uint64_t stream_offset = 0;
  // The offset takes part, so one category missing at two offsets gives unequal payloads.
  friend bool operator==(const ContentResourceMissing&, const ContentResourceMissing&) = default;
};

using InlineImageUnterminated = InContent<WarningCode::InlineImageUnterminated>;
using XobjectCycle = OfObject<WarningCode::XobjectCycle>;
using ContentPathUnpainted = InContent<WarningCode::ContentPathUnpainted>;

}  // namespace osmirapdf::cos::warning
