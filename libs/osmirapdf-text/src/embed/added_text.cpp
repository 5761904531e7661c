/*
 * Turns text into character codes for fonts being added to a document, and records in each font's
 * slot what is needed to write that font later. add_font opens a slot and hands out a reference;
 * encode_text checks the reference, maps the text to glyphs and then assigns codes, one byte each
 * for a standard font and two for a font program. Slots keep their assignments, so later calls
 * reuse the codes of earlier ones. encode_in_page_font stands apart: it looks up codes in a reuse
 * plan and touches no slot.
 */
#include "osmirapdf/text/added_text.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "embed/loaded_face.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/font_decoder.hpp"
#include "osmirapdf/text/font_embedding.hpp"
#include "osmirapdf/text/glyph_tables.hpp"

namespace osmirapdf::text {

namespace {

constexpr std::uint16_t kEmbeddingUsageMask = 0x000E;
constexpr std::uint16_t kRestrictedLicence = 0x0002;
constexpr std::uint16_t kNoSubsetting = 0x0100;
constexpr std::uint16_t kBitmapOnly = 0x0200;
// Past this many glyphs a subset has too few CIDs left to skip the invisible ones.
constexpr std::uint16_t kAvoidInvisibleBelow = 65508;
// The sizes of the ranges below added up: 5 + 5 + 5 + 10 + 1 + 3. The largest glyph count under
// the limit above, 65507, plus these 29 fills the 65536 CIDs exactly.
constexpr std::uint32_t kInvisibleCount = 29;

// Code points that readers drop from extracted text, so a CID equal to one of them
// would vanish from a copy of the text in some viewers.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 6> kInvisibleRanges{{
    {0x200B, 0x200F},
    {0x202A, 0x202E},
    {0x2060, 0x2064},
    {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},
}};

bool invisible(std::uint32_t value) {
  return std::any_of(kInvisibleRanges.begin(), kInvisibleRanges.end(),
                     [&](const auto& range) { return value >= range.first && value <= range.second; });
}

std::span<const ReverseEntry> reverse_table(StandardFontIndex index) {
  if (index == kSymbolFont) return symbol_reverse();
  if (index == kZapfDingbatsFont) return zapf_dingbats_reverse();
  return standard_latin_reverse();
}

std::string utf8_of(char32_t c) {
  std::string out;
  syntax::append_utf8(out, c);
  return out;
}

std::uint16_t standard_glyph_count(StandardFontIndex index) {
  return static_cast<std::uint16_t>(standard_font_entry(index).glyph_names.size());
}

