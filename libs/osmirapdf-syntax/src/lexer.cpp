/*
 * Reads the bytes of `input` from `position` onward as a sequence of lexemes. next_lexeme skips
 * white space, looks at the first byte and either answers at once or hands over to a Scanner,
 * which works on the same Lexer's position, limit and at_end. A lexeme's text lies in the input
 * or, once decoded, in the caller's buffer; next_token moves it from there into a token. A failure
 * travels inside the lexeme as a reason and an offset, and becomes a SyntaxError only when error()
 * is called. The next_plain_ functions are shortcuts that decline what they can't read simply and
 * leave it for next_lexeme.
 */
#include "osmirapdf/syntax/lexer.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/number_text.hpp"

namespace osmirapdf::syntax {
namespace {

using Result = Lexeme;

// Bytes that interrupt the bulk copy of a literal string's content.
constexpr std::array<bool, 256> kLiteralSpecial = [] {
  // A line feed isn't marked, since it is stored as it stands; a carriage return is, because it
  // has to become a line feed.
  std::array<bool, 256> special{};
  special[static_cast<unsigned char>('(')] = true;
  special[static_cast<unsigned char>(')')] = true;
  special[static_cast<unsigned char>('\\')] = true;
  special[static_cast<unsigned char>('\r')] = true;
  return special;
}();

Lexeme failure(LexFailure why, std::uint64_t at) {
  Lexeme lexeme;
  lexeme.failure = why;
  lexeme.failed_at = at;
  return lexeme;
}

// The position given is the token's first byte, not the byte at which the limit was crossed.
Lexeme token_limit(std::uint64_t position) { return failure(LexFailure::TooLong, position); }

// A real whose text has the point right after the sign: from ".5" make "0.5" first,
// so that the text read is an ordinary decimal.
std::optional<double> read_point_first(BytesView text, std::size_t sign_length) {
  // For "-.5" the sign is one byte long, so the parts "-", "0" and ".5" make "-0.5". The extra
  // byte reserved is the zero.
  std::string padded;
  padded.reserve(text.size() + 1);
  padded.append(text.substr(0, sign_length));
  padded.push_back('0');
  padded.append(text.substr(sign_length));
  return read_double(padded);
}

Lexeme integer_lexeme(std::int64_t value) {
  Lexeme lexeme;
  lexeme.kind = TokenKind::Integer;
  lexeme.integer = value;
  return lexeme;
}

Lexeme real_lexeme(double value) {
  Lexeme lexeme;
  lexeme.kind = TokenKind::Real;
  lexeme.real = value;
  return lexeme;
}

// in_buffer tells token_of that the bytes were decoded into the caller's buffer and can be moved
// out of it.
Lexeme text_lexeme(TokenKind kind, BytesView text, bool in_buffer = false) {
  Lexeme lexeme;
  lexeme.kind = kind;
  lexeme.in_buffer = in_buffer;
  lexeme.text = text;
  return lexeme;
}

Lexeme bare_lexeme(TokenKind kind) {
  Lexeme lexeme;
  lexeme.kind = kind;
  return lexeme;
}

// The number or keyword a regular token's text spells.
Lexeme classify(BytesView text) {
  // One leading sign at most is set aside. A second one, as in "--5", is neither digit nor point,
  // so the loop below makes the text a keyword; "1e5" ends the same way at its "e".
  const std::size_t sign_length = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  bool any_digit = false;
  std::size_t points = 0;
  for (std::size_t i = sign_length; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_digit(c)) {
      any_digit = true;
    } else if (c == '.') {
      ++points;
    } else {
      return text_lexeme(TokenKind::Keyword, text);
    }
  }
  // "-", "." and "1.2.3" are keywords, and so is empty text. Past this check there is at least one
  // digit, so reading text[sign_length] below stays inside the text.
  if (!any_digit || points > 1) return text_lexeme(TokenKind::Keyword, text);
  if (points == 0) {
    if (const auto value = read_int64(text)) return integer_lexeme(*value);
    // Too large for 64 bits: the same digits as a float.
    if (const auto value = read_double(text)) return real_lexeme(*value);
    return text_lexeme(TokenKind::Keyword, text);
  }
  // ".5" and "+.5" take the padded way; "5." has its digit first and is read directly.
  const auto value =
      text[sign_length] == '.' ? read_point_first(text, sign_length) : read_double(text);
  if (value) return real_lexeme(*value);
  return text_lexeme(TokenKind::Keyword, text);
}

// The token a lexeme stands for; names and strings take the buffer's bytes.
Token token_of(const Lexeme& lexeme, Bytes& buffer) {
  switch (lexeme.kind) {
    case TokenKind::Integer: return token::Integer{lexeme.integer};
    case TokenKind::Real: return token::Real{lexeme.real};
    case TokenKind::Name:
      if (lexeme.in_buffer) return token::Name{std::move(buffer)};
      return token::Name{Bytes(lexeme.text)};
    // Strings need no in_buffer check: literal_string and hex_string decode into the buffer even
    // when nothing is escaped.
    case TokenKind::LiteralString: return token::LiteralString{std::move(buffer)};
    case TokenKind::HexString: return token::HexString{std::move(buffer)};
    case TokenKind::ArrayOpen: return token::ArrayOpen{};
    case TokenKind::ArrayClose: return token::ArrayClose{};
    case TokenKind::DictOpen: return token::DictOpen{};
    case TokenKind::DictClose: return token::DictClose{};
    case TokenKind::Keyword: return token::Keyword{lexeme.text};
    case TokenKind::EndOfInput: break;
  }
  return token::EndOfInput{};
}

}  // namespace

