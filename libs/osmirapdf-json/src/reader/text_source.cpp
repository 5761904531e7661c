/*
 * Reads JSON straight from a text in one forward pass, with offset_ as the cursor shared by all
 * methods. A caller peeks at the kind of the next value, then calls the matching read, begin or
 * skip method; containers are walked by calling next_element or next_key until it reports the end.
 * Nesting is bounded by budget_, and first_ tells whether a comma is due. capture builds a whole
 * Value on top of the same methods, while skip checks and drops one. Every error made by fail
 * moves offset_ to where reading stopped, and positioned later turns that offset into the
 * message's suffix.
 */
#include "osmirapdf/json/text_source.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "osmirapdf/json/messages.hpp"
#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::json {

namespace {

using syntax::is_digit;
constexpr bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The -1 for anything else is what hex_escape tests for.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Which of 64 bytes are of the classes array_size looks for: bit j for byte j.
struct ByteMasks {
  std::uint64_t quote = 0;
  std::uint64_t backslash = 0;
  std::uint64_t comma = 0;
  std::uint64_t close = 0;   // ']'
  std::uint64_t nested = 0;  // '[' or '{'
};

// Reads exactly 64 bytes from block, so the caller must have that many left. Both branches give
// the same masks.
ByteMasks masks_of(const char* block) {
  ByteMasks masks;
#if defined(__SSE2__)
  const auto mask = [](__m128i bytes, char c) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c));
  };
  const auto bits = [](__m128i matches, int shift) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(matches))) << shift;
  };
  // Each part yields 16 match bits, shifted to its place: byte 5 of part 2 becomes bit 37.
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    const int shift = 16 * part;
    masks.quote |= bits(mask(bytes, '"'), shift);
    masks.backslash |= bits(mask(bytes, '\\'), shift);
    masks.comma |= bits(mask(bytes, ','), shift);
    masks.close |= bits(mask(bytes, ']'), shift);
    masks.nested |= bits(_mm_or_si128(mask(bytes, '['), mask(bytes, '{')), shift);
  }
#else
  for (int j = 0; j < 64; ++j) {
    const std::uint64_t bit = std::uint64_t{1} << j;
    switch (block[j]) {
      case '"': masks.quote |= bit; break;
      case '\\': masks.backslash |= bit; break;
      case ',': masks.comma |= bit; break;
      case ']': masks.close |= bit; break;
      case '[':
      case '{': masks.nested |= bit; break;
      default: break;
    }
  }
#endif
  return masks;
}

// Bit j set where an odd number of bits up to j are: with quotes as the bits, the
// bytes from an opening quote up to its closing one.
std::uint64_t prefix_xor(std::uint64_t bits) {
  // Each round doubles the reach of every bit, so after shifts of 1, 2, 4, 8, 16 and 32 a bit has
  // met all those below it. Quotes at bits 2 and 5 give bits 2, 3 and 4: the opening quote is
  // included, the closing one is not.
  for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}

// The offset of the first byte from `at` on that a string cannot take as it
// stands: a quote, a backslash, a control character or a byte of a multi-byte
// character. Eight bytes at a time: most strings of a log are short ASCII runs.
std::size_t skip_plain_ascii(std::string_view text, std::size_t at) {
  // With fewer than eight bytes left, or on a big-endian machine, the offset comes back without a
  // check of the byte there, so the caller must still test it and step over plain bytes itself.
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    // Zero bytes get their high bit set; through the borrow a byte above a zero one
    // may too, so only the first flagged byte is sure, and only it is used.
    const auto zero_bytes = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
    while (text.size() - at >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, 8);
      // Four tests joined: high bit set, below 0x20, a quote, a backslash. The xor turns a
      // matching byte into zero. A borrow in the second test also starts only at a byte that is
      // itself flagged, so the lowest flag is exact there too.
      const std::uint64_t special = (word & kHighs) | ((word - 0x20 * kOnes) & ~word & kHighs) |
                                    zero_bytes(word ^ ('"' * kOnes)) | zero_bytes(word ^ ('\\' * kOnes));
      // The lowest flag is the first byte in the text on a little-endian machine: a flag at bit 23
      // means byte 2.
      if (special != 0) return at + static_cast<std::size_t>(std::countr_zero(special)) / 8;
      at += 8;
    }
  }
  return at;
}

