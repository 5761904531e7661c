/*
 * Recognises a script that consists of exactly one call to a known AF function and turns it into a
 * typed record, without running any of it. The text goes through the tokenizer, then parse_call,
 * then a lookup in kKnownCalls, and last a reader that checks the count, kind and range of the
 * arguments. A failure at any stage gives an empty result for the whole script, so a caller does
 * not see a partly understood call. The functions at the end work the other way and write strings
 * and range bounds as argument text for such a call.
 */
#include "osmirapdf/model/form_script.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {
namespace {

using syntax::append_utf8;
using syntax::utf8_decode_unit;

constexpr std::size_t kMaxFormatCharacters = 128;

bool is_script_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
using syntax::is_digit;
bool starts_identifier(char c) { return is_script_letter(c) || c == '_' || c == '$'; }
bool continues_identifier(char c) { return starts_identifier(c) || is_digit(c); }
// Each of these becomes a token of one character. Outside a string, a character such as '=', '{'
// or '/' matches no branch of run(), so assignments, blocks and comments make the script
// unrecognised.
bool is_punctuation(char c) {
  return c == '(' || c == ')' || c == '[' || c == ']' || c == ',' || c == ';' || c == '+' ||
         c == '-';
}

using syntax::hex_value;

// Splits a script text into tokens. Each reader starts at `pos_` on the token's first
// byte and leaves `pos_` after it, so the whole text is read once.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  std::optional<std::vector<ScriptToken>> run() {
    std::vector<ScriptToken> tokens;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (starts_identifier(c)) {
        tokens.emplace_back(identifier());
      } else if (is_digit(c) || c == '.') {
        // A dot may start a literal such as ".5". In "this.x" the dot also arrives here, and
        // number() rejects it because an identifier character follows.
        auto value = number();
        if (!value) return std::nullopt;
        tokens.emplace_back(script_token::Number{*value});
      } else if (c == '"' || c == '\'') {
        auto value = string();
        if (!value) return std::nullopt;
        tokens.emplace_back(script_token::String{std::move(*value)});
      } else if (is_punctuation(c)) {
        tokens.emplace_back(script_token::Punctuation{c});
        ++pos_;
      } else {
        const syntax::Utf8Unit unit = utf8_decode_unit(text_.substr(pos_));
        if (!unit.valid || !syntax::is_unicode_white_space(unit.code_point)) {
          return std::nullopt;
        }
        pos_ += unit.length;
      }
    }
    return tokens;
  }

 private:
  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool at_digit() const { return pos_ < text_.size() && is_digit(text_[pos_]); }

  std::size_t skip_digits() {
    const std::size_t start = pos_;
    while (at_digit()) ++pos_;
    return pos_ - start;
  }

  script_token::Identifier identifier() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && continues_identifier(text_[pos_])) ++pos_;
    return {std::string(text_.substr(start, pos_ - start))};
  }

  // Reads digits, an optional fraction and an optional exponent, but no sign, because a leading
  // '+' or '-' is a token of its own. For "1.5e3" the digit count is 2 after the fraction, the
  // exponent reads one more digit, and the whole slice is converted to 1500.
  std::optional<double> number() {
    const std::size_t start = pos_;
    std::size_t digits = skip_digits();
    if (at('.')) {
      ++pos_;
      digits += skip_digits();
    }
    if (digits > 0 && (at('e') || at('E'))) {
      ++pos_;
      if (at('+') || at('-')) ++pos_;
      if (skip_digits() == 0) return std::nullopt;
    }
    // "0x10", "5px" or "1.toString": not a plain literal.
    if (pos_ < text_.size() && continues_identifier(text_[pos_])) return std::nullopt;
    const auto value = syntax::read_double(text_.substr(start, pos_ - start));
    // A literal too large for a double, such as 1e999, must not get through as infinity, since the
    // argument readers compare and cast these values.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
  }

  // pos_ is on the opening quote, and only the same quote ends the string, so an apostrophe may
  // stand inside double quotes. The result is the decoded text without its quotes.
  std::optional<std::string> string() {
    const char quote = text_[pos_++];
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == quote) {
        ++pos_;
        return out;
      }
      if (c == '\\') {
        ++pos_;
        if (!escape(out)) return std::nullopt;
        continue;
      }
      const syntax::Utf8Unit unit = utf8_decode_unit(text_.substr(pos_));
      // A raw line break may not stand in a string. The test needs the decoded unit, since U+2028
      // and U+2029 take three bytes in UTF-8.
      if (ends_line(unit.code_point)) return std::nullopt;
      append_utf8(out, unit.code_point);
      pos_ += unit.length;
    }
    return std::nullopt;  // unterminated
  }

  static bool ends_line(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\u2028' || c == U'\u2029';
  }

  // The escape after a backslash; `pos_` is on the character after it.
  bool escape(std::string& out) {
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    // Optional rather than a plain char, because '\0' is itself a valid result and could not mark
    // the absence of a simple escape.
    std::optional<char> simple;
    switch (c) {
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'v': simple = '\v'; break;
      case '0': simple = '\0'; break;
      case '\n': ++pos_; return true;  // a continued line adds nothing
      case 'x': return hex_digits(out, 2);
      case 'u': return hex_digits(out, 4);
      default: break;
    }
    if (simple) {
      out.push_back(*simple);
      ++pos_;
      return true;
    }
    // Any other character stands for itself, which covers the escaped quotes and the escaped
    // backslash. It is decoded as a unit so that a multi-byte character is taken whole.
    const syntax::Utf8Unit unit = utf8_decode_unit(text_.substr(pos_));
    append_utf8(out, unit.code_point);
    pos_ += unit.length;
    return true;
  }

  // Reads a fixed number of hex digits, so "\x41B" gives 'A' and leaves the 'B' as ordinary text.
  bool hex_digits(std::string& out, std::size_t count) {
    ++pos_;  // the 'x' or 'u'
    // pos_ is at most text_.size() here, as the 'x' or 'u' was inside the text, so the subtraction
    // cannot wrap.
    if (text_.size() - pos_ < count) return false;
    const auto value = hex_escape(text_.substr(pos_, count));
    if (!value) return false;
    append_utf8(out, *value);
    pos_ += count;
    return true;
  }

  // Only a view: the script text has to outlive the tokenizer. The tokens own copies of their text
  // and do not depend on it.
  std::string_view text_;
  std::size_t pos_ = 0;
};

