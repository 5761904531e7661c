/*
 * Builds the ordered list of fonts that stand in where a run's own font can't write a character,
 * and turns text into glyph entries with either kind of font. build_font_chain or build_face_chain
 * registers the fonts in a numbered set, and split_text_by_font then cuts the text into segments
 * that name the run's font or an index in the chain. encode_with_chain_font marks the font it
 * encodes with as used, and add_chain_fonts_to_page gives a resource name to the marked fonts
 * alone, so encoding has to come before naming. The chain carries the shared state: the slot and
 * set number kept in an entry must go on matching the set inside the same chain.
 */
#include "osmirapdf/ops/text/font_chain.hpp"

#include <atomic>
#include <variant>

#include "osmirapdf/content/write/resources.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/added_text.hpp"
#include "osmirapdf/text/standard_fonts.hpp"

namespace osmirapdf::ops {

namespace {

// Width of the entry that stands for a space when the run's own font has no code for one.
constexpr double kMissingSpaceGap = 333;

// The only state the worker shares between operations: every font set gets a number
// of its own, so that a font of one edit is never written for another.
std::uint32_t next_font_set_id() {
  // Relaxed order is enough, because callers need a number that differs from the others and read
  // no other data through the counter. The first call returns 1.
  static std::atomic<std::uint32_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Changes the bytes A to Z and leaves the rest alone, so UTF-8 sequences come through intact and
// the locale plays no part.
std::string lowered_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A font with a file brings its source and a layout record made from that file; one without is
// described by its standard index. Both the coverage test and the registration in the set go
// through this handle, so they judge the same font.
text::FontHandle chain_handle(const ChainFont& font) {
  text::FontHandle handle;
  if (font.file) {
    handle.source = font.file->source;
    handle.layout = layout_of(*font.file);
  } else {
    handle.kind = font.standard_index;
    handle.layout = text::standard_layout_font(font.standard_index);
  }
  return handle;
}

std::string scalar_text(char32_t c) {
  std::string out;
  syntax::append_utf8(out, c);
  return out;
}

// Asks by mapping one code point on its own and looking at whether that succeeds; the glyphs
// themselves are dropped.
bool chain_font_covers(const ChainFont& font, char32_t c) {
  return text::map_text_to_glyphs(chain_handle(font), scalar_text(c)).has_value();
}

std::vector<content::GlyphEntry> page_code_entries(const std::vector<text::PageFontCode>& codes) {
  std::vector<content::GlyphEntry> entries;
  entries.reserve(codes.size());
  for (const text::PageFontCode& code : codes) {
    entries.push_back(content::GlyphEntry{code.width, code.code, code.length,
                                          static_cast<std::uint8_t>(code.space ? 1 : 0), 0});
  }
  return entries;
}

FontError missing_glyph_error(std::string_view font, char32_t c) {
  return FontError(FontError::MissingGlyph{std::string(font), c});
}

// The set hands out the slot, and the entry has to remember it together with the set number, since
// later encoding and naming find the font by that pair. The entry joins the chain after the set
// has accepted it, so a refused font leaves the list as it was.
std::expected<void, OpError> add_chain_entry(FontChain& chain, ChainFont entry) {
  auto added = text::add_font(chain.set, chain_handle(entry));
  if (!added) return std::unexpected(OpError(std::move(added.error())));
  entry.slot = added->slot;
  entry.set_id = added->set_id;
  chain.fonts.push_back(std::move(entry));
  return {};
}

}  // namespace

// The family picks the row, with a number above 2 read as 0. Bold adds 1 to the column and italic
// adds 2, so family 1 with both gives column 3, Times-BoldItalic. The order of the names in a row
// must keep to that sum.
text::StandardFontIndex standard_face_name(std::uint8_t family, bool bold, bool italic) {
  static constexpr std::string_view kFaces[3][4] = {
      {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
      {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
      {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
  };
  const std::string_view name = kFaces[family > 2 ? 0 : family][(bold ? 1 : 0) + (italic ? 2 : 0)];
  return text::find_standard_font(name).value_or(0);
}

// The numbers are the rows of the table in standard_face_name. The test looks at the start of the
// name and minds case, so "Times-Roman" and a longer name that begins with "Times" both give 1.
std::optional<std::uint8_t> standard_family_of(std::string_view font_name) {
  if (font_name.starts_with("Helvetica")) return 0;
  if (font_name.starts_with("Times")) return 1;
  if (font_name.starts_with("Courier")) return 2;
  return std::nullopt;
}

// Reduces a name to lowercase ASCII letters and digits so that spelling differences don't count as
// a different font. A subset tag, six capitals and then the first plus sign, goes first:
// "ABCDEF+Arial-Bold" becomes "arialbold".
std::string normalise_font_name(std::string_view name) {
  if (name.size() > 6 && name[6] == '+' && name.find('+') == 6 &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
    name.remove_prefix(7);
  }
  std::string out;
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
  return out;
}

// The order of the fonts is their order of preference, as split_text_by_font takes the first one
// that covers a character. One font that can't be read fails the whole chain. The run's font name
// decides the bold or italic face of a standard font and whether a font file counts as a different
// font.
std::expected<FontChain, OpError> build_font_chain(const Blobs& blobs, std::string_view run_font,
                                                   const std::vector<build::FontRef>& fonts) {
  FontChain chain;
  chain.set.set_id = next_font_set_id();
  const std::string lowered = lowered_ascii(run_font);
  for (const build::FontRef& ref : fonts) {
    ChainFont entry;
    if (const BlobId* blob = std::get_if<BlobId>(&ref)) {
      const auto found = blobs.find(*blob);
      // A blob that is listed but holds a null pointer is reported like one that isn't listed,
      // which keeps the dereference below valid.
      if (found == blobs.end() || !found->second) {
        return std::unexpected(OpError(OpError::Kind::UnknownBlob, "no blob of this edit is the font", *blob));
      }
      auto info = read_font_file(*found->second);
      if (!info) return std::unexpected(OpError(std::move(info.error())));
      entry.name = info->base_name;
      // Compared before the info is moved into the entry, because the move may leave its name
      // empty.
      entry.differs = normalise_font_name(info->base_name) != normalise_font_name(run_font);
      entry.file = std::move(*info);
    } else {
      const bool bold = lowered.find("bold") != std::string::npos;
      const bool italic = lowered.find("italic") != std::string::npos || lowered.find("oblique") != std::string::npos;
      entry.standard_index =
          standard_face_name(static_cast<std::uint8_t>(std::get<build::StandardFont>(ref)), bold, italic);
      entry.name = std::string(text::standard_font_entry(entry.standard_index).name);
      // A standard face counts as different whatever the run's font is called.
      entry.differs = true;
    }
    OSMIRA_TRY_VOID(add_chain_entry(chain, std::move(entry)));
  }
  return chain;
}

// A chain of one font, found at index 0. It doesn't set the differs mark, which is left to the
// caller.
std::expected<FontChain, OpError> build_face_chain(text::StandardFontIndex face) {
  FontChain chain;
  chain.set.set_id = next_font_set_id();
  ChainFont entry;
  entry.standard_index = face;
  entry.name = std::string(text::standard_font_entry(face).name);
  OSMIRA_TRY_VOID(add_chain_entry(chain, std::move(entry)));
  return chain;
}

// Where the run's font has "a" and "b" but not "Ω", the text "aΩ b" gives three segments: "a" in
// the run's font, "Ω " in a chain font and "b" in the run's font again. Empty text gives no
// segments, and one character that no font covers fails the whole split.
std::expected<std::vector<TextSegment>, FontError> split_text_by_font(std::string_view text,
                                                                     const DecodedFont& run_font,
                                                                     std::string_view run_font_name,
                                                                     const FontChain& chain) {
  std::vector<TextSegment> segments;
  for (const char32_t c : syntax::utf8_to_code_points(text)) {
    TextSegment wanted;
    if (c == U' ') {
      // A space joins the segment before it, so it doesn't cause a change of font. A leading one
      // opens a segment in the run's font without asking for a space there, which
      // encode_with_run_font can make up for with a gap.
      if (segments.empty()) segments.push_back(wanted);
      syntax::append_utf8(segments.back().text, c);
      continue;
    }
    if (!text::encode_in_page_font(run_font.plan, scalar_text(c))) {
      std::size_t index = 0;
      while (index < chain.fonts.size() && !chain_font_covers(chain.fonts[index], c)) ++index;
      // The error names the run's font, not the last font tried in the chain.
      if (index == chain.fonts.size()) return std::unexpected(missing_glyph_error(run_font_name, c));
      wanted.uses_chain = true;
      wanted.chain_index = index;
    }
    // A new segment starts when the font changes. The chain index is compared for chain segments
    // alone, as it has no meaning for the run's own font.
    if (segments.empty() || segments.back().uses_chain != wanted.uses_chain ||
        (wanted.uses_chain && segments.back().chain_index != wanted.chain_index)) {
      segments.push_back(wanted);
    }
    syntax::append_utf8(segments.back().text, c);
  }
  return segments;
}

std::expected<std::vector<content::GlyphEntry>, FontError> encode_with_run_font(const DecodedFont& run_font,
                                                                               std::string_view run_font_name,
                                                                               std::string_view text) {
  // The whole text is tried first so that real space codes are kept where the font has them. The
  // word by word way below is for text that fails as a whole, perhaps for want of a space.
  if (auto whole = text::encode_in_page_font(run_font.plan, text)) return page_code_entries(*whole);
  std::vector<content::GlyphEntry> entries;
  std::size_t at = 0;
  // The bound includes the end of the text because a trailing space leaves the position there:
  // after the gap for "a " it is 2, the last piece is empty and the break ends the loop. Two
  // spaces in a row give two gaps.
  while (at <= text.size()) {
    const std::size_t space = std::min(text.find(' ', at), text.size());
    const std::string_view piece = text.substr(at, space - at);
    if (!piece.empty()) {
      auto codes = text::encode_in_page_font(run_font.plan, piece);
      if (!codes) return std::unexpected(missing_glyph_error(run_font_name, codes.error()));
      const auto more = page_code_entries(*codes);
      entries.insert(entries.end(), more.begin(), more.end());
    }
    if (space == text.size()) break;
    // A code length of 0 marks an entry that moves the pen and shows no glyph.
    entries.push_back(content::GlyphEntry{kMissingSpaceGap, 0, 0, 0, 0});
    at = space + 1;
  }
  return entries;
}

std::expected<std::vector<content::GlyphEntry>, OpError> encode_with_chain_font(FontChain& chain, std::size_t index,
                                                                             std::string_view text) {
  if (index >= chain.fonts.size()) return std::unexpected(OpError(OpError::Kind::InvalidOp, "the font isn't in the chain"));
  ChainFont& font = chain.fonts[index];
  // Marked before the text is looked at, so even empty text makes add_chain_fonts_to_page name
  // this font.
  font.used = true;
  std::vector<content::GlyphEntry> entries;
  for (const char32_t c : syntax::utf8_to_code_points(text)) {
    auto encoded = text::encode_text(chain.set, font.slot, font.set_id, scalar_text(c));
    if (!encoded) return std::unexpected(OpError(std::move(encoded.error())));
    std::uint32_t code = 0;
    // Puts the code bytes together with the first as the highest: 0x01 and 0x41 give 0x0141.
    // Without the cast, a byte above 0x7F could be sign-extended and spoil the higher bits.
    for (const char byte : encoded->codes) code = code << 8 | static_cast<unsigned char>(byte);
    const auto code_length = static_cast<std::uint8_t>(encoded->codes.size());
    // PDF word spacing applies to the single-byte code 32, so a two-byte code of the same value
    // isn't flagged.
    entries.push_back(content::GlyphEntry{encoded->advance, code, code_length,
                                          static_cast<std::uint8_t>(code_length == 1 && code == 32 ? 1 : 0), 0});
  }
  return entries;
}

std::expected<std::map<std::size_t, syntax::Bytes>, OpError> add_chain_fonts_to_page(cos::ObjectStore& store,
                                                                                   FontChain& chain,
                                                                                   content::PageEdit& edit) {
  // Keyed by the index in the chain, not by slot, so callers look a name up with the index they
  // encoded with. Fonts that weren't used are missing from the map.
  std::map<std::size_t, syntax::Bytes> names;
  for (std::size_t index = 0; index < chain.fonts.size(); ++index) {
    const ChainFont& font = chain.fonts[index];
    if (!font.used) continue;
    // Slot numbers mean something within one set alone, so an entry that carries another set's
    // number is refused before its slot is used as an index.
    if (font.set_id != chain.set.set_id || font.slot >= chain.set.slots.size()) {
      return std::unexpected(OpError(FontError(FontError::UnknownFont{font.slot})));
    }
    // The visitor returns a reference to the part the slot kinds have in common, so the writes
    // below land in the set itself.
    text::SlotCommon& slot =
        std::visit([](auto& s) -> text::SlotCommon& { return s; }, chain.set.slots[font.slot]);
    // Named on a page, the font is one the embedding writes.
    slot.used = true;
    // Number 0 means no object is reserved yet. A slot that already has one keeps it, so a font
    // named on several pages stays one object.
    if (slot.reserved.number == 0) {
      auto reserved = store.reserve_object_number();
      if (!reserved) return std::unexpected(OpError(std::move(reserved.error())));
      slot.reserved = *reserved;
    }
    auto name = content::add_page_resource(edit, "Font", "Ft", syntax::Object(slot.reserved));
    if (!name) return std::unexpected(OpError(std::move(name.error())));
    names.emplace(index, name->to_bytes());
  }
  return names;
}

// Gives one record for each chain segment, in text order, so a font used in two places is listed
// twice with the text of each place.
std::vector<Substitution> substitution_list(const std::vector<TextSegment>& segments, const FontChain& chain) {
  std::vector<Substitution> out;
  for (const TextSegment& segment : segments) {
    if (!segment.uses_chain || segment.chain_index >= chain.fonts.size()) continue;
    const ChainFont& font = chain.fonts[segment.chain_index];
    out.push_back(Substitution{segment.text, font.name, font.differs});
  }
  return out;
}

}  // namespace osmirapdf::ops