// Codes come from the base encoding first, then from what earlier calls put in the slot, then from
// codes still free. The slot is changed only after the range check and the search for free codes
// have passed, so a failing call leaves it as it was.
std::expected<EncodedText, FontError> encode_standard(FontSet& set, StandardSlot& slot,
                                                      const std::vector<GlyphItem>& items) {
  const StandardFont& font = standard_font_entry(slot.standard_index);
  const std::uint16_t size = standard_glyph_count(slot.standard_index);
  for (const GlyphItem& item : items) {
    // Glyph numbers of standard fonts start at 1 here, because 0 marks an unused code in the table
    // below. The error carries the exclusive upper bound, size + 1, held to 16 bits.
    if (item.glyph < 1 || item.glyph > size)
      return std::unexpected(FontError(FontError::GlyphOutOfRange{
          std::string(font.name), item.glyph, static_cast<std::uint16_t>(std::min(size + 1, 65535))}));
  }
  // The base encoding read backwards, the lower code where a glyph stands twice.
  std::array<std::uint16_t, 256> encoded{};
  std::map<std::uint16_t, std::uint8_t> base_codes;
  // Counting down makes the lowest code the last one written to base_codes. Both codes of a
  // doubled glyph still count as taken in encoded.
  for (int code = 255; code >= 0; --code) {
    const auto name = encoding_glyph_name(slot.base_encoding, static_cast<std::uint8_t>(code));
    if (!name) continue;
    const auto glyph = standard_glyph_id(slot.standard_index, *name);
    if (!glyph || *glyph == 0) continue;
    encoded[static_cast<std::size_t>(code)] = *glyph;
    base_codes[*glyph] = static_cast<std::uint8_t>(code);
  }
  auto code_of = [&](std::uint16_t glyph) -> std::optional<std::uint8_t> {
    if (const auto it = base_codes.find(glyph); it != base_codes.end()) return it->second;
    if (const auto it = slot.glyph_codes.find(glyph); it != slot.glyph_codes.end()) return it->second;
    return std::nullopt;
  };
  // Each glyph is listed once, in order of first appearance, so one free code per entry is enough.
  std::vector<std::uint16_t> uncoded;
  for (const GlyphItem& item : items) {
    if (!code_of(item.glyph) && std::find(uncoded.begin(), uncoded.end(), item.glyph) == uncoded.end())
      uncoded.push_back(item.glyph);
  }
  std::vector<std::uint8_t> free_codes;
  auto consider = [&](int code) {
    // A code is free only if the base encoding gives it no glyph of this font and no earlier call
    // has assigned it.
    if (encoded[static_cast<std::size_t>(code)] == 0 && !slot.code_glyphs.contains(static_cast<std::uint8_t>(code)))
      free_codes.push_back(static_cast<std::uint8_t>(code));
  };
  // The upper half is used up before the ASCII range, and code 0 is not handed out. Both loops
  // stop once there are enough codes, so with nothing uncoded they do not run.
  for (int code = 128; code <= 255 && free_codes.size() < uncoded.size(); ++code) consider(code);
  for (int code = 1; code <= 127 && free_codes.size() < uncoded.size(); ++code) consider(code);
  if (free_codes.size() < uncoded.size())
    return std::unexpected(FontError(FontError::EncodingFull{std::string(font.name)}));
  for (std::size_t i = 0; i < uncoded.size(); ++i) {
    slot.code_glyphs[free_codes[i]] = uncoded[i];
    slot.glyph_codes[uncoded[i]] = free_codes[i];
  }
  EncodedText out;
  for (const GlyphItem& item : items) {
    // The dereference holds because each glyph without a code has just been given one.
    const std::uint8_t code = *code_of(item.glyph);
    out.codes.push_back(static_cast<char>(code));
    std::string text = utf8_of(item.character);
    // The first text recorded for a code stays. When a second character shares the glyph, the code
    // is still written, and a note carries both texts.
    const auto [it, fresh] = slot.code_texts.emplace(code, text);
    if (!fresh && it->second != text)
      set.notes.push_back({CodeNote::Kind::TounicodeConflict, std::string(font.name), item.glyph,
                           it->second, std::move(text)});
    out.advance += item.advance;
  }
  return out;
}

// Says whether a glyph may take a further CID for a second text. A subset holds back one CID for
// each glyph that has none yet, so extra CIDs cannot use up theirs. With 65000 glyphs, 101 of them
// placed, and invisible values avoided, the reserve is 64900; adding 29 leaves room up to a
// next_cid of 607.
bool room_for_cid(const ProgramSlot& slot) {
  std::uint64_t reserve = 1;
  if (slot.remapper) {
    const std::uint64_t with_cids = slot.glyph_cids.size();
    reserve = (slot.glyph_count > with_cids ? slot.glyph_count - with_cids : 0) + 1;
  }
  const std::uint64_t need = reserve + slot.next_cid + (slot.avoid_invisible ? kInvisibleCount : 0);
  return need <= 65536;
}

// The three maps have to change together: encoding looks CIDs up by glyph, and writing walks them
// by CID. A glyph's list keeps the order of assignment, so its front is the first CID it got.
void record_cid(ProgramSlot& slot, std::uint16_t cid, std::uint16_t glyph, std::string text) {
  slot.cid_glyphs[cid] = glyph;
  slot.glyph_cids[glyph].push_back(cid);
  slot.cid_texts[cid] = std::move(text);
}

