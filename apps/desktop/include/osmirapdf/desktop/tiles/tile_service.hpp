#pragma once

// The tile service of the app's scheme: every request is a GET of a tile address,
// answered with the tile's pixels (raw RGBA or lossless WebP) or with a JSON error
// and the HTTP status its code stands for. It keeps nothing between requests.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/commands/scheme.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/tiles/tile_address.hpp"

namespace osmirapdf::desktop {

// A drawn tile: RGBA, 4 bytes a pixel, rows from the top; at most the size asked for.
struct RenderedTile {
  std::string pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

using TileResult = std::expected<RenderedTile, DesktopError>;

// Draws the tile in the engine of the window with this label, waiting for it; the
// error when the document is not that window's or the engine fails.
using TileRequester = std::function<TileResult(std::string_view window, const TileAddress& address)>;

// The HTTP status that answers an error of this code.
int tile_error_status(std::string_view code);

// The tile as a lossless WebP file of its own size, colours under zero alpha kept;
// the encoder's complaint when it refuses.
std::expected<std::string, std::string> encode_lossless_webp(std::string_view rgba, std::uint32_t width,
                                                             std::uint32_t height);

// The answer to one tile request: the pixels moved into the body, or the error.
SchemeAnswer answer_tile(TileResult result, bool raw);

// The path and the query of an address as they are written, nothing decoded.
struct UriParts {
  std::string_view path;
  std::optional<std::string_view> query;
};
UriParts split_uri(std::string_view uri);

// Serves one request on the scheme, on a blocking thread: the requester is called
// only for a well-formed GET of a tile address.
SchemeAnswer route_osmira_uri(const SchemeRequest& request, const TileRequester& request_tile);

}  // namespace osmirapdf::desktop
