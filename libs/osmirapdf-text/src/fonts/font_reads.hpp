#pragma once

// The lenient reads of font dictionary entries that every font loader step uses:
// the plain entry, and the entry read as a dictionary, a number or a number array,
// plus the decoding of a font's streams. What fails to read is absent and marks the
// font damaged; only the failures that must reach the caller come back as errors.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/text/font_encoding.hpp"

namespace osmirapdf::text {

// The failures a lenient font read passes on rather than reading as absent.
bool reaches_font_loader(const cos::ReadError& error);

// An entry, resolved; null (also through a reference to a missing object) is absent.
[[nodiscard]] std::expected<std::optional<cos::Resolved>, cos::ReadError> font_entry(
    const syntax::Dictionary& dict, syntax::BytesView key, FontLoadContext& context);

// The dictionary of a dictionary or of a stream; null for anything else.
const syntax::Dictionary* dict_of(const syntax::Object& object);

// An entry that is a dictionary or a stream (whose dictionary dict_of gives); any
// other type is absent without a flag.
[[nodiscard]] std::expected<std::optional<cos::Resolved>, cos::ReadError> font_dict_entry(
    const syntax::Dictionary& dict, syntax::BytesView key, FontLoadContext& context);

// An entry that is an integer or a real; any other type is absent without a flag.
[[nodiscard]] std::expected<std::optional<double>, cos::ReadError> font_number_entry(
    const syntax::Dictionary& dict, syntax::BytesView key, FontLoadContext& context);

// The finite numbers of an array entry, its elements resolved; every other element
// is skipped and marks the font damaged, and a value that is not an array gives an
// empty list and marks it damaged. Absent only when the entry is.
[[nodiscard]] std::expected<std::optional<std::vector<double>>, cos::ReadError> font_number_array(
    const syntax::Dictionary& dict, syntax::BytesView key, FontLoadContext& context);

// A stream entry's value, decoded. A stream that fails to decode is absent and marks
// the font damaged; strict, data-pending and source failures come back.
[[nodiscard]] std::expected<std::optional<syntax::Bytes>, cos::ReadError> font_stream_data(
    const syntax::Stream& stream, FontLoadContext& context);

// A whole number from 0 to 4294967295.
std::optional<std::uint32_t> whole_u32(double value);

}  // namespace osmirapdf::text
