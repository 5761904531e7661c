#pragma once

// The fonts that one edit's added text is written in: a slot per font, with what the
// text's character codes stand for, kept until the fonts are embedded. The text edits
// make the layout records and handles; the character coding fills the slots.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/text/encodings.hpp"
#include "osmirapdf/text/standard_fonts.hpp"

namespace osmirapdf::text {

// The text-layout record of a font, in font units unless said otherwise.
struct LayoutFont {
  std::string postscript_name;  // already cleaned with clean_font_name
  std::uint16_t weight_class = 400;
  float italic_angle = 0;
  std::uint32_t flags = 0;  // PDF font descriptor flags
  std::uint16_t units_per_em = 1000;
  std::uint16_t glyph_count = 0;
  std::uint16_t fs_type = 0;  // OS/2 embedding permissions
  std::array<float, 4> bbox{};  // left, bottom, right, top
  float ascent = 0;
  float descent = 0;
  std::optional<float> cap_height;
  std::optional<float> x_height;
};

// The layout record of a standard font, from its metrics.
LayoutFont standard_layout_font(StandardFontIndex index);

class LoadedFace;

// A font program as a file or blob gave it. Shared by every slot that uses it.
struct FontSource {
  syntax::Bytes bytes;
  std::uint32_t face_index = 0;
  // Whether the bytes are a font program at all (false for a source that only names
  // a font the text edits could not load).
  bool readable = true;

  // The SHA-256 digest of the bytes, computed on first use and kept.
  const std::array<std::uint8_t, 32>& digest() const;
  // The face at the face index, opened on first use; null when the bytes are no font
  // there.
  const LoadedFace* face() const;

  FontSource();
  FontSource(syntax::Bytes bytes, std::uint32_t face_index);
  ~FontSource();
  // The face borrows the bytes: a source stays where it was made.
  FontSource(const FontSource&) = delete;
  FontSource& operator=(const FontSource&) = delete;

 private:
  mutable std::optional<std::array<std::uint8_t, 32>> digest_;
  mutable std::shared_ptr<const LoadedFace> face_;
  mutable bool face_tried_ = false;
};
using SharedFontSource = std::shared_ptr<const FontSource>;

// One setting of a variation axis, in user units.
struct VariationSetting {
  std::array<char, 4> tag{};
  float value = 0;
  friend bool operator==(const VariationSetting&, const VariationSetting&) = default;
};

inline constexpr std::uint8_t kProgramFontKind = 255;

// What the text edits hand over for one font.
struct FontHandle {
  SharedFontSource source;                  // null for a standard font
  std::uint8_t kind = kProgramFontKind;     // else the StandardFontIndex
  // Normalised coordinates (2.14 fixed point, one per axis of the face) and the
  // settings they come from.
  std::shared_ptr<const std::vector<int>> coordinates;
  std::shared_ptr<const std::vector<VariationSetting>> settings;
  LayoutFont layout;

  bool is_standard() const { return kind != kProgramFontKind; }
};

// A font warning for the text edits to report.
struct CodeNote {
  enum class Kind : std::uint8_t { TounicodeConflict, WholeFontRebuilt };
  Kind kind = Kind::TounicodeConflict;
  std::string font;
  std::uint16_t glyph = 0;
  std::string kept_text;
  std::string other_text;
  friend bool operator==(const CodeNote&, const CodeNote&) = default;
};

// The glyphs a subset keeps, each with its glyph id in the subset.
class GlyphRemapper {
 public:
  // Keeps the glyph under the next free subset id (0, 1, ... in order of adding),
  // or under the given id; a glyph kept already keeps its id.
  std::uint16_t add(std::uint16_t glyph);
  std::uint16_t add_as(std::uint16_t glyph, std::uint16_t id);
  std::optional<std::uint16_t> subset_id(std::uint16_t glyph) const;
  const std::map<std::uint16_t, std::uint16_t>& glyphs() const { return ids_; }

 private:
  std::map<std::uint16_t, std::uint16_t> ids_;
  std::uint16_t next_ = 0;
};

struct SlotCommon {
  bool used = false;
  syntax::ObjectId reserved{};
  FontHandle handle;
};

struct StandardSlot : SlotCommon {
  StandardFontIndex standard_index = 0;
  BuiltinEncoding base_encoding = BuiltinEncoding::WinAnsiEncoding;
  std::map<std::uint8_t, std::string> code_texts;
  std::map<std::uint8_t, std::uint16_t> code_glyphs;  // glyph numbers from 1
  std::map<std::uint16_t, std::uint8_t> glyph_codes;
};

struct ProgramSlot : SlotCommon {
  std::optional<GlyphRemapper> remapper;  // none: the whole font is kept
  std::map<std::uint16_t, std::uint16_t> cid_glyphs;
  std::map<std::uint16_t, std::vector<std::uint16_t>> glyph_cids;  // in the order made
  std::map<std::uint16_t, std::string> cid_texts;
  std::uint16_t glyph_count = 0;
  std::uint32_t next_cid = 1;
  bool sequential_cids = true;
  bool avoid_invisible = true;
};

using FontSlot = std::variant<StandardSlot, ProgramSlot>;

struct FontSet {
  std::vector<FontSlot> slots;
  std::uint32_t set_id = 0;
  std::vector<CodeNote> notes;
};

// A font as a text run refers to it.
struct FontRef {
  std::uint64_t slot = 0;
  std::uint32_t set_id = 0;
  friend bool operator==(const FontRef&, const FontRef&) = default;
};

// What embedding wrote for one slot.
struct EmbeddedFont {
  std::string base_font;
  std::vector<CodeNote> notes;
  std::uint64_t slot = 0;
  std::uint32_t set_id = 0;
  syntax::ObjectId font{};
  std::uint64_t used_count = 0;
  std::uint64_t embedded_bytes = 0;
  bool embedded = false;
};

}  // namespace osmirapdf::text
