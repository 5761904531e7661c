// Drives the form script tokenizer and recogniser over arbitrary bytes. Besides the
// sanitizers, it traps when a token or a recognised record breaks the shape it is
// promised to have: finite numbers, well-formed UTF-8 texts, styles and indexes in
// range, and one role per function name.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_target.hpp"
#include "osmirapdf/model/form_script.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace form_script_fuzz {

namespace {

using namespace osmirapdf::model;
using osmirapdf::syntax::is_valid_utf8;
using osmirapdf::syntax::utf8_to_code_points;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void check_token(const ScriptToken& token) {
  if (const auto* id = std::get_if<script_token::Identifier>(&token)) {
    check(!id->text.empty());
    check(std::all_of(id->text.begin(), id->text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  } else if (const auto* number = std::get_if<script_token::Number>(&token)) {
    check(std::isfinite(number->value) && number->value >= 0);
  } else if (const auto* string = std::get_if<script_token::String>(&token)) {
    check(is_valid_utf8(string->text));
  } else {
    const char c = std::get<script_token::Punctuation>(token).character;
    check(std::string_view("()[],;+-").find(c) != std::string_view::npos);
  }
}

void check_format(const std::string& text) {
  check(is_valid_utf8(text));
  const std::size_t characters = utf8_to_code_points(text).size();
  check(characters >= 1 && characters <= 128);
}

void check_record(const FormScript& script) {
  if (const auto* number = std::get_if<NumberFormat>(&script)) {
    check(is_valid_utf8(number->currency));
    check(number->negative_style <= 3 && number->separator_style <= 4 &&
          number->decimals <= 20);
  } else if (const auto* percent = std::get_if<PercentFormat>(&script)) {
    check(percent->separator_style <= 4 && percent->decimals <= 20);
  } else if (const auto* date = std::get_if<DateFormat>(&script)) {
    check_format(date->format);
  } else if (const auto* time = std::get_if<TimeFormat>(&script)) {
    check_format(time->format);
  } else if (const auto* special = std::get_if<SpecialFormat>(&script)) {
    check(special->kind <= 3);
  } else if (const auto* range = std::get_if<RangeValidate>(&script)) {
    check(std::isfinite(range->greater) && std::isfinite(range->less));
  } else {
    const auto& calculate = std::get<SimpleCalculate>(script);
    check(calculate.operation <= CalculateOperation::Maximum);
    for (const auto& name : calculate.field_names) check(is_valid_utf8(name));
  }
}

}  // namespace

OSMIRA_FUZZ_TARGET(form_script)(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tokens = tokenize_script(text);
  if (tokens) {
    for (const auto& token : *tokens) check_token(token);
  }

  int recognised = 0;
  for (const ScriptTrigger trigger : {ScriptTrigger::Keystroke, ScriptTrigger::Format,
                                      ScriptTrigger::Validate, ScriptTrigger::Calculate}) {
    const auto script = recognise_script(text, trigger);
    if (!script) continue;
    check(tokens.has_value());
    check_record(*script);
    ++recognised;
  }
  check(recognised <= 1);

  const auto names = split_field_names(text);
  check(names.size() == static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1);
  return 0;
}

}  // namespace form_script_fuzz
