// The ToUnicode CMaps of embedded fonts and the font-name cleaning they rely on.

#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/font_embedding.hpp"

namespace osmirapdf::text {

namespace {

// This cap counts UTF-16 units, not characters, so a character above U+FFFF uses two of them.
constexpr std::size_t kMaxUnits = 256;
constexpr std::size_t kEntriesPerBlock = 100;

constexpr std::string_view kCMapHeader =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n";
constexpr std::string_view kCMapTrailer =
    "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

// Writes exactly the given number of digits, highest first, padding with zeros and dropping bits
// above them. With value 0x20AC and four digits the shifts run 12, 8, 4, 0 and give 20AC.
void append_hex(std::string& out, std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

struct CMapEntry {
  std::string code;   // hexadecimal
  std::string units;  // hexadecimal
};

// A run of codes first to last, both inclusive, where first maps to unit and each later code to
// the next unit.
struct CMapRange {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  std::uint16_t unit = 0;
};

template <class T, class Write>
void append_blocks(std::string& out, const std::vector<T>& items, std::string_view keyword,
                   Write write) {
  // Each block states its own entry count, so 250 items come out as blocks of 100, 100 and 50. An
  // empty vector writes nothing, not even an empty block.
  for (std::size_t start = 0; start < items.size(); start += kEntriesPerBlock) {
    const std::size_t end = std::min(items.size(), start + kEntriesPerBlock);
    out += std::to_string(end - start);
    out += " begin";
    out += keyword;
    out += '\n';
    for (std::size_t i = start; i < end; ++i) write(items[i]);
    out += "end";
    out += keyword;
    out += '\n';
  }
}

// The header ends just after "begincodespacerange", so code_space has to be one complete line with
// its newline.
std::string cmap_text(std::string_view code_space, const std::vector<CMapEntry>& chars,
                      const std::vector<CMapRange>& ranges) {
  std::string out(kCMapHeader);
  out += code_space;
  out += "endcodespacerange\n";
  append_blocks(out, chars, "bfchar", [&](const CMapEntry& entry) {
    out += '<' + entry.code + "> <" + entry.units + ">\n";
  });
  append_blocks(out, ranges, "bfrange", [&](const CMapRange& range) {
    out += '<';
    append_hex(out, range.first, 4);
    out += "> <";
    append_hex(out, range.last, 4);
    out += "> <";
    append_hex(out, range.unit, 4);
    out += ">\n";
  });
  out += kCMapTrailer;
  return out;
}

}  // namespace

std::vector<std::uint16_t> utf16_units(std::string_view text) {
  std::vector<std::uint16_t> units;
  for (const char32_t c : syntax::utf8_to_code_points(text)) {
    const std::size_t need = c > 0xFFFF ? 2 : 1;
    // Stops before a character that would not fit whole, so a surrogate pair is not cut in half at
    // the limit.
    if (units.size() + need > kMaxUnits) break;
    if (c > 0xFFFF) {
      // U+1F600 leaves v = 0xF600, which gives the pair D83D DE00.
      const char32_t v = c - 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(c));
    }
  }
  return units;
}

std::string utf16_hex(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (const std::uint16_t unit : units) append_hex(out, unit, 4);
  return out;
}

std::string simple_tounicode(const std::map<std::uint8_t, std::string>& code_texts) {
  std::vector<CMapEntry> chars;
  for (const auto& [code, text] : code_texts) {
    CMapEntry entry;
    append_hex(entry.code, code, 2);
    entry.units = utf16_hex(utf16_units(text));
    chars.push_back(std::move(entry));
  }
  return cmap_text("<00> <FF>\n", chars, {});
}

std::string cid_tounicode(const std::map<std::uint16_t, std::string>& cid_texts) {
  std::vector<CMapEntry> chars;
  std::vector<CMapRange> ranges;
  std::optional<CMapRange> open;
  // Ends the open run: a run of one code becomes a bfchar entry, a longer one a range. Does
  // nothing when no run is open.
  auto close = [&] {
    if (!open) return;
    if (open->first == open->last) {
      CMapEntry entry;
      append_hex(entry.code, open->first, 4);
      append_hex(entry.units, open->unit, 4);
      chars.push_back(std::move(entry));
    } else {
      ranges.push_back(*open);
    }
    open.reset();
  };
  for (const auto& [cid, text] : cid_texts) {
    const std::vector<std::uint16_t> units = utf16_units(text);
    // Only a single unit outside the surrogates can join a run. Ligatures, pairs and empty texts
    // are written as entries of their own.
    const bool single = units.size() == 1 && (units[0] < 0xD800 || units[0] > 0xDFFF);
    if (!single) {
      // Closing first keeps chars in ascending CID order, since the pending run may itself add an
      // entry.
      close();
      CMapEntry entry;
      append_hex(entry.code, cid, 4);
      entry.units = utf16_hex(units);
      chars.push_back(std::move(entry));
      continue;
    }
    const std::uint16_t unit = units[0];
    // CIDs 5, 6, 7 with the texts A, B, C become <0005> <0007> <0041>. A run also ends where the
    // high byte of the code or of the unit would change, as at 00FF to 0100, because a bfrange may
    // step only the last byte.
    if (open && cid == open->last + 1 &&
        unit == open->unit + (open->last - open->first) + 1 && (cid >> 8) == (open->first >> 8) &&
        (unit >> 8) == (open->unit >> 8)) {
      open->last = cid;
      continue;
    }
    close();
    open = CMapRange{cid, cid, unit};
  }
  // The last run is still open when the map is exhausted.
  close();
  return cmap_text("<0000> <FFFF>\n", chars, ranges);
}

std::string clean_font_name(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Bytes above 0x7E are dropped whether char is signed or not: as negative values they fail the
    // first test, otherwise the second.
    if (c < 0x21 || c > 0x7E) continue;
    if (std::string_view("()<>[]{}/%#").find(c) != std::string_view::npos) continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace osmirapdf::text
