#include "osmirapdf/json/write.hpp"

#include "osmirapdf/json/escape.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::json {

namespace {

void write_float_value(std::string& buffer, double value) {
  const std::string text = syntax::write_double(value);
  buffer += text;
  // "2" would read back as an integer.
  if (text.find_first_of(".eE") == std::string::npos) buffer += ".0";
}

}  // namespace

void write_json(std::string& buffer, const Value& value) {
  std::visit(syntax::Overloaded{
                 [&](std::nullptr_t) { buffer += "null"; },
                 [&](bool b) { buffer += b ? "true" : "false"; },
                 [&](std::uint64_t n) { buffer += syntax::write_uint64(n); },
                 [&](std::int64_t n) { buffer += syntax::write_int64(n); },
                 [&](double n) { write_float_value(buffer, n); },
                 [&](const Text& t) {
                   buffer += '"';
                   write_json_string(buffer, t.view());
                   buffer += '"';
                 },
                 [&](const Array& array) {
                   buffer += '[';
                   for (std::size_t i = 0; i < array.size(); ++i) {
                     if (i > 0) buffer += ',';
                     write_json(buffer, array[i]);
                   }
                   buffer += ']';
                 },
                 [&](const Object& object) {
                   buffer += '{';
                   for (std::size_t i = 0; i < object.size(); ++i) {
                     if (i > 0) buffer += ',';
                     buffer += '"';
                     write_json_string(buffer, object[i].key.view());
                     buffer += "\":";
                     write_json(buffer, object[i].value);
                   }
                   buffer += '}';
                 },
             },
             value.data());
}

std::string to_json(const Value& value) {
  std::string buffer;
  write_json(buffer, value);
  return buffer;
}

}  // namespace osmirapdf::json
