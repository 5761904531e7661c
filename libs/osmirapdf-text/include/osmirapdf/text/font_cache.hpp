#pragma once

// The cache that shares font decoders between the uses of one font: fonts given as
// indirect objects by their id, at most 128 of them, the least recently used dropped
// first (a long session over a merged document meets thousands of font objects, and
// a dropped font decodes again to the same decoder); direct font dictionaries by
// equality, at most 64 of them. Owned by its consumer (one per open document for page text, one per run for
// a text-edit analysis) and used from one thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <utility>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/text/font_decoder.hpp"

namespace osmirapdf::text {

// How a font is presented: an indirect object by its id, or a direct dictionary.
struct FontKey {
  bool indirect = false;
  std::uint32_t number = 0;
  std::uint16_t generation = 0;

  static FontKey of_object(syntax::ObjectId id) { return {true, id.number, id.generation}; }
  static FontKey direct() { return {}; }
};

class FontCache {
 public:
  // Indirect fonts kept; past them the least recently used is dropped.
  static constexpr std::size_t kMaxIndirectFonts = 128;
  // Direct font dictionaries kept; further ones are loaded at every use.
  static constexpr std::size_t kMaxDirectFonts = 64;

  // The decoder stored for the font, or null; a hit counts as a use. The pointer
  // holds until the next store.
  const SharedFontDecoder* find(const FontKey& key, const syntax::Dictionary& font) const;
  // Stores a decoder; a direct font only while fewer than kMaxDirectFonts are held.
  void store(const FontKey& key, const syntax::Dictionary& font, SharedFontDecoder decoder);

  std::size_t indirect_count() const { return by_reference_.size(); }
  std::size_t direct_count() const { return direct_.size(); }
  void clear();

 private:
  struct IndirectEntry {
    SharedFontDecoder decoder;
    // The use clock's value at its last use.
    mutable std::uint64_t used = 0;
  };
  std::map<std::pair<std::uint32_t, std::uint16_t>, IndirectEntry> by_reference_;
  mutable std::uint64_t clock_ = 0;
  std::vector<std::pair<syntax::Dictionary, SharedFontDecoder>> direct_;
};

// The font's shared decoder, loaded on a miss. A load that found a damaged entry or
// a bad CMap records font-invalid and cmap-invalid (naming the object of an indirect
// font). Failures are never cached, so a later request loads again.
[[nodiscard]] std::expected<SharedFontDecoder, cos::ReadError> cached_font_decoder(
    FontCache& cache, const cos::Reader& reader, const FontKey& key,
    const syntax::Dictionary& font);

}  // namespace osmirapdf::text
