// The composite half of the font decoder: the Encoding CMap (identity, predefined
// Unicode or embedded with its UseCMap parents), the descendant's W, DW, W2 and DW2
// metrics, and the CID-to-Unicode map of an embedded TrueType program.

#include <algorithm>
#include <cmath>
#include <utility>

#include "encodings/cid_collections.hpp"
#include "fonts/font_loading.hpp"
#include "fonts/font_reads.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/text/font_decoder.hpp"

namespace osmirapdf::text {
namespace {

using cos::ReadError;

// How many parents below a font's own CMap are followed.
constexpr unsigned kMaxCMapDepth = 8;

// Written as CMap program text so that an identity parent goes through parse_cmap and merge_parent
// like an embedded one. Each two-byte code maps to the CID of the same value: <0041> gives CID 65.
constexpr std::string_view kIdentityCMapText =
    "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidrange <0000> <FFFF> 0 "
    "endcidrange";

bool is_identity_name(syntax::BytesView name) {
  return name == "Identity-H" || name == "Identity-V";
}

// Both tests must hold: UniGB-UCS2-H passes, while UniJIS-UTF8-H has the prefix but neither
// encoding part, and GBK-EUC-H lacks the prefix.
bool is_unicode_cmap_name(syntax::BytesView name) {
  if (!name.starts_with("Uni")) return false;
  return name.find("-UCS2-") != syntax::BytesView::npos ||
         name.find("-UTF16-") != syntax::BytesView::npos;
}

template <class Map>
void merge_missing(Map& child, const Map& parent) {
  // insert leaves an existing key alone, so where child and parent both define an entry the
  // child's stays.
  for (const auto& entry : parent) child.insert(entry);
}

// Fills the child with what it lacks and changes nothing it already defines, so it has to run
// after the child's own program is parsed. Codespace ranges are appended behind the child's, an
// equal range only once.
void merge_parent(CMap& child, const CMap& parent) {
  for (const CodespaceRange& range : parent.codespace_ranges) {
    if (std::find(child.codespace_ranges.begin(), child.codespace_ranges.end(), range) ==
        child.codespace_ranges.end())
      child.codespace_ranges.push_back(range);
  }
  merge_missing(child.cid_map.singles, parent.cid_map.singles);
  merge_missing(child.cid_map.ranges, parent.cid_map.ranges);
  merge_missing(child.notdef_map.singles, parent.notdef_map.singles);
  merge_missing(child.notdef_map.ranges, parent.notdef_map.ranges);
  merge_missing(child.bf_map.singles, parent.bf_map.singles);
  merge_missing(child.bf_map.ranges, parent.bf_map.ranges);
  if (!child.wmode) child.wmode = parent.wmode;
}

// A whole number read as a CID: at most 4294967295, a negative one counting as 0.
std::optional<std::uint32_t> cid_number(const std::optional<double>& value) {
  // A fraction is refused rather than rounded: 3.0 reads as CID 3, 3.5 as no CID. In walk_metrics
  // that ends the walk.
  if (!value || !std::isfinite(*value) || std::floor(*value) != *value) return std::nullopt;
  if (*value < 0) return 0u;
  return whole_u32(*value);
}

// The elements of a W or W2 array, resolved; a reference that reads as absent is no
// number (null).
std::expected<std::vector<syntax::Object>, ReadError> resolved_elements(const syntax::Array& array,
                                                                        FontLoadContext& context) {
  std::vector<syntax::Object> out;
  out.reserve(array.size());
  for (const syntax::Object& element : array) {
    OSMIRA_TRY(const auto resolved, resolve_for_font(element, context));
    // An absent element still takes its place as a null object; dropping it would shift the later
    // ones and break the cursor arithmetic of the W and W2 walks.
    out.push_back(resolved ? **resolved : syntax::Object());
  }
  return out;
}

// The numbers of an inner array of W or W2; a non-number (resolved first) or a
// non-finite number reads as 0 and marks the metrics.
std::expected<std::vector<double>, ReadError> inner_numbers(const syntax::Array& array,
                                                            FontLoadContext& context) {
  std::vector<double> out;
  out.reserve(array.size());
  for (const syntax::Object& element : array) {
    OSMIRA_TRY(const auto resolved, resolve_for_font(element, context));
    const auto number = resolved ? (*resolved)->number() : std::nullopt;
    if (number && std::isfinite(*number)) {
      out.push_back(*number);
    } else {
      // The 0 holds the place of the bad element, since a number's position in the list decides
      // its CID.
      out.push_back(0);
      context.damaged = true;
      context.metrics_uncertain = true;
    }
  }
  return out;
}

// The last CID of a list that starts at `first`: 10 with three values gives 12. The count must be
// at least 1, which both callers check first. The sum is made in 64 bits and then capped, so a
// list that starts near the top of the range does not wrap to a small CID.
std::uint32_t last_of_list(std::uint32_t first, std::size_t count) {
  const std::uint64_t last = std::uint64_t{first} + count - 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFFu));
}

