#pragma once

// The fonts that draw new text in a run: the run's own font wherever it can show a
// character, else the first of the edit's fallbacks that can, each fallback a
// standard face matched to the run's weight and slant or a font file sent with the
// edit, embedded later as a subset of what it drew.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/content/edit/glyph_runs.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/text/font_set.hpp"
#include "osmirapdf/ops/text/font_file.hpp"
#include "osmirapdf/ops/text/run_geometry.hpp"

namespace osmirapdf::ops {

inline constexpr text::StandardFontIndex kNotStandard = 255;

struct ChainFont {
  std::optional<FontFileInfo> file;  // none for a standard face
  text::StandardFontIndex standard_index = kNotStandard;
  std::uint64_t slot = 0;
  std::uint32_t set_id = 0;
  std::string name;
  // The fallback is not the run's own font under another name.
  bool differs = true;
  bool used = false;
};

struct FontChain {
  text::FontSet set;
  std::vector<ChainFont> fonts;
};

struct TextSegment {
  bool uses_chain = false;
  std::size_t chain_index = 0;
  std::string text;
  friend bool operator==(const TextSegment&, const TextSegment&) = default;
};

struct Substitution {
  std::string text;
  std::string font;
  bool differs = false;
  friend bool operator==(const Substitution&, const Substitution&) = default;
};

using Blobs = std::map<BlobId, std::shared_ptr<const syntax::Bytes>>;

// A fresh font set, numbered from the one counter of the process, and an entry per
// fallback in the order given.
[[nodiscard]] std::expected<FontChain, OpError> build_font_chain(const Blobs& blobs, std::string_view run_font,
                                                                 const std::vector<build::FontRef>& fonts);

// A chain of that one standard face, for a run drawn in it alone.
[[nodiscard]] std::expected<FontChain, OpError> build_face_chain(text::StandardFontIndex face);

// family 0 helvetica, 1 times, 2 courier.
text::StandardFontIndex standard_face_name(std::uint8_t family, bool bold, bool italic);
std::optional<std::uint8_t> standard_family_of(std::string_view font_name);
// A subset tag dropped, then only letters and digits, lowered.
std::string normalise_font_name(std::string_view name);

[[nodiscard]] std::expected<std::vector<TextSegment>, FontError> split_text_by_font(std::string_view text,
                                                                                   const DecodedFont& run_font,
                                                                                   std::string_view run_font_name,
                                                                                   const FontChain& chain);
[[nodiscard]] std::expected<std::vector<content::GlyphEntry>, FontError> encode_with_run_font(
    const DecodedFont& run_font, std::string_view run_font_name, std::string_view text);
[[nodiscard]] std::expected<std::vector<content::GlyphEntry>, OpError> encode_with_chain_font(FontChain& chain,
                                                                                           std::size_t index,
                                                                                           std::string_view text);

// The /Font resource name of every used entry, by chain index; each used entry gets
// its object number here, and its font is written to it by the embedding.
[[nodiscard]] std::expected<std::map<std::size_t, syntax::Bytes>, OpError> add_chain_fonts_to_page(
    cos::ObjectStore& store, FontChain& chain, content::PageEdit& edit);

std::vector<Substitution> substitution_list(const std::vector<TextSegment>& segments, const FontChain& chain);

}  // namespace osmirapdf::ops
