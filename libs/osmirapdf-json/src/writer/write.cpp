/*
 * Writes a whole Value as compact JSON text.
 */
#include "osmirapdf/json/write.hpp"

#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::json {

void write_json(std::string& buffer, const Value& value) {
  // Moving the buffer in and back appends without copying its text.
  Writer writer(Layout::compact, std::move(buffer));
  writer.value(value);
  buffer = std::move(writer).take();
}

std::string to_json(const Value& value) {
  Writer writer(Layout::compact);
  writer.value(value);
  return std::move(writer).take();
}

}  // namespace osmirapdf::json
