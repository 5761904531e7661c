// Drives the form script tokenizer and recogniser over arbitrary bytes, and the value
// formats, date reading, masks and checks over a pattern and a value cut from them.
// Besides the sanitizers, it traps when a token or a recognised record breaks the
// shape it is promised to have (finite numbers, well-formed UTF-8 texts, styles and
// indexes in range, one role per function name), when a date read is not a date, and
// when a check accepts a value it did not keep or rewrite as a number. A behaviour made
// from the bytes is written as helper-call scripts, and each script written must read
// back as that behaviour.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_target.hpp"
#include "osmirapdf/model/form_script.hpp"
#include "osmirapdf/ops/forms/behaviour.hpp"
#include "osmirapdf/ops/forms/value_checks.hpp"
#include "osmirapdf/ops/forms/value_format.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace form_script_fuzz {

namespace {

using namespace osmirapdf::model;
using osmirapdf::syntax::is_valid_utf8;
using osmirapdf::syntax::utf8_to_code_points;

// A trap still fires in builds where assert would be compiled out, so a broken property ends the
// run on the input that caused it.
void check(bool condition) {
  if (!condition) __builtin_trap();
}

void check_token(const ScriptToken& token) {
  if (const auto* id = std::get_if<script_token::Identifier>(&token)) {
    check(!id->text.empty());
    // Where char is signed, a byte of 0x80 or more is negative and would pass the comparison
    // without the cast.
    check(std::all_of(id->text.begin(), id->text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  } else if (const auto* number = std::get_if<script_token::Number>(&token)) {
    // A number token carries no sign: '-' and '+' come as punctuation tokens of their own, so -5
    // is two tokens.
    check(std::isfinite(number->value) && number->value >= 0);
  } else if (const auto* string = std::get_if<script_token::String>(&token)) {
    check(is_valid_utf8(string->text));
  } else {
    // std::get throws if the token is some other alternative, so a token kind added without a
    // branch here also ends the run.
    const char c = std::get<script_token::Punctuation>(token).character;
    check(std::string_view("()[],;+-").find(c) != std::string_view::npos);
  }
}

void check_format(const std::string& text) {
  check(is_valid_utf8(text));
  // The limit counts code points, not bytes: 128 two-byte characters take 256 bytes and still
  // pass.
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
    // Tests only the upper end, so it means something only while Maximum stays the highest
    // enumerator.
    check(calculate.operation <= CalculateOperation::Maximum);
    for (const auto& name : calculate.field_names) check(is_valid_utf8(name));
  }
}

// A pattern of up to 255 bytes (the first byte gives its length) and the value after it.
void check_value_functions(std::string_view bytes, const std::optional<FormScript>& recognised) {
  namespace ops = osmirapdf::ops;
  // Without this, bytes[0] would read past the end and size() - 1 would wrap round.
  if (bytes.empty()) return;
  // The first byte is capped by what follows it. With 10 bytes in all, a first byte of 3 gives a
  // 3-byte pattern and a 6-byte value; a first byte of 200 gives a 9-byte pattern and an empty
  // value. So 1 + length never passes the end, and neither substr can throw.
  const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(bytes[0]), bytes.size() - 1);
  const std::string_view pattern = bytes.substr(1, length);
  const std::string_view value = bytes.substr(1 + length);

  if (const auto date = ops::parse_date_value(pattern, value)) {
    // Each field is tested on its own; the day is not compared with the length of its month.
    check(date->month >= 1 && date->month <= 12 && date->day >= 1 && date->day <= 31);
    check(date->hour >= 0 && date->hour < 24 && date->minute >= 0 && date->minute < 60 && date->second >= 0 &&
          date->second < 60);
    (void)ops::format_date_value(pattern, *date);
  }
  const std::string masked = ops::apply_mask(pattern, value);
  check(masked.size() <= pattern.size() + value.size());
  if (const auto number = ops::parse_field_number(value)) check(std::isfinite(*number));

  // The recognised format may be nullopt, which sends the no-format case through the same checks.
  // The pattern goes into DateFormat as raw bytes, so it need not be the well-formed text of 1 to
  // 128 characters that a recognised format has.
  const std::optional<FormScript> checks[] = {recognised, DateFormat{std::string(pattern)},
                                              NumberFormat{"", false, 0, 3, 2}, NumberFormat{},
                                              SpecialFormat{2}, RangeValidate{true, -1, true, 1}};
  for (const auto& format : checks) {
    const auto shown = ops::format_field_value(format, value);
    // Only a number format may ask for red; the optional is tested before it is dereferenced.
    check(!shown.negative_red || (format && std::holds_alternative<NumberFormat>(*format)));
    const auto accepted = ops::check_field_value(format, value);
    // Refusing a value is always allowed. Accepting it unchanged is too, but a rewritten value
    // must itself read as a number.
    if (accepted && *accepted != value) check(ops::parse_field_number(*accepted).has_value());
  }
}

// A behaviour from the bytes: the first picks the kind and its small numbers, the
// rest (made well-formed) is its text.
void check_written_behaviour(std::string_view bytes) {
  namespace ops = osmirapdf::ops;
  // Two bytes make the choices, and at least one must be left for the text or the bound.
  if (bytes.size() < 3) return;
  const auto pick = static_cast<std::uint8_t>(bytes[0]);
  const auto small = static_cast<std::uint8_t>(bytes[1]);
  const std::string text = osmirapdf::syntax::utf8_decode_lossy(bytes.substr(2));
  // The same remainders are cast to the builder's enums and stored as plain numbers in the
  // expected record, so the two numberings must agree. A small of 13 gives separator 3, negative
  // style 1 and 13 decimals.
  const auto separator = static_cast<ops::SeparatorStyle>(small % 5);
  ops::BehaviourSpec behaviour;
  std::optional<FormScript> expected;
  // The top bit of pick is a flag beside the kind: 0x07 and 0x85 (133) both leave 0 and choose a
  // number, but only 0x85 prepends the currency.
  switch (pick % 7) {
    case 0: {
      const auto negative = static_cast<ops::NegativeStyle>(small % 4);
      const bool prepend = (pick & 0x80) != 0;
      behaviour = ops::format_spec::Number{small, separator, negative, text, prepend};
      expected = NumberFormat{text, prepend, static_cast<std::uint8_t>(small % 4), static_cast<std::uint8_t>(small % 5),
                              small};
      break;
    }
    case 1:
      behaviour = ops::format_spec::Percent{small, separator, (pick & 0x80) != 0};
      expected = PercentFormat{(pick & 0x80) != 0, static_cast<std::uint8_t>(small % 5), small};
      break;
    case 2:
      behaviour = ops::format_spec::Date{text};
      expected = DateFormat{text};
      break;
    case 3:
      behaviour = ops::format_spec::Time{text};
      expected = TimeFormat{text};
      break;
    case 4:
      behaviour = ops::format_spec::Special{static_cast<ops::SpecialKind>(small % 4)};
      expected = SpecialFormat{static_cast<std::uint8_t>(small % 4)};
      break;
    case 5: {
      double bound = 0;
      // Copied because the bytes may not be aligned for a double. Fewer than eight leave the rest
      // of bound zero, and the result may be NaN or infinite.
      std::memcpy(&bound, bytes.data() + 2, std::min(sizeof bound, bytes.size() - 2));
      behaviour = ops::ValidateSpec{bound, std::nullopt};
      // A missing upper bound is expected back as false with a limit of 0.
      expected = RangeValidate{true, bound, false, 0};
      break;
    }
    default: {
      std::vector<std::string> fields;
      // Both sides take their names from this one split, so a comma in the text separates names
      // and never sits inside one.
      for (std::string& name : split_field_names(text)) fields.push_back(std::move(name));
      behaviour = ops::CalculateSpec{static_cast<ops::CalculateFunction>(small % 5), fields};
      expected = SimpleCalculate{fields, static_cast<CalculateOperation>(small % 5)};
      break;
    }
  }
  static constexpr ScriptTrigger kAll[] = {ScriptTrigger::Keystroke, ScriptTrigger::Format, ScriptTrigger::Validate,
                                           ScriptTrigger::Calculate};
  const auto built = ops::build_behaviour_scripts(behaviour, kAll);
  // The builder may refuse a behaviour, such as one with too many decimals; only what it writes is
  // held to the round trip.
  if (!built) return;
  for (const ops::ScriptItem& item : *built) {
    check(item.script.size() <= 32768);
    // Each script is read under the trigger it was written for, since recognition depends on the
    // trigger.
    const auto read = recognise_script(item.script, item.slot);
    check(read.has_value());
    // A percent keystroke carries no sign position.
    if (item.slot == ScriptTrigger::Keystroke && std::holds_alternative<PercentFormat>(*expected)) {
      // Only the decimals are compared here; std::get still insists that the script read back as a
      // percent format.
      check(std::get<PercentFormat>(*read).decimals == std::get<PercentFormat>(*expected).decimals);
    } else {
      check(*read == *expected);
    }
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
  std::optional<FormScript> found;
  for (const ScriptTrigger trigger : {ScriptTrigger::Keystroke, ScriptTrigger::Format,
                                      ScriptTrigger::Validate, ScriptTrigger::Calculate}) {
    const auto script = recognise_script(text, trigger);
    if (!script) continue;
    // Recognition under any trigger implies that the whole text tokenizes.
    check(tokens.has_value());
    check_record(*script);
    // The loop goes on after a match so that a second trigger accepting the same text is counted
    // and trapped below.
    found = script;
    ++recognised;
  }
  check(recognised <= 1);
  check_value_functions(text, found);
  check_written_behaviour(text);

  const auto names = split_field_names(text);
  // Empty pieces are kept: "a,,b" gives three names, and empty text gives one.
  check(names.size() == static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1);
  return 0;
}

}  // namespace form_script_fuzz
