#pragma once

// The kit every appearance stream is made with: a canvas that collects operations,
// fonts, XObjects and at most one graphics state and is finished into a form XObject
// of its own; the colour and text-state operators; the font resources of the
// standard fonts; and the form that paints another XObject under a matrix.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/build/appearance/content_writer.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/text/standard_fonts.hpp"

namespace osmirapdf::build {

// A form's bounding box, x0, y0, x1, y1, as drawn (not normalised).
struct CanvasBox {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  friend bool operator==(const CanvasBox&, const CanvasBox&) = default;
};

// One appearance stream under construction. The graphics state, when there is one,
// is the resource GS0.
struct AppearanceCanvas {
  ContentWriter content;
  syntax::Dictionary fonts;
  syntax::Dictionary xobjects;
  std::optional<syntax::Dictionary> graphics_state;
  CanvasBox box;
};

// An opacity below 1 (NaN is not) or multiply gives the canvas its graphics state,
// set by the first operation.
AppearanceCanvas begin_canvas(CanvasBox box, double opacity, bool multiply);

struct FinishedCanvas {
  syntax::ObjectId id;
  CanvasBox box;
  friend bool operator==(const FinishedCanvas&, const FinishedCanvas&) = default;
};

// Stores the canvas as a new Flate-compressed form XObject; every canvas is an
// object of its own. The error is the store's.
[[nodiscard]] std::expected<FinishedCanvas, cos::ReadError> finish_canvas(AppearanceCanvas canvas,
                                                                          cos::ObjectStore& store);

// A new form that paints `target`, its XObject resource `name`, under the matrix.
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> wrap_xobject(cos::ObjectStore& store,
                                                                           std::string_view name,
                                                                           syntax::ObjectId target,
                                                                           const model::Matrix& matrix,
                                                                           CanvasBox box);

// G, RG or K (g, rg or k) by the colour's model, each component narrowed.
void write_stroke_colour(const content::Colour& colour, ContentWriter& content);
void write_fill_colour(const content::Colour& colour, ContentWriter& content);

// The box as number objects: whole values below 10^15 integers, others reals, and a
// value that is not finite the integer 0.
syntax::Array box_array(const CanvasBox& box);

// The fonts an appearance uses: standard fonts by index (0 Courier ... 13
// ZapfDingbats), named S and their position in the list, and fonts already in the
// document, named E and their key.
struct FontResourceList {
  std::vector<text::StandardFontIndex> standard;
  std::vector<std::pair<std::uint64_t, syntax::ObjectId>> embedded;
};

// The Font resource dictionary, each standard font a new object (a repeated index a
// second one).
[[nodiscard]] std::expected<syntax::Dictionary, cos::ReadError> standard_font_resources(const FontResourceList& list,
                                                                                        cos::ObjectStore& store);

// Tm with a b c d e f, already narrowed by the caller.
void set_text_matrix(ContentWriter& content, const std::array<float, 6>& matrix);
// /name size Tf.
void select_font(ContentWriter& content, std::string_view name, float size);

// A copy of resources[category][name], the category followed through a reference and
// a stream's dictionary used; none when any step is missing or the category is not a
// dictionary. A failed reference is the error.
[[nodiscard]] std::expected<std::optional<syntax::Object>, cos::ReadError> find_resource(
    const cos::ObjectStore& store, const syntax::Dictionary* resources, std::string_view category,
    std::string_view name);

}  // namespace osmirapdf::build
