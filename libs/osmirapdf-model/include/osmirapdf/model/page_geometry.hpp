#pragma once

// The boxes, rotation, UserUnit and view geometry of one page of a page tree. Each
// answer is computed on first use and kept in the page's cache, so a page's values
// are read, and its warnings recorded, at most once per tree. A computation that
// fails leaves its slot empty, to be tried again once the bytes are there.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/values.hpp"

namespace osmirapdf::model {

// The effective MediaBox and the CropBox clipped to it. A box that is present but
// not four finite numbers reads as absent, with an invalid-box warning.
[[nodiscard]] std::expected<PageBoxes, cos::ReadError> page_boxes(const PageHandle& page);

// One of the page's own (not inherited) boxes, "BleedBox", "TrimBox" or "ArtBox",
// also "MediaBox" or "CropBox", clipped to the crop box and falling back to it.
// Any other key has no box.
[[nodiscard]] std::expected<std::optional<Rect>, cos::ReadError> page_box(const PageHandle& page,
                                                            std::string_view key);

// The page's own /UserUnit; 1 when absent, and 1 with an invalid-entry warning when
// it is not a positive finite number.
[[nodiscard]] std::expected<double, cos::ReadError> page_user_unit(const PageHandle& page);

// The inherited /Rotate in clockwise quarter turns; 0 when absent, and 0 with an
// invalid-rotate warning when it is not a multiple of 90.
[[nodiscard]] std::expected<std::uint8_t, cos::ReadError> cached_page_rotation(const PageHandle& page);

// The same rotation, neither cached nor warned about.
[[nodiscard]] std::expected<std::uint8_t, cos::ReadError> page_rotation(const PageTree& tree,
                                                          const PageEntry& entry);

// The visible box (crop box, else media box, else US Letter with `defaulted` set and
// an invalid-box warning), the rotation and the UserUnit.
[[nodiscard]] std::expected<PageGeometry, cos::ReadError> page_geometry(const PageHandle& page);

}  // namespace osmirapdf::model
