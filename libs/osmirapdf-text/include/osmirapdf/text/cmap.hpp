#pragma once

// CMaps and ToUnicode CMaps: the parse of CMap text into code space ranges, CID
// mappings and Unicode mappings, and the lookups over the result. Ranges stay
// ranges, so a range over 65,536 codes is one entry.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::text {

// A code of 1 to 4 bytes, first byte most significant. The length is part of the
// key: <41> and <0041> are different codes.
struct CodeKey {
  std::uint8_t length = 1;
  std::uint32_t code = 0;
  friend auto operator<=>(const CodeKey&, const CodeKey&) = default;
};

struct CodespaceRange {
  syntax::Bytes low;
  syntax::Bytes high;
  friend bool operator==(const CodespaceRange&, const CodespaceRange&) = default;
};

struct CidRange {
  std::uint32_t high = 0;
  std::uint32_t first_cid = 0;
  friend bool operator==(const CidRange&, const CidRange&) = default;
};

struct CidMap {
  std::map<CodeKey, std::uint32_t> singles;
  std::map<CodeKey, CidRange> ranges;  // keyed by the low code
  friend bool operator==(const CidMap&, const CidMap&) = default;
};

// A UTF-16 string whose last unit grows with the code's offset in its range.
struct BfBase {
  std::u16string text;
  friend bool operator==(const BfBase&, const BfBase&) = default;
};
// One UTF-16 string per code, from the range's low code on.
struct BfList {
  std::vector<std::u16string> texts;
  friend bool operator==(const BfList&, const BfList&) = default;
};
using BfDestination = std::variant<BfBase, BfList>;

struct BfRange {
  std::uint32_t high = 0;
  BfDestination destination;
  friend bool operator==(const BfRange&, const BfRange&) = default;
};

struct BfMap {
  std::map<CodeKey, BfDestination> singles;
  std::map<CodeKey, BfRange> ranges;  // keyed by the low code
  friend bool operator==(const BfMap&, const BfMap&) = default;
};

enum class WritingMode : std::uint8_t { Horizontal, Vertical };

struct CMap {
  std::vector<CodespaceRange> codespace_ranges;
  CidMap cid_map;
  CidMap notdef_map;
  BfMap bf_map;
  std::optional<syntax::Bytes> use_cmap;
  std::optional<WritingMode> wmode;
  // Malformed pieces that were skipped.
  std::uint64_t error_count = 0;
  friend bool operator==(const CMap&, const CMap&) = default;
};

// Never fails: what cannot be read is counted in error_count and skipped.
CMap parse_cmap(syntax::BytesView text);

enum class FontKind : std::uint8_t { Simple, Composite };

// How a composite font's codes become CIDs: the identity CMaps, a predefined
// Unicode CMap (codes are UTF-16), or a parsed CMap.
enum class CMapKind : std::uint8_t { Identity, UnicodeCMap, Embedded };

// The length in bytes of the next code of a shown string; the CMap is read only for
// the Embedded kind. 0 when nothing remains: the string ends there.
std::size_t next_code_length(FontKind font, CMapKind kind, const CMap& cmap,
                             syntax::BytesView remaining);

// The CID of a code through the CID mappings, then the notdef mappings; 0 without.
std::uint32_t code_to_cid(const CMap& cmap, std::uint32_t code, std::uint8_t length);

// The Unicode text (UTF-8) of a code through a ToUnicode CMap; the other code
// lengths are tried when the code's own finds nothing.
std::optional<std::string> code_to_unicode(const CMap& cmap, std::uint32_t code,
                                           std::uint8_t length);

// UTF-16 units as UTF-8 text; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_text(std::u16string_view units);

}  // namespace osmirapdf::text