// Call this only on a lexeme that failed: None shares the branch of TooLong and would come out as
// a limit error.
SyntaxError Lexeme::error() const {
  switch (failure) {
    case LexFailure::UnexpectedEnd:
      return SyntaxError::unexpected_eof(failed_at);
    case LexFailure::UnbalancedDelimiter:
      return SyntaxError::syntax("unbalanced delimiter", failed_at);
    case LexFailure::InvalidHexDigit:
      return SyntaxError::syntax("invalid hex digit", failed_at);
    case LexFailure::TooLong:
    case LexFailure::None:
      break;
  }
  return SyntaxError::limit_exceeded(LimitKind::MaxTokenBytes, failed_at);
}

Token classify_regular_token(BytesView text) {
  // classify yields only integers, reals and keywords, none of which take bytes from the buffer.
  Bytes unused;
  return token_of(classify(text), unused);
}

void Lexer::skip_white_space_run() {
  const std::size_t size = input.size();
  std::size_t pos = position;
  for (;;) {
    while (pos < size && is_white_space(static_cast<unsigned char>(input[pos]))) ++pos;
    if (pos < size && input[pos] == '%') {
      while (pos < size && input[pos] != '\r' && input[pos] != '\n') ++pos;
      // The line end that closed the comment is still unread. Going round again takes it along
      // with further white space, and finds a comment on the next line.
      continue;
    }
    break;
  }
  if (pos >= size) at_end = true;
  position = pos;
}

namespace {

// The pieces of next_lexeme, over the lexer's fields. Each starts at the token's first
// byte and leaves the lexer's position just past what it read.
class Scanner {
 public:
  // The data pointer and size are copied here, so the lexer's input must not be replaced while a
  // Scanner is in use. Position and at_end are written through the reference, straight into the
  // lexer.
  explicit Scanner(Lexer& lexer)
      : lexer_(lexer), data_(lexer.input.data()), size_(lexer.input.size()) {}

  // The end of the run of regular bytes that starts at from.
  std::size_t regular_run_end(std::size_t from) {
    // The run may be empty: for the name in "/[" it ends where it starts. The position isn't moved
    // here, only at_end may be set; callers decide whether to consume.
    std::size_t pos = from;
    while (pos < size_ && !is_delimiter(static_cast<unsigned char>(data_[pos]))) ++pos;
    if (pos >= size_) lexer_.at_end = true;
    return pos;
  }

