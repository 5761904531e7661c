#pragma once

// Looking up what content names in its resources, leniently: a missing or unusable
// entry reads as absent, and only strict, data-pending and source failures of the
// reader come back as errors. Also the readers of the few resource values the walk
// interprets: numbers, number arrays, blend modes and colour spaces.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content {

// The seven resource categories content names.
namespace category {
inline constexpr std::string_view kExtGState = "ExtGState";
inline constexpr std::string_view kFont = "Font";
inline constexpr std::string_view kColorSpace = "ColorSpace";
inline constexpr std::string_view kPattern = "Pattern";
inline constexpr std::string_view kShading = "Shading";
inline constexpr std::string_view kXObject = "XObject";
inline constexpr std::string_view kProperties = "Properties";
}  // namespace category

// A found resource: the resolved object and, when the entry was a reference, that
// reference. Missing is none.
struct FoundResource {
  syntax::SharedObject object;  // never null
  std::optional<syntax::ObjectId> reference;
};

template <class T>
using LenientRead = std::expected<std::optional<T>, cos::ReadError>;

// The value as a shared object (a direct one copied); a broken reference and Null
// read as none.
[[nodiscard]] LenientRead<syntax::SharedObject> resolve_resource_object(const cos::Reader& reader,
                                                                        const syntax::Object& value);

// resources[category][name]. Resources (a dictionary, a stream or a reference to
// one), the category and the entry may each be
// missing, a broken reference or of another type: all read as none.
[[nodiscard]] LenientRead<FoundResource> lookup_resource(const cos::Reader& reader,
                                                         const syntax::Object* resources,
                                                         std::string_view category,
                                                         syntax::BytesView name);

// An Array of exactly `length` finite numbers (elements resolved), else none.
[[nodiscard]] LenientRead<std::vector<double>> resolve_number_array(const cos::Reader& reader,
                                                                    const syntax::Object& value,
                                                                    std::size_t length);

// An Integer or a Real with a finite value.
[[nodiscard]] LenientRead<double> resolve_number(const cos::Reader& reader,
                                                 const syntax::Object& value);

// The code 0 (Normal) to 15 (Luminosity) of a /BM value: a name, or the first known
// name of an array ("Compatible" ends the search as Normal); anything else Normal.
std::uint8_t blend_mode(const syntax::Object& value);

// The initial components of a colour space value (a family name, or an array that
// starts with one); none when the space is not one the walk recognises. An empty
// result is recognised (Pattern).
[[nodiscard]] LenientRead<std::vector<double>> read_colour_space(const cos::Reader& reader,
                                                                 const syntax::Object& value);

}  // namespace osmirapdf::content
