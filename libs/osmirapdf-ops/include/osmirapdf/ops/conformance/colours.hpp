#pragma once

// Whether content a PDF/A document's edits added paints only in the device colour
// spaces its output intent allows. The check reads objects and gives a verdict,
// never a position: the review turns a false into a warning and the save goes on.
//
// Hostile content is bounded: forms and tiling patterns nest at most four deep and
// are walked once per state they are entered with, colour-space arrays are followed
// three levels, and at most 64 graphics states are saved.

#include <expected>
#include <optional>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct AllowedDeviceSpaces {
  bool gray = false;
  bool rgb = false;
  bool cmyk = false;
  // Whether DefaultGray, DefaultRGB and DefaultCMYK in the resources in force can make
  // a device space acceptable (PDF/A-2 on).
  bool honour_defaults = false;
  friend bool operator==(const AllowedDeviceSpaces&, const AllowedDeviceSpaces&) = default;
};

// The spaces an output intent allows; none when its colour cannot be told, in which
// case no content is checked.
std::optional<AllowedDeviceSpaces> allowed_device_spaces(model::IntentColour intent, bool honour_defaults);

// A colour space object (a name, or an array or a reference to one) judged against
// the spaces; depth is 0 from outside.
[[nodiscard]] std::expected<bool, cos::ReadError> colour_space_allowed(const cos::Reader& reader,
                                                                       const syntax::Object& space,
                                                                       const AllowedDeviceSpaces& allowed,
                                                                       unsigned depth = 0);

// The spaces with those the resources' default colour spaces make acceptable.
[[nodiscard]] std::expected<AllowedDeviceSpaces, cos::ReadError> with_defaults(
    const cos::Reader& reader, AllowedDeviceSpaces allowed, const syntax::Dictionary* resources);

// Whether the stream the target leads to, the forms it draws and the tiling patterns
// it paints with stay inside the allowed spaces. Parent resources are those in force
// when the stream has none of its own (a page's, for a form placed on it). A target
// that is no stream conforms. Errors are the store's hard read failures only.
[[nodiscard]] std::expected<bool, cos::ReadError> check_content_colours(
    const cos::Reader& reader, const syntax::Object& target, const AllowedDeviceSpaces& allowed,
    const syntax::Dictionary* parent_resources = nullptr);

}  // namespace osmirapdf::ops
