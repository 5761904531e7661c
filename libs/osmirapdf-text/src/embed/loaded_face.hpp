#pragma once

// A font program's face as embedding and character coding read it: the OpenType
// view for maps, tables and metrics, and the rasteriser's view, which is the one that
// notices damaged outlines and knows the CIDs of a CID-keyed CFF font.

#include <cstdint>
#include <memory>
#include <optional>

#include "opentype/opentype_face.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/text/font_encoding.hpp"

namespace osmirapdf::text {

enum class OutlineKind : std::uint8_t { None, TrueType, Cff, Cff2 };

// The rasteriser's face over borrowed bytes; its library lives with it.
class FreeTypeFace {
 public:
  static std::unique_ptr<FreeTypeFace> open(syntax::BytesView bytes, std::uint32_t face_index);
  ~FreeTypeFace();
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  std::uint64_t glyph_count() const;
  bool cid_keyed() const;
  // The CID a CID-keyed CFF font's charset gives the glyph.
  std::optional<std::uint32_t> cid_of(std::uint32_t glyph) const;
  bool loads_glyph(std::uint32_t glyph) const;
  // The glyph names the program's own encoding gives codes 0 to 255, read through
  // the encoding a Type 1 or CFF program carries; none for other programs.
  GlyphNameTable builtin_encoding() const;

 private:
  FreeTypeFace() = default;
  struct State;
  std::unique_ptr<State> state_;
};

class LoadedFace {
 public:
  // None when the bytes are no font at the index.
  static std::unique_ptr<LoadedFace> open(syntax::BytesView bytes, std::uint32_t face_index);

  const OpenTypeFace& opentype() const { return *opentype_; }
  const FreeTypeFace& freetype() const { return *freetype_; }
  // The first of 'glyf', 'CFF ', 'CFF2' that the face has.
  OutlineKind outline() const { return outline_; }
  bool has_cff_table() const { return outline_ == OutlineKind::Cff; }

  // The CID under which a CFF face's glyph is kept: its charset CID in a CID-keyed
  // font, else its glyph id.
  std::uint16_t cff_cid(std::uint16_t glyph) const;

 private:
  LoadedFace() = default;
  std::unique_ptr<OpenTypeFace> opentype_;
  std::unique_ptr<FreeTypeFace> freetype_;
  OutlineKind outline_ = OutlineKind::None;
};

}  // namespace osmirapdf::text
