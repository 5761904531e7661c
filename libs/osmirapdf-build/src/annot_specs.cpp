/*
 * Brings values read for annotation specs into one form: rectangle corners are put in order, a
 * "#rrggbb" text becomes three bytes and a date text a parsed date, a text that doesn't fit being
 * refused with a message.
 */
#include "osmirapdf/build/annot_specs.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace osmirapdf::build {

namespace {

int hex_colour_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Outside the digit values 0 to 15, so the caller can tell a bad character by its sign.
  return -1;
}

}  // namespace

std::expected<WireRect, std::string> normalised_wire(WireRect rect) {
  return WireRect{std::min(rect.x0, rect.x1), std::min(rect.y0, rect.y1), std::max(rect.x0, rect.x1),
                  std::max(rect.y0, rect.y1)};
}

std::expected<RgbBytes, std::string> read_hex_colour(std::string text) {
  const auto refusal = [] { return std::unexpected(std::string("a colour is \"#rrggbb\"")); };
  std::string_view rest = text;
  if (!rest.starts_with('#')) return refusal();
  rest.remove_prefix(1);
  if (rest.size() != 6) return refusal();
  std::array<std::uint8_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The high digit comes first: "#ff8000" gives 255, 128 and 0, its middle byte being 8 * 16 +
    // 0.
    const int high = hex_colour_digit(rest[2 * i]);
    const int low = hex_colour_digit(rest[2 * i + 1]);
    if (high < 0 || low < 0) return refusal();
    parts[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return RgbBytes{parts[0], parts[1], parts[2]};
}

std::expected<syntax::PdfDate, std::string> read_pdf_date(std::string text) {
  if (auto date = syntax::parse_pdf_date(text)) return *date;
  return std::unexpected("not a PDF date");
}

}  // namespace osmirapdf::build