  // Decodes into out up to the matching parenthesis. The opening one isn't counted in depth, so a
  // ")" at depth 0 closes the string, while inner pairs are kept as content: "(a(b)c)" gives
  // "a(b)c".
  Result literal_string(std::size_t start, Bytes& out) {
    const std::uint64_t limit = lexer_.max_token_bytes;
    out.clear();
    std::size_t pos = start + 1;
    std::size_t depth = 0;
    // Comparing more with limit first keeps limit - more from wrapping below zero. With a limit of
    // 10 and 4 more bytes, out may hold at most 6.
    auto fits = [&](std::size_t more) { return more <= limit && out.size() <= limit - more; };
    for (;;) {
      const std::size_t run_start = pos;
      while (pos < size_ && !kLiteralSpecial[static_cast<unsigned char>(data_[pos])]) ++pos;
      if (pos > run_start) {
        if (!fits(pos - run_start)) return fail_at(pos, token_limit(start));
        out.append(data_ + run_start, pos - run_start);
      }
      if (pos >= size_) return end_of_input();
      const char c = data_[pos++];
      char stored = c;
      switch (c) {
        case '(':
          ++depth;
          break;
        case ')':
          if (depth == 0) {
            lexer_.position = pos;
            return text_lexeme(TokenKind::LiteralString, out, true);
          }
          --depth;
          break;
        case '\r':
          // CR LF counts as one line end. Without this step the line feed would be copied by the
          // next run and the string would gain a second newline.
          if (pos < size_ && data_[pos] == '\n') ++pos;
          stored = '\n';
          break;
        default: {  // the backslash
          if (pos >= size_) return end_of_input();
          const char e = data_[pos++];
          switch (e) {
            case 'n': stored = '\n'; break;
            case 'r': stored = '\r'; break;
            case 't': stored = '\t'; break;
            case 'b': stored = '\b'; break;
            case 'f': stored = '\f'; break;
            // A backslash before a line end joins the lines: continue goes back to the outer loop
            // past the store below, so nothing is added.
            case '\r':
              if (pos < size_ && data_[pos] == '\n') ++pos;
              continue;
            case '\n':
              continue;
            default:
              if (e >= '0' && e <= '7') {
                unsigned value = static_cast<unsigned>(e - '0');
                // Takes at most three octal digits: "\53" is 5 * 8 + 3 = 43, while in "\0053" the
                // escape ends after "005" and the last "3" is ordinary content.
                for (int digits = 1; digits < 3 && pos < size_ && data_[pos] >= '0' &&
                                     data_[pos] <= '7';
                     ++digits) {
                  value = value * 8 + static_cast<unsigned>(data_[pos++] - '0');
                }
                // Three digits can exceed a byte; the high bits are dropped, so "\777" (511) is
                // stored as 255.
                stored = static_cast<char>(value & 0xFF);
              } else {
                // Any other escaped byte stands for itself. This covers "\(", "\)" and "\\", and
                // since depth isn't touched here, escaped parentheses need no partner.
                stored = e;
              }
          }
        }
      }
      if (!fits(1)) return fail_at(pos, token_limit(start));
      out.push_back(stored);
    }
  }

