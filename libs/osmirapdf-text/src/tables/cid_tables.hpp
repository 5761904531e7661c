#pragma once

// The texts of the CIDs of Adobe's four CJK character collections, written by
// tools/generate_cid_tables.py (cid_tables.cpp). Each collection is a run of UTF-8
// code points cut in pieces, one per CID from 0: U+FFFD for a CID without text,
// U+FFFE for one whose text is longer than a code point, which the collection's list
// (sorted by CID) holds.

#include <cstdint>
#include <span>
#include <string_view>

namespace osmirapdf::text::tables {

struct CidText {
  std::uint32_t cid;
  std::string_view text;
};

inline constexpr char32_t kCidWithoutText = 0xFFFD;
inline constexpr char32_t kCidWithLongerText = 0xFFFE;

extern const std::span<const std::string_view> kCNS1Points;
extern const std::span<const std::string_view> kGB1Points;
extern const std::span<const std::string_view> kJapan1Points;
extern const std::span<const std::string_view> kKorea1Points;

extern const std::span<const CidText> kCNS1Longer;
extern const std::span<const CidText> kGB1Longer;
extern const std::span<const CidText> kJapan1Longer;
extern const std::span<const CidText> kKorea1Longer;

}  // namespace osmirapdf::text::tables
