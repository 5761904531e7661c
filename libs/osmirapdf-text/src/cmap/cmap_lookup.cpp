/*
 * Answers questions about a filled CMap: how many bytes the next code takes, which CID it has and
 * which text it stands for. The byte length is part of the lookup key, so code_to_cid and
 * code_to_unicode take it along with the code. Both try the single codes first and search the
 * ranges after that. Nothing here changes the CMap; a code without a mapping gives CID 0 or no
 * text.
 */
#include <algorithm>
#include <array>

#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/cmap.hpp"

namespace osmirapdf::text {
namespace {

// Ranges examined per lookup before a code counts as unmapped: overlapping ranges in
// hostile text cannot make a lookup slow.
constexpr int kRangeCandidates = 64;

// Among ranges of the code's length with a low code not above it, from the highest
// low code down, the first whose high code is not below the code.
template <class Range>
const std::pair<const CodeKey, Range>* find_range(const std::map<CodeKey, Range>& ranges,
                                                  CodeKey key) {
  // upper_bound lands on the first range starting above the key, so stepping back visits the lower
  // starts in falling order. Another length ends the search: ranges of one length are taken to lie
  // together in the map.
  auto it = ranges.upper_bound(key);
  for (int examined = 0; examined < kRangeCandidates && it != ranges.begin(); ++examined) {
    --it;
    if (it->first.length != key.length) return nullptr;
    if (it->second.high >= key.code) return &*it;
  }
  return nullptr;
}

// With offset_in_range, a range from 0x20 with first CID 1 gives code 0x41 the CID 1 + 33 = 34;
// without it, the whole range shares CID 1.
std::optional<std::uint32_t> cid_lookup(const CidMap& map, CodeKey key, bool offset_in_range) {
  if (const auto it = map.singles.find(key); it != map.singles.end()) return it->second;
  if (const auto* range = find_range(map.ranges, key)) {
    if (!offset_in_range) return range->second.first_cid;
    const std::uint64_t cid =
        std::uint64_t{range->second.first_cid} + (key.code - range->first.code);
    return cid > 0xFFFFFFFFu ? 0u : static_cast<std::uint32_t>(cid);
  }
  return std::nullopt;
}

std::optional<std::string> destination_text(const BfDestination& destination,
                                            std::uint32_t offset) {
  if (const auto* list = std::get_if<BfList>(&destination)) {
    if (offset >= list->texts.size()) return std::nullopt;
    return utf16_to_text(list->texts[offset]);
  }
  std::u16string text = std::get<BfBase>(destination).text;
  // The bound on the offset keeps the 32-bit sum below from wrapping. Just the last unit moves:
  // base U+0041 with offset 2 gives "C", and a sum past 0xFFFF is unmapped instead of carrying
  // into the unit before.
  if (text.empty() || offset >= 65536) return std::nullopt;
  const std::uint32_t last = text.back() + offset;
  if (last > 0xFFFF) return std::nullopt;
  text.back() = static_cast<char16_t>(last);
  return utf16_to_text(text);
}

std::optional<std::string> bf_lookup(const BfMap& map, CodeKey key) {
  if (const auto it = map.singles.find(key); it != map.singles.end())
    return destination_text(it->second, 0);
  if (const auto* range = find_range(map.ranges, key))
    return destination_text(range->second.destination, key.code - range->first.code);
  return std::nullopt;
}

// Compares byte by byte, not as one number: 82 FF lies outside 8140 to 9FFC because FF is above
// FC. The caller must pass at least as many bytes as the range has.
bool matches_range(const CodespaceRange& range, syntax::BytesView bytes) {
  for (std::size_t i = 0; i < range.low.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < static_cast<unsigned char>(range.low[i]) ||
        byte > static_cast<unsigned char>(range.high[i]))
      return false;
  }
  return true;
}

std::size_t embedded_code_length(const CMap& cmap, syntax::BytesView remaining) {
  const std::size_t most = std::min<std::size_t>(4, remaining.size());
  for (std::size_t n = 1; n <= most; ++n) {
    for (const CodespaceRange& range : cmap.codespace_ranges) {
      if (range.low.size() == n && matches_range(range, remaining)) return n;
    }
  }
  if (cmap.codespace_ranges.empty()) return 2;
  // No range matches in full, so the shortest range that accepts the first byte sets the length,
  // or else the shortest range of all. The result may exceed the bytes left; next_code_length cuts
  // it.
  std::size_t by_first_byte = 0;
  std::size_t shortest = 4;
  const auto first = static_cast<unsigned char>(remaining[0]);
  for (const CodespaceRange& range : cmap.codespace_ranges) {
    shortest = std::min(shortest, range.low.size());
    if (first >= static_cast<unsigned char>(range.low[0]) &&
        first <= static_cast<unsigned char>(range.high[0]) &&
        (by_first_byte == 0 || range.low.size() < by_first_byte))
      by_first_byte = range.low.size();
  }
  return by_first_byte != 0 ? by_first_byte : shortest;
}

}  // namespace

std::string utf16_to_text(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      syntax::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      // Unpaired surrogates come out as U+FFFD.
      syntax::append_utf8(out, unit);
    }
  }
  return out;
}

std::size_t next_code_length(FontKind font, CMapKind kind, const CMap& cmap,
                             syntax::BytesView remaining) {
  if (remaining.empty()) return 0;
  std::size_t length = 1;
  if (font == FontKind::Composite) {
    switch (kind) {
      case CMapKind::Identity:
        length = 2;
        break;
      case CMapKind::UnicodeCMap: {
        const auto first = static_cast<unsigned char>(remaining[0]);
        length = first >= 0xD8 && first <= 0xDB && remaining.size() >= 4 ? 4 : 2;
        break;
      }
      case CMapKind::Embedded:
        length = embedded_code_length(cmap, remaining);
        break;
    }
  }
  return std::min(length, remaining.size());
}

std::uint32_t code_to_cid(const CMap& cmap, std::uint32_t code, std::uint8_t length) {
  const CodeKey key{length, code};
  if (const auto cid = cid_lookup(cmap.cid_map, key, true)) return *cid;
  if (const auto cid = cid_lookup(cmap.notdef_map, key, false)) return *cid;
  return 0;
}

std::optional<std::string> code_to_unicode(const CMap& cmap, std::uint32_t code,
                                           std::uint8_t length) {
  if (auto text = bf_lookup(cmap.bf_map, CodeKey{length, code})) return text;
  for (std::uint8_t other = 1; other <= 4; ++other) {
    if (other == length) continue;
    // Code 0x0141 cannot be a one-byte key, so that length is skipped. Testing other < 4 first
    // also avoids a shift by 32 bits, which is undefined for a 32-bit value.
    if (other < 4 && code >> (8 * other) != 0) continue;  // too short to hold the code
    if (auto text = bf_lookup(cmap.bf_map, CodeKey{other, code})) return text;
  }
  return std::nullopt;
}

}  // namespace osmirapdf::text
