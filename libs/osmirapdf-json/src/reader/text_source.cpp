#include "osmirapdf/json/text_source.hpp"

#include <algorithm>
#include <cmath>

#include "osmirapdf/json/messages.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::json {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_code_point(Text::Storage& out, char32_t cp) {
  char bytes[4];
  out.insert(out.end(), bytes, bytes + syntax::encode_utf8(cp, bytes));
}

// Sorts the entries by key bytes and keeps the last of each repeated key.
void sort_last_wins(Object& object) {
  std::stable_sort(object.begin(), object.end(),
                   [](const Member& a, const Member& b) { return a.key.view() < b.key.view(); });
  auto out = object.begin();
  for (auto it = object.begin(); it != object.end(); ++it) {
    const auto next = it + 1;
    if (next != object.end() && next->key.view() == it->key.view()) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  object.erase(out, object.end());
}

}  // namespace

ReadError TextSource::fail(std::size_t stop, const char* message) {
  offset_ = std::min(stop, text_.size());
  return ReadError{message};
}

ReadError TextSource::positioned(ReadError error) const {
  error.message += position_suffix(text_, offset_);
  return error;
}

void TextSource::skip_whitespace() {
  while (offset_ < text_.size()) {
    const char c = text_[offset_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++offset_;
  }
}

ReadResult<Kind> TextSource::peek() {
  skip_whitespace();
  if (offset_ >= text_.size()) return std::unexpected(fail(text_.size(), "EOF while parsing a value"));
  switch (text_[offset_]) {
    case 'n': return Kind::null;
    case 't':
    case 'f': return Kind::boolean;
    case '"': return Kind::string;
    case '[': return Kind::array;
    case '{': return Kind::object;
    default:
      if (text_[offset_] == '-' || is_digit(text_[offset_])) return Kind::number;
      return std::unexpected(fail(offset_ + 1, "expected value"));
  }
}

ReadResult<void> TextSource::literal(std::string_view word) {
  for (const char expected : word) {
    if (offset_ >= text_.size()) return std::unexpected(fail(text_.size(), "EOF while parsing a value"));
    if (text_[offset_] != expected) return std::unexpected(fail(offset_ + 1, "expected ident"));
    ++offset_;
  }
  return {};
}

ReadResult<void> TextSource::read_null() { return literal("null"); }

ReadResult<bool> TextSource::read_bool() {
  const bool value = text_[offset_] == 't';
  OSMIRA_TRY_VOID(literal(value ? "true" : "false"));
  return value;
}

ReadResult<Number> TextSource::read_number() {
  const std::size_t start = offset_;
  const std::size_t size = text_.size();
  const bool negative = text_[offset_] == '-';
  if (negative) ++offset_;
  auto digit_here = [&] { return offset_ < size && is_digit(text_[offset_]); };
  auto bad_number = [&] { return std::unexpected(fail(offset_ + 1, "invalid number")); };
  if (!digit_here()) return bad_number();
  if (text_[offset_] == '0') {
    ++offset_;
    if (digit_here()) return bad_number();
  } else {
    while (digit_here()) ++offset_;
  }
  bool integer = true;
  if (offset_ < size && text_[offset_] == '.') {
    integer = false;
    ++offset_;
    if (!digit_here()) return bad_number();
    while (digit_here()) ++offset_;
  }
  if (offset_ < size && (text_[offset_] == 'e' || text_[offset_] == 'E')) {
    integer = false;
    ++offset_;
    if (offset_ < size && (text_[offset_] == '+' || text_[offset_] == '-')) ++offset_;
    if (!digit_here()) return bad_number();
    while (digit_here()) ++offset_;
  }
  const std::string_view digits = text_.substr(start, offset_ - start);
  if (integer) {
    if (negative) {
      // "-0" stays a float so that its sign survives.
      if (const auto value = syntax::read_int64(digits); value && *value != 0) return Number(*value);
    } else if (const auto value = syntax::read_uint64(digits)) {
      return Number(*value);
    }
  }
  const auto value = syntax::read_double(digits);
  if (!value || std::isinf(*value)) return std::unexpected(fail(offset_, "number out of range"));
  return Number(*value);
}

ReadResult<char32_t> TextSource::hex_escape() {
  // offset_ is at the 'u'.
  if (text_.size() - offset_ - 1 < 4) return std::unexpected(fail(text_.size(), "EOF while parsing a string"));
  char32_t value = 0;
  for (std::size_t i = 1; i <= 4; ++i) {
    const int digit = hex_value(text_[offset_ + i]);
    if (digit < 0) return std::unexpected(fail(offset_ + i + 1, "invalid escape"));
    value = value * 16 + static_cast<char32_t>(digit);
  }
  offset_ += 5;
  return value;
}

ReadResult<std::string_view> TextSource::read_string() {
  ++offset_;
  const std::size_t start = offset_;
  const std::size_t size = text_.size();
  while (offset_ < size) {
    const auto c = static_cast<unsigned char>(text_[offset_]);
    if (c == '"') {
      ++offset_;
      return text_.substr(start, offset_ - 1 - start);
    }
    if (c == '\\') return read_escaped(start);
    if (c < 0x20) {
      return std::unexpected(fail(offset_ + 1, "control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c < 0x80) {
      ++offset_;
      continue;
    }
    const auto unit = syntax::utf8_decode_unit(text_.substr(offset_));
    if (!unit.valid) return std::unexpected(fail(offset_ + 1, "invalid unicode code point"));
    offset_ += unit.length;
  }
  return std::unexpected(fail(size, "EOF while parsing a string"));
}

ReadResult<std::string_view> TextSource::read_escaped(std::size_t start) {
  scratch_.assign(text_.begin() + static_cast<std::ptrdiff_t>(start),
                  text_.begin() + static_cast<std::ptrdiff_t>(offset_));
  const std::size_t size = text_.size();
  while (offset_ < size) {
    const auto c = static_cast<unsigned char>(text_[offset_]);
    if (c == '"') {
      ++offset_;
      return std::string_view(scratch_.data(), scratch_.size());
    }
    if (c < 0x20) {
      return std::unexpected(fail(offset_ + 1, "control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c >= 0x80) {
      const auto unit = syntax::utf8_decode_unit(text_.substr(offset_));
      if (!unit.valid) return std::unexpected(fail(offset_ + 1, "invalid unicode code point"));
      scratch_.insert(scratch_.end(), text_.begin() + static_cast<std::ptrdiff_t>(offset_),
                      text_.begin() + static_cast<std::ptrdiff_t>(offset_ + unit.length));
      offset_ += unit.length;
      continue;
    }
    if (c != '\\') {
      scratch_.push_back(static_cast<char>(c));
      ++offset_;
      continue;
    }
    ++offset_;
    if (offset_ >= size) break;
    const char escape = text_[offset_];
    switch (escape) {
      case '"': scratch_.push_back('"'); ++offset_; continue;
      case '\\': scratch_.push_back('\\'); ++offset_; continue;
      case '/': scratch_.push_back('/'); ++offset_; continue;
      case 'b': scratch_.push_back('\b'); ++offset_; continue;
      case 'f': scratch_.push_back('\f'); ++offset_; continue;
      case 'n': scratch_.push_back('\n'); ++offset_; continue;
      case 'r': scratch_.push_back('\r'); ++offset_; continue;
      case 't': scratch_.push_back('\t'); ++offset_; continue;
      case 'u': break;
      default: return std::unexpected(fail(offset_ + 1, "invalid escape"));
    }
    OSMIRA_TRY(char32_t cp, hex_escape());
    if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(fail(offset_, "invalid unicode code point"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (offset_ >= size) break;
      if (text_[offset_] != '\\') {
        return std::unexpected(fail(offset_ + 1, "lone leading surrogate in hex escape"));
      }
      ++offset_;
      if (offset_ >= size) break;
      if (text_[offset_] != 'u') return std::unexpected(fail(offset_ + 1, "unexpected end of hex escape"));
      OSMIRA_TRY(char32_t low, hex_escape());
      if (low < 0xDC00 || low > 0xDFFF) {
        return std::unexpected(fail(offset_, "lone leading surrogate in hex escape"));
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_code_point(scratch_, cp);
  }
  return std::unexpected(fail(size, "EOF while parsing a string"));
}

ReadResult<void> TextSource::begin_array() {
  ++offset_;
  if (--budget_ == 0) return std::unexpected(fail(offset_, "recursion limit exceeded"));
  first_ = true;
  return {};
}

ReadResult<void> TextSource::begin_object() { return begin_array(); }

ReadResult<bool> TextSource::next_element() {
  skip_whitespace();
  const std::size_t size = text_.size();
  if (offset_ >= size) {
    return std::unexpected(fail(size, "EOF while parsing a list"));
  }
  const char c = text_[offset_];
  if (c == ']') {
    ++offset_;
    ++budget_;
    first_ = false;
    return false;
  }
  if (first_) {
    first_ = false;
    return true;
  }
  if (c != ',') return std::unexpected(fail(offset_ + 1, "expected `,` or `]`"));
  ++offset_;
  skip_whitespace();
  if (offset_ >= size) return std::unexpected(fail(size, "EOF while parsing a value"));
  if (text_[offset_] == ']') return std::unexpected(fail(offset_ + 1, "trailing comma"));
  return true;
}

ReadResult<std::optional<std::string_view>> TextSource::next_key() {
  skip_whitespace();
  const std::size_t size = text_.size();
  if (offset_ >= size) return std::unexpected(fail(size, "EOF while parsing an object"));
  if (text_[offset_] == '}') {
    ++offset_;
    ++budget_;
    first_ = false;
    return std::nullopt;
  }
  if (!first_) {
    if (text_[offset_] != ',') return std::unexpected(fail(offset_ + 1, "expected `,` or `}`"));
    ++offset_;
    skip_whitespace();
    if (offset_ >= size) return std::unexpected(fail(size, "EOF while parsing a value"));
    if (text_[offset_] == '}') return std::unexpected(fail(offset_ + 1, "trailing comma"));
  }
  first_ = false;
  if (text_[offset_] != '"') return std::unexpected(fail(offset_ + 1, "key must be a string"));
  OSMIRA_TRY(std::string_view key, read_string());
  skip_whitespace();
  if (offset_ >= size) return std::unexpected(fail(size, "EOF while parsing an object"));
  if (text_[offset_] != ':') return std::unexpected(fail(offset_ + 1, "expected `:`"));
  ++offset_;
  return key;
}

ReadResult<void> TextSource::skip_string() {
  OSMIRA_TRY_VOID(read_string());
  return {};
}

ReadResult<void> TextSource::skip() {
  OSMIRA_TRY(const Kind kind, peek());
  switch (kind) {
    case Kind::null: return read_null();
    case Kind::boolean: {
      OSMIRA_TRY_VOID(read_bool());
      return {};
    }
    case Kind::number: {
      OSMIRA_TRY_VOID(read_number());
      return {};
    }
    case Kind::string: return skip_string();
    case Kind::array: {
      OSMIRA_TRY_VOID(begin_array());
      while (true) {
        OSMIRA_TRY(const bool more, next_element());
        if (!more) return {};
        OSMIRA_TRY_VOID(skip());
      }
    }
    case Kind::object: {
      OSMIRA_TRY_VOID(begin_object());
      while (true) {
        OSMIRA_TRY(const auto key, next_key());
        if (!key) return {};
        OSMIRA_TRY_VOID(skip());
      }
    }
  }
  return {};
}

ReadResult<Value> TextSource::capture() {
  Value value;
  OSMIRA_TRY_VOID(capture_into(value));
  return value;
}

// Builds in place: every element is read straight into its slot of the container.
ReadResult<void> TextSource::capture_into(Value& out) {
  OSMIRA_TRY(const Kind kind, peek());
  switch (kind) {
    case Kind::null: return read_null();
    case Kind::boolean: {
      OSMIRA_TRY(const bool value, read_bool());
      out = Value(value);
      return {};
    }
    case Kind::number: {
      OSMIRA_TRY(const Number number, read_number());
      out = std::visit([](auto n) { return Value(n); }, number);
      return {};
    }
    case Kind::string: {
      OSMIRA_TRY(const std::string_view text, read_string());
      out = Value(Text(text));
      return {};
    }
    case Kind::array: {
      OSMIRA_TRY_VOID(begin_array());
      out = Value(Array());
      Array& array = *out.as_array();
      while (true) {
        OSMIRA_TRY(const bool more, next_element());
        if (!more) return {};
        array.emplace_back();
        OSMIRA_TRY_VOID(capture_into(array.back()));
      }
    }
    case Kind::object: {
      OSMIRA_TRY_VOID(begin_object());
      out = Value(Object());
      Object& object = *out.as_object();
      while (true) {
        OSMIRA_TRY(const auto key, next_key());
        if (!key) break;
        object.push_back(Member{Text(*key), Value()});
        OSMIRA_TRY_VOID(capture_into(object.back().value));
      }
      if (options_.key_order == KeyOrder::sorted_last_wins) sort_last_wins(object);
      return {};
    }
  }
  return {};
}

ReadResult<void> TextSource::finish() {
  skip_whitespace();
  if (offset_ < text_.size()) return std::unexpected(fail(offset_ + 1, "trailing characters"));
  return {};
}

ReadError TextSource::extra_elements(std::size_t /*fields*/) {
  // next_element has stopped in front of the extra element.
  return fail(offset_ + 1, "trailing characters");
}

ReadError TextSource::enum_wrong_type() { return fail(offset_ + 1, "expected value"); }

ReadError TextSource::enum_map_size() { return fail(offset_ + 1, "expected value"); }

ReadResult<void> TextSource::end_single_key_map() {
  skip_whitespace();
  if (offset_ >= text_.size()) return std::unexpected(fail(text_.size(), "EOF while parsing an object"));
  if (text_[offset_] != '}') return std::unexpected(fail(offset_ + 1, "expected value"));
  ++offset_;
  ++budget_;
  first_ = false;
  return {};
}

}  // namespace osmirapdf::json