// For a glyph seen before, a CID with the same text is preferred, then one with no text yet, then
// a new CID. If no new one may be made, the glyph's first CID is shared and the conflict is noted.
std::expected<EncodedText, FontError> encode_program(FontSet& set, ProgramSlot& slot,
                                                     const std::vector<GlyphItem>& items) {
  const std::string& font = slot.handle.layout.postscript_name;
  EncodedText out;
  double advance = 0;
  for (const GlyphItem& item : items) {
    if (item.glyph >= slot.glyph_count)
      return std::unexpected(FontError(FontError::GlyphOutOfRange{font, item.glyph, slot.glyph_count}));
    std::string text = utf8_of(item.character);
    std::optional<std::uint16_t> cid;
    if (const auto it = slot.glyph_cids.find(item.glyph); it != slot.glyph_cids.end()) {
      for (const std::uint16_t candidate : it->second) {
        if (slot.cid_texts[candidate] == text) {
          cid = candidate;
          break;
        }
      }
      if (!cid) {
        for (const std::uint16_t candidate : it->second) {
          auto& candidate_text = slot.cid_texts[candidate];
          // Empty text marks a CID without a character, as add_font records for glyph 0. The first
          // character to arrive fills it in.
          if (candidate_text.empty()) {
            candidate_text = text;
            cid = candidate;
            break;
          }
        }
      }
      if (!cid) {
        // A second CID for the same glyph lets each character keep its own ToUnicode entry. It
        // needs a CIDToGIDMap, hence the test for sequential CIDs.
        if (slot.sequential_cids && room_for_cid(slot)) {
          cid = next_cid(slot);
          record_cid(slot, *cid, item.glyph, text);
        } else {
          cid = it->second.front();
          set.notes.push_back({CodeNote::Kind::TounicodeConflict, font, item.glyph,
                               slot.cid_texts[*cid], text});
        }
      }
    } else {
      // In a font kept whole the CID is the glyph number itself. Extra CIDs start at glyph_count,
      // so they cannot collide with these.
      if (!slot.remapper) {
        cid = item.glyph;
      } else {
        const LoadedFace* face = slot.handle.source ? slot.handle.source->face() : nullptr;
        // The remapper is told of the glyph in either case, because its entries decide what the
        // subset contains. The id it returns serves as the CID only for CFF outlines; sequential
        // CIDs skip values and can repeat a glyph, so they count separately.
        const std::uint16_t id = slot.sequential_cids || face == nullptr
                                     ? slot.remapper->add(item.glyph)
                                     : slot.remapper->add_as(item.glyph, face->cff_cid(item.glyph));
        cid = slot.sequential_cids ? next_cid(slot) : id;
      }
      record_cid(slot, *cid, item.glyph, text);
    }
    // High byte first, as the Identity-H encoding reads two-byte codes.
    out.codes.push_back(static_cast<char>(*cid >> 8));
    out.codes.push_back(static_cast<char>(*cid & 0xFF));
    advance += item.advance;
  }
  // Advances were summed in font units: 1024 units at 2048 per em give 500. A zero units_per_em
  // counts as 1 to keep the division defined.
  const double upem = slot.handle.layout.units_per_em == 0 ? 1.0 : slot.handle.layout.units_per_em;
  out.advance = advance * 1000.0 / upem;
  return out;
}

}  // namespace

// A glyph already known keeps its id, and the counter moves only for a new one, so ids follow the
// order of first use.
std::uint16_t GlyphRemapper::add(std::uint16_t glyph) {
  if (const auto it = ids_.find(glyph); it != ids_.end()) return it->second;
  const std::uint16_t id = next_++;
  ids_.emplace(glyph, id);
  return id;
}

// The first id given to a glyph wins; a later call with another id returns the old one. The
// counter behind add() is not moved.
std::uint16_t GlyphRemapper::add_as(std::uint16_t glyph, std::uint16_t id) {
  return ids_.emplace(glyph, id).first->second;
}

