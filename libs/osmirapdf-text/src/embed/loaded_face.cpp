/*
 * Opens one font program twice over the same bytes, through FreeType and as an OpenTypeFace, and
 * answers questions that need either view. FontSource holds the bytes; on first request it
 * computes their digest or opens the LoadedFace, and keeps the result for later calls. font_face
 * goes through that cached face and turns an absent or unopenable program into an error. FreeType
 * reads the bytes in place, so they must outlive the face.
 */
#include "embed/loaded_face.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H

#include <array>
#include <limits>
#include <string>
#include <string_view>

#include "osmirapdf/syntax/ciphers.hpp"
#include "osmirapdf/text/font_embedding.hpp"
#include "osmirapdf/text/font_set.hpp"

namespace osmirapdf::text {

// FT_Done_FreeType also destroys the faces of its library, so the face has to go first. The null
// checks let a half-built State be dropped when open fails midway.
struct FreeTypeFace::State {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~State() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

std::unique_ptr<FreeTypeFace> FreeTypeFace::open(syntax::BytesView bytes,
                                                 std::uint32_t face_index) {
  // FreeType takes the size as a signed FT_Long and reads bits above the low 16 of the index as a
  // named instance. Larger values are refused here, before the casts below could change their
  // meaning.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max()) ||
      face_index > static_cast<std::uint32_t>(std::numeric_limits<std::int16_t>::max()))
    return nullptr;
  auto state = std::make_unique<State>();
  if (FT_Init_FreeType(&state->library) != 0) return nullptr;
  if (FT_New_Memory_Face(state->library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                         static_cast<FT_Long>(bytes.size()), static_cast<FT_Long>(face_index),
                         &state->face) != 0) {
    // Leaves ~State only the library to release.
    state->face = nullptr;
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<FreeTypeFace> face(new FreeTypeFace());
  face->state_ = std::move(state);
  return face;
}

// Defined where State is complete, as destroying the unique_ptr to it requires.
FreeTypeFace::~FreeTypeFace() = default;

std::uint64_t FreeTypeFace::glyph_count() const {
  return static_cast<std::uint64_t>(std::max<FT_Long>(state_->face->num_glyphs, 0));
}

bool FreeTypeFace::cid_keyed() const {
  FT_Bool keyed = 0;
  // An error from FreeType counts as "not CID-keyed", so a font format without CIDs simply gives
  // false.
  return FT_Get_CID_Is_Internally_CID_Keyed(state_->face, &keyed) == 0 && keyed != 0;
}

std::optional<std::uint32_t> FreeTypeFace::cid_of(std::uint32_t glyph) const {
  FT_UInt cid = 0;
  if (FT_Get_CID_From_Glyph_Index(state_->face, glyph, &cid) != 0) return std::nullopt;
  return cid;
}

bool FreeTypeFace::loads_glyph(std::uint32_t glyph) const {
  // Without scaling no size has to be set first. A successful load replaces whatever the face's
  // glyph slot held.
  return FT_Load_Glyph(state_->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0;
}

GlyphNameTable FreeTypeFace::builtin_encoding() const {
  GlyphNameTable names;
  FT_Face face = state_->face;
  // Having names is not enough: a face whose charmaps are all Unicode passes this test but still
  // ends with an empty table, since nothing gets chosen below.
  if (!FT_HAS_GLYPH_NAMES(face)) return names;
  // The program's own table first; the standard and expert ones are what a program
  // that names a predefined encoding gets.
  FT_CharMap chosen = nullptr;
  // Rank 0 is shared with the encodings not listed, and the comparison is strict, so those never
  // win and the earlier of two equals stays. Charmaps ordered Unicode, standard, custom rank 0, 3,
  // 4, and custom is chosen.
  int chosen_rank = 0;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    int rank = 0;
    switch (face->charmaps[i]->encoding) {
      case FT_ENCODING_ADOBE_CUSTOM: rank = 4; break;
      case FT_ENCODING_ADOBE_STANDARD: rank = 3; break;
      case FT_ENCODING_ADOBE_EXPERT: rank = 2; break;
      case FT_ENCODING_ADOBE_LATIN_1: rank = 1; break;
      default: break;
    }
    if (rank > chosen_rank) {
      chosen = face->charmaps[i];
      chosen_rank = rank;
    }
  }
  // Selecting the charmap changes the FreeType face although this method is const; the
  // FT_Get_Char_Index calls below depend on it.
  if (chosen == nullptr || FT_Set_Charmap(face, chosen) != 0) return names;
  for (FT_ULong code = 0; code < 256; ++code) {
    const FT_UInt glyph = FT_Get_Char_Index(face, code);
    // FreeType returns glyph 0 for a code the charmap does not cover.
    if (glyph == 0) continue;
    char name[128] = {};
    if (FT_Get_Glyph_Name(face, glyph, name, sizeof name) != 0 || name[0] == '\0') continue;
    if (std::string_view(name) != ".notdef") names[code] = std::string(name);
  }
  return names;
}

std::unique_ptr<LoadedFace> LoadedFace::open(syntax::BytesView bytes, std::uint32_t face_index) {
  auto freetype = FreeTypeFace::open(bytes, face_index);
  if (!freetype) return nullptr;
  std::unique_ptr<LoadedFace> face(new LoadedFace());
  face->freetype_ = std::move(freetype);
  // Reached only once FreeType has accepted the bytes, which is what decides between a face and
  // null. A face with none of the three outline tables is still returned, with its outline left at
  // None.
  face->opentype_ = std::make_unique<OpenTypeFace>(bytes, face_index);
  if (face->opentype_->has_table("glyf")) {
    face->outline_ = OutlineKind::TrueType;
  } else if (face->opentype_->has_table("CFF ")) {
    face->outline_ = OutlineKind::Cff;
  } else if (face->opentype_->has_table("CFF2")) {
    face->outline_ = OutlineKind::Cff2;
  }
  return face;
}

// Falls back to the glyph id when the lookup fails or the CID needs more than 16 bits. Glyph 5
// with charset CID 120 gives 120 in a CID-keyed CFF face, and 5 in a TrueType one.
std::uint16_t LoadedFace::cff_cid(std::uint16_t glyph) const {
  if (outline_ == OutlineKind::Cff && freetype_->cid_keyed()) {
    if (const auto cid = freetype_->cid_of(glyph); cid && *cid <= 0xFFFF)
      return static_cast<std::uint16_t>(*cid);
  }
  return glyph;
}

FontSource::FontSource() = default;
FontSource::FontSource(syntax::Bytes bytes, std::uint32_t face_index)
    : bytes(std::move(bytes)), face_index(face_index) {}
FontSource::~FontSource() = default;

const std::array<std::uint8_t, 32>& FontSource::digest() const {
  if (!digest_) {
    const syntax::SecretBytes sum = syntax::sha256_parts({syntax::BytesView(bytes)});
    std::array<std::uint8_t, 32> out{};
    // Bounded by both lengths, so neither array is overrun.
    for (std::size_t i = 0; i < out.size() && i < sum.view().size(); ++i)
      out[i] = static_cast<std::uint8_t>(sum.view()[i]);
    digest_ = out;
  }
  return *digest_;
}

const LoadedFace* FontSource::face() const {
  if (!face_tried_) {
    // Set before the attempt so that a failure is remembered too: a broken program is parsed once
    // and yields null from then on.
    face_tried_ = true;
    if (readable) face_ = LoadedFace::open(bytes, face_index);
  }
  return face_.get();
}

// The two errors differ: no readable source names the font by its PostScript name, while bytes
// that do not open report the face index. The returned pointer belongs to the source and is valid
// only as long as it lives.
std::expected<const LoadedFace*, FontError> font_face(const FontHandle& handle) {
  if (!handle.source || !handle.source->readable)
    return std::unexpected(FontError(FontError::FontNotShapable{handle.layout.postscript_name}));
  const LoadedFace* face = handle.source->face();
  if (face == nullptr)
    return std::unexpected(FontError(FontError::InvalidFont{handle.source->face_index}));
  return face;
}

}  // namespace osmirapdf::text
