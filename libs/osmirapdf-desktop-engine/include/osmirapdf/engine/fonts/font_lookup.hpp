#pragma once

// The engine's answer to PDFium's questions for fonts a document does not embed: the
// standard PDF families map to metric-compatible free ones, the desktop program's
// best-fitting face is chosen, and its file is fetched with FontRequest and kept
// among the last four.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/engine/fonts/font_provider.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/render/system_fonts.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::engine {

inline constexpr std::size_t kCachedFontFiles = 4;

// "Times-Bold-Italic" → "times", "Arial,Bold" → "arial", "Times New Roman" →
// "timesnewroman".
[[nodiscard]] std::string normalize_font_name(std::string_view name);

// The normalised families tried for a normalised name, in order.
[[nodiscard]] std::vector<std::string_view> families_to_try(const std::string& normalized);

// The index of the offered face that serves the query best; none when no face does.
[[nodiscard]] std::optional<std::size_t> choose_font_face(
    std::span<const protocol::FontFace> faces, const render::SystemFontQuery& query);

class FontLookup final : public render::SystemFontSource {
 public:
  // Set once, after the handshake: until then no face is known and no file asked
  // for. A later call changes nothing.
  void link(std::shared_ptr<FontProvider> provider);

  [[nodiscard]] std::optional<render::SystemFont> find_system_font(
      const render::SystemFontQuery& query) override;

 private:
  struct CachedFile {
    std::uint32_t face = 0;
    std::shared_ptr<const syntax::Bytes> bytes;
  };

  std::shared_ptr<FontProvider> provider() const;
  std::shared_ptr<const syntax::Bytes> cached(std::uint32_t face) const;
  void keep(std::uint32_t face, std::shared_ptr<const syntax::Bytes> bytes);

  mutable std::mutex link_mutex_;
  std::shared_ptr<FontProvider> provider_;
  mutable std::mutex cache_mutex_;
  std::list<CachedFile> cache_;  // newest first
};

}  // namespace osmirapdf::engine
