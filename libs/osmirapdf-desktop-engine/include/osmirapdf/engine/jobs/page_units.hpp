#pragma once

// A page's size in the user's units. The renderer measures pages in default units
// and ignores /UserUnit, while PageInfo, and every size the desktop shows, is points
// × UserUnit: a drawing job sizes its pixels by the latter and lets the renderer's
// measure set only its matrix.

#include <cstdint>
#include <expected>

#include <optional>

#include "osmirapdf/document.hpp"
#include "osmirapdf/error_code.hpp"
#include "osmirapdf/render/records.hpp"

namespace osmirapdf::engine {

// The page's /UserUnit (1 when absent or unusable); a page index past the end gives 1
// and is left to the renderer to refuse. The failure is the reader's code.
[[nodiscard]] std::expected<double, ErrorCode> page_user_unit(const Document& document, std::uint32_t page);

// The page's size as PageInfo gives it (points × UserUnit, to single precision, the
// page's /Rotate applied), from the document's page listing, which it keeps between
// calls; nothing for an index past the end, which the renderer refuses.
[[nodiscard]] std::expected<std::optional<render::PageSize>, ErrorCode> listed_page_size(const Document& document,
                                                                                         std::uint32_t page);

// The renderer's pixels per default unit that draw a page at `pixels_per_unit`
// pixels per user unit.
[[nodiscard]] float renderer_scale(double pixels_per_unit, double user_unit);

}  // namespace osmirapdf::engine