// Appends the one to four bytes of the code point's UTF-8 form; encode_utf8 returns how many it
// wrote.
void append_code_point(Text::Storage& out, char32_t cp) {
  char bytes[4];
  out.insert(out.end(), bytes, bytes + syntax::encode_utf8(cp, bytes));
}

}  // namespace

// Callers mostly pass the offset just past the offending byte. The clamp keeps the offset inside
// the text, since that byte may be the last one or lie beyond the end.
ReadError TextSource::fail(std::size_t stop, const char* message) {
  offset_ = std::min(stop, text_.size());
  return ReadError{message};
}

// Uses the offset left by the last fail, so it has to be called before the source reads on.
ReadError TextSource::positioned(ReadError error) const {
  error.message += position_suffix(text_, offset_);
  return error;
}

void TextSource::skip_whitespace_run() {
  while (offset_ < text_.size()) {
    const char c = text_[offset_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++offset_;
  }
}

// Leaves offset_ on the value's first byte and consumes nothing but whitespace, so it can be
// repeated. The read methods index that byte without a bounds check and rely on a successful peek.
// The kind is judged from this byte alone: "nul" is reported as null here and refused by literal.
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

// Commas outside strings, up to the closing bracket. Arrays of thousands of IDs
// are counted 64 bytes at a time; a block that holds an escape, and the last few
// bytes, byte by byte.
std::optional<std::size_t> TextSource::array_size() const {
  const std::size_t size = text_.size();
  // offset_ must still be on the opening bracket, so this has to be called before begin_array.
  std::size_t at = offset_ + 1;
  while (at < size && is_space(text_[at])) ++at;
  if (at < size && text_[at] == ']') return 0;
  std::size_t commas = 0;
  bool in_string = false;
  // at never passes size here, so the unsigned difference cannot wrap. Nothing is checked for
  // being valid JSON: "[1,,2]" counts as 3.
  for (; size - at >= 64; at += 64) {
    const ByteMasks masks = masks_of(text_.data() + at);
    // An escaped quote would upset the quote parity. The byte loop takes over from this block with
    // in_string as it stood, and stays in charge to the end.
    if (masks.backslash != 0) break;
    // A string open at the start of the block flips the whole mask, as if a quote had come before
    // byte 0.
    const std::uint64_t inside = prefix_xor(masks.quote) ^ (in_string ? ~std::uint64_t{0} : 0);
    const std::uint64_t outside = ~inside;
    if (const std::uint64_t close = masks.close & outside; close != 0) {
      // Isolates the lowest closing bracket and sets all bits below it: a close of 101000 in
      // binary gives 1000, then 111. Commas and brackets after the array's end must not count.
      const std::uint64_t before = (close & (~close + 1)) - 1;
      if ((masks.nested & outside & before) != 0) return std::nullopt;
      return commas + static_cast<std::size_t>(std::popcount(masks.comma & outside & before)) + 1;
    }
    if ((masks.nested & outside) != 0) return std::nullopt;
    commas += static_cast<std::size_t>(std::popcount(masks.comma & outside));
    // The top bit tells whether byte 63 leaves a string open. A closing quote at byte 63 has it
    // clear.
    in_string = (inside >> 63) != 0;
  }
  for (; at < size; ++at) {
    const char c = text_[at];
    if (in_string) {
      if (c == '\\') {
        // The escaped byte is stepped over, so an escaped quote does not end the string. This may
        // carry at past size, which the loop condition catches.
        ++at;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case ',': ++commas; break;
      case ']': return commas + 1;
      case '[':
      case '{': return std::nullopt;
      default: break;
    }
  }
  // The text ended before the array closed; reading it will report the error.
  return std::nullopt;
}

// Does not look at what follows the word: in "[nullx]" the x is left for next_element to refuse.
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
  // Needs a peek that reported a boolean: anything but 't' is checked against "false".
  const bool value = text_[offset_] == 't';
  OSMIRA_TRY_VOID(literal(value ? "true" : "false"));
  return value;
}

// Scans the JSON number grammar first, then picks the narrowest route to a value: an unsigned or
// signed integer, one exact division, or the full conversion.
ReadResult<Number> TextSource::read_number() {
  const std::size_t start = offset_;
  const std::size_t size = text_.size();
  const bool negative = text_[offset_] == '-';
  if (negative) ++offset_;
  auto digit_here = [&] { return offset_ < size && is_digit(text_[offset_]); };
  auto bad_number = [&] { return std::unexpected(fail(offset_ + 1, "invalid number")); };
  if (!digit_here()) return bad_number();
  // The integer part's value, gathered while scanning; a fraction, an exponent or
  // an overflow sends the text to the floating-point reading instead.
  std::uint64_t magnitude = 0;
  bool fits = true;
  const std::size_t integer_start = offset_;
  if (text_[offset_] == '0') {
    ++offset_;
    // A leading zero must stand alone, so "01" is refused while "0", "0.5" and "0e1" go on.
    if (digit_here()) return bad_number();
  } else {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (; digit_here(); ++offset_) {
      const auto digit = static_cast<std::uint64_t>(text_[offset_] - '0');
      // Tests for overflow before it happens. With 1844674407370955161 gathered, a digit 5 still
      // fits and gives the largest 64-bit value, while a 6 does not. After an overflow magnitude
      // wraps and is no longer used, because such a number has too many digits for the short path
      // below.
      if (magnitude > (kMax - digit) / 10) fits = false;
      magnitude = magnitude * 10 + digit;
    }
  }
  const std::size_t integer_digits = offset_ - integer_start;
  bool integer = true;
  // Stays at the end of the digits when there is no point, which makes the count of fraction
  // digits zero.
  std::size_t fraction_start = offset_;
  if (offset_ < size && text_[offset_] == '.') {
    integer = false;
    ++offset_;
    fraction_start = offset_;
    if (!digit_here()) return bad_number();
    while (digit_here()) ++offset_;
  }
  bool exponent = false;
  if (offset_ < size && (text_[offset_] == 'e' || text_[offset_] == 'E')) {
    integer = false;
    exponent = true;
    ++offset_;
    if (offset_ < size && (text_[offset_] == '+' || text_[offset_] == '-')) ++offset_;
    if (!digit_here()) return bad_number();
    while (digit_here()) ++offset_;
  }
  const std::string_view digits = text_.substr(start, offset_ - start);
  if (integer && fits) {
    if (!negative) return Number(magnitude);
    // "-0" stays a float so that its sign survives.
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    // The smallest int64 has no positive counterpart, so it cannot be made by negation like the
    // rest. Anything lower falls through and becomes a double.
    if (magnitude == kMinMagnitude) return Number(std::numeric_limits<std::int64_t>::min());
    if (magnitude != 0 && magnitude < kMinMagnitude) return Number(-static_cast<std::int64_t>(magnitude));
  }
  // A short decimal fraction: its digits as an integer below 2^53 and the power of
  // ten both exact, so the one division rounds as the full conversion would.
  if (!exponent && integer_digits + (offset_ - fraction_start) <= 15) {
    constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::uint64_t mantissa = magnitude;
    for (std::size_t i = fraction_start; i < offset_; ++i) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(text_[i] - '0');
    }
    const double value = static_cast<double>(mantissa) / kPowers[offset_ - fraction_start];
    return Number(negative ? -value : value);
  }
  const auto value = syntax::read_double(digits);
  // A number such as 1e999 would turn into infinity, which JSON cannot express, so it is refused.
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
  // Moves past the 'u' and its four digits. For 00e9 the value is 14 * 16 + 9 = 233.
  offset_ += 5;
  return value;
}

