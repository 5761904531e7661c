// Drives the tile address parser over arbitrary addresses: the bytes taken as a whole
// address on the scheme and split into path and query, as the service does. Only the
// sanitizers judge; an accepted address must also keep the scheme's limits.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_target.hpp"
#include "osmirapdf/desktop/tiles/tile_service.hpp"

namespace tile_url_fuzz {

OSMIRA_FUZZ_TARGET(tile_url)(const std::uint8_t* data, std::size_t size) {
  using namespace osmirapdf::desktop;
  const std::string_view uri(reinterpret_cast<const char*>(data), size);
  const UriParts parts = split_uri(uri);
  const auto address = parse_tile_url(parts.path, parts.query);
  if (!address) {
    (void)address.error().message();
    return 0;
  }
  const bool within = address->width >= 1 && address->width <= kMaxTileSide && address->height >= 1 &&
                      address->height <= kMaxTileSide &&
                      std::uint64_t{address->width} * address->height <= kMaxTilePixels &&
                      std::isfinite(address->scale) && address->scale > 0.0f && address->scale <= kMaxTileScale;
  if (!within) std::abort();
  return 0;
}

}  // namespace tile_url_fuzz
