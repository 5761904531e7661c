#pragma once

// Text and date entries of dictionaries (the Info dictionary, embedded files, the
// structure tree). Wrong types read as absent; a date that does not parse keeps its
// text and records invalid-date. Dates are written with syntax::fmt_pdf_date.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

struct DateEntry {
  std::string text;  // the string decoded as a text string, kept whether or not it parses
  std::optional<syntax::PdfDate> date;
  friend bool operator==(const DateEntry&, const DateEntry&) = default;
};

// A dictionary as its caller found it: the object (a dictionary or a stream) and the
// number of the reference it was reached through, if any (the trailer's /Info).
struct DateHolder {
  const cos::Reader& reader;
  const syntax::Object& object;
  std::optional<std::uint32_t> number;
};

// The decoded text of a string entry of a dictionary or a stream's dictionary (as
// entry_text reads it); none for any other object.
[[nodiscard]] std::expected<std::optional<std::string>, cos::ReadError> object_text_entry(
    const cos::Reader& reader, const syntax::Object& object, syntax::BytesView key);

// A date entry: none when the entry has no text; otherwise its text and, when the
// text is a valid date, the date. An invalid date warns invalid-date with the label
// "CreationDate", "ModDate" or "other"; in strict mode that warning is the error.
[[nodiscard]] std::expected<std::optional<DateEntry>, cos::ReadError> read_date_entry(const DateHolder& holder,
                                                                        syntax::BytesView key);
// The same of a dictionary reached through the given object number, if any.
[[nodiscard]] std::expected<std::optional<DateEntry>, cos::ReadError> read_date_entry(
    const cos::Reader& reader, const syntax::Dictionary& dict, std::optional<std::uint32_t> number,
    syntax::BytesView key);

}  // namespace osmirapdf::model
