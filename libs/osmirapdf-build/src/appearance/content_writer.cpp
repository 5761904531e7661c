/*
 * Builds content stream text with one operation per line. Operands collect on a line until op
 * writes the operator and closes it; in_operation_ records whether a line is open, and so whether
 * a space or a newline comes next. The newline is written before a line, never after, so the text
 * does not end in one.
 */
#include "osmirapdf/build/appearance/content_writer.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/serialiser.hpp"

namespace osmirapdf::build {

// Out-of-range values become 0 instead of being clamped to the limit: 1e39 gives 0, not the
// largest float.
float narrow(double value) {
  // Checked before the conversion: a double beyond the float range has no float to
  // become, and the conversion itself would be undefined.
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return 0.0f;
  return static_cast<float>(value);
}

void append_operand_number(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += '0';
    return;
  }
  // 2^31 is exact as a float; every integral float below it in magnitude is an int32.
  if (value == std::trunc(value) && value >= -2147483648.0f && value < 2147483648.0f) {
    syntax::append_int64(out, static_cast<std::int32_t>(value));
    return;
  }
  syntax::append_shortest_decimal(out, value);
}

ContentWriter::ContentWriter() { text_.reserve(kInitialCapacity); }

void ContentWriter::begin_operand() {
  if (in_operation_) {
    text_ += ' ';
    return;
  }
  if (!text_.empty()) text_ += '\n';
  in_operation_ = true;
}

ContentWriter& ContentWriter::number(float value) {
  begin_operand();
  append_operand_number(text_, value);
  return *this;
}

ContentWriter& ContentWriter::name(std::string_view name) {
  begin_operand();
  syntax::write_name(name, text_);
  return *this;
}

ContentWriter& ContentWriter::string(syntax::BytesView bytes) {
  begin_operand();
  syntax::object_cos_write(syntax::Object(syntax::PdfString{syntax::Bytes(bytes), false}), text_);
  return *this;
}

// The whole array counts as one operand: 3 and 2.5 give [3 2.5], and an empty span gives [].
ContentWriter& ContentWriter::number_array(std::span<const double> values) {
  begin_operand();
  text_ += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text_ += ' ';
    append_operand_number(text_, narrow(values[i]));
  }
  text_ += ']';
  return *this;
}

void ContentWriter::op(std::string_view operator_name) {
  // An operator without operands, such as q, has no open line and must start its own.
  if (in_operation_) {
    text_ += ' ';
  } else if (!text_.empty()) {
    text_ += '\n';
  }
  text_ += operator_name;
  in_operation_ = false;
}

void ContentWriter::op(std::string_view operator_name, std::initializer_list<double> operands) {
  // Operands come first because content streams are postfix.
  for (const double value : operands) real(value);
  op(operator_name);
}

}  // namespace osmirapdf::build