// offset_ must be on the opening quote. Without escapes the result is a view into the text and
// nothing is copied; from the first backslash on, read_escaped builds the string in scratch_. A
// caller therefore has to use or copy the view before the next string is read.
ReadResult<std::string_view> TextSource::read_string() {
  ++offset_;
  const std::size_t start = offset_;
  const std::size_t size = text_.size();
  while (offset_ < size) {
    offset_ = skip_plain_ascii(text_, offset_);
    if (offset_ >= size) break;
    const auto c = static_cast<unsigned char>(text_[offset_]);
    if (c == '"') {
      ++offset_;
      return text_.substr(start, offset_ - 1 - start);
    }
    if (c == '\\') return read_escaped(start);
    if (c < 0x20) {
      return std::unexpected(fail(offset_ + 1, "control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // Reached for the plain bytes that skip_plain_ascii leaves unchecked, such as the last seven
    // of the text.
    if (c < 0x80) {
      ++offset_;
      continue;
    }
    // Multi-byte characters are checked one at a time, so a returned string holds valid UTF-8 even
    // though the input may not.
    const auto unit = syntax::utf8_decode_unit(text_.substr(offset_));
    if (!unit.valid) return std::unexpected(fail(offset_ + 1, "invalid unicode code point"));
    offset_ += unit.length;
  }
  return std::unexpected(fail(size, "EOF while parsing a string"));
}

// Takes over with offset_ on the first backslash and start just after the opening quote. The plain
// part before it is copied, then the rest is decoded behind it. The view returned lasts until the
// next string with an escape refills scratch_.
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
    // Leaves the loop for the end-of-text error below; the breaks in the surrogate part do the
    // same.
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
      // This break leaves just the switch, so the code point is decoded below, while the simple
      // escapes go on with the loop.
      case 'u': break;
      default: return std::unexpected(fail(offset_ + 1, "invalid escape"));
    }
    OSMIRA_TRY(char32_t cp, hex_escape());
    // A trailing surrogate may appear only as the second half of a pair, which is consumed further
    // down.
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
      // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_code_point(scratch_, cp);
  }
  return std::unexpected(fail(size, "EOF while parsing a string"));
}

