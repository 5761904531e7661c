#pragma once

// Cuts PDF object syntax into tokens. The lexer works on a view of its input:
// keywords refer to their bytes in place, numbers are read in place, and only
// strings and names are copied, once, while their escapes are resolved. A reader
// that builds its own values (the parser) takes each token as a Lexeme, whose
// decoded bytes go into a buffer of the reader's, and builds no Token at all.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/syntax_error.hpp"

namespace osmirapdf::syntax {

// The bound on string and name tokens that readers use unless told otherwise (16 MiB).
inline constexpr std::uint64_t kDefaultMaxTokenBytes = 16 * 1024 * 1024;

namespace token {

struct Integer {
  std::int64_t value = 0;
  friend bool operator==(const Integer&, const Integer&) = default;
};
struct Real {
  double value = 0;
  friend bool operator==(const Real&, const Real&) = default;
};
// The decoded bytes of a name, without the slash.
struct Name {
  Bytes bytes;
  friend bool operator==(const Name&, const Name&) = default;
};
struct LiteralString {
  Bytes bytes;
  friend bool operator==(const LiteralString&, const LiteralString&) = default;
};
struct HexString {
  Bytes bytes;
  friend bool operator==(const HexString&, const HexString&) = default;
};
struct ArrayOpen {
  friend bool operator==(ArrayOpen, ArrayOpen) { return true; }
};
struct ArrayClose {
  friend bool operator==(ArrayClose, ArrayClose) { return true; }
};
struct DictOpen {
  friend bool operator==(DictOpen, DictOpen) { return true; }
};
struct DictClose {
  friend bool operator==(DictClose, DictClose) { return true; }
};
// A regular token that is not a number (true, obj, R, ...) or a brace: its raw
// bytes, a view into the lexer's input.
struct Keyword {
  BytesView bytes;
  friend bool operator==(const Keyword&, const Keyword&) = default;
};
struct EndOfInput {
  friend bool operator==(EndOfInput, EndOfInput) { return true; }
};

}  // namespace token

using Token = std::variant<token::Integer, token::Real, token::Name, token::LiteralString,
                           token::HexString, token::ArrayOpen, token::ArrayClose,
                           token::DictOpen, token::DictClose, token::Keyword,
                           token::EndOfInput>;

// The kinds of token, in the order of Token's alternatives.
enum class TokenKind : std::uint8_t {
  Integer,
  Real,
  Name,
  LiteralString,
  HexString,
  ArrayOpen,
  ArrayClose,
  DictOpen,
  DictClose,
  Keyword,
  EndOfInput,
};

// Why a token could not be read.
enum class LexFailure : std::uint8_t {
  None,
  UnexpectedEnd,        // the input ended inside the token
  UnbalancedDelimiter,  // a ")" or a lone ">"
  InvalidHexDigit,
  TooLong,              // decoded bytes beyond max_token_bytes
};

// A token, or the failure to read one, without bytes of its own: small and trivially
// copied, so that a reader that builds its own values pays for no Token. A keyword's
// bytes, and a name's when it has no "#" escape, are views into the input (`text`);
// an escaped name and every string are decoded into the buffer the reader passed
// (`in_buffer`), which `text` then views.
struct Lexeme {
  TokenKind kind = TokenKind::EndOfInput;
  LexFailure failure = LexFailure::None;
  bool in_buffer = false;
  union {
    std::int64_t integer = 0;
    double real;
    std::uint64_t failed_at;  // where the failure is reported
  };
  BytesView text;

  bool failed() const { return failure != LexFailure::None; }
  // The failure as next_token reports it.
  SyntaxError error() const;
};

namespace detail {

enum ByteClass : std::uint8_t { kRegular = 0, kWhiteSpace = 1, kDelimiter = 2 };

inline constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (const unsigned char c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) classes[c] = kWhiteSpace;
  for (const unsigned char c : BytesView("%()/<>[]{}")) classes[c] = kDelimiter;
  return classes;
}();

}  // namespace detail

// PDF white space: NUL, TAB, LF, FF, CR and SP (vertical tab is not).
inline bool is_white_space(unsigned char byte) {
  return detail::kByteClasses[byte] == detail::kWhiteSpace;
}
// White space and the bytes % ( ) / < > [ ] { }; every other byte is regular.
inline bool is_delimiter(unsigned char byte) {
  return detail::kByteClasses[byte] != detail::kRegular;
}

// One lexer per parse, over a buffer the caller keeps alive: a whole file, a window
// of it, or decoded object-stream data. Positions are offsets into that buffer.
struct Lexer {
  BytesView input;
  std::uint64_t position = 0;
  std::uint64_t max_token_bytes = kDefaultMaxTokenBytes;
  // Set whenever a scan reaches the end of the input: a token read there might
  // have continued in more data.
  bool at_end = false;
  // An integer token that a lookahead has read already, so that next_plain_integer
  // at its start answers it without reading it again. A fact of the input, whoever
  // moves the position; a lexer over other input starts without one.
  struct KnownInteger {
    std::uint64_t at = UINT64_MAX;
    std::uint64_t end = 0;
    std::int64_t value = 0;
  } known_integer;

  Lexer() = default;
  explicit Lexer(BytesView input_bytes, std::uint64_t max_token = kDefaultMaxTokenBytes)
      : input(input_bytes), max_token_bytes(max_token) {}
  explicit Lexer(const char* input_bytes, std::uint64_t max_token = kDefaultMaxTokenBytes)
      : Lexer(BytesView(input_bytes), max_token) {}
  // The lexer only views its input: a temporary buffer would be gone before use.
  Lexer(Bytes&&, std::uint64_t = 0) = delete;

  // The next token; the position moves past what was read.
  [[nodiscard]] std::expected<Token, SyntaxError> next_token();

  // The next token read exactly as next_token reads it (position, at_end, failures),
  // with the decoded bytes of a string or an escaped name in `buffer`, replacing what
  // it held; other tokens leave it alone.
  [[nodiscard]] Lexeme next_lexeme(Bytes& buffer);

  // The next token when it is a number or keyword (braces included), as its raw
  // text; none for any other token. Either way the token is consumed as next_token would (setting
  // at_end alike), its errors are dropped, and names are scanned without being
  // built. This serves lookahead that only a number or a keyword can satisfy.
  std::optional<BytesView> next_regular_token();

  // The next token's raw bytes when it is a name without "#" escapes, consumed; none
  // for any other token, which is then left for next_lexeme (only white space and
  // comments before it are passed). Serves callers that take names as they stand.
  std::optional<BytesView> next_plain_name();

  // The next token's value when it is an integer of at most eighteen digits (a sign
  // allowed), consumed exactly as next_lexeme would; none for any other token, which
  // is then left for next_lexeme (only white space and comments before it are
  // passed). The parser's commonest values, answered in registers.
  std::optional<std::int64_t> next_plain_integer();

  // Moves past white space and comments.
  void skip_white_space() {
    // Most calls stand at a token already; those take no call.
    if (position < input.size()) {
      const auto byte = static_cast<unsigned char>(input[position]);
      if (!is_white_space(byte) && byte != '%') return;
    }
    skip_white_space_run();
  }

 private:
  void skip_white_space_run();
};

// A number or keyword from the text of one regular token: Integer, Real or Keyword.
Token classify_regular_token(BytesView text);

}  // namespace osmirapdf::syntax
