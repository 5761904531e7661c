#pragma once

// The one JSON string escaper of both programs: every hand-written answer, record
// writer and summary goes through it, so the same text always reads the same.

#include <string>
#include <string_view>

namespace osmirapdf::json {

// Appends `text` JSON-escaped, without the surrounding quotation marks. Only the
// quotation mark, the backslash and bytes below 0x20 are escaped (0x08, 0x09, 0x0A,
// 0x0C and 0x0D by their short forms, the rest as \u00xx in lower case); the solidus,
// DEL and every byte of a multi-byte UTF-8 character are copied as they stand.
void write_json_string(std::string& buffer, std::string_view text);

// The same, with every character beyond ASCII written as its \uxxxx escape (a
// surrogate pair above U+FFFF), in lower case: the text is then plain ASCII, which the
// web view takes over without converting it. An ill-formed UTF-8 run is written as one
// U+FFFD.
void write_json_string_ascii(std::string& buffer, std::string_view text);

}  // namespace osmirapdf::json