// An argument of the call.
using Argument = std::variant<double, std::string, bool, std::vector<std::string>>;

bool is_punct(const ScriptToken& token, char c) {
  const auto* punct = std::get_if<script_token::Punctuation>(&token);
  return punct != nullptr && punct->character == c;
}

const std::string* identifier_text(const ScriptToken& token) {
  const auto* id = std::get_if<script_token::Identifier>(&token);
  return id != nullptr ? &id->text : nullptr;
}

struct Call {
  std::string name;
  std::vector<Argument> arguments;
};

// One argument starting at `pos`; `pos` is left after it.
std::optional<Argument> argument(std::span<const ScriptToken> tokens, std::size_t& pos) {
  if (pos >= tokens.size()) return std::nullopt;
  const ScriptToken& first = tokens[pos];
  if (const auto* number = std::get_if<script_token::Number>(&first)) {
    ++pos;
    return Argument(std::in_place_type<double>, number->value);
  }
  // The sign and the number are two tokens: "-5" arrives as '-' and 5 and is joined here to -5.
  // Only one sign is allowed, so "--5" fails because the token after the first sign is not a
  // number.
  if (is_punct(first, '+') || is_punct(first, '-')) {
    if (pos + 1 >= tokens.size()) return std::nullopt;
    const auto* number = std::get_if<script_token::Number>(&tokens[pos + 1]);
    if (number == nullptr) return std::nullopt;
    const bool negate = is_punct(first, '-');
    pos += 2;
    return Argument(std::in_place_type<double>, negate ? -number->value : number->value);
  }
  if (const auto* string = std::get_if<script_token::String>(&first)) {
    ++pos;
    return Argument(std::in_place_type<std::string>, string->text);
  }
  if (is_punct(first, '[')) {
    ++pos;
    auto list = string_list(tokens, pos, ']');
    if (!list) return std::nullopt;
    return Argument(std::in_place_type<std::vector<std::string>>, std::move(*list));
  }
  const std::string* name = identifier_text(first);
  if (name == nullptr) return std::nullopt;
  if (*name == "true" || *name == "false") {
    ++pos;
    return Argument(std::in_place_type<bool>, *name == "true");
  }
  if (*name == "new" && pos + 2 < tokens.size()) {
    const std::string* type = identifier_text(tokens[pos + 1]);
    if (type == nullptr || *type != "Array" || !is_punct(tokens[pos + 2], '(')) {
      return std::nullopt;
    }
    pos += 3;
    auto list = string_list(tokens, pos, ')');
    if (!list) return std::nullopt;
    return Argument(std::in_place_type<std::vector<std::string>>, std::move(*list));
  }
  return std::nullopt;
}

