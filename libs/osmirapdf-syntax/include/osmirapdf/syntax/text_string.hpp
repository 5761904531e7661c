#pragma once

// PDF text strings (document information, outline titles, annotation contents, field
// values, ...): PdfString bytes in PDFDocEncoding, UTF-16BE or UTF-8, converted to and
// from the engine's UTF-8 text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::syntax {

// The text of any text string: UTF-16BE after FE FF (language escapes removed),
// UTF-8 after EF BB BF, PDFDocEncoding otherwise. Damage reads as U+FFFD.
std::string decode_text_string(BytesView bytes);

// A string's text (decoded as a text string) or a name's bytes as UTF-8 with
// ill-formed sequences replaced; none for any other object.
std::optional<std::string> object_text(const Object& object);

// The bytes to store for a UTF-8 text, as a literal (not hexadecimal) string:
// PDFDocEncoding when every character has a byte and the bytes cannot be taken for
// a byte-order mark, else FE FF and UTF-16BE. ESC is never written (it would start
// a language escape): it becomes U+FFFD.
Bytes encode_pdf_text_string(std::string_view text);

// The literal string of those bytes.
inline PdfString pdf_text_string(std::string_view text) { return PdfString{encode_pdf_text_string(text), false}; }

// The PDFDocEncoding byte of a character, or none.
std::optional<std::uint8_t> pdfdoc_encode_char(char32_t code_point);

}  // namespace osmirapdf::syntax
