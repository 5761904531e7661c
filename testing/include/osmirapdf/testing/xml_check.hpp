#pragma once

// A general XML reader's verdict on a text, for the checks that written XML is
// well-formed (namespaces included) whatever our own reader accepts.

#include <string_view>

namespace osmirapdf::testing {

// Whether expat, with namespace processing, reads the whole text without an error.
bool expat_accepts(std::string_view text);

}  // namespace osmirapdf::testing