// name "(" [argument {"," argument}] ")" [";"], and nothing more.
std::optional<Call> parse_call(std::span<const ScriptToken> tokens) {
  // The shortest call is a name and two parentheses. This check also makes sure that tokens[2]
  // exists below.
  if (tokens.size() < 3) return std::nullopt;
  const std::string* name = identifier_text(tokens[0]);
  if (name == nullptr || !is_punct(tokens[1], '(')) return std::nullopt;
  Call call{*name, {}};
  std::size_t pos = 2;
  if (!is_punct(tokens[pos], ')')) {
    for (;;) {
      auto value = argument(tokens, pos);
      if (!value) return std::nullopt;
      call.arguments.push_back(std::move(*value));
      if (pos < tokens.size() && is_punct(tokens[pos], ',')) {
        ++pos;
        continue;
      }
      break;
    }
    if (pos >= tokens.size() || !is_punct(tokens[pos], ')')) return std::nullopt;
  }
  ++pos;  // ")"
  if (pos < tokens.size() && is_punct(tokens[pos], ';')) ++pos;
  // Anything left over, such as a second statement or a second semicolon, means the script does
  // more than this one call and must not be reduced to it.
  if (pos != tokens.size()) return std::nullopt;
  return call;
}

// Argument readers: none when the argument has another kind or is out of range.

std::optional<double> number_arg(const Argument& arg) {
  const auto* value = std::get_if<double>(&arg);
  return value != nullptr ? std::optional<double>(*value) : std::nullopt;
}

std::optional<bool> bool_arg(const Argument& arg) {
  const auto* value = std::get_if<bool>(&arg);
  return value != nullptr ? std::optional<bool>(*value) : std::nullopt;
}

const std::string* string_arg(const Argument& arg) { return std::get_if<std::string>(&arg); }

