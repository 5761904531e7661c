#pragma once

// A page mark laid out on one page: which drawings it has there, what each is (built
// like any added content) and where it sits in the page's layout space (origin at
// the top-left of the page as displayed, y downward, in points).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/added/placement.hpp"

namespace osmirapdf::ops {

// What the layout needs of one page and of the operation's place in its list.
struct MarkPageInput {
  std::string label;
  double width = 0;
  double height = 0;
  std::uint64_t index = 0;       // in the document, from 0
  std::uint64_t page_count = 0;  // of the document
  std::uint64_t ordinal = 0;     // in the operation's list, from 0
  bool image_known = false;
  std::uint32_t image_width = 0;  // as displayed
  std::uint32_t image_height = 0;
};

// A header's or footer's row; watermarks and backgrounds have none.
enum class MarkRow : std::uint8_t { Top, Bottom, None };

struct MarkItem {
  build::ContentObjectSpec spec;
  model::Matrix matrix;  // the drawing's own space onto the layout space
  MarkRow row = MarkRow::None;
  friend bool operator==(const MarkItem&, const MarkItem&) = default;
};

// The drawings in their order (a header and footer's by slot), possibly none.
// Refused with content-object-invalid for an image mark whose size is not known, and
// with invalid-op when a Bates number passes the largest unsigned 64-bit value.
[[nodiscard]] std::expected<std::vector<MarkItem>, OpError> layout_page_mark(const build::PageMarkSpec& spec,
                                                                            const MarkPageInput& page);

// The pagination class the mark is tagged under on a page with these drawings.
[[nodiscard]] ArtifactClass mark_artifact_class(build::MarkKind kind, std::span<const MarkItem> items);

}  // namespace osmirapdf::ops
