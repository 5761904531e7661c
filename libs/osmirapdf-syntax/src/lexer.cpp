#include "osmirapdf/syntax/lexer.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/number_text.hpp"

namespace osmirapdf::syntax {
namespace {

using Result = std::expected<Token, SyntaxError>;

// Bytes that interrupt the bulk copy of a literal string's content.
constexpr std::array<bool, 256> kLiteralSpecial = [] {
  std::array<bool, 256> special{};
  special[static_cast<unsigned char>('(')] = true;
  special[static_cast<unsigned char>(')')] = true;
  special[static_cast<unsigned char>('\\')] = true;
  special[static_cast<unsigned char>('\r')] = true;
  return special;
}();

std::unexpected<SyntaxError> token_limit(std::uint64_t position) {
  return std::unexpected(SyntaxError::limit_exceeded(LimitKind::MaxTokenBytes, position));
}

// A real whose text has the point right after the sign: from ".5" make "0.5" first,
// so that the text read is an ordinary decimal.
std::optional<double> read_point_first(BytesView text, std::size_t sign_length) {
  std::string padded;
  padded.reserve(text.size() + 1);
  padded.append(text.substr(0, sign_length));
  padded.push_back('0');
  padded.append(text.substr(sign_length));
  return read_double(padded);
}

// The number or keyword a regular token's text spells, made as R (a Token or a
// next_token result) in place.
template <typename R>
R classify_as(BytesView text) {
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
      return R(token::Keyword{text});
    }
  }
  if (!any_digit || points > 1) return R(token::Keyword{text});
  if (points == 0) {
    if (const auto value = read_int64(text)) return R(token::Integer{*value});
    // Too large for 64 bits: the same digits as a float.
    if (const auto value = read_double(text)) return R(token::Real{*value});
    return R(token::Keyword{text});
  }
  const auto value =
      text[sign_length] == '.' ? read_point_first(text, sign_length) : read_double(text);
  if (value) return R(token::Real{*value});
  return R(token::Keyword{text});
}

}  // namespace

Token classify_regular_token(BytesView text) { return classify_as<Token>(text); }

void Lexer::skip_white_space_run() {
  const std::size_t size = input.size();
  std::size_t pos = position;
  for (;;) {
    while (pos < size && is_white_space(static_cast<unsigned char>(input[pos]))) ++pos;
    if (pos < size && input[pos] == '%') {
      while (pos < size && input[pos] != '\r' && input[pos] != '\n') ++pos;
      continue;
    }
    break;
  }
  if (pos >= size) at_end = true;
  position = pos;
}

namespace {

// The pieces of next_token, over the lexer's fields. Each starts at the token's first
// byte and leaves the lexer's position just past what it read.
class Scanner {
 public:
  explicit Scanner(Lexer& lexer)
      : lexer_(lexer), data_(lexer.input.data()), size_(lexer.input.size()) {}

  // The end of the run of regular bytes that starts at from.
  std::size_t regular_run_end(std::size_t from) {
    std::size_t pos = from;
    while (pos < size_ && !is_delimiter(static_cast<unsigned char>(data_[pos]))) ++pos;
    if (pos >= size_) lexer_.at_end = true;
    return pos;
  }

