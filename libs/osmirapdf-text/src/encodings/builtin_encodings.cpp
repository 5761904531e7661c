/*
 * Turns a character code into a glyph name for the built-in PDF encodings. Most encodings go
 * straight from the code to an index into a name list, while PDFDocEncoding passes through a
 * Unicode value first. Both functions only read constant tables and return views into them, or
 * nothing for a code without a glyph.
 */
#include <array>
#include <cstdint>

#include "osmirapdf/text/encodings.hpp"
#include "osmirapdf/text/glyph_tables.hpp"
#include "tables/tables.hpp"

namespace osmirapdf::text {
namespace {

std::optional<std::string_view> table_glyph_name(const std::array<std::uint16_t, 256>& table,
                                                 std::span<const std::string_view> names,
                                                 std::uint8_t code) {
  const std::uint16_t index = table[code];
  // An index past the end of the names marks a code without a glyph, so this check is also what
  // keeps the lookup in bounds.
  if (index >= names.size()) return std::nullopt;
  return names[index];
}

}  // namespace

std::optional<std::string_view> encoding_glyph_name(BuiltinEncoding kind, std::uint8_t code) {
  switch (kind) {
    case BuiltinEncoding::StandardEncoding:
      return table_glyph_name(tables::kStandardEncoding, tables::kStandardLatinNames, code);
    case BuiltinEncoding::WinAnsiEncoding:
      return table_glyph_name(tables::kWinAnsiEncoding, tables::kStandardLatinNames, code);
    case BuiltinEncoding::MacRomanEncoding:
      return table_glyph_name(tables::kMacRomanEncoding, tables::kStandardLatinNames, code);
    case BuiltinEncoding::PDFDocEncoding:
      return pdfdoc_glyph_name(code);
    case BuiltinEncoding::SymbolEncoding:
      return table_glyph_name(tables::kSymbolEncoding, tables::kSymbolNames, code);
    case BuiltinEncoding::ZapfDingbatsEncoding:
      return table_glyph_name(tables::kZapfDingbatsEncoding, tables::kZapfDingbatsNames, code);
    case BuiltinEncoding::None:
      break;
  }
  return std::nullopt;
}

std::optional<std::string_view> pdfdoc_glyph_name(std::uint8_t code) {
  const char32_t value = tables::kPdfDocEncoding[code];
  if (value == 0) return std::nullopt;
  // The table holds code points, not name indices, so the name is found by searching back from the
  // character.
  const auto index = reverse_lookup(tables::kStandardLatinReverse, value);
  if (!index) return std::nullopt;
  return tables::kStandardLatinNames[*index];
}

}  // namespace osmirapdf::text