// The W or W2 value of the descendant, walked by `step`, which reads one entry at
// the cursor and gives the cursor's move, or 0 to stop the walk.
template <class Step>
std::expected<void, ReadError> walk_metrics(const syntax::Dictionary& descendant,
                                            syntax::BytesView key, FontLoadContext& context,
                                            Step step) {
  OSMIRA_TRY(const auto value, font_entry(descendant, key, context));
  // A missing key is no damage: the font simply keeps its default metrics.
  if (!value) return {};
  const syntax::Array* array = (*value)->as_array();
  if (array == nullptr) {
    context.damaged = true;
    context.metrics_uncertain = true;
    return {};
  }
  OSMIRA_TRY(const auto elements, resolved_elements(*array, context));
  std::size_t cursor = 0;
  while (cursor < elements.size()) {
    const auto first = cid_number(elements[cursor].number());
    // Each entry starts with a CID and needs at least one element after it, so `step` may read
    // cursor + 1 unchecked; anything further it has to check itself.
    if (!first || cursor + 1 >= elements.size()) break;
    OSMIRA_TRY(const std::size_t moved, step(elements, cursor, *first));
    if (moved == 0) break;
    cursor += moved;
  }
  // The cursor falls short of the end only when the walk stopped early. In [1 [500 600] 7] the
  // first entry moves it to 2, the lone 7 stops it there, and 2 < 3 marks the metrics. The entries
  // read before that are kept.
  if (cursor < elements.size()) {
    context.damaged = true;
    context.metrics_uncertain = true;
  }
  return {};
}

// Takes the two forms of a W entry, a first CID with a list of widths or a first and last CID with
// one width. [1 [500 600] 10 20 700] stores CIDs 1 to 2 with their own widths, moving by 2, then
// CIDs 10 to 20 all at 700, moving by 3.
std::expected<void, ReadError> read_widths(const syntax::Dictionary& descendant,
                                           CompositeFontData& font, FontLoadContext& context) {
  return walk_metrics(
      descendant, "W", context,
      [&](const std::vector<syntax::Object>& elements, std::size_t cursor,
          std::uint32_t first) -> std::expected<std::size_t, ReadError> {
        if (const syntax::Array* list = elements[cursor + 1].as_array()) {
          OSMIRA_TRY(std::vector<double> widths, inner_numbers(*list, context));
          // An empty list covers no CID, so nothing is stored, but the walk still moves past it.
          if (!widths.empty()) {
            const std::uint32_t last = last_of_list(first, widths.size());
            // The map is keyed by first CID, so a later entry with the same start replaces the
            // earlier one.
            font.cid_widths.insert_or_assign(first, WidthEntry{last, std::move(widths)});
          }
          return 2;
        }
        const auto last = cid_number(elements[cursor + 1].number());
        // A reversed or cut-off range gives 0, which stops the walk: without a valid entry here
        // there is no telling where the next one starts.
        if (!last || *last < first || cursor + 2 >= elements.size()) return 0;
        const auto width = elements[cursor + 2].number();
        if (!width || !std::isfinite(*width)) return 0;
        font.cid_widths.insert_or_assign(first, WidthEntry{*last, *width});
        return 3;
      });
}