std::optional<std::uint16_t> GlyphRemapper::subset_id(std::uint16_t glyph) const {
  const auto it = ids_.find(glyph);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

LayoutFont standard_layout_font(StandardFontIndex index) {
  const StandardLayoutFont metrics = standard_font_fallback(index);
  LayoutFont font;
  font.postscript_name = metrics.postscript_name;
  font.weight_class = metrics.weight_class;
  font.italic_angle = metrics.italic_angle;
  font.flags = metrics.flags;
  font.units_per_em = metrics.units_per_em;
  font.glyph_count = metrics.glyph_count;
  for (std::size_t i = 0; i < 4; ++i) font.bbox[i] = static_cast<float>(metrics.bbox[i]);
  font.ascent = static_cast<float>(metrics.ascent);
  font.descent = static_cast<float>(metrics.descent);
  // Both heights stay unset when the metrics lack them, which is different from a height of zero.
  if (metrics.cap_height) font.cap_height = static_cast<float>(*metrics.cap_height);
  if (metrics.x_height) font.x_height = static_cast<float>(*metrics.x_height);
  return font;
}

// Standard fonts need no licence check, since no program of theirs is stored. The reference
// returned pairs the slot's index with the set's id, and encode_text wants both to match.
std::expected<FontRef, FontError> add_font(FontSet& set, FontHandle handle) {
  if (handle.is_standard()) {
    StandardSlot slot;
    slot.standard_index = handle.kind;
    slot.base_encoding = handle.kind == kSymbolFont        ? BuiltinEncoding::SymbolEncoding
                         : handle.kind == kZapfDingbatsFont ? BuiltinEncoding::ZapfDingbatsEncoding
                                                            : BuiltinEncoding::WinAnsiEncoding;
    // The handle is moved only after its kind has been read for the two fields above.
    slot.handle = std::move(handle);
    set.slots.emplace_back(std::move(slot));
    return FontRef{set.slots.size() - 1, set.set_id};
  }
  const std::uint16_t fs_type = handle.layout.fs_type;
  // The usage bits are compared as a whole, so the font is refused only if the restricted bit
  // stands alone: 0x0002 is refused, 0x0006 passes. The bitmap-only bit refuses the font whatever
  // the others say.
  if ((fs_type & kEmbeddingUsageMask) == kRestrictedLicence || (fs_type & kBitmapOnly) != 0)
    return std::unexpected(FontError(FontError::FontNotEmbeddable{handle.layout.postscript_name, fs_type}));
  ProgramSlot slot;
  if ((fs_type & kNoSubsetting) == 0) {
    slot.remapper.emplace();
    // Glyph 0 goes in first, so any subset asked for from this slot contains it.
    slot.remapper->add(0);
  }
  const LoadedFace* face = handle.source && handle.source->readable ? handle.source->face() : nullptr;
  // CFF outlines carry no CIDToGIDMap: their CIDs are fixed by the program.
  slot.sequential_cids = face == nullptr || (face->outline() != OutlineKind::Cff &&
                                             face->outline() != OutlineKind::Cff2);
  slot.glyph_count = handle.layout.glyph_count;
  slot.avoid_invisible = slot.sequential_cids && (!slot.remapper || slot.glyph_count < kAvoidInvisibleBelow);
  // In a subset CID 0 is taken by glyph 0, so counting starts at 1. In a whole font the CIDs below
  // glyph_count equal the glyph numbers, and only extra ones are counted out.
  slot.next_cid = slot.remapper ? 1 : slot.glyph_count;
  slot.handle = std::move(handle);
  // Makes sure cid_glyphs has an entry before any text is encoded, which the code that writes the
  // CID map relies on.
  record_cid(slot, 0, 0, std::string());
  set.slots.emplace_back(std::move(slot));
  return FontRef{set.slots.size() - 1, set.set_id};
}

// Gives one glyph per code point, in text order and without shaping or ligatures. The first
// character that cannot be mapped fails the whole call, and no slot is touched.
std::expected<std::vector<GlyphItem>, FontError> map_text_to_glyphs(const FontHandle& handle,
                                                                    std::string_view text) {
  std::vector<GlyphItem> items;
  const std::string& font = handle.layout.postscript_name;
  if (handle.is_standard()) {
    const auto table = reverse_table(handle.kind);
    for (const char32_t c : syntax::utf8_to_code_points(text)) {
      const auto index = reverse_lookup(table, c);
      if (!index) return std::unexpected(FontError(FontError::MissingGlyph{font, c}));
      // The reverse table counts from 0 and the glyph numbers from 1.
      const auto glyph = static_cast<std::uint16_t>(*index + 1);
      items.push_back({c, glyph, static_cast<float>(standard_glyph_width(handle.kind, glyph).value_or(0))});
    }
    return items;
  }
  auto face = font_face(handle);
  if (!face) return std::unexpected(face.error());
  const std::vector<int> no_coords;
  // A variable font's advances depend on the chosen location; an empty list stands for no
  // coordinates.
  const std::vector<int>& coords = handle.coordinates ? *handle.coordinates : no_coords;
  for (const char32_t c : syntax::utf8_to_code_points(text)) {
    const auto glyph = (*face)->opentype().nominal_glyph(c);
    // Glyph 0 is the missing-glyph shape, and a number above 0xFFFF would not fit a two-byte CID.
    if (!glyph || *glyph == 0 || *glyph > 0xFFFF)
      return std::unexpected(FontError(FontError::MissingGlyph{font, c}));
    if (*glyph >= handle.layout.glyph_count)
      return std::unexpected(FontError(FontError::GlyphOutOfRange{
          font, static_cast<std::uint16_t>(*glyph), handle.layout.glyph_count}));
    items.push_back({c, static_cast<std::uint16_t>(*glyph),
                     static_cast<float>((*face)->opentype().h_advance(*glyph, coords))});
  }
  return items;
}

std::expected<EncodedText, FontError> encode_text(FontSet& set, std::uint64_t slot_index,
                                                  std::uint32_t set_id, std::string_view text) {
  // The set id catches a reference from another set whose index happens to be in range here.
  if (slot_index >= set.slots.size() || set_id != set.set_id)
    return std::unexpected(FontError(FontError::UnknownFont{slot_index}));
  FontSlot& slot = set.slots[slot_index];
  const FontHandle& handle = std::visit([](const auto& s) -> const FontHandle& { return s.handle; }, slot);
  auto items = map_text_to_glyphs(handle, text);
  if (!items) return std::unexpected(items.error());
  if (auto* standard = std::get_if<StandardSlot>(&slot)) return encode_standard(set, *standard, *items);
  return encode_program(set, std::get<ProgramSlot>(slot), *items);
}

// Hands out the next CID and steps over invisible values if the slot asks for that. From 0x200B it
// passes five values, returns 0x2010 and leaves the counter at 0x2011. Beyond the 16-bit range it
// returns 65535 instead of wrapping round to 0, so room_for_cid is asked before extra CIDs are
// made.
std::uint16_t next_cid(ProgramSlot& slot) {
  while (true) {
    const std::uint32_t candidate = slot.next_cid++;
    const std::uint16_t value = candidate >= 65536 ? 65535 : static_cast<std::uint16_t>(candidate);
    if (!slot.avoid_invisible || candidate >= 65536) return value;
    if (!invisible(candidate)) return value;
    if (!slot.remapper && candidate < slot.glyph_count) return value;
  }
}

// Covers the text greedily with the plan's entries, each up to four code points long. If no entry
// starts at some position, the code point there is returned as the error and the codes found so
// far are dropped.
std::expected<std::vector<PageFontCode>, char32_t> encode_in_page_font(const FontReusePlan& plan,
                                                                       std::string_view text) {
  const std::u32string scalars = syntax::utf8_to_code_points(text);
  std::vector<PageFontCode> out;
  std::size_t at = 0;
  while (at < scalars.size()) {
    const std::size_t longest = std::min<std::size_t>(4, scalars.size() - at);
    bool matched = false;
    // Longest first, so a ligature's code wins over those of its letters. With entries for f, fi
    // and t, the text fit tries fit, takes fi and goes on at t. A match is not revisited if the
    // rest fails.
    for (std::size_t length = longest; length >= 1; --length) {
      std::string piece;
      for (std::size_t i = 0; i < length; ++i) syntax::append_utf8(piece, scalars[at + i]);
      const auto it = plan.text_to_code.find(piece);
      if (it == plan.text_to_code.end()) continue;
      const ShownCode code = it->second;
      // The last field is true only for the one-byte code 32, the one code that PDF word spacing
      // applies to.
      out.push_back({code.code, code.length,
                     plan.decoder ? glyph_advance(*plan.decoder, code.code, code.length) : 0.0,
                     code.code == 32 && code.length == 1});
      at += length;
      matched = true;
      break;
    }
    if (!matched) return std::unexpected(scalars[at]);
  }
  return out;
}

}  // namespace osmirapdf::text
