/*
 * Answers tile requests: a URI goes in, a status with headers and body comes out. route_osmira_uri
 * splits the URI, has parse_tile_url check it, hands the address to the caller's tile requester
 * and passes the result to answer_tile. That gives either raw RGBA pixels, a lossless WebP or a
 * JSON error with a matching status. Failures inside are turned into answers as well, so a
 * standard exception does not leave the route.
 */
#include "osmirapdf/desktop/tiles/tile_service.hpp"

#include <webp/encode.h>

#include <climits>
#include <exception>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "commands/wire_limits.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::desktop {

// The front end keeps WebP tiles within the encoder's side.
static_assert(WEBP_MAX_DIMENSION == wire::limit("maxWebpSide"));

namespace {

// A page from another origin can read such headers only when they are listed here, so the names
// must match those added in pixels_answer.
constexpr std::string_view kSizeHeaders = "x-tile-width, x-tile-height";

// The encoder's effort, of libwebp's lossless presets 0 (fastest) to 9 (smallest). A
// tile is on the screen's critical path: level 1 encodes a text page faster than level
// 0, whose output is some twenty times larger, and within a few per cent of the
// smallest files.
constexpr int kWebpLosslessLevel = 1;

std::string encoder_complaint(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "the size is beyond what WebP holds";
    case VP8_ENC_ERROR_BAD_WRITE:
      return "the output could not be kept";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "the file would be too large";
    // Codes without a text of their own are given by number.
    default:
      return fmt::format("encoder error {}", static_cast<int>(error));
  }
}

// The encoder's output straight into the answer's body: no second buffer to copy from.
int append_output(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  // The encoder calls this from C code, which an exception must not cross; running out of memory
  // becomes the return value 0 instead.
  try {
    static_cast<std::string*>(picture->custom_ptr)->append(reinterpret_cast<const char*>(data), size);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;  // the encoder reports a failed write
  }
}

// Releases the picture's pixels on every way out.
struct PictureGuard {
  // Borrowed, not owned. The guard may be made only after WebPPictureInit, because freeing reads
  // the picture's fields.
  WebPPicture* picture;
  ~PictureGuard() { WebPPictureFree(picture); }
};

// Shared by pixel and error answers, so a script can read the body of a failure too.
void common_headers(SchemeAnswer& answer) {
  answer.headers.emplace_back("access-control-allow-origin", "*");
  answer.headers.emplace_back("access-control-expose-headers", std::string(kSizeHeaders));
  answer.headers.emplace_back("cache-control", "no-store");
}

SchemeAnswer error_answer(const DesktopError& error) {
  SchemeAnswer answer{.status = tile_error_status(command_error_kind(error)),
                      .headers = {},
                      .content_type = "application/json",
                      .body = {}};
  common_headers(answer);
  try {
    json::Writer writer(json::Layout::compact);
    command_error_json(error, writer);
    answer.body = std::move(writer).take();
  } catch (const std::exception&) {
    answer.body.clear();  // the status alone still says what kind of failure it was
  }
  return answer;
}

// Takes the tile by value so that raw pixels are moved into the body instead of copied. Width and
// height are still read after that move, which leaves them as they were.
SchemeAnswer pixels_answer(RenderedTile tile, bool raw) {
  std::string body;
  std::string_view content_type = "application/octet-stream";
  if (raw) {
    body = std::move(tile.pixels);
  } else {
    auto encoded = encode_lossless_webp(tile.pixels, tile.width, tile.height);
    if (!encoded) {
      return error_answer(desktop_error::Internal{fmt::format("could not encode a tile: {}", encoded.error())});
    }
    body = std::move(*encoded);
    content_type = "image/webp";
  }
  SchemeAnswer answer{.status = 200, .headers = {}, .content_type = std::string(content_type), .body = std::move(body)};
  common_headers(answer);
  // Raw bytes don't tell their own shape, so the size travels in headers; WebP answers carry them
  // as well.
  answer.headers.emplace_back("x-tile-width", std::to_string(tile.width));
  answer.headers.emplace_back("x-tile-height", std::to_string(tile.height));
  return answer;
}

}  // namespace

// Maps error codes to HTTP statuses. A code not listed here becomes 500, so a new kind of failure
// needs its own line to be told apart.
int tile_error_status(std::string_view code) {
  if (code == "bad-tile-url") return 400;
  if (code == "unknown-document" || code == "page-out-of-range") return 404;
  if (code == "cancelled") return 409;
  if (code == "limit" || code == "too-large") return 413;
  if (code == "needs-password") return 423;
  if (code == "engine-start" || code == "engine-failed" || code == "engine-timeout" || code == "engine-restarted") {
    return 503;
  }
  return 500;
}