// Works like read_widths, but with three numbers per CID in place of one: a list entry moves the
// cursor by 2, a range entry by 5 (first, last and three numbers).
std::expected<void, ReadError> read_vertical_metrics(const syntax::Dictionary& descendant,
                                                     CompositeFontData& font,
                                                     FontLoadContext& context) {
  return walk_metrics(
      descendant, "W2", context,
      [&](const std::vector<syntax::Object>& elements, std::size_t cursor,
          std::uint32_t first) -> std::expected<std::size_t, ReadError> {
        if (const syntax::Array* list = elements[cursor + 1].as_array()) {
          OSMIRA_TRY(const std::vector<double> numbers, inner_numbers(*list, context));
          std::vector<VerticalMetrics> triples;
          // Only whole triples are taken: seven numbers give two triples, for `first` and the CID
          // after it, and the seventh is left out.
          for (std::size_t i = 0; i + 3 <= numbers.size(); i += 3)
            triples.push_back({numbers[i], numbers[i + 1], numbers[i + 2]});
          if (!triples.empty()) {
            const std::uint32_t last = last_of_list(first, triples.size());
            font.vertical_metrics.insert_or_assign(first, VerticalEntry{last, std::move(triples)});
          }
          return 2;
        }
        const auto last = cid_number(elements[cursor + 1].number());
        // The third number sits at cursor + 4, so this one check covers the three reads below.
        if (!last || *last < first || cursor + 4 >= elements.size()) return 0;
        double triple[3];
        for (std::size_t i = 0; i < 3; ++i) {
          const auto number = elements[cursor + 2 + i].number();
          if (!number || !std::isfinite(*number)) return 0;
          triple[i] = *number;
        }
        // Stored only after all three numbers proved finite, so a bad entry leaves no partial
        // metrics.
        font.vertical_metrics.insert_or_assign(
            first, VerticalEntry{*last, VerticalMetrics{triple[0], triple[1], triple[2]}});
        return 5;
      });
}

// Sets the CMap and the writing direction, and leaves a usable CMap on every path that returns
// without an error. A name gives the direction by its -V ending, a stream by its WMode.
std::expected<void, ReadError> read_encoding(const syntax::Dictionary& font, CompositeFontData& out,
                                             FontLoadContext& context) {
  OSMIRA_TRY(const auto encoding, font_entry(font, "Encoding", context));
  if (encoding) {
    if (const syntax::Name* name = (*encoding)->as_name()) {
      const syntax::BytesView bytes = name->bytes();
      out.vertical = bytes.ends_with("-V");
      if (is_identity_name(bytes)) {
        out.cmap = IdentityCMap{};
      } else if (is_unicode_cmap_name(bytes)) {
        out.cmap = UnicodeCMap{};
      } else {
        // Other predefined names are not loaded: their codes are read as CIDs directly, and the
        // marks tell the caller that the mapping and the widths may be off.
        out.cmap = IdentityCMap{};
        context.cmap_invalid = true;
        context.metrics_uncertain = true;
      }
      return {};
    }
    if (const syntax::Stream* stream = (*encoding)->as_stream()) {
      OSMIRA_TRY(CMap cmap, load_embedded_cmap(context, *stream, 0));
      // Read after load_embedded_cmap has merged the parents, so an inherited WMode counts; with
      // none at all the comparison is false and the font is horizontal.
      out.vertical = cmap.wmode == WritingMode::Vertical;
      out.cmap = std::move(cmap);
      return {};
    }
  }
  // Reached when Encoding is absent or is neither a name nor a stream.
  out.cmap = IdentityCMap{};
  context.damaged = true;
  context.metrics_uncertain = true;
  return {};
}

