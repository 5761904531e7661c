/*
 * Gives each warning code of font decoding and text extraction its own payload type. Font findings
 * carry an optional object number, while extraction findings carry a page index, some with a
 * limit, a reason or a count beside it.
 */
#pragma once

// The payloads of the warnings font decoding and text extraction raise
// (osmirapdf-text), whose codes are listed in warnings/text.def.

#include <cstdint>
#include <optional>
#include <string_view>

#include "osmirapdf/cos/warnings/forms.hpp"

namespace osmirapdf::cos::warning {

using FontInvalid = MaybeObject<WarningCode::FontInvalid>;
using CmapInvalid = MaybeObject<WarningCode::CmapInvalid>;
using UnmappedGlyph = MaybeObject<WarningCode::UnmappedGlyph>;
using ExtractLimitBlocks = OnPageLimit<WarningCode::ExtractLimitBlocks>;
using ExtractReadingOrderAmbiguous = OnPage<WarningCode::ExtractReadingOrderAmbiguous>;
using ExtractTableAmbiguous = OnPage<WarningCode::ExtractTableAmbiguous>;
using ExtractTableLimit = OnPageLimit<WarningCode::ExtractTableLimit>;
using ExtractStructTreeIgnored = OnPageReason<WarningCode::ExtractStructTreeIgnored>;

struct ExtractUntaggedContent {
  static constexpr WarningCode code = WarningCode::ExtractUntaggedContent;
  std::uint64_t page_index = 0;
  // Part of the equality: the same page with 10 and with 12 characters gives two unequal payloads.
  std::uint64_t chars = 0;
  friend bool operator==(const ExtractUntaggedContent&, const ExtractUntaggedContent&) = default;
};

struct ExtractNeedsOcr {
  static constexpr WarningCode code = WarningCode::ExtractNeedsOcr;
  // A view that must outlive the warning, so pass static text. It precedes the page index, which
  // positional initialisers depend on.
  std::string_view status;
  std::uint64_t page_index = 0;
  friend bool operator==(const ExtractNeedsOcr&, const ExtractNeedsOcr&) = default;
};

using ExtractColumnOrderUncertain = OnPageReason<WarningCode::ExtractColumnOrderUncertain>;

}  // namespace osmirapdf::cos::warning
