#pragma once

// Content-stream operations written as appearance streams hold them: one operation a
// line, operands separated by single spaces, the operator last. Every number is
// narrowed to a 32-bit float first, so what is drawn is what a reader of the stream
// gets back, and a value that is not finite (or too large for a float) is written as
// 0: no "nan" or "inf" can reach a stream, whatever the geometry handed in.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::build {

// The 32-bit float a coordinate, width or colour component is drawn as: 0 for a NaN,
// an infinity or a value beyond the range of a float.
float narrow(double value);

// A float as an operand: an integral value that survives a trip through a 32-bit
// integer as that integer ("-20", and "0" for -0), any other value as the shortest
// positional decimal that reads back to the same float ("0.33333334"). Never an
// exponent, so every text is a valid PDF number.
void append_operand_number(std::string& out, float value);

class ContentWriter {
 public:
  // The capacity every appearance buffer starts with.
  static constexpr std::size_t kInitialCapacity = 1204;

  ContentWriter();

  // Operands of the operation being written; the first one of an operation starts
  // its line.
  ContentWriter& number(float value);
  ContentWriter& real(double value) { return number(narrow(value)); }
  // A name operand, escaped as PDF names are: "GS0" gives /GS0.
  ContentWriter& name(std::string_view name);
  // A literal string operand, its bytes escaped where PDF string syntax needs it.
  ContentWriter& string(syntax::BytesView bytes);
  // An array of numbers, each through narrow: [3 2].
  ContentWriter& number_array(std::span<const double> values);
  // Ends the operation with its operator.
  void op(std::string_view operator_name);

  // An operation of numbers only: op("m", {x, y}).
  void op(std::string_view operator_name, std::initializer_list<double> operands);

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }
  bool empty() const { return text_.empty(); }

 private:
  void begin_operand();

  std::string text_;
  bool in_operation_ = false;
};

}  // namespace osmirapdf::build