// An empty optional means there is no usable descendant dictionary, while the error is kept for a
// failed read. Elements after the first are not looked at.
std::expected<std::optional<cos::Resolved>, ReadError> first_descendant(
    const syntax::Dictionary& font, FontLoadContext& context) {
  OSMIRA_TRY(const auto descendants, font_entry(font, "DescendantFonts", context));
  const syntax::Array* array = descendants ? (*descendants)->as_array() : nullptr;
  if (array == nullptr || array->empty()) return std::optional<cos::Resolved>();
  OSMIRA_TRY(auto first, resolve_for_font(array->front(), context));
  if (!first || dict_of(**first) == nullptr) return std::optional<cos::Resolved>();
  // The first element may be direct inside an array that only lives here.
  return std::optional<cos::Resolved>(cos::Resolved(first->share()));
}

// Joins two maps: the program's glyph-to-character map and the font's CID-to-glyph map, which
// gives a character for a CID.
std::expected<void, ReadError> read_cid_to_unicode(const syntax::Dictionary& descendant,
                                                   syntax::BytesView program,
                                                   CompositeFontData& font,
                                                   FontLoadContext& context) {
  std::map<std::uint32_t, char32_t> glyph_unicode = program_glyph_unicode(program);
  OSMIRA_TRY(const auto map, font_entry(descendant, "CIDToGIDMap", context));
  const syntax::Stream* stream = map ? (*map)->as_stream() : nullptr;
  std::optional<syntax::Bytes> bytes;
  if (stream != nullptr) {
    OSMIRA_TRY(bytes, font_stream_data(*stream, context));
  }
  if (!bytes) {
    // Without a map stream the CID is itself the glyph index, as with the name Identity, so the
    // program's map serves unchanged.
    font.cid_to_unicode = std::move(glyph_unicode);
    return {};
  }
  // CID n owns bytes 2n and 2n + 1, high byte first: if bytes 2 and 3 are 01 05, CID 1 draws glyph
  // 261 and takes that glyph's character. An odd byte at the end is ignored.
  for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
    const std::uint32_t glyph = (std::uint32_t{static_cast<unsigned char>((*bytes)[i])} << 8) |
                                static_cast<unsigned char>((*bytes)[i + 1]);
    // A glyph without a character leaves its CID out of the map, so a lookup can tell it from a
    // known one.
    if (const auto it = glyph_unicode.find(glyph); it != glyph_unicode.end())
      font.cid_to_unicode.emplace(static_cast<std::uint32_t>(i / 2), it->second);
  }
  return {};
}

std::expected<std::string, ReadError> system_info_text(const syntax::Dictionary& info,
                                                       syntax::BytesView key,
                                                       FontLoadContext& context) {
  OSMIRA_TRY(const auto value, font_entry(info, key, context));
  const syntax::PdfString* text = value ? (*value)->as_string() : nullptr;
  // A missing or non-string entry reads as empty text and is not marked as damage.
  if (text == nullptr) return std::string();
  return std::string(text->bytes().begin(), text->bytes().end());
}

// Without a CIDSystemInfo dictionary the answer is None; otherwise Registry and Ordering together
// pick the collection.
std::expected<CidCollection, ReadError> read_collection(const syntax::Dictionary& descendant,
                                                        FontLoadContext& context) {
  OSMIRA_TRY(const auto info, font_dict_entry(descendant, "CIDSystemInfo", context));
  const syntax::Dictionary* dict = info ? dict_of(**info) : nullptr;
  if (dict == nullptr) return CidCollection::None;
  OSMIRA_TRY(const std::string registry, system_info_text(*dict, "Registry", context));
  OSMIRA_TRY(const std::string ordering, system_info_text(*dict, "Ordering", context));
  return cid_collection(registry, ordering);
}