  Result hex_string(std::size_t start, Bytes& out) {
    const std::uint64_t limit = lexer_.max_token_bytes;
    std::size_t pos = start + 1;
    out.clear();
    // Looks ahead only to size the buffer: "<48656C>" has a span of 6 and reserves 4 bytes. The
    // limit caps the reservation, however far away the ">" is. If there is none, the loop below
    // reports it on reaching the end.
    if (const void* close = std::memchr(data_ + pos, '>', size_ - pos)) {
      const auto span = static_cast<std::size_t>(static_cast<const char*>(close) - data_ - pos);
      out.reserve(std::min<std::uint64_t>(span / 2 + 1, limit));
    }
    // The first digit of a pair waits here; -1 means none is waiting.
    int high = -1;
    for (;;) {
      if (pos >= size_) return end_of_input();
      const auto c = static_cast<unsigned char>(data_[pos]);
      if (c == '>') {
        ++pos;
        // A digit left over counts as if a 0 followed it: "<4F5>" gives the bytes 4F and 50.
        if (high >= 0) {
          if (out.size() >= limit) return fail_at(pos, token_limit(start));
          out.push_back(static_cast<char>(high << 4));
        }
        lexer_.position = pos;
        return text_lexeme(TokenKind::HexString, out, true);
      }
      if (is_white_space(c)) {
        ++pos;
        continue;
      }
      const int value = hex_value(c);
      if (value < 0) {
        // The bad byte is not consumed, so a caller that goes on after the failure starts its next
        // token at that byte.
        return fail_at(pos, failure(LexFailure::InvalidHexDigit, pos));
      }
      ++pos;
      if (high < 0) {
        high = value;
      } else {
        if (out.size() >= limit) return fail_at(pos, token_limit(start));
        out.push_back(static_cast<char>((high << 4) | value));
        high = -1;
      }
    }
  }

  // A name without escapes is its bytes in place; the buffer takes only an escaped one.
  Result name(std::size_t start, Bytes& out) {
    const std::size_t end = regular_run_end(start + 1);
    // Set before any check, so that a name that turns out too long is still passed over as a
    // whole.
    lexer_.position = end;
    const BytesView raw(data_ + start + 1, end - start - 1);
    const std::size_t escape = raw.find('#');
    // Must come before the length check, because the limit applies to the decoded bytes: "A#42" is
    // four bytes long here but only two as "AB".
    if (escape != BytesView::npos) return escaped_name(start, raw, escape, out);
    if (raw.size() > lexer_.max_token_bytes) return token_limit(start);
    return text_lexeme(TokenKind::Name, raw);
  }

  Result escaped_name(std::size_t start, BytesView raw, std::size_t escape, Bytes& out) {
    const std::uint64_t limit = lexer_.max_token_bytes;
    out.clear();
    out.reserve(std::min<std::uint64_t>(raw.size(), limit));
    // The bytes before the first escape go as they stand.
    if (escape > limit) return token_limit(start);
    out.append(raw.substr(0, escape));
    for (std::size_t i = escape; i < raw.size(); ++i) {
      char c = raw[i];
      // In "A#20B" the two digits are used up and the result is "A B". A "#" without two hex
      // digits after it, as in "A#2", is kept as an ordinary byte.
      if (c == '#' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 &&
          hex_value(raw[i + 2]) >= 0) {
        c = static_cast<char>((hex_value(raw[i + 1]) << 4) | hex_value(raw[i + 2]));
        i += 2;
      }
      if (out.size() >= limit) return token_limit(start);
      out.push_back(c);
    }
    return text_lexeme(TokenKind::Name, out, true);
  }

  // Eighteen nines are below the largest signed 64-bit value, so a sum of this many digits can be
  // cast and negated without overflow. Nineteen digits may not fit.
  static constexpr std::size_t kExactDigits = 18;

  // A run of digits after an optional sign, summed on the way (unsigned, so that a
  // long run wraps harmlessly: up to eighteen digits the sum is the value).
  struct DigitRun {
    std::size_t end = 0;
    std::size_t digits = 0;
    bool negative = false;
    std::uint64_t sum = 0;
  };

  // The first byte is read unchecked, so start must lie inside the input. With no digits, as for
  // "-" or "abc", digits is 0 and end is just past the sign, if there is one.
  DigitRun digit_run(std::size_t start) const {
    std::size_t pos = start;
    DigitRun run;
    run.negative = data_[pos] == '-';
    if (run.negative || data_[pos] == '+') ++pos;
    const std::size_t first = pos;
    std::uint64_t sum = 0;
    while (pos < size_ && is_digit(data_[pos])) {
      sum = sum * 10 + static_cast<std::uint64_t>(data_[pos++] - '0');
    }
    run.end = pos;
    run.digits = pos - first;
    run.sum = sum;
    return run;
  }

  bool ends_token(std::size_t pos) const {
    return pos >= size_ || is_delimiter(static_cast<unsigned char>(data_[pos]));
  }

