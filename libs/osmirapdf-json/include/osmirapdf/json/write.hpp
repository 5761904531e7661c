#pragma once

// A Value as compact JSON text, through the streaming writer (writer.hpp): no
// whitespace, entries in their stored order, floats in their shortest round-trip form
// and always recognisable as floats ("2.0"), a non-finite one as null.

#include <string>

#include "osmirapdf/json/value.hpp"

namespace osmirapdf::json {

void write_json(std::string& buffer, const Value& value);
std::string to_json(const Value& value);

}  // namespace osmirapdf::json
