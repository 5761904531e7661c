// Drives the CMap parser over arbitrary bytes, then splits the same bytes as a shown
// string with each CMap kind and looks every code up, and reads them as a glyph
// name. Besides the sanitizers, it traps when a code length leaves 1 to 4 bytes or
// the bytes remaining, or when a range holds no codes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_target.hpp"
#include "osmirapdf/text/cmap.hpp"
#include "osmirapdf/text/encodings.hpp"

namespace cmap_fuzz {

namespace {

using namespace osmirapdf::text;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void split_and_look_up(FontKind font, CMapKind kind, const CMap& cmap, std::string_view bytes) {
  // A code's text comes from the CMap, which may stand anywhere in the input, so it is
  // bounded by the whole input, not by what is left to split.
  const std::size_t whole = bytes.size();
  while (!bytes.empty()) {
    const std::size_t length = next_code_length(font, kind, cmap, bytes);
    check(length >= 1 && length <= 4 && length <= bytes.size());
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < length; ++i)
      code = (code << 8) | static_cast<unsigned char>(bytes[i]);
    const auto key_length = static_cast<std::uint8_t>(length);
    static_cast<void>(code_to_cid(cmap, code, key_length));
    if (const auto text = code_to_unicode(cmap, code, key_length))
      check(text->size() <= 4 * whole + 1024);
    bytes.remove_prefix(length);
  }
}

}  // namespace

OSMIRA_FUZZ_TARGET(cmap)(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const CMap cmap = parse_cmap(bytes);
  for (const auto& [low, range] : cmap.cid_map.ranges) check(range.high > low.code);
  for (const auto& [low, range] : cmap.bf_map.ranges) check(range.high > low.code);
  for (const auto& range : cmap.codespace_ranges) check(range.low.size() == range.high.size());

  split_and_look_up(FontKind::Simple, CMapKind::Embedded, cmap, bytes);
  split_and_look_up(FontKind::Composite, CMapKind::Identity, cmap, bytes);
  split_and_look_up(FontKind::Composite, CMapKind::UnicodeCMap, cmap, bytes);
  split_and_look_up(FontKind::Composite, CMapKind::Embedded, cmap, bytes);

  if (const auto text = glyph_name_to_unicode(bytes, false)) check(!text->empty());
  static_cast<void>(glyph_name_to_unicode(bytes, true));
  return 0;
}

}  // namespace cmap_fuzz
