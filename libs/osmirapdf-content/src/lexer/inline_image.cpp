// Where the data of an inline image end: the length it gives, the length its
// dictionary implies, and as a last resort a search for an EI that is not inside
// binary data.

#include <limits>

#include "osmirapdf/content/lexer.hpp"
#include "osmirapdf/syntax/lexer.hpp"

namespace osmirapdf::content {

namespace {

using syntax::BytesView;
using syntax::Dictionary;
using syntax::Object;

// The abbreviated key wins whenever it is present, whatever its value; the full key is a fallback
// for absence only.
const Object* entry(const Dictionary& dict, BytesView abbreviated, BytesView full) {
  if (const Object* value = syntax::dict_get(dict, abbreviated)) return value;
  return syntax::dict_get(dict, full);
}

// Rejecting negative integers first keeps the cast from turning -1 into a huge length.
std::optional<std::uint64_t> non_negative(const Object* value) {
  if (value == nullptr) return std::nullopt;
  const std::int64_t* integer = value->as_integer();
  if (integer == nullptr || *integer < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*integer);
}

std::optional<std::uint64_t> given_length(const Dictionary& dict) {
  const Object* length = syntax::dict_get(dict, "L");
  // Unlike entry, this also falls back to Length when L is present but not an integer. A negative
  // L does not fall back and gives no length.
  if (length == nullptr || !length->is_integer()) length = syntax::dict_get(dict, "Length");
  return non_negative(length);
}

// A missing filter, a null and an empty array all mean raw samples, the one case where the
// dimensions determine the number of data bytes.
bool unfiltered(const Dictionary& dict) {
  const Object* filter = syntax::dict_get(dict, "F");
  if (filter == nullptr) filter = syntax::dict_get(dict, "Filter");
  if (filter == nullptr || filter->is_null()) return true;
  const syntax::Array* array = filter->as_array();
  return array != nullptr && array->empty();
}

std::optional<std::uint64_t> components(const Object* space) {
  if (space == nullptr) return std::nullopt;
  if (const syntax::Name* name = space->as_name()) {
    const BytesView n = name->bytes();
    if (n == "G" || n == "I" || n == "CalGray" || n == "Indexed" || n == "DeviceGray") return 1;
    if (n == "RGB" || n == "CalRGB" || n == "DeviceRGB") return 3;
    if (n == "CMYK" || n == "DeviceCMYK") return 4;
    return std::nullopt;
  }
  if (const syntax::Array* array = space->as_array(); array != nullptr && !array->empty()) {
    // An indexed sample is one palette index, so it counts as one component whatever the base
    // colour space. Other array colour spaces give no count, and hence no computed length.
    if (const syntax::Name* first = array->front().as_name();
        first != nullptr && (*first == BytesView("Indexed") || *first == BytesView("I"))) {
      return 1;
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> multiply(std::uint64_t a, std::uint64_t b) {
  // Testing a first avoids a division by zero; the division detects overflow before the product is
  // formed.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::nullopt;
  return a * b;
}

// Rows are padded to whole bytes. Width 10, height 4, RGB at 8 bits gives 240 bits or 30 bytes a
// row, 120 in all; a mask of the same size needs 10 bits, so 2 bytes a row and 8 in all.
std::optional<std::uint64_t> computed_length(const Dictionary& dict) {
  if (!unfiltered(dict)) return std::nullopt;
  const auto width = non_negative(entry(dict, "W", "Width"));
  const auto height = non_negative(entry(dict, "H", "Height"));
  if (!width || !height) return std::nullopt;
  std::optional<std::uint64_t> bits_per_row;
  const Object* mask = entry(dict, "IM", "ImageMask");
  if (mask != nullptr && mask->as_bool() != nullptr && *mask->as_bool()) {
    bits_per_row = *width;
  } else {
    const auto count = components(entry(dict, "CS", "ColorSpace"));
    const auto bits = non_negative(entry(dict, "BPC", "BitsPerComponent"));
    if (!count || !bits) return std::nullopt;
    const auto per_pixel = multiply(*count, *bits);
    if (!per_pixel) return std::nullopt;
    bits_per_row = multiply(*width, *per_pixel);
  }
  if (!bits_per_row) return std::nullopt;
  // Rounding up through the remainder avoids adding 7, which could overflow for a very large row.
  const std::uint64_t bytes_per_row = *bits_per_row / 8 + (*bits_per_row % 8 != 0 ? 1 : 0);
  return multiply(bytes_per_row, *height);
}

bool ends_token(BytesView content, std::uint64_t at) {
  return at >= content.size() || syntax::is_delimiter(content[at]);
}

bool is_printable_or_space(unsigned char byte) {
  return (byte >= 0x20 && byte <= 0x7E) || syntax::is_white_space(byte);
}

// Whether what follows an EI candidate at p reads as content again.
bool plausible_after(BytesView content, std::uint64_t p) {
  const std::uint64_t size = content.size();
  const std::uint64_t after = p + 2;
  // Up to ten bytes after EI are checked; one unprintable byte marks the match as part of the
  // binary data.
  for (std::uint64_t i = after; i < size && i < after + 10; ++i) {
    if (!is_printable_or_space(content[i])) return false;
  }
  std::uint64_t at = after;
  while (at < size && syntax::is_white_space(content[at])) ++at;
  if (at >= size) return true;
  const char next = content[at];
  // A delimiter or the start of a number could begin an operand, so it is accepted without reading
  // further.
  if (syntax::is_delimiter(next) || (next >= '0' && next <= '9') || next == '+' || next == '-' ||
      next == '.') {
    return true;
  }
  std::uint64_t word_end = at;
  while (word_end < size && !syntax::is_delimiter(content[word_end])) ++word_end;
  const BytesView word = content.substr(at, word_end - at);
  if (word == "true" || word == "false" || word == "null") return true;
  // A bare word has to be a known operator, so "EI Q" passes while "EI" before an arbitrary word
  // does not.
  return !operator_from_name(word).is_other();
}

}  // namespace

// Returns the end of the data and sets resume just past EI; resume is left alone when nothing is
// found.
std::optional<std::uint64_t> ContentLexer::find_data_end(const Dictionary& dict,
                                                         std::uint64_t data_start,
                                                         std::uint64_t& resume) const {
  const BytesView content = content_;
  const std::uint64_t size = content.size();
  for (const auto& candidate : {given_length(dict), computed_length(dict)}) {
    // The first comparison keeps size - *candidate from wrapping, and subtracting avoids the
    // overflow that data_start + *candidate could cause.
    if (!candidate || *candidate > size || data_start > size - *candidate) continue;
    std::uint64_t at = data_start + *candidate;
    while (at < size && syntax::is_white_space(content[at])) ++at;
    // A length counts only if EI follows it, with or without white space between. With data at 100
    // and a length of 50, EI is looked for from 150 on; otherwise the next candidate is tried.
    if (at + 2 <= size && content.substr(at, 2) == "EI" && ends_token(content, at + 2)) {
      resume = at + 2;
      return data_start + *candidate;
    }
  }
  for (std::uint64_t p = content.find("EI", data_start); p != BytesView::npos;
       p = content.find("EI", p + 1)) {
    // Each match needs white space before it, a token end after it and readable content beyond,
    // since the letters EI can occur by chance in image bytes.
    if (p <= data_start || !syntax::is_white_space(content[p - 1]) || !ends_token(content, p + 2) ||
        !plausible_after(content, p)) {
      continue;
    }
    resume = p + 2;
    // The line end before EI is not data. With EI at 60, CR LF at 58 and 59 ends the data at 58, a
    // lone LF at 59. The first test keeps the end from falling before data_start.
    if (p >= data_start + 2 && content[p - 2] == '\r' && content[p - 1] == '\n') return p - 2;
    return p - 1;
  }
  return std::nullopt;
}

}  // namespace osmirapdf::content
