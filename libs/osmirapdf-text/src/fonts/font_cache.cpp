/*
 * Keeps decoded fonts for reuse: cached_font_decoder asks the cache first, and on a miss loads the
 * font, reports its damage and stores the shared decoder. Fonts reached by reference are keyed by
 * object and generation number and give way by least recent use; direct ones are matched by their
 * dictionary and stay until clear.
 */
#include "osmirapdf/text/font_cache.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::text {

const SharedFontDecoder* FontCache::find(const FontKey& key, const syntax::Dictionary& font) const {
  if (key.indirect) {
    const auto it = by_reference_.find({key.number, key.generation});
    if (it == by_reference_.end()) return nullptr;
    // A hit renews the stamp from the counter that store also advances, so the smallest stamp
    // marks the entry unused for longest.
    it->second.used = ++clock_;
    return &it->second.decoder;
  }
  const auto it = std::find_if(direct_.begin(), direct_.end(),
                               [&](const auto& entry) { return entry.first == font; });
  return it == direct_.end() ? nullptr : &it->second;
}

void FontCache::store(const FontKey& key, const syntax::Dictionary& font,
                      SharedFontDecoder decoder) {
  if (key.indirect) {
    const std::pair<std::uint32_t, std::uint16_t> id{key.number, key.generation};
    // A scan on a miss only: the miss has just decoded a whole font.
    if (by_reference_.size() >= kMaxIndirectFonts && !by_reference_.contains(id)) {
      const auto oldest = std::min_element(by_reference_.begin(), by_reference_.end(),
                                           [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
      by_reference_.erase(oldest);
    }
    by_reference_.insert_or_assign(id, IndirectEntry{std::move(decoder), ++clock_});
  } else if (direct_.size() < kMaxDirectFonts) {
    // Once the list is full, further direct fonts are not kept and are decoded again at each
    // request.
    direct_.emplace_back(font, std::move(decoder));
  }
}

void FontCache::clear() {
  by_reference_.clear();
  direct_.clear();
}

std::expected<SharedFontDecoder, cos::ReadError> cached_font_decoder(
    FontCache& cache, const cos::Reader& reader, const FontKey& key,
    const syntax::Dictionary& font) {
  if (const SharedFontDecoder* hit = cache.find(key, font)) return *hit;
  OSMIRA_TRY(LoadedFont loaded, load_font_decoder(reader, font));
  const std::optional<std::uint32_t> object =
      key.indirect ? std::optional<std::uint32_t>(key.number) : std::nullopt;
  // Warnings come on a miss only, so a cached font does not repeat them. An error from warn
  // returns before the store, leaving the font uncached.
  if (loaded.damaged) OSMIRA_TRY_VOID(cos::warn(reader, cos::warning::FontInvalid{object}));
  if (loaded.cmap_invalid) OSMIRA_TRY_VOID(cos::warn(reader, cos::warning::CmapInvalid{object}));
  auto decoder = std::make_shared<const FontDecoder>(std::move(loaded.decoder));
  cache.store(key, font, decoder);
  return decoder;
}

}  // namespace osmirapdf::text