std::expected<std::string, std::string> encode_lossless_webp(std::string_view rgba, std::uint32_t width,
                                                             std::uint32_t height) {
  // The row length, width * 4, is later passed as an int, hence the bound on the width. The
  // product is taken in 64 bits and must match the buffer exactly: 256 x 128 needs 131072 bytes.
  if (width > INT_MAX / 4 || height > INT_MAX || std::uint64_t{width} * height * 4 != rgba.size()) {
    return std::unexpected(fmt::format("{} bytes are no {} x {} tile", rgba.size(), width, height));
  }
  WebPConfig config;
  if (WebPConfigInit(&config) == 0 || WebPConfigLosslessPreset(&config, kWebpLosslessLevel) == 0) {
    return std::unexpected("the encoder library does not match its headers");
  }
  config.lossless = 1;
  // Colours under zero alpha are pixels as rendered too; they are kept.
  config.exact = 1;
  WebPPicture picture;
  if (WebPPictureInit(&picture) == 0) return std::unexpected("the encoder library does not match its headers");
  PictureGuard guard{&picture};
  // Lossless encoding works on ARGB pixels; without this the import would convert to YUV and lose
  // colour.
  picture.use_argb = 1;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  // The import allocates the picture's own copy of the pixels, which the guard frees.
  if (WebPPictureImportRGBA(&picture, reinterpret_cast<const std::uint8_t*>(rgba.data()),
                            static_cast<int>(width * 4)) == 0) {
    return std::unexpected(encoder_complaint(picture.error_code));
  }
  std::string out;
  // A starting guess of an eighth of the raw size, 32768 bytes for a 256 x 256 tile; the string
  // grows if the output is larger.
  out.reserve(rgba.size() / 8);
  // Set after WebPPictureInit, which clears these fields. `out` must stay in place until
  // WebPEncode returns.
  picture.writer = append_output;
  picture.custom_ptr = &out;
  if (WebPEncode(&config, &picture) == 0) return std::unexpected(encoder_complaint(picture.error_code));
  return out;
}

// `raw` matters for a rendered tile alone; errors are JSON either way.
SchemeAnswer answer_tile(TileResult result, bool raw) {
  if (!result) return error_answer(result.error());
  return pixels_answer(std::move(*result), raw);
}

// Splits without decoding: `//host/tile/3/12?s=2#top` gives the path `/tile/3/12` and the query
// `s=2`. The parts are views into `uri`.
UriParts split_uri(std::string_view uri) {
  // The scheme, where one leads the address.
  if (const auto colon = uri.find(':'); colon != std::string_view::npos &&
                                        uri.find_first_of("/?#") > colon) {
    // A colon after the first `/`, `?` or `#` belongs to the path, query or fragment and is left
    // alone.
    uri.remove_prefix(colon + 1);
  }
  if (uri.starts_with("//")) {
    const auto path_start = uri.find_first_of("/?#", 2);
    // A host with nothing behind it leaves an empty path.
    uri.remove_prefix(path_start == std::string_view::npos ? uri.size() : path_start);
  }
  // The fragment goes first, so a `?` inside it is not taken for the start of a query.
  if (const auto hash = uri.find('#'); hash != std::string_view::npos) uri = uri.substr(0, hash);
  UriParts parts;
  const auto question = uri.find('?');
  parts.path = uri.substr(0, question);
  if (question != std::string_view::npos) parts.query = uri.substr(question + 1);
  return parts;
}

SchemeAnswer route_osmira_uri(const SchemeRequest& request, const TileRequester& request_tile) {
  try {
    // Other methods get the same 400 answer as a bad address, and no tile is requested.
    if (request.method != "GET") {
      return answer_tile(std::unexpected(desktop_error::Engine{"bad-tile-url", "not a tile address"}), true);
    }
    const UriParts parts = split_uri(request.uri);
    auto address = parse_tile_url(parts.path.empty() ? std::string_view("/") : parts.path, parts.query);
    if (!address) {
      return answer_tile(std::unexpected(desktop_error::Engine{"bad-tile-url", address.error().message()}), true);
    }
    return answer_tile(request_tile(request.window, *address), address->raw);
  } catch (const std::exception&) {
    // The last resort has neither headers nor body, since building those may be what threw.
    return SchemeAnswer{.status = 500, .headers = {}, .content_type = {}, .body = {}};
  }
}

}  // namespace osmirapdf::desktop
