#pragma once

// An annotation's normal appearance and the mapping that places it on the page, for
// flattening, the annotation operations and sanitising. Reading only.

#include <array>
#include <expected>
#include <optional>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

struct AppearanceStream {
  syntax::Stream stream;
  // The object that held the stream when it was named by reference, so that callers
  // can refer to it instead of copying it.
  std::optional<syntax::ObjectId> object;
  friend bool operator==(const AppearanceStream&, const AppearanceStream&) = default;
};

// Draw the appearance with `matrix`, then `to_rect` ([sx 0 0 sy tx ty]).
struct AppearanceBox {
  std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};
  std::array<double, 6> to_rect{1, 0, 0, 1, 0, 0};
  friend bool operator==(const AppearanceBox&, const AppearanceBox&) = default;
};

// AP/N, or the state of AP/N that AS names.
[[nodiscard]] std::expected<std::optional<AppearanceStream>, cos::ReadError> annot_appearance(
    const cos::Reader& reader, const syntax::Dictionary& annot);

// None when the annotation has no usable Rect or the appearance's transformed BBox
// has no positive finite width and height.
[[nodiscard]] std::expected<std::optional<AppearanceBox>, cos::ReadError> annot_appearance_box(
    const cos::Reader& reader, const syntax::Dictionary& annot,
    const syntax::Dictionary& appearance);

}  // namespace osmirapdf::model