// Whole numbers from 0 to 20: 2.0 passes and 2.5 does not. The range is checked before the cast,
// which is undefined for a value that does not fit the target type.
std::optional<std::uint8_t> decimals_arg(const Argument& arg) {
  const auto value = number_arg(arg);
  if (!value || *value < 0 || *value > 20 || std::floor(*value) != *value) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

// Unlike the other number readers, this one refuses no number but maps it to 0 to 4. Fractions are
// rounded down first, so -1 gives 0, 2.7 gives 2, 3.9 gives 3 and 10 gives 4.
std::optional<std::uint8_t> separator_arg(const Argument& arg) {
  const auto value = number_arg(arg);
  if (!value) return std::nullopt;
  const double style = std::floor(*value);
  if (style <= 0) return 0;
  if (style > 3) return 4;
  return static_cast<std::uint8_t>(style);
}

// Negative styles, table indexes and special kinds: whole numbers from 0 to `last`.
std::optional<std::uint8_t> index_arg(const Argument& arg, std::uint8_t last) {
  const auto value = number_arg(arg);
  if (!value || *value < 0 || *value >= 1e9 || std::floor(*value) != *value ||
      *value > last) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(*value);
}

std::optional<std::string> format_arg(const Argument& arg) {
  const std::string* text = string_arg(arg);
  return text != nullptr ? format_text(*text) : std::nullopt;
}

// The position is the index a script passes, so the order must stay: AFDate_Format(2) means
// "mm/dd/yy".
constexpr std::array<std::string_view, 14> kDateFormats = {
    "m/d",         "m/d/yy",       "mm/dd/yy",       "mm/yy",         "d-mmm",
    "d-mmm-yy",    "dd-mmm-yy",    "yy-mm-dd",       "mmm-yy",        "mmmm-yy",
    "mmm d, yyyy", "mmmm d, yyyy", "m/d/yy h:MM tt", "m/d/yy HH:MM",
};

constexpr std::array<std::string_view, 4> kTimeFormats = {
    "HH:MM",
    "h:MM tt",
    "HH:MM:ss",
    "h:MM:ss tt",
};

using Args = std::span<const Argument>;

// All six arguments must be present and of the right kind. The fourth has to be a number, but its
// value is not kept in the record.
std::optional<FormScript> number_format(Args args) {
  if (args.size() != 6) return std::nullopt;
  const auto decimals = decimals_arg(args[0]);
  const auto separator = separator_arg(args[1]);
  const auto negative = index_arg(args[2], 3);
  const auto currency_style = number_arg(args[3]);
  const std::string* currency = string_arg(args[4]);
  const auto currency_first = bool_arg(args[5]);
  if (!decimals || !separator || !negative || !currency_style || currency == nullptr ||
      !currency_first) {
    return std::nullopt;
  }
  return NumberFormat{*currency, *currency_first, *negative, *separator, *decimals};
}

std::optional<FormScript> percent(Args args, bool takes_position) {
  const std::size_t most = takes_position ? 3 : 2;
  if (args.size() < 2 || args.size() > most) return std::nullopt;
  const auto decimals = decimals_arg(args[0]);
  const auto separator = separator_arg(args[1]);
  const auto first = args.size() == 3 ? bool_arg(args[2]) : std::optional<bool>(false);
  if (!decimals || !separator || !first) return std::nullopt;
  return PercentFormat{*first, *separator, *decimals};
}

// Record is the result type named by the caller, while N follows from the table and sets the
// highest index. The index is an 8-bit value, so a table may hold at most 256 entries.
template <class Record, std::size_t N>
std::optional<FormScript> from_table(Args args, const std::array<std::string_view, N>& table) {
  if (args.size() != 1) return std::nullopt;
  const auto index = index_arg(args[0], static_cast<std::uint8_t>(N - 1));
  if (!index) return std::nullopt;
  return Record{std::string(table[*index])};
}

template <class Record>
std::optional<FormScript> from_format(Args args) {
  if (args.size() != 1) return std::nullopt;
  auto format = format_arg(args[0]);
  if (!format) return std::nullopt;
  return Record{std::move(*format)};
}

std::optional<FormScript> special(Args args) {
  if (args.size() != 1) return std::nullopt;
  const auto kind = index_arg(args[0], 3);
  if (!kind) return std::nullopt;
  return SpecialFormat{*kind};
}

// Both numbers are required even where their flag is false; range_bound_argument fits this by
// writing "false, 0" for an absent bound.
std::optional<FormScript> range_validate(Args args) {
  if (args.size() != 4) return std::nullopt;
  const auto check_greater = bool_arg(args[0]);
  const auto greater = number_arg(args[1]);
  const auto check_less = bool_arg(args[2]);
  const auto less = number_arg(args[3]);
  if (!check_greater || !greater || !check_less || !less) return std::nullopt;
  return RangeValidate{*check_greater, *greater, *check_less, *less};
}

std::optional<CalculateOperation> operation_of(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, CalculateOperation>, 5> kOperations = {{
      {"SUM", CalculateOperation::Sum},
      {"AVG", CalculateOperation::Average},
      {"PRD", CalculateOperation::Product},
      {"MIN", CalculateOperation::Minimum},
      {"MAX", CalculateOperation::Maximum},
  }};
  for (const auto& [name, operation] : kOperations) {
    if (text == name) return operation;
  }
  return std::nullopt;
}

// The field names come either as one comma-separated string, which is split here, or as a list of
// strings, which is taken as it is. "a, b" and ["a", "b"] therefore give the same names.
std::optional<FormScript> simple_calculate(Args args) {
  if (args.size() != 2) return std::nullopt;
  const std::string* operation_text = string_arg(args[0]);
  if (operation_text == nullptr) return std::nullopt;
  const auto operation = operation_of(*operation_text);
  if (!operation) return std::nullopt;
  if (const std::string* names = string_arg(args[1])) {
    return SimpleCalculate{split_field_names(*names), *operation};
  }
  if (const auto* list = std::get_if<std::vector<std::string>>(&args[1])) {
    return SimpleCalculate{*list, *operation};
  }
  return std::nullopt;
}

// Selects the argument reader. Format and keystroke calls with equal arguments share a value,
// while the percent pair needs two because only the format call may carry a third argument.
enum class Function {
  NumberFormat,
  PercentFormat,
  PercentKeystroke,
  Date,
  DateEx,
  Time,
  TimeEx,
  Special,
  Range,
  Calculate,
};

struct KnownCall {
  std::string_view name;
  Function function;
  ScriptTrigger role;
};

// Names must be unique: recognise_script keeps going after a match, so a repeated name would use
// its last entry.
constexpr KnownCall kKnownCalls[] = {
    {"AFNumber_Format", Function::NumberFormat, ScriptTrigger::Format},
    {"AFNumber_Keystroke", Function::NumberFormat, ScriptTrigger::Keystroke},
    {"AFPercent_Format", Function::PercentFormat, ScriptTrigger::Format},
    {"AFPercent_Keystroke", Function::PercentKeystroke, ScriptTrigger::Keystroke},
    {"AFDate_Format", Function::Date, ScriptTrigger::Format},
    {"AFDate_Keystroke", Function::Date, ScriptTrigger::Keystroke},
    {"AFDate_FormatEx", Function::DateEx, ScriptTrigger::Format},
    {"AFDate_KeystrokeEx", Function::DateEx, ScriptTrigger::Keystroke},
    {"AFTime_Format", Function::Time, ScriptTrigger::Format},
    {"AFTime_Keystroke", Function::Time, ScriptTrigger::Keystroke},
    {"AFTime_FormatEx", Function::TimeEx, ScriptTrigger::Format},
    {"AFTime_KeystrokeEx", Function::TimeEx, ScriptTrigger::Keystroke},
    {"AFSpecial_Format", Function::Special, ScriptTrigger::Format},
    {"AFSpecial_Keystroke", Function::Special, ScriptTrigger::Keystroke},
    {"AFRange_Validate", Function::Range, ScriptTrigger::Validate},
    {"AFSimple_Calculate", Function::Calculate, ScriptTrigger::Calculate},
};

}  // namespace

