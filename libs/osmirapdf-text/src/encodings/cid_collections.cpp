/*
 * Finds the text of a CID in one of Adobe's CJK character collections. The registry and ordering
 * select a collection, whose table is decoded once on first use and then indexed directly by CID.
 * Two marker values in that table stand for a CID without text and for one whose text is kept in a
 * separate sorted list.
 */
#include "encodings/cid_collections.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "osmirapdf/syntax/utf8.hpp"
#include "tables/cid_tables.hpp"

namespace osmirapdf::text {
namespace {

// The position in points is the CID itself, so CIDs without a text still hold a place, filled with
// a marker value.
struct CollectionTable {
  std::u32string points;  // one per CID
  std::span<const tables::CidText> longer;
};

CollectionTable decoded(std::span<const std::string_view> pieces,
                        std::span<const tables::CidText> longer) {
  CollectionTable table{{}, longer};
  // Each piece is decoded by itself, so a piece has to end on a whole UTF-8 character.
  for (const std::string_view piece : pieces) table.points += syntax::utf8_to_code_points(piece);
  return table;
}

// Each decoded on the first font that names it, then shared by every thread.
const CollectionTable& collection_table(CidCollection collection) {
  switch (collection) {
    case CidCollection::CNS1: {
      static const CollectionTable table = decoded(tables::kCNS1Points, tables::kCNS1Longer);
      return table;
    }
    case CidCollection::GB1: {
      static const CollectionTable table = decoded(tables::kGB1Points, tables::kGB1Longer);
      return table;
    }
    case CidCollection::Japan1: {
      static const CollectionTable table = decoded(tables::kJapan1Points, tables::kJapan1Longer);
      return table;
    }
    case CidCollection::Korea1:
    case CidCollection::None:
      break;
  }
  // None would land on the Korean table as well, so callers have to rule it out first, as
  // collection_text does.
  static const CollectionTable table = decoded(tables::kKorea1Points, tables::kKorea1Longer);
  return table;
}

}  // namespace

CidCollection cid_collection(std::string_view registry, std::string_view ordering) {
  if (registry != "Adobe") return CidCollection::None;
  if (ordering == "CNS1") return CidCollection::CNS1;
  if (ordering == "GB1") return CidCollection::GB1;
  if (ordering == "Japan1") return CidCollection::Japan1;
  if (ordering == "Korea1") return CidCollection::Korea1;
  return CidCollection::None;
}

std::optional<std::string> collection_text(CidCollection collection, std::uint32_t cid) {
  if (collection == CidCollection::None) return std::nullopt;
  const CollectionTable& table = collection_table(collection);
  // CIDs come from the font and may lie past the end of the collection.
  if (cid >= table.points.size()) return std::nullopt;
  const char32_t point = table.points[cid];
  if (point == tables::kCidWithoutText) return std::nullopt;
  if (point == tables::kCidWithLongerText) {
    // The binary search relies on longer being sorted by ascending CID. It returns the first entry
    // not below the key, so the CID still has to be compared for equality.
    const auto it = std::lower_bound(
        table.longer.begin(), table.longer.end(), cid,
        [](const tables::CidText& entry, std::uint32_t key) { return entry.cid < key; });
    if (it == table.longer.end() || it->cid != cid) return std::nullopt;
    return std::string(it->text);
  }
  std::string text;
  syntax::append_utf8(text, point);
  return text;
}

}  // namespace osmirapdf::text
