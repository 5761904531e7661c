/*
 * Reads one JSON value from the text, refuses anything but whitespace after it, and adds the
 * stopping position to either error.
 */
#include "osmirapdf/json/parse.hpp"

namespace osmirapdf::json {

ReadResult<Value> parse(std::string_view text, ParseOptions options) {
  TextSource source(text, options);
  auto value = source.capture();
  if (!value) return std::unexpected(source.positioned(std::move(value).error()));
  if (auto end = source.finish(); !end) return std::unexpected(source.positioned(std::move(end).error()));
  return value;
}

}  // namespace osmirapdf::json
