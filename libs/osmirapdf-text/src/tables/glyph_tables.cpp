/*
 * Hands out the constant glyph tables as spans and searches such spans in two directions, from
 * glyph name to text and from code point to index. Both searches are binary, so a span passed in
 * must be sorted by its key, as the tables here are.
 */
#include "osmirapdf/text/glyph_tables.hpp"

#include <algorithm>

#include "tables/tables.hpp"

namespace osmirapdf::text {

std::span<const std::string_view> standard_latin_names() { return tables::kStandardLatinNames; }
std::span<const std::string_view> symbol_names() { return tables::kSymbolNames; }
std::span<const std::string_view> zapf_dingbats_names() { return tables::kZapfDingbatsNames; }

std::span<const GlyphListEntry> standard_glyph_list() { return tables::kStandardGlyphList; }
std::span<const GlyphListEntry> zapf_dingbats_glyph_list() {
  return tables::kZapfDingbatsGlyphList;
}
std::span<const GlyphListEntry> tex_glyph_list() { return tables::kTexGlyphList; }

std::span<const ReverseEntry> standard_latin_reverse() { return tables::kStandardLatinReverse; }
std::span<const ReverseEntry> symbol_reverse() { return tables::kSymbolReverse; }
std::span<const ReverseEntry> zapf_dingbats_reverse() { return tables::kZapfDingbatsReverse; }

// The search stops at the first entry not below the name, which may be a different name or the end
// of the list; the check after it turns both into an empty result.
std::optional<std::string_view> glyph_list_lookup(std::span<const GlyphListEntry> list,
                                                  std::string_view name) {
  // string_view orders by unsigned bytes, a prefix first: the lists' own order.
  const auto it = std::lower_bound(
      list.begin(), list.end(), name,
      [](const GlyphListEntry& entry, std::string_view key) { return entry.name < key; });
  if (it == list.end() || it->name != name) return std::nullopt;
  return it->text;
}

// Needs ascending code points. If a code point occurs twice, the first entry wins.
std::optional<std::uint16_t> reverse_lookup(std::span<const ReverseEntry> table,
                                            char32_t code_point) {
  const auto it = std::lower_bound(
      table.begin(), table.end(), code_point,
      [](const ReverseEntry& entry, char32_t key) { return entry.code_point < key; });
  if (it == table.end() || it->code_point != code_point) return std::nullopt;
  return it->index;
}

}  // namespace osmirapdf::text