ReadResult<void> TextSource::begin_array() {
  ++offset_;
  // The budget falls by one per open container and is given back at its end. It is tested after
  // the decrement, so a budget of 3 allows two levels and refuses the third. This also bounds the
  // recursion of skip and capture_into.
  if (--budget_ == 0) return std::unexpected(fail(offset_, "recursion limit exceeded"));
  // One flag serves all levels. A nested container sets it again, but its end clears it, which is
  // right for the parent: that one has then had an element.
  first_ = true;
  return {};
}

// Both brackets are one byte, and the same budget and flag apply.
ReadResult<void> TextSource::begin_object() { return begin_array(); }

// On true, offset_ is in front of an element that the caller must read or skip before the next
// call. On false the bracket is consumed and the level is closed.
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
  // The byte is not judged here: in "[,1]" the comma is refused by the peek for the element.
  if (first_) {
    first_ = false;
    return true;
  }
  if (c != ',') return std::unexpected(fail(offset_ + 1, "expected `,` or `]`"));
  ++offset_;
  skip_whitespace();
  if (offset_ >= size) return std::unexpected(fail(size, "EOF while parsing a value"));
  // Checked here because a second call would take this bracket for a normal end.
  if (text_[offset_] == ']') return std::unexpected(fail(offset_ + 1, "trailing comma"));
  return true;
}

// Returns nullopt once the closing brace is consumed. Otherwise the key and its colon are consumed
// and the caller must read or skip the value next. The key may be a view into scratch_, so it has
// to be used or copied before that value is read.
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
  // Goes through the full reading, so bad escapes and bad UTF-8 are refused even in skipped
  // values, and scratch_ may be overwritten.
  OSMIRA_TRY_VOID(read_string());
  return {};
}

// Applies the same checks as reading does, without building containers. Null and boolean words,
// numbers and nesting depth are all verified.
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

// Elements and entries wait on stacks shared by every level and move into a
// container of exactly their count when it closes: one allocation per container,
// and the stacks' storage is reused across the whole text.
ReadResult<void> TextSource::capture_into(Value& out) {
  OSMIRA_TRY(const Kind kind, peek());
  switch (kind) {
    // out is not assigned for a null, so callers have to pass a freshly made Value.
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
      out.data().emplace<Text>(text);
      return {};
    }
    case Kind::array: {
      OSMIRA_TRY_VOID(begin_array());
      // Entries below base belong to enclosing arrays that are still open. For [[1,2],3] the outer
      // base is 0 and its first slot is taken, so the inner base is 1; the inner array moves two
      // entries out and cuts the stack back to 1.
      const std::size_t base = elements_.size();
      while (true) {
        OSMIRA_TRY(const bool more, next_element());
        if (!more) break;
        elements_.emplace_back();
        OSMIRA_TRY_VOID(capture_slot(elements_, elements_.size() - 1));
      }
      Array array;
      array.reserve(elements_.size() - base);
      std::move(elements_.begin() + static_cast<std::ptrdiff_t>(base), elements_.end(), std::back_inserter(array));
      elements_.resize(base);
      out = Value(std::move(array));
      return {};
    }
    case Kind::object: {
      OSMIRA_TRY_VOID(begin_object());
      const std::size_t base = members_.size();
      while (true) {
        OSMIRA_TRY(const auto key, next_key());
        if (!key) break;
        // The key is owned before the value is read: an escaped key lives in the
        // scratch buffer the value's strings reuse.
        members_.push_back(Member{Text(*key), Value()});
        OSMIRA_TRY_VOID(capture_slot(members_, members_.size() - 1));
      }
      out = Value(close_object(base));
      return {};
    }
  }
  return {};
}