// These are the keys of a PDF field's additional-actions dictionary, one for each trigger. The
// empty result is reached only by a value outside the enumeration.
std::string_view script_trigger_key(ScriptTrigger trigger) {
  switch (trigger) {
    case ScriptTrigger::Keystroke: return "K";
    case ScriptTrigger::Format: return "F";
    case ScriptTrigger::Validate: return "V";
    case ScriptTrigger::Calculate: return "C";
  }
  return "";
}

std::optional<std::vector<ScriptToken>> tokenize_script(std::string_view text) {
  return Tokenizer(text).run();
}

// A known call under the wrong trigger is refused: AFNumber_Format is recognised for Format but
// not for Keystroke, although both number calls take the same arguments.
std::optional<FormScript> recognise_script(std::string_view text, ScriptTrigger trigger) {
  const auto tokens = tokenize_script(text);
  if (!tokens) return std::nullopt;
  const auto call = parse_call(*tokens);
  if (!call) return std::nullopt;
  const KnownCall* known = nullptr;
  for (const KnownCall& entry : kKnownCalls) {
    if (entry.name == call->name) known = &entry;
  }
  if (known == nullptr || known->role != trigger) return std::nullopt;
  const Args args = call->arguments;
  switch (known->function) {
    case Function::NumberFormat: return number_format(args);
    case Function::PercentFormat: return percent(args, true);
    case Function::PercentKeystroke: return percent(args, false);
    case Function::Date: return from_table<DateFormat>(args, kDateFormats);
    case Function::DateEx: return from_format<DateFormat>(args);
    case Function::Time: return from_table<TimeFormat>(args, kTimeFormats);
    case Function::TimeEx: return from_format<TimeFormat>(args);
    case Function::Special: return special(args);
    case Function::Range: return range_validate(args);
    case Function::Calculate: return simple_calculate(args);
  }
  return std::nullopt;
}