// The entry with the greatest first CID not above the CID, when it reaches the CID.
template <class Entry>
const std::pair<const std::uint32_t, Entry>* covering_entry(
    const std::map<std::uint32_t, Entry>& entries, std::uint32_t cid) {
  // upper_bound gives the first entry that starts above the CID, so the one before it is the
  // candidate. With entries 1-2 and 10-20, CID 15 finds 10-20, CID 5 finds 1-2, which ends too
  // early, and CID 0 has nothing before it. An empty map also returns at begin().
  auto it = entries.upper_bound(cid);
  if (it == entries.begin()) return nullptr;
  --it;
  return it->second.last >= cid ? &*it : nullptr;
}

// Shared lookup for widths and vertical metrics: `member` names the variant that holds either one
// value for the whole range or a list with one value per CID.
template <class Value, class Entry, class Member>
std::optional<Value> entry_value(const std::map<std::uint32_t, Entry>& entries, std::uint32_t cid,
                                 Member member) {
  const auto* entry = covering_entry(entries, cid);
  if (entry == nullptr) return std::nullopt;
  const auto& values = entry->second.*member;
  if (const Value* single = std::get_if<Value>(&values)) return *single;
  const auto& list = std::get<std::vector<Value>>(values);
  // covering_entry ensures that the CID is not below the start, so this cannot wrap. For a list
  // starting at CID 10, CID 12 has offset 2, the third value.
  const std::size_t offset = cid - entry->first;
  if (offset >= list.size()) return std::nullopt;
  return list[offset];
}

}  // namespace

// Parses one CMap stream, then merges its parent, which the recursive call has already merged with
// its own parents; the nearest definition therefore wins. Callers start at depth 0.
std::expected<CMap, ReadError> load_embedded_cmap(FontLoadContext& context,
                                                  const syntax::Stream& stream, unsigned depth) {
  OSMIRA_TRY(const auto data, font_stream_data(stream, context));
  // Without data the CMap stays empty, and the stream's WMode and UseCMap entries are not read
  // either.
  if (!data) return CMap{};
  CMap cmap = parse_cmap(*data);
  if (cmap.error_count != 0) {
    context.cmap_invalid = true;
    context.metrics_uncertain = true;
  }
  // The WMode set inside the program goes before the one in the stream's dictionary, which in turn
  // goes before the parent's.
  if (!cmap.wmode) {
    OSMIRA_TRY(const auto wmode, font_number_entry(stream.dict(), "WMode", context));
    if (wmode) cmap.wmode = *wmode == 1 ? WritingMode::Vertical : WritingMode::Horizontal;
  }

  OSMIRA_TRY(const auto parent_entry, font_entry(stream.dict(), "UseCMap", context));
  std::optional<syntax::Bytes> parent_name;
  const syntax::Stream* parent_stream = nullptr;
  if (parent_entry) {
    if (const syntax::Name* name = (*parent_entry)->as_name()) {
      parent_name = name->to_bytes();
    } else if ((parent_stream = (*parent_entry)->as_stream()) == nullptr) {
      context.cmap_invalid = true;
    }
  } else if (cmap.use_cmap) {
    // The parent named inside the program counts only when the dictionary has no UseCMap entry.
    parent_name = *cmap.use_cmap;
  }

  if (parent_name) {
    if (is_identity_name(*parent_name)) {
      // Noted before the merge, which may fill wmode itself; an identity parent's direction comes
      // from its name, and only when the child had none.
      const bool had_wmode = cmap.wmode.has_value();
      merge_parent(cmap, parse_cmap(kIdentityCMapText));
      if (!had_wmode)
        cmap.wmode = parent_name->ends_with("V") ? WritingMode::Vertical : WritingMode::Horizontal;
    } else {
      // A parent given by name is followed only if it is an identity CMap; for another name the
      // child stays as parsed and is marked.
      context.cmap_invalid = true;
    }
  } else if (parent_stream != nullptr) {
    // The limit also ends a chain that loops: a stream that names itself as parent is loaded at
    // depths 0 to 8 and then marked invalid.
    if (depth < kMaxCMapDepth) {
      OSMIRA_TRY(const CMap parent, load_embedded_cmap(context, *parent_stream, depth + 1));
      merge_parent(cmap, parent);
    } else {
      context.cmap_invalid = true;
    }
  }
  return cmap;
}

