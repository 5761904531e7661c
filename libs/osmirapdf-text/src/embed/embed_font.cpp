/*
 * Writes the used slots of a font set into an object store as PDF font objects. embed_font first
 * checks the object number reserved for each used slot, then writes slot by slot: a standard font
 * becomes a Type1 dictionary without a program, a font program becomes a Type0 font with one
 * CIDFont below it. In both cases the descriptor, streams and other parts are added as new objects
 * first, and the font dictionary that refers to them fills the reserved number last. The set
 * itself is only read; names taken by subsets are shared between the slots of one call.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <variant>

#include "embed/cid_widths.hpp"
#include "embed/loaded_face.hpp"
#include "embed/sfnt.hpp"
#include "embed/subsetter.hpp"
#include "osmirapdf/syntax/ciphers.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/text/font_embedding.hpp"

namespace osmirapdf::text {

namespace {

using syntax::Array;
using syntax::Dictionary;
using syntax::Object;
using Subset = FontError::SubsetFailed;

FontError subset_failed(const std::string& font, std::string_view reason) {
  return FontError(Subset{font, reason});
}

// Integers where they are exact enough for a font's numbers, else the value itself.
Object number(double value) {
  // PDF has no notation for infinity or NaN, so these become 0. The bound of 1e15 keeps the cast
  // to a 64-bit integer in range.
  if (!std::isfinite(value)) return Object(std::int64_t{0});
  if (std::fabs(value) >= 1e15) return Object(value);
  return Object(static_cast<std::int64_t>(std::round(value)));
}

double scale_of(const LayoutFont& font) {
  // Factor from font units to thousandths of an em, about 0.488 at 2048 units. A zero units_per_em
  // counts as 1, as it does when text is encoded.
  return 1000.0 / (font.units_per_em == 0 ? 1.0 : font.units_per_em);
}

Object name(std::string_view text) { return Object(syntax::new_name(text)); }

// The filter name and the encoding of the data belong together, so every stream here goes through
// this one place.
syntax::Stream flate_stream(Dictionary dict, syntax::BytesView data) {
  syntax::dict_set_name(dict, "Filter", "FlateDecode");
  return syntax::Stream(std::move(dict), syntax::flate_encode(data));
}

std::expected<syntax::ObjectId, FontError> add(cos::ObjectStore& store, Object value) {
  auto id = store.add_object(std::move(value));
  if (!id) return std::unexpected(FontError(std::move(id.error())));
  return *id;
}

std::expected<void, FontError> replace(cos::ObjectStore& store, syntax::ObjectId id, Object value) {
  auto done = store.put_object(id, std::move(value));
  if (!done) return std::unexpected(FontError(std::move(done.error())));
  return {};
}

// The reserved number must lie between the store's base size and its next free number, and its
// object must still be empty. This turns away a set that belongs to another document, and also a
// second embedding of the same set, since the first one has filled the object.
std::expected<void, FontError> check_reserved(const SlotCommon& slot, const cos::ObjectStore& store) {
  const std::uint32_t number = slot.reserved.number;
  const auto next = store.state().next_number();
  if (number < store.base_size() || !next || number >= *next)
    return std::unexpected(FontError(FontError::WrongDocument{number}));
  auto current = store.get_object(slot.reserved);
  if (!current) return std::unexpected(FontError(std::move(current.error())));
  if (current->has_value()) return std::unexpected(FontError(FontError::WrongDocument{number}));
  return {};
}

// ---- standard fonts ----

std::uint16_t encoding_glyph(const StandardSlot& slot, std::uint8_t code) {
  // Returns 0 both for a code without a name in the base encoding and for a name the font does not
  // have.
  const auto glyph_name = encoding_glyph_name(slot.base_encoding, code);
  if (!glyph_name) return 0;
  return standard_glyph_id(slot.standard_index, *glyph_name).value_or(0);
}

// code_texts holds the codes in use and so sets the range of Widths, while code_glyphs holds only
// those assigned beyond the base encoding and so becomes Differences.
std::expected<EmbeddedFont, FontError> write_standard(const StandardSlot& slot,
                                                      cos::ObjectStore& store) {
  const StandardFont& font = standard_font_entry(slot.standard_index);
  Dictionary descriptor = write_font_descriptor(slot.handle.layout, font.name, std::nullopt);
  syntax::dict_set_int(descriptor, "StemV", font.std_vw);
  syntax::dict_set_int(descriptor, "StemH", font.std_hw);
  auto descriptor_id = add(store, Object(std::move(descriptor)));
  if (!descriptor_id) return std::unexpected(descriptor_id.error());
  auto tounicode_id =
      add(store, Object(flate_stream(Dictionary(), simple_tounicode(slot.code_texts))));
  if (!tounicode_id) return std::unexpected(tounicode_id.error());

  // A used slot without any text still gets a valid range of one code, the space.
  const int first = slot.code_texts.empty() ? 32 : slot.code_texts.begin()->first;
  const int last = slot.code_texts.empty() ? 32 : slot.code_texts.rbegin()->first;
  Array widths;
  for (int code = first; code <= last; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    const auto glyph = slot.code_glyphs.find(c);
    // Codes assigned in the slot go before the base encoding. Unused codes in between need an
    // entry as well, because Widths is indexed by code less FirstChar: codes 65 to 70 take six
    // entries.
    const std::uint16_t number = glyph != slot.code_glyphs.end() ? glyph->second : encoding_glyph(slot, c);
    widths.push_back(Object(std::int64_t{standard_glyph_width(slot.standard_index, number).value_or(0)}));
  }

  Dictionary dict;
  syntax::dict_set_name(dict, "Type", "Font");
  syntax::dict_set_name(dict, "Subtype", "Type1");
  syntax::dict_set_name(dict, "BaseFont", font.name);
  // The Symbol and ZapfDingbats encodings have no name that PDF accepts as a base. For them
  // BaseEncoding is left out, and the whole Encoding too if nothing was added, so the font's
  // built-in encoding applies.
  const bool named_base = slot.base_encoding == BuiltinEncoding::WinAnsiEncoding ||
                          slot.base_encoding == BuiltinEncoding::MacRomanEncoding;
  const std::string_view base_name =
      slot.base_encoding == BuiltinEncoding::WinAnsiEncoding ? "WinAnsiEncoding" : "MacRomanEncoding";
  if (!slot.code_glyphs.empty()) {
    Dictionary encoding;
    syntax::dict_set_name(encoding, "Type", "Encoding");
    if (named_base) syntax::dict_set_name(encoding, "BaseEncoding", base_name);
    Array differences;
    // Starting at -2 makes the first code differ from previous + 1 whatever it is, so its number
    // is written; -1 would make code 0 look like a continuation. Codes 128, 129 and 131 give 128,
    // two names, 131, one name. A glyph without a name leaves previous alone, so the next code
    // states its number again.
    int previous = -2;
    for (const auto& [code, glyph] : slot.code_glyphs) {
      const auto glyph_name = standard_glyph_name(slot.standard_index, glyph);
      if (!glyph_name) continue;
      if (code != previous + 1) differences.push_back(Object(std::int64_t{code}));
      differences.push_back(name(*glyph_name));
      previous = code;
    }
    syntax::dict_set_object(encoding, "Differences", Object(std::move(differences)));
    syntax::dict_set_dict(dict, "Encoding", std::move(encoding));
  } else if (named_base) {
    syntax::dict_set_name(dict, "Encoding", base_name);
  }
  syntax::dict_set_int(dict, "FirstChar", first);
  syntax::dict_set_int(dict, "LastChar", last);
  syntax::dict_set_object(dict, "Widths", Object(std::move(widths)));
  syntax::dict_set_ref(dict, "FontDescriptor", descriptor_id->number, descriptor_id->generation);
  syntax::dict_set_ref(dict, "ToUnicode", tounicode_id->number, tounicode_id->generation);
  if (auto done = replace(store, slot.reserved, Object(std::move(dict))); !done)
    return std::unexpected(done.error());

  EmbeddedFont report;
  report.base_font = slot.handle.layout.postscript_name;
  report.font = slot.reserved;
  // Counts codes here; write_program counts distinct glyphs, glyph 0 among them.
  report.used_count = slot.code_texts.size();
  return report;
}

// ---- font programs ----

void put_be(syntax::Bytes& out, std::uint64_t value, int bytes) {
  // Writes the high byte first at a fixed width, so the hashed bytes do not depend on the
  // machine's byte order.
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// Makes the six capital letters that PDF puts before the name of a subset. They derive from the
// font's digest, face index, settings and glyphs, so the same input gives the same tag on each
// run. The counter is hashed along with them and goes up only if another slot of this call already
// holds the tag.
std::expected<std::string, FontError> subset_tag(const ProgramSlot& slot, std::set<std::string>& taken) {
  const FontSource& source = *slot.handle.source;
  const auto& digest = source.digest();
  syntax::Bytes fixed("osmira subset tag v1");
  fixed.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  put_be(fixed, source.face_index, 4);
  if (slot.handle.settings) {
    for (const VariationSetting& setting : *slot.handle.settings) {
      fixed.append(setting.tag.data(), setting.tag.size());
      put_be(fixed, std::bit_cast<std::uint32_t>(setting.value), 4);
    }
  }
  // Glyphs go in by ascending CID, so the same glyphs under other CIDs can lead to another tag.
  for (const auto& [cid, glyph] : slot.cid_glyphs) put_be(fixed, glyph, 2);
  for (std::uint32_t attempt = 0; attempt < 1024; ++attempt) {
    syntax::Bytes counter;
    put_be(counter, attempt, 4);
    const syntax::SecretBytes sum = syntax::sha256_parts({syntax::BytesView(fixed), syntax::BytesView(counter)});
    std::string tag;
    for (std::size_t i = 0; i < 6; ++i)
      tag.push_back(static_cast<char>('A' + static_cast<unsigned char>(sum.view()[i]) % 26));
    // The insertion both tests the tag and claims it, so it must happen once per attempt. A byte
    // of 27 gives the letter B, as 27 % 26 is 1.
    if (taken.insert(tag).second) return tag;
  }
  return std::unexpected(subset_failed(slot.handle.layout.postscript_name, Subset::kNoFreeTag));
}

struct StoredProgram {
  syntax::Bytes file;  // the font file as stored or rebuilt
  bool rebuilt = false;
  std::map<std::uint32_t, std::uint32_t> glyph_map;  // source to result glyph, when rebuilt
  // Set when a font that keeps all its glyphs still had to go through subset_font; write_program
  // reports this as a note.
  bool whole_rebuilt = false;
};

bool any_nonzero(const std::vector<int>& coords) {
  return std::any_of(coords.begin(), coords.end(), [](int c) { return c != 0; });
}

// Yields the font file to embed in one of three ways: the source bytes unchanged, one face cut out
// of a collection, or a file rebuilt by subset_font. write_program looks at rebuilt to choose the
// storage form and to translate glyph numbers.
std::expected<StoredProgram, FontError> program_file(const ProgramSlot& slot, const LoadedFace& face) {
  const std::string& font_name = slot.handle.layout.postscript_name;
  const FontSource& source = *slot.handle.source;
  const bool has_settings = slot.handle.settings && !slot.handle.settings->empty();
  StoredProgram stored;
  // Bytes can be kept only if nothing about the font changes: no variation settings, no subset,
  // and no CFF2 outlines, which are rebuilt in each case.
  if (!has_settings && face.outline() != OutlineKind::Cff2 && !slot.remapper) {
    const auto count = face_count(source.bytes);
    if (!count) return std::unexpected(subset_failed(font_name, Subset::kMalformedDirectory));
    if (!is_collection(source.bytes)) {
      stored.file = source.bytes;
      return stored;
    }
    auto cut = cut_face(source.bytes, source.face_index);
    if (!cut) return std::unexpected(subset_failed(font_name, Subset::kMalformedDirectory));
    stored.file = std::move(*cut);
    return stored;
  }

  SubsetRequest request;
  if (slot.remapper) {
    for (const auto& [glyph, id] : slot.remapper->glyphs()) request.glyphs.insert(glyph);
  } else {
    // A font that may not be subset still asks for all its glyphs when settings or CFF2 outlines
    // force a rebuild.
    for (std::uint32_t glyph = 0; glyph < slot.glyph_count; ++glyph)
      request.glyphs.insert(static_cast<std::uint16_t>(glyph));
    stored.whole_rebuilt = true;
  }
  const std::vector<VariationSetting> no_settings;
  const auto& settings = slot.handle.settings ? *slot.handle.settings : no_settings;
  const std::vector<int> coords = normalised_coordinates(face.opentype(), settings);
  switch (face.outline()) {
    case OutlineKind::None:
      return std::unexpected(subset_failed(font_name, Subset::reason_of(FontError::SubsetFailure::UnknownFontKind)));
    case OutlineKind::TrueType:
      // An instance is made only if some coordinate is off the default location. The three hinting
      // tables are requested only when the outlines stay as they are.
      request.instance = any_nonzero(coords);
      request.tables.push_back("glyf");
      if (!request.instance) request.tables.insert(request.tables.end(), {"cvt ", "fpgm", "prep"});
      break;
    case OutlineKind::Cff:
      request.tables.push_back("CFF ");
      // For a CFF program that is not CID-keyed, PDF readers take the CID as the glyph index, so
      // glyph numbers have to survive the subset. A CID-keyed one carries its own CIDs and may be
      // renumbered.
      request.retain_gids = !face.freetype().cid_keyed();
      break;
    case OutlineKind::Cff2:
      // The facility cannot instance CFF2 outlines: only the default location is written.
      if (any_nonzero(coords))
        return std::unexpected(subset_failed(font_name, Subset::reason_of(FontError::SubsetFailure::UnsupportedFeature)));
      request.tables.push_back("CFF2");
      // Glyph numbers are kept, since a CIDToGIDMap is written only for TrueType outlines.
      request.retain_gids = true;
      break;
  }
  request.settings = settings;
  request.tables.insert(request.tables.end(), {"head", "hmtx", "maxp", "name", "post"});
  auto result = subset_font(face, request);
  if (!result) return std::unexpected(subset_failed(font_name, Subset::reason_of(result.error())));
  stored.file = std::move(result->font);
  stored.glyph_map = std::move(result->glyph_map);
  stored.rebuilt = true;
  return stored;
}

// Returns 0 if the head table is missing or shorter than the 20 bytes needed to reach unitsPerEm
// at offset 18. The caller takes 0 as unreadable, which also keeps it from dividing by zero.
std::uint16_t units_per_em_of(syntax::BytesView file, const TableDirectory& dir) {
  const auto head = table_bytes(file, dir, "head");
  if (!head || head->size() < 20) return 0;
  return read_u16(*head, 18);
}

// Gets the file from program_file, reads it back, works out widths and box, then adds the objects
// from the program upwards. Each check of the font file comes before the first add, so a font that
// cannot be read leaves nothing of its own in the store; after that point only the store can fail.
std::expected<EmbeddedFont, FontError> write_program(const ProgramSlot& slot, cos::ObjectStore& store,
                                                     std::set<std::string>& tags) {
  const LayoutFont& layout = slot.handle.layout;
  auto loaded = font_face(slot.handle);
  if (!loaded) return std::unexpected(loaded.error());
  const LoadedFace& face = **loaded;
  auto stored = program_file(slot, face);
  if (!stored) return std::unexpected(stored.error());
  const syntax::BytesView file = stored->file;

  auto unreadable = [&] { return subset_failed(layout.postscript_name, Subset::kUnreadableSubset); };
  const auto dir = read_table_directory(file, 0);
  // The result has to pass both the table directory reader and FreeType before any of it is used.
  if (!dir || !FreeTypeFace::open(file, 0)) return std::unexpected(unreadable());
  const bool cff = dir->find("CFF ") != nullptr;
  const bool cff2 = dir->find("CFF2") != nullptr;
  // The descriptor key and the CIDFont subtype follow from the stored outlines, while the slot's
  // CIDs were chosen from the source's. The two must therefore be of the same kind.
  if (cff && !face.has_cff_table())
    return std::unexpected(subset_failed(layout.postscript_name, Subset::kOutlineFormatChanged));
  // A CFF2 program has no bare form in PDF: it is stored as OpenType.
  const bool opentype_file = (cff && !stored->rebuilt) || cff2;
  // A rebuilt CFF font is stored as its CFF table alone, under CIDFontType0C. One kept unchanged
  // goes in as the whole OpenType file.
  const bool bare_cff = cff && stored->rebuilt;
  const bool type0 = cff || cff2;
  syntax::BytesView program = file;
  if (bare_cff) {
    const auto table = table_bytes(file, *dir, "CFF ");
    if (!table) return std::unexpected(unreadable());
    program = *table;
  }
  // Read from the file that is stored, and used to scale the widths and the box below.
  const std::uint16_t upem = units_per_em_of(file, *dir);
  if (upem == 0) return std::unexpected(unreadable());

  // Widths, in thousandths of glyph space.
  const std::vector<int> no_coords;
  const std::vector<int>& coords = slot.handle.coordinates ? *slot.handle.coordinates : no_coords;
  std::map<std::uint16_t, std::int64_t> widths;
  for (const auto& [cid, glyph] : slot.cid_glyphs) {
    // The source face is asked, so the source glyph number is the right one even after
    // renumbering. The result is in thousandths of a PDF width unit: 1024 at 2048 units per em
    // gives 500000, which is written as 500.
    const double value = face.opentype().h_advance(glyph, coords) * 1e6 / upem;
    widths[cid] = std::isfinite(value) ? static_cast<std::int64_t>(std::round(value)) : 0;
  }

  std::optional<std::array<float, 4>> bbox;
  // Settings change the outlines, so the layout's box may no longer fit. The new one is the union
  // of the glyph boxes in the stored file, scaled to thousandths of an em. Glyphs without a box
  // are passed over, and if none has one, bbox stays empty and the descriptor uses the layout's.
  if (slot.handle.settings && !slot.handle.settings->empty()) {
    const auto maxp = table_bytes(file, *dir, "maxp");
    // The glyph count is the two bytes at offset 4 of maxp, hence the minimum of six.
    if (!maxp || maxp->size() < 6) return std::unexpected(unreadable());
    const OpenTypeFace result(file);
    const double scale = 1000.0 / upem;
    for (std::uint32_t glyph = 0; glyph < read_u16(*maxp, 4); ++glyph) {
      const auto box = result.glyph_box(glyph);
      if (!box) continue;
      const std::array<float, 4> scaled{static_cast<float>((*box)[0] * scale), static_cast<float>((*box)[1] * scale),
                                        static_cast<float>((*box)[2] * scale), static_cast<float>((*box)[3] * scale)};
      if (!bbox) {
        bbox = scaled;
      } else {
        (*bbox)[0] = std::min((*bbox)[0], scaled[0]);
        (*bbox)[1] = std::min((*bbox)[1], scaled[1]);
        (*bbox)[2] = std::max((*bbox)[2], scaled[2]);
        (*bbox)[3] = std::max((*bbox)[3], scaled[3]);
      }
    }
  }

  std::string base_font = layout.postscript_name;
  if (slot.remapper) {
    // Only subsets carry a tag; a font kept whole goes by its plain PostScript name. base_font is
    // then used in the descriptor and in both font dictionaries, which have to agree.
    auto tag = subset_tag(slot, tags);
    if (!tag) return std::unexpected(tag.error());
    base_font = *tag + "+" + base_font;
  }

  Dictionary program_dict;
  if (type0) {
    syntax::dict_set_name(program_dict, "Subtype", opentype_file ? "OpenType" : "CIDFontType0C");
  } else {
    // Length1 is the size of the TrueType program before compression, so it comes from program and
    // not from the encoded stream.
    syntax::dict_set_int(program_dict, "Length1",
                         static_cast<std::int64_t>(std::min<std::uint64_t>(
                             program.size(), std::numeric_limits<std::int64_t>::max())));
  }
  auto program_id = add(store, Object(flate_stream(std::move(program_dict), program)));
  if (!program_id) return std::unexpected(program_id.error());

  Dictionary descriptor = write_font_descriptor(layout, base_font, bbox);
  // Estimates the stem from the weight: 400 gives about 95.6, written as 96, and 700 gives 169.
  // Weights close to 0 would come out negative and are written as 0.
  const double stem = 10.0 + 220.0 * (static_cast<double>(layout.weight_class) - 50.0) / 900.0;
  syntax::dict_set_object(descriptor, "StemV", stem > 0 ? number(stem) : Object(std::int64_t{0}));
  syntax::dict_set_ref(descriptor, type0 ? "FontFile3" : "FontFile2", program_id->number,
                       program_id->generation);
  auto descriptor_id = add(store, Object(std::move(descriptor)));
  if (!descriptor_id) return std::unexpected(descriptor_id.error());

  // DW is an integer in PDF, and readers ignore a real one: the most common width is
  // rounded to whole units, and the CIDs that differ from that go into W.
  const std::int64_t most = default_width(widths);
  // Rounds half away from zero. Negative values are turned positive first, because integer
  // division cuts towards zero. A most common width of 500500 gives 501000, and the CIDs with that
  // width then stand in W as 500.5.
  const std::int64_t dw = (most >= 0 ? (most + 500) / 1000 : -((-most + 500) / 1000)) * 1000;
  Array w = width_array(widths, dw);

  std::optional<Object> cid_to_gid;
  if (!type0) {
    bool identity = true;
    std::map<std::uint16_t, std::uint32_t> gids;
    for (const auto& [cid, glyph] : slot.cid_glyphs) {
      std::uint32_t gid = glyph;
      if (stored->rebuilt) {
        const auto kept = stored->glyph_map.find(glyph);
        // Glyph numbers of a rebuilt file can differ from the source's. A glyph missing from the
        // result points to glyph 0.
        gid = kept == stored->glyph_map.end() ? 0 : kept->second;
      }
      gids[cid] = gid;
      // Stays true only while each used CID equals its glyph number in the stored file; one
      // difference calls for a full map stream.
      identity = identity && gid == cid;
    }
    if (identity) {
      cid_to_gid = name("Identity");
    } else {
      // Two bytes per CID, high byte first, up to the highest one in use: 22 bytes if that is 10.
      // Unused CIDs stay zero and show glyph 0. gids is not empty, because add_font records CID 0
      // in each program slot.
      syntax::Bytes map(2 * (std::size_t{gids.rbegin()->first} + 1), '\0');
      for (const auto& [cid, gid] : gids) {
        map[2 * std::size_t{cid}] = static_cast<char>(gid >> 8);
        map[2 * std::size_t{cid} + 1] = static_cast<char>(gid);
      }
      auto map_id = add(store, Object(flate_stream(Dictionary(), map)));
      if (!map_id) return std::unexpected(map_id.error());
      cid_to_gid = Object(*map_id);
    }
  }

  Dictionary cid_font;
  syntax::dict_set_name(cid_font, "Type", "Font");
  syntax::dict_set_name(cid_font, "Subtype", type0 ? "CIDFontType0" : "CIDFontType2");
  syntax::dict_set_name(cid_font, "BaseFont", base_font);
  Dictionary system_info;
  syntax::dict_set_string(system_info, "Registry", syntax::PdfString{"Adobe", false});
  syntax::dict_set_string(system_info, "Ordering", syntax::PdfString{"Identity", false});
  syntax::dict_set_int(system_info, "Supplement", 0);
  syntax::dict_set_dict(cid_font, "CIDSystemInfo", std::move(system_info));
  syntax::dict_set_ref(cid_font, "FontDescriptor", descriptor_id->number, descriptor_id->generation);
  syntax::dict_set_object(cid_font, "DW", width_object(dw));
  // If every CID has the default width, there is no W entry at all.
  if (!w.empty()) syntax::dict_set_object(cid_font, "W", Object(std::move(w)));
  if (cid_to_gid) syntax::dict_set_object(cid_font, "CIDToGIDMap", std::move(*cid_to_gid));
  auto cid_font_id = add(store, Object(std::move(cid_font)));
  if (!cid_font_id) return std::unexpected(cid_font_id.error());

  auto tounicode_id = add(store, Object(flate_stream(Dictionary(), cid_tounicode(slot.cid_texts))));
  if (!tounicode_id) return std::unexpected(tounicode_id.error());

  Dictionary dict;
  syntax::dict_set_name(dict, "Type", "Font");
  syntax::dict_set_name(dict, "Subtype", "Type0");
  // PDF names a Type0 font over a CIDFontType0 by the CIDFont's name, a hyphen and the CMap's
  // name. Over a CIDFontType2 the plain name is used.
  syntax::dict_set_name(dict, "BaseFont", type0 ? base_font + "-Identity-H" : base_font);
  syntax::dict_set_name(dict, "Encoding", "Identity-H");
  syntax::dict_set_object(dict, "DescendantFonts", Object(Array{Object(*cid_font_id)}));
  syntax::dict_set_ref(dict, "ToUnicode", tounicode_id->number, tounicode_id->generation);
  // Comes last, when the objects it points to have their numbers.
  if (auto done = replace(store, slot.reserved, Object(std::move(dict))); !done)
    return std::unexpected(done.error());

  EmbeddedFont report;
  report.base_font = base_font;
  if (stored->whole_rebuilt)
    report.notes.push_back({CodeNote::Kind::WholeFontRebuilt, layout.postscript_name, 0, {}, {}});
  report.font = slot.reserved;
  report.used_count = slot.glyph_cids.size();
  // The size before compression, and for a rebuilt CFF font that of the CFF table alone.
  report.embedded_bytes = program.size();
  report.embedded = true;
  return report;
}

}  // namespace

// Builds the entries both font kinds share; the callers add the stem widths and the reference to
// the program. A bbox passed in is already in thousandths of an em, while the layout's own is in
// font units and is scaled here.
Dictionary write_font_descriptor(const LayoutFont& font, std::string_view font_name,
                                 const std::optional<std::array<float, 4>>& bbox) {
  const double scale = scale_of(font);
  Dictionary dict;
  syntax::dict_set_name(dict, "Type", "FontDescriptor");
  syntax::dict_set_name(dict, "FontName", font_name);
  syntax::dict_set_int(dict, "Flags", font.flags);
  Array box;
  for (std::size_t i = 0; i < 4; ++i)
    box.push_back(bbox ? number((*bbox)[i]) : number(font.bbox[i] * scale));
  syntax::dict_set_object(dict, "FontBBox", Object(std::move(box)));
  const double angle = font.italic_angle;
  Object italic(std::int64_t{0});
  // An angle that is infinite or NaN leaves the 0 set above.
  if (std::isfinite(angle)) {
    if (std::fabs(angle) >= 1e15) {
      italic = Object(angle);
    } else {
      // Keeps two decimals and writes whole angles as integers: -9.756 becomes -9.76 and -12.0
      // becomes -12.
      const double rounded = std::round(angle * 100.0) / 100.0;
      italic = rounded == std::trunc(rounded) ? Object(static_cast<std::int64_t>(rounded)) : Object(rounded);
    }
  }
  syntax::dict_set_object(dict, "ItalicAngle", std::move(italic));
  syntax::dict_set_object(dict, "Ascent", number(font.ascent * scale));
  syntax::dict_set_object(dict, "Descent", number(font.descent * scale));
  // CapHeight is written in any case, with the ascent in its place if the font gives none. XHeight
  // is simply left out.
  syntax::dict_set_object(dict, "CapHeight", number(font.cap_height.value_or(font.ascent) * scale));
  if (font.x_height) syntax::dict_set_object(dict, "XHeight", number(*font.x_height * scale));
  return dict;
}

std::expected<std::vector<EmbeddedFont>, FontError> embed_font(const FontSet& set,
                                                               cos::ObjectStore& store) {
  // A pass of its own, so that a bad reservation in the last slot is found before the first slot
  // has written anything.
  for (const FontSlot& slot : set.slots) {
    const SlotCommon& common = std::visit([](const auto& s) -> const SlotCommon& { return s; }, slot);
    if (!common.used) continue;
    if (auto checked = check_reserved(common, store); !checked) return std::unexpected(checked.error());
  }
  // Lives across the loop, so two subsets written in one call cannot get the same tag.
  std::set<std::string> tags;
  std::vector<EmbeddedFont> reports;
  for (std::size_t index = 0; index < set.slots.size(); ++index) {
    const FontSlot& slot = set.slots[index];
    if (!std::visit([](const auto& s) { return s.used; }, slot)) continue;
    auto report = std::visit(
        [&](const auto& s) -> std::expected<EmbeddedFont, FontError> {
          // The branch is chosen at compile time, since each writer accepts only its own slot
          // type.
          if constexpr (std::is_same_v<std::decay_t<decltype(s)>, StandardSlot>) {
            return write_standard(s, store);
          } else {
            return write_program(s, store, tags);
          }
        },
        slot);
    if (!report) return std::unexpected(report.error());
    // The slot's index in the set, which differs from the report's place in the result once an
    // unused slot has been skipped.
    report->slot = index;
    report->set_id = set.set_id;
    reports.push_back(std::move(*report));
  }
  return reports;
}

}  // namespace osmirapdf::text