// Folds the digits from the left: "e9" gives 14, then 14 * 16 + 9 = 233, which is U+00E9. Exactly
// two or four digits are accepted.
std::optional<char32_t> hex_escape(std::string_view digits) {
  if (digits.size() != 2 && digits.size() != 4) return std::nullopt;
  char32_t value = 0;
  for (const char c : digits) {
    const int digit = hex_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(digit);
  }
  if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
  return value;
}

// On entry position is on the first token after the opening bracket. It moves past the closer only
// on success and keeps its value on failure. The closer is a parameter because [...] and new
// Array(...) share this reader. A trailing comma is refused, since a string must follow each
// comma.
std::optional<std::vector<std::string>> string_list(std::span<const ScriptToken> tokens,
                                                    std::size_t& position, char closer) {
  std::vector<std::string> strings;
  std::size_t pos = position;
  if (pos < tokens.size() && is_punct(tokens[pos], closer)) {
    position = pos + 1;
    return strings;
  }
  for (;;) {
    if (pos >= tokens.size()) return std::nullopt;
    const auto* string = std::get_if<script_token::String>(&tokens[pos]);
    if (string == nullptr) return std::nullopt;
    strings.push_back(string->text);
    ++pos;
    if (pos < tokens.size() && is_punct(tokens[pos], ',')) {
      ++pos;
      continue;
    }
    break;
  }
  if (pos >= tokens.size() || !is_punct(tokens[pos], closer)) return std::nullopt;
  position = pos + 1;
  return strings;
}

std::optional<std::string> format_text(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t pos = 0; pos < text.size(); ++characters) {
    // The test comes before the next character is counted, so exactly 128 characters pass and the
    // start of a 129th fails.
    if (characters == kMaxFormatCharacters) return std::nullopt;
    pos += utf8_decode_unit(text.substr(pos)).length;
  }
  if (characters == 0) return std::nullopt;
  return std::string(text);
}

namespace {

// Characters that show nothing or affect the direction of the text around them, so a raw one would
// be hard to notice in a script. U+2028 and U+2029 must be among them, since the tokenizer takes
// them as line ends inside a string.
bool is_invisible_format_character(char32_t c) {
  return c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF;
}

// Four digits are the most it writes, so a character passed here must not exceed 0xFFFF. U+200B is
// cut into 2, 0, 0 and b by shifts of 12, 8, 4 and 0, while 0x7F needs two digits and becomes
// "\x7f".
void append_hex_escape(std::string& out, char32_t c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const int digits = c < 0x100 ? 2 : 4;
  out += c < 0x100 ? "\\x" : "\\u";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kDigits[(c >> shift) & 0xF]);
  }
}

}  // namespace

// Malformed UTF-8 is replaced by U+FFFD rather than reported, so this function has no failure
// result. An apostrophe stays as it is, because the literal is in double quotes.
std::string script_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t pos = 0; pos < text.size();) {
    const syntax::Utf8Unit unit = utf8_decode_unit(text.substr(pos));
    pos += unit.length;
    const char32_t c = unit.valid ? unit.code_point : U'\uFFFD';
    switch (c) {
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      default: break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_invisible_format_character(c)) {
      append_hex_escape(out, c);
    } else {
      append_utf8(out, c);
    }
  }
  out.push_back('"');
  return out;
}

std::optional<std::string> script_string_argument(std::string_view text) {
  if (!format_text(text)) return std::nullopt;
  return script_string_literal(text);
}

// Gives a flag and a number, which are two of the four arguments range_validate reads. A missing
// bound is a valid input; only a number that cannot be written gives no result.
std::optional<std::string> range_bound_argument(std::optional<double> bound) {
  if (!bound) return std::string("false, 0");
  std::string out = "true, ";
  if (!syntax::append_shortest_decimal(out, *bound)) return std::nullopt;
  return out;
}

// At most one leading space is dropped per piece, and empty pieces are kept: "a, b,,c" gives "a",
// "b", "" and "c", and an empty text gives one empty name.
std::vector<std::string> split_field_names(std::string_view names) {
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t comma = names.find(',');
    std::string_view piece = names.substr(0, comma);
    if (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    pieces.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  return pieces;
}

}  // namespace osmirapdf::model