std::expected<CompositeFontData, ReadError> load_composite_font(const syntax::Dictionary& font,
                                                                FontLoadContext& context) {
  CompositeFontData out;
  OSMIRA_TRY_VOID(read_encoding(font, out, context));

  OSMIRA_TRY(const auto descendant_entry, first_descendant(font, context));
  // The encoding is already read here, so a font without a descendant still decodes codes, with
  // default metrics only.
  if (!descendant_entry) {
    context.damaged = true;
    context.metrics_uncertain = true;
    return out;
  }
  // Refers into descendant_entry, which has to stay alive for as long as this is used.
  const syntax::Dictionary& descendant = *dict_of(**descendant_entry);

  OSMIRA_TRY(const auto default_width, font_number_entry(descendant, "DW", context));
  if (default_width) out.default_width = *default_width;
  OSMIRA_TRY_VOID(read_widths(descendant, out, context));
  OSMIRA_TRY(const auto default_vertical, font_number_array(descendant, "DW2", context));
  // An array of another length is passed over and the preset default_vertical stays.
  if (default_vertical && default_vertical->size() == 2)
    out.default_vertical = DefaultVertical{(*default_vertical)[0], (*default_vertical)[1]};
  OSMIRA_TRY_VOID(read_vertical_metrics(descendant, out, context));

  OSMIRA_TRY(out.collection, read_collection(descendant, context));

  OSMIRA_TRY(const auto descriptor_entry, font_dict_entry(descendant, "FontDescriptor", context));
  const syntax::Dictionary* descriptor = descriptor_entry ? dict_of(**descriptor_entry) : nullptr;

  OSMIRA_TRY(const auto subtype, font_entry(descendant, "Subtype", context));
  const syntax::Name* subtype_name = subtype ? (*subtype)->as_name() : nullptr;
  // Only a CIDFontType2 descendant, the TrueType kind, has glyph indexes that CIDToGIDMap can lead
  // to; others keep cid_to_unicode empty.
  if (descriptor != nullptr && subtype_name != nullptr && *subtype_name == "CIDFontType2") {
    OSMIRA_TRY(const auto program, embedded_program(*descriptor, context));
    if (program) OSMIRA_TRY_VOID(read_cid_to_unicode(descendant, *program, out, context));
  }

  // The descriptor may be null here, as it is optional throughout.
  OSMIRA_TRY(const VerticalExtent extent, descriptor_extent(descriptor, std::nullopt, context));
  out.ascent = extent.ascent;
  out.descent = extent.descent;
  return out;
}

// The length matters only for an embedded CMap. A Unicode CMap gives CID 0 for every code, since
// its codes stand for characters and no CID table is loaded for them.
std::uint32_t code_to_cid(const CompositeFontData& font, std::uint32_t code, std::uint8_t length) {
  if (std::holds_alternative<IdentityCMap>(font.cmap)) return code;
  if (const CMap* cmap = std::get_if<CMap>(&font.cmap)) return code_to_cid(*cmap, code, length);
  return 0;
}

// Empty when no W entry covers the CID; default_width is not applied here.
std::optional<double> cid_width(const CompositeFontData& font, std::uint32_t cid) {
  return entry_value<double>(font.cid_widths, cid, &WidthEntry::widths);
}

// Likewise empty when W2 does not cover the CID, leaving default_vertical to the caller.
std::optional<VerticalMetrics> cid_vertical(const CompositeFontData& font, std::uint32_t cid) {
  return entry_value<VerticalMetrics>(font.vertical_metrics, cid, &VerticalEntry::metrics);
}

}  // namespace osmirapdf::text