  // Moves past a number that ends at end: at_end and the position as for any token.
  void consume_to(std::size_t end) {
    if (end >= size_) lexer_.at_end = true;
    lexer_.position = end;
  }

  Result regular(std::size_t start) {
    // Numbers, by far the most common regular tokens, are read on the way: integers,
    // and decimals short enough to read exactly so. Anything else is classified
    // once its extent is known.
    const DigitRun run = digit_run(start);
    std::size_t pos = run.end;
    if (ends_token(pos)) {
      // A lone sign gets here with no digits and goes on to classify, which makes it a keyword.
      if (run.digits > 0) {
        consume_to(pos);
        if (run.digits <= kExactDigits) {
          const auto value = static_cast<std::int64_t>(run.sum);
          return integer_lexeme(run.negative ? -value : value);
        }
        // The sum may have wrapped, so the text is read again: a 7 behind twenty zeros is still
        // the integer 7. If the value doesn't fit, control falls to the end of the method, where
        // classify makes it a real.
        if (const auto value = read_int64(BytesView(data_ + start, pos - start))) {
          return integer_lexeme(*value);
        }
      }
    } else if (data_[pos] == '.') {
      std::size_t end = pos + 1;
      // The fraction's digits continue the same sum. For "-12.375" it goes from 12 to 12375 with a
      // fraction of 3, which exact_decimal turns into 12.375 before the sign is applied.
      std::uint64_t sum = run.sum;
      while (end < size_ && is_digit(data_[end])) {
        sum = sum * 10 + static_cast<std::uint64_t>(data_[end++] - '0');
      }
      const std::size_t fraction = end - pos - 1;
      const std::size_t digits = run.digits + fraction;
      // With more digits the sum may be inexact or wrapped, and a token such as "1.2.3" goes on
      // past end; both are left to classify, with nothing consumed yet.
      if (digits > 0 && digits <= kExactDecimalDigits && ends_token(end)) {
        consume_to(end);
        const double value = exact_decimal(sum, fraction);
        return real_lexeme(run.negative ? -value : value);
      }
      // The digits and the point are already known to belong to the token, so the search for its
      // end resumes behind them.
      pos = end;
    }
    const std::size_t end = regular_run_end(pos);
    lexer_.position = end;
    return classify(BytesView(data_ + start, end - start));
  }

  // An integer of at most eighteen digits that ends its token, consumed; none, with
  // nothing consumed, for any other token.
  std::optional<std::int64_t> plain_integer(std::size_t start) {
    const DigitRun run = digit_run(start);
    // Nineteen digits are refused even where the value would fit; next_lexeme can still read them
    // from the unchanged position.
    if (run.digits == 0 || run.digits > kExactDigits || !ends_token(run.end)) return std::nullopt;
    consume_to(run.end);
    const auto value = static_cast<std::int64_t>(run.sum);
    return run.negative ? -value : value;
  }

 private:
  // Moves to the very end, so that after an unterminated string the next call returns EndOfInput
  // instead of the same failure again.
  Result end_of_input() {
    lexer_.at_end = true;
    lexer_.position = size_;
    return failure(LexFailure::UnexpectedEnd, size_);
  }

  // pos is where reading resumes; the offset reported is the one already in error, often the
  // token's start.
  Result fail_at(std::size_t pos, Lexeme error) {
    lexer_.position = pos;
    return error;
  }

  Lexer& lexer_;
  const char* data_;
  std::size_t size_;
};

}  // namespace