// Reads the next value into a slot of a stack. A scalar goes straight in; a
// container is built aside, since its own entries grow the stack under the slot.
template <class Stack>
ReadResult<void> TextSource::capture_slot(Stack& stack, std::size_t slot) {
  // Looks the slot up anew at each call: reading a container may reallocate the stack, and a
  // reference taken earlier would dangle.
  const auto value = [&]() -> Value& {
    if constexpr (std::is_same_v<Stack, Object>) {
      return stack[slot].value;
    } else {
      return stack[slot];
    }
  };
  OSMIRA_TRY(const Kind kind, peek());
  if (kind != Kind::array && kind != Kind::object) return capture_into(value());
  Value container;
  OSMIRA_TRY_VOID(capture_into(container));
  value() = std::move(container);
  return {};
}

// The entries from base up as an object; in sorted_last_wins order they are sorted
// by key bytes through an index, and of a repeated key only the last is moved.
Object TextSource::close_object(std::size_t base) {
  // Stays valid to the end of the method, as members_ does not grow here and is cut back last.
  const auto first = members_.begin() + static_cast<std::ptrdiff_t>(base);
  const std::size_t count = members_.size() - base;
  Object object;
  // Text order keeps repeated keys, each with its own value.
  if (options_.key_order == KeyOrder::text) {
    object.reserve(count);
    std::move(first, members_.end(), std::back_inserter(object));
    members_.resize(base);
    return object;
  }
  // For the keys b, a, b the sorted index is 1, 0, 2. Entry 0 is followed by an equal key and
  // dropped, leaving a from position 1 and b from position 2.
  order_.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) order_[i] = i;
  // Ties broken by position: a total order, so no stable sort (and no buffer) is needed.
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    const auto order = first[a].key.view() <=> first[b].key.view();
    return order < 0 || (order == 0 && a < b);
  };
  // Small objects use an insertion sort: each index moves left until the one before it belongs in
  // front.
  if (count <= 16) {
    for (std::size_t i = 1; i < count; ++i) {
      const std::uint32_t at = order_[i];
      std::size_t j = i;
      for (; j > 0 && before(at, order_[j - 1]); --j) order_[j] = order_[j - 1];
      order_[j] = at;
    }
  } else {
    std::sort(order_.begin(), order_.end(), before);
  }
  // Counts the last entry of each run of equal keys, so that reserve asks for the exact number.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 == count || first[order_[i]].key.view() != first[order_[i + 1]].key.view()) ++kept;
  }
  object.reserve(kept);
  for (std::size_t i = 0; i < count; ++i) {
    // Compares with the entry after it, never one before: earlier entries may already be moved
    // from.
    if (i + 1 < count && first[order_[i]].key.view() == first[order_[i + 1]].key.view()) continue;
    object.push_back(std::move(first[order_[i]]));
  }
  members_.resize(base);
  return object;
}

// To be called after the top-level value is read; whitespace is the one thing allowed to follow.
ReadResult<void> TextSource::finish() {
  skip_whitespace();
  if (offset_ < text_.size()) return std::unexpected(fail(offset_ + 1, "trailing characters"));
  return {};
}

ReadError TextSource::extra_elements(std::size_t /*fields*/) {
  // next_element has stopped in front of the extra element.
  return fail(offset_ + 1, "trailing characters");
}

// Like enum_map_size, expects offset_ to be still in front of the value, so the stop takes in its
// first byte.
ReadError TextSource::enum_wrong_type() { return fail(offset_ + 1, "expected value"); }

ReadError TextSource::enum_map_size() { return fail(offset_ + 1, "expected value"); }

// Closes an object after its one entry, without a call to next_key. A comma is refused as well, so
// {"a":1,"b":2} stops there.
ReadResult<void> TextSource::end_single_key_map() {
  skip_whitespace();
  if (offset_ >= text_.size()) return std::unexpected(fail(text_.size(), "EOF while parsing an object"));
  if (text_[offset_] != '}') return std::unexpected(fail(offset_ + 1, "expected value"));
  ++offset_;
  // The same bookkeeping as at the end in next_key; without it the budget would shrink with every
  // such object and the parent would miss its comma.
  ++budget_;
  first_ = false;
  return {};
}

}  // namespace osmirapdf::json