  Result literal_string(std::size_t start) {
    const std::uint64_t limit = lexer_.max_token_bytes;
    Bytes out;
    std::size_t pos = start + 1;
    std::size_t depth = 0;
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
            return token::LiteralString{std::move(out)};
          }
          --depth;
          break;
        case '\r':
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
            case '\r':
              if (pos < size_ && data_[pos] == '\n') ++pos;
              continue;
            case '\n':
              continue;
            default:
              if (e >= '0' && e <= '7') {
                unsigned value = static_cast<unsigned>(e - '0');
                for (int digits = 1; digits < 3 && pos < size_ && data_[pos] >= '0' &&
                                     data_[pos] <= '7';
                     ++digits) {
                  value = value * 8 + static_cast<unsigned>(data_[pos++] - '0');
                }
                stored = static_cast<char>(value & 0xFF);
              } else {
                stored = e;
              }
          }
        }
      }
      if (!fits(1)) return fail_at(pos, token_limit(start));
      out.push_back(stored);
    }
  }

  Result hex_string(std::size_t start) {
    const std::uint64_t limit = lexer_.max_token_bytes;
    std::size_t pos = start + 1;
    Bytes out;
    if (const void* close = std::memchr(data_ + pos, '>', size_ - pos)) {
      const auto span = static_cast<std::size_t>(static_cast<const char*>(close) - data_ - pos);
      out.reserve(std::min<std::uint64_t>(span / 2 + 1, limit));
    }
    int high = -1;
    for (;;) {
      if (pos >= size_) return end_of_input();
      const auto c = static_cast<unsigned char>(data_[pos]);
      if (c == '>') {
        ++pos;
        if (high >= 0) {
          if (out.size() >= limit) return fail_at(pos, token_limit(start));
          out.push_back(static_cast<char>(high << 4));
        }
        lexer_.position = pos;
        return token::HexString{std::move(out)};
      }
      if (is_white_space(c)) {
        ++pos;
        continue;
      }
      const int value = hex_value(c);
      if (value < 0) {
        return fail_at(pos, std::unexpected(SyntaxError::syntax("invalid hex digit", pos)));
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

  Result name(std::size_t start) {
    const std::uint64_t limit = lexer_.max_token_bytes;
    const std::size_t end = regular_run_end(start + 1);
    lexer_.position = end;
    const BytesView raw(data_ + start + 1, end - start - 1);
    if (raw.find('#') == BytesView::npos) {
      if (raw.size() > limit) return token_limit(start);
      // Built in place: the bytes are copied once and never moved.
      Result result(std::in_place, std::in_place_type<token::Name>);
      std::get<token::Name>(*result).bytes.assign(raw);
      return result;
    }
    Bytes out;
    out.reserve(std::min<std::uint64_t>(raw.size(), limit));
    for (std::size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      if (c == '#' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 &&
          hex_value(raw[i + 2]) >= 0) {
        c = static_cast<char>((hex_value(raw[i + 1]) << 4) |
                              hex_value(raw[i + 2]));
        i += 2;
      }
      if (out.size() >= limit) return token_limit(start);
      out.push_back(c);
    }
    return token::Name{std::move(out)};
  }

  static constexpr std::size_t kExactDigits = 18;

  // A run of digits (after an optional sign) that ends the token. Its value and end
  // are given when it has at most eighteen digits; otherwise only whether the run
  // ends the token, with its end, and nothing is consumed.
  struct DigitRun {
    std::size_t end = 0;
    bool whole_token = false;
    bool exact = false;
    std::int64_t value = 0;
  };

  DigitRun digit_run(std::size_t start) const {
    std::size_t pos = start;
    const bool negative = data_[pos] == '-';
    if (negative || data_[pos] == '+') ++pos;
    const std::size_t digits = pos;
    // Summed on the way (unsigned, so that a long run wraps harmlessly): up to
    // eighteen digits the sum is the value.
    std::uint64_t sum = 0;
    while (pos < size_ && is_digit(data_[pos])) {
      sum = sum * 10 + static_cast<std::uint64_t>(data_[pos++] - '0');
    }
    DigitRun run;
    run.end = pos;
    run.whole_token = pos > digits && (pos >= size_ || is_delimiter(static_cast<unsigned char>(data_[pos])));
    run.exact = run.whole_token && pos - digits <= kExactDigits;
    if (run.exact) {
      const auto value = static_cast<std::int64_t>(sum);
      run.value = negative ? -value : value;
    }
    return run;
  }

  // Consumes a run that ends the token: at_end and the position as next_token sets them.
  void consume(const DigitRun& run) {
    if (run.end >= size_) lexer_.at_end = true;
    lexer_.position = run.end;
  }

  Result regular(std::size_t start) {
    // Plain integers, by far the most common regular tokens, are told apart on the
    // way; everything else is classified once its extent is known.
    const DigitRun run = digit_run(start);
    std::size_t pos = run.end;
    if (run.whole_token) {
      consume(run);
      if (run.exact) return Result(token::Integer{run.value});
      if (const auto value = read_int64(BytesView(data_ + start, pos - start))) {
        return Result(token::Integer{*value});
      }
    }
    const std::size_t end = regular_run_end(pos);
    lexer_.position = end;
    return classify_as<Result>(BytesView(data_ + start, end - start));
  }

 private:
  Result end_of_input() {
    lexer_.at_end = true;
    lexer_.position = size_;
    return std::unexpected(SyntaxError::unexpected_eof(size_));
  }

  Result fail_at(std::size_t pos, std::unexpected<SyntaxError> error) {
    lexer_.position = pos;
    return error;
  }

  Lexer& lexer_;
  const char* data_;
  std::size_t size_;
};

}  // namespace

std::expected<Token, SyntaxError> Lexer::next_token() {
  skip_white_space();
  const std::size_t size = input.size();
  const std::size_t start = position;
  if (start >= size) return token::EndOfInput{};
  Scanner scanner(*this);
  switch (input[start]) {
    case '(':
      return scanner.literal_string(start);
    case ')':
      position = start + 1;
      return std::unexpected(SyntaxError::syntax("unbalanced delimiter", start));
    case '<':
      if (start + 1 >= size) {
        at_end = true;
        position = size;
        return std::unexpected(SyntaxError::unexpected_eof(size));
      }
      if (input[start + 1] == '<') {
        position = start + 2;
        return token::DictOpen{};
      }
      return scanner.hex_string(start);
    case '>':
      if (start + 1 < size && input[start + 1] == '>') {
        position = start + 2;
        return token::DictClose{};
      }
      if (start + 1 >= size) at_end = true;
      position = start + 1;
      return std::unexpected(SyntaxError::syntax("unbalanced delimiter", start));
    case '[':
      position = start + 1;
      return token::ArrayOpen{};
    case ']':
      position = start + 1;
      return token::ArrayClose{};
    case '{':
    case '}':
      position = start + 1;
      return token::Keyword{input.substr(start, 1)};
    case '/':
      return scanner.name(start);
    default:
      return scanner.regular(start);
  }
}

std::optional<BytesView> Lexer::next_plain_name() {
  skip_white_space();
  const std::size_t start = position;
  if (start >= input.size() || input[start] != '/') return std::nullopt;
  const std::size_t end = Scanner(*this).regular_run_end(start + 1);
  const BytesView raw = input.substr(start + 1, end - start - 1);
  // An escaped name is decoded, and an overlong one reported, by next_token.
  if (raw.size() > max_token_bytes || raw.find('#') != BytesView::npos) return std::nullopt;
  position = end;
  return raw;
}

std::optional<std::int64_t> Lexer::next_plain_integer() {
  skip_white_space();
  const std::size_t start = position;
  if (start >= input.size()) return std::nullopt;
  const char c = input[start];
  if (!is_digit(c) && c != '-' && c != '+') return std::nullopt;
  Scanner scanner(*this);
  const auto run = scanner.digit_run(start);
  if (!run.exact) return std::nullopt;
  scanner.consume(run);
  return run.value;
}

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
  (void)next_token();
  return std::nullopt;
}

}  // namespace osmirapdf::syntax