Lexeme Lexer::next_lexeme(Bytes& buffer) {
  skip_white_space();
  const std::size_t size = input.size();
  const std::size_t start = position;
  if (start >= size) return bare_lexeme(TokenKind::EndOfInput);
  Scanner scanner(*this);
  switch (input[start]) {
    case '(':
      return scanner.literal_string(start, buffer);
    // The stray byte is consumed along with the failure, so a caller that goes on makes progress.
    case ')':
      position = start + 1;
      return failure(LexFailure::UnbalancedDelimiter, start);
    case '<':
      // A last "<" could open a dictionary or a hex string. Settling it here also means hex_string
      // has at least one byte to look at.
      if (start + 1 >= size) {
        at_end = true;
        position = size;
        return failure(LexFailure::UnexpectedEnd, size);
      }
      if (input[start + 1] == '<') {
        position = start + 2;
        return bare_lexeme(TokenKind::DictOpen);
      }
      return scanner.hex_string(start, buffer);
    case '>':
      if (start + 1 < size && input[start + 1] == '>') {
        position = start + 2;
        return bare_lexeme(TokenKind::DictClose);
      }
      // Another ">" might have followed and made this a DictClose, so the end of input mattered to
      // the result. For a stray ")" it doesn't, and at_end is left alone there.
      if (start + 1 >= size) at_end = true;
      position = start + 1;
      return failure(LexFailure::UnbalancedDelimiter, start);
    case '[':
      position = start + 1;
      return bare_lexeme(TokenKind::ArrayOpen);
    case ']':
      position = start + 1;
      return bare_lexeme(TokenKind::ArrayClose);
    // Each brace is a keyword by itself, whatever follows.
    case '{':
    case '}':
      position = start + 1;
      return text_lexeme(TokenKind::Keyword, input.substr(start, 1));
    case '/':
      return scanner.name(start, buffer);
    default:
      return scanner.regular(start);
  }
}

std::expected<Token, SyntaxError> Lexer::next_token() {
  Bytes buffer;
  const Lexeme lexeme = next_lexeme(buffer);
  if (lexeme.failed()) return std::unexpected(lexeme.error());
  return token_of(lexeme, buffer);
}

std::optional<BytesView> Lexer::next_plain_name() {
  skip_white_space();
  const std::size_t start = position;
  if (start >= input.size() || input[start] != '/') return std::nullopt;
  // This can set at_end even if the name is then declined; the position, however, stays at the
  // slash until the name is accepted.
  const std::size_t end = Scanner(*this).regular_run_end(start + 1);
  const BytesView raw = input.substr(start + 1, end - start - 1);
  // An escaped name is decoded, and an overlong one reported, by next_lexeme.
  if (raw.size() > max_token_bytes || raw.find('#') != BytesView::npos) return std::nullopt;
  position = end;
  return raw;
}

std::optional<std::int64_t> Lexer::next_plain_integer() {
  skip_white_space();
  const std::size_t start = position;
  if (start >= input.size()) return std::nullopt;
  // Only the offset is compared, so known_integer must describe an integer that starts at exactly
  // this place in the current input. A match skips the digits without reading them.
  if (start == known_integer.at) {
    position = known_integer.end;
    return known_integer.value;
  }
  const char c = input[start];
  if (!is_digit(c) && c != '-' && c != '+') return std::nullopt;
  return Scanner(*this).plain_integer(start);
}

// Unlike the two functions above, this consumes the token even when it returns nothing, so no
// value means either the end of input or a token of another kind. Numbers are returned as text
// too, which classify_regular_token can turn into tokens.
std::optional<BytesView> Lexer::next_regular_token() {
  skip_white_space();
  const std::size_t size = input.size();
  const std::size_t start = position;
  if (start >= size) return std::nullopt;
  const auto c = static_cast<unsigned char>(input[start]);
  if (c == '/') {
    // A name can never be what the lookahead wants; only its extent matters.
    position = Scanner(*this).regular_run_end(start + 1);
    return std::nullopt;
  }
  if (c == '{' || c == '}') {
    position = start + 1;
    return input.substr(start, 1);
  }
  if (!is_delimiter(c)) {
    const std::size_t end = Scanner(*this).regular_run_end(start);
    position = end;
    return input.substr(start, end - start);
  }
  // Finding the end of a string takes a full scan, with its nesting and escapes. The lexeme is
  // dropped, and a failure with it; only the moved position is kept.
  Bytes unused;
  (void)next_lexeme(unused);
  return std::nullopt;
}

}  // namespace osmirapdf::syntax
