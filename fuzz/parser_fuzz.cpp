// Drives the object lexer and parser over arbitrary bytes: the token loop, a loop of
// top-level values (with strict and with lenient arrays) and indirect objects with
// their stream heads. Besides the sanitizers, it traps when a read moves backwards or
// beyond the input, when a token or value breaks the limits it was read under, when
// a number read on the way through the bytes differs from what the classifier makes
// of its text, or when a value read from the bytes differs from the same value
// handed its first token to a parser that knows nothing of the values before.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <variant>

#include "fuzz_target.hpp"
#include "osmirapdf/syntax/lexer.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/parser.hpp"

namespace parser_fuzz {

namespace {

using namespace osmirapdf::syntax;

constexpr std::uint64_t kMaxTokenBytes = 4096;
constexpr std::uint64_t kMaxNestingDepth = 64;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

std::uint64_t token_bytes(const Token& token) {
  if (const auto* name = std::get_if<token::Name>(&token)) return name->bytes.size();
  if (const auto* literal = std::get_if<token::LiteralString>(&token)) {
    return literal->bytes.size();
  }
  if (const auto* hex = std::get_if<token::HexString>(&token)) return hex->bytes.size();
  return 0;
}

// The deepest nesting of arrays and dictionaries in a value, walked without recursion
// deeper than the value itself.
std::uint64_t depth_of(const Object& value) {
  std::uint64_t deepest = 0;
  if (const auto* array = value.as_array()) {
    for (const auto& element : *array) deepest = std::max(deepest, depth_of(element));
    return deepest + 1;
  }
  if (const auto* dict = value.as_dictionary()) {
    for (const auto& entry : *dict) deepest = std::max(deepest, depth_of(entry.value));
    return deepest + 1;
  }
  return 0;
}

// Equal tokens, reals to the bit (the sign of a zero counts).
bool same_token(const Token& a, const Token& b) {
  const auto* x = std::get_if<token::Real>(&a);
  const auto* y = std::get_if<token::Real>(&b);
  if (x == nullptr || y == nullptr) return a == b;
  return std::memcmp(&x->value, &y->value, sizeof(double)) == 0;
}

void lex_all(BytesView input) {
  Lexer lexer(input, kMaxTokenBytes);
  for (;;) {
    const std::uint64_t before = lexer.position;
    lexer.skip_white_space();
    const std::uint64_t start = lexer.position;
    auto token = lexer.next_token();
    check(lexer.position <= input.size());
    if (token) {
      if (std::holds_alternative<token::EndOfInput>(*token)) {
        check(lexer.at_end);
        return;
      }
      check(lexer.position > before);
      check(token_bytes(*token) <= kMaxTokenBytes);
      if (std::holds_alternative<token::Integer>(*token) ||
          std::holds_alternative<token::Real>(*token) ||
          std::holds_alternative<token::Keyword>(*token)) {
        const BytesView text = input.substr(start, lexer.position - start);
        check(same_token(*token, classify_regular_token(text)));
      }
    } else {
      check(lexer.position >= before);
      if (lexer.position >= input.size()) return;
      if (lexer.position == before) ++lexer.position;
    }
  }
}

// Each value in turn, with the leniency of a file's reader or of a content stream;
// a second parser is handed each value's first token and must read the same.
void parse_values(BytesView input, bool lenient_arrays) {
  Parser parser(input, kMaxNestingDepth, kMaxTokenBytes);
  Parser handed(input, kMaxNestingDepth, kMaxTokenBytes);
  parser.lenient_arrays = lenient_arrays;
  handed.lenient_arrays = lenient_arrays;
  while (parser.lexer.position < input.size()) {
    const std::uint64_t before = parser.lexer.position;
    auto value = parser.parse_value_at();
    check(parser.lexer.position <= input.size());
    check(parser.lexer.position >= before);
    if (value) check(depth_of(*value) <= kMaxNestingDepth);

    handed.lexer.position = before;
    handed.lexer.at_end = false;
    // Without what earlier values' lookaheads read, it must still read the same.
    handed.lexer.known_integer = {};
    handed.key_skipped = false;
    handed.hit_end = false;
    const bool skipped_before = parser.key_skipped;
    const bool end_before = parser.hit_end;
    if (auto first = handed.lexer.next_token()) {
      auto again = handed.parse_value(std::move(*first), 0);
      check(again.has_value() == value.has_value());
      if (value && again) check(*again == *value);
      if (!value && !again) check(again.error() == value.error());
      check(handed.lexer.position == parser.lexer.position);
      check(!handed.key_skipped || parser.key_skipped);
      check(!handed.hit_end || parser.hit_end);
      check(skipped_before || handed.key_skipped == parser.key_skipped);
      check(end_before || handed.hit_end == parser.hit_end);
    } else {
      check(!value);
    }
    if (parser.lexer.position == before) ++parser.lexer.position;
  }
}

// Tries an indirect object at the start and after every end of line, with the
// leniency of a file's reader.
void parse_objects(BytesView input) {
  const auto resolve = [](std::uint32_t number, std::uint16_t generation) {
    return number % 3 == 0 ? std::nullopt
                           : std::optional<std::int64_t>(number % 97 + generation);
  };
  for (std::size_t start = 0; start < input.size();) {
    Parser parser(input, kMaxNestingDepth, kMaxTokenBytes);
    parser.lenient_arrays = true;
    parser.lexer.position = start;
    auto read = parser.parse_indirect_object(resolve);
    check(parser.lexer.position <= input.size());
    if (read) {
      if (const auto* head = std::get_if<StreamHead>(&*read)) {
        check(head->data_start <= input.size());
        check(parser.lexer.position == head->data_start);
        const std::uint64_t length = head->length && *head->length > 0
                                         ? static_cast<std::uint64_t>(*head->length)
                                         : 0;
        bool hit_end = false;
        (void)endstream_follows(input, head->data_start + length, hit_end);
      } else {
        check(depth_of(std::get<PlainObject>(*read).value) <= kMaxNestingDepth);
      }
    }
    const std::size_t line = input.find_first_of("\r\n", start);
    if (line == BytesView::npos) break;
    start = line + 1;
  }
}

}  // namespace

OSMIRA_FUZZ_TARGET(parser)(const std::uint8_t* data, std::size_t size) {
  const BytesView input(reinterpret_cast<const char*>(data), size);
  lex_all(input);
  parse_values(input, false);
  parse_values(input, true);
  parse_objects(input);
  return 0;
}

}  // namespace parser_fuzz
