/*
 * Turns the path and query of a tile request into a checked TileAddress, or into the first fault
 * met. parse_tile_url cuts the path into document and page texts, split_query sorts the query into
 * one slot per known key, and small readers turn each text into a typed value or nothing. The
 * helpers `required` and `optional` join key and reader, and decide whether an absent key is a
 * fault or a default. Nothing here keeps state between calls.
 */
#include "osmirapdf/desktop/tiles/tile_address.hpp"

#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "commands/wire_limits.hpp"
#include "osmirapdf/syntax/number_text.hpp"

namespace osmirapdf::desktop {

// The limits enforced here must equal the shared wire limits; a change to just one side stops the
// build.
static_assert(kMaxTileScale == wire::limit("maxTileScale"));
static_assert(kMaxTileSide == wire::limit("maxTileSide"));
static_assert(kMaxTilePixels == wire::limit("maxTilePixels"));

namespace {

using Kind = TileUrlError::Kind;

// The keys an address may carry, each at most once.
constexpr std::array<std::string_view, 10> kKeys = {"s", "r", "a", "x", "y", "w", "h", "p", "t", "fmt"};

// Slot i holds the value of kKeys[i]. No value means the key was absent, while an empty view means
// it came as `x=`. The views point into the caller's query text, which must outlive the Query.
struct Query {
  std::array<std::optional<std::string_view>, kKeys.size()> values;

  std::optional<std::string_view> operator[](std::string_view key) const {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      if (kKeys[i] == key) return values[i];
    }
    // A key missing from kKeys reads just like an absent one, so a new parameter has to be added
    // to that list first.
    return std::nullopt;
  }
};

std::unexpected<TileUrlError> fail(Kind kind, std::string_view parameter = {}) {
  return std::unexpected(TileUrlError{.kind = kind, .parameter = parameter});
}

// No query at all is not a fault here: the slots stay empty and the first required key is then
// reported as missing.
std::expected<Query, TileUrlError> split_query(std::optional<std::string_view> text) {
  Query query;
  if (!text) return query;
  std::string_view rest = *text;
  while (true) {
    const auto amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    // Empty pieces are skipped, so `s=2&&w=256&` reads like `s=2&w=256`.
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      if (eq == std::string_view::npos) return fail(Kind::unknown_parameter);
      const std::string_view key = piece.substr(0, eq);
      std::size_t slot = 0;
      while (slot < kKeys.size() && kKeys[slot] != key) ++slot;
      // A repeated key is refused with the same kind as an unknown one, so a second value can't
      // silently replace the first.
      if (slot == kKeys.size() || query.values[slot]) return fail(Kind::unknown_parameter);
      // Just the first `=` divides key from value; later ones stay in the value. No
      // percent-decoding takes place.
      query.values[slot] = piece.substr(eq + 1);
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return query;
}

std::optional<std::uint32_t> read_u32(std::string_view text) {
  const auto value = syntax::read_uint64(text);
  // The range is checked before the cast, which would otherwise wrap: 4294967296 would become 0.
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// A required parameter: missing when absent, malformed when the reader refuses it.
template <class Read>
auto required(const Query& query, std::string_view key, Read read)
    -> std::expected<typename decltype(read(std::string_view()))::value_type, TileUrlError> {
  const auto text = query[key];
  if (!text) return fail(Kind::missing, key);
  const auto value = read(*text);
  if (!value) return fail(Kind::malformed, key);
  return *value;
}

// An optional parameter: the default when absent.
template <class T, class Read>
std::expected<T, TileUrlError> optional(const Query& query, std::string_view key, T fallback, Read read) {
  const auto text = query[key];
  if (!text) return fallback;
  // Named as optional<T> so that a reader's result converts to the type of the fallback.
  const std::optional<T> value = read(*text);
  if (!value) return fail(Kind::malformed, key);
  return *value;
}

std::optional<float> read_scale(std::string_view text) {
  const auto value = syntax::read_float(text);
  // Written as !(value > 0) so that NaN fails as well as zero and negative numbers.
  if (!value || !std::isfinite(*value) || !(*value > 0.0f) || *value > kMaxTileScale) return std::nullopt;
  return value;
}

// A tile side from 1 to kMaxTileSide, both included.
std::optional<std::uint32_t> read_side(std::string_view text) {
  const auto value = read_u32(text);
  if (!value || *value < 1 || *value > kMaxTileSide) return std::nullopt;
  return value;
}

// The texts are compared as written, not as numbers: `090`, `360` and `-90` are all refused.
std::optional<protocol::Rotation> read_rotation(std::string_view text) {
  using protocol::Rotation;
  if (text == "0") return Rotation::None;
  if (text == "90") return Rotation::Quarter;
  if (text == "180") return Rotation::Half;
  if (text == "270") return Rotation::ThreeQuarters;
  return std::nullopt;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly eight hexadecimal digits: red, green, blue, alpha.
std::optional<protocol::Rgba> read_colour(std::string_view text) {
  // Fixing the length first keeps the index 2 * i + 1, at most 7, inside the text.
  if (text.size() != 8) return std::nullopt;
  std::array<std::uint8_t, 4> channels{};
  for (std::size_t i = 0; i < 4; ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Two digits make one byte: `1a` gives 1 * 16 + 10 = 26, and `ff` gives 255.
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return protocol::Rgba{.r = channels[0], .g = channels[1], .b = channels[2], .a = channels[3]};
}

// A named appearance, or `hc-` with two colours, ink first: `hc-000000ff-ffffffff` is opaque black
// on opaque white.
std::optional<protocol::PageAppearance> read_appearance(std::string_view text) {
  namespace appearance = protocol::appearance;
  if (text == "original") return appearance::Original{};
  if (text == "sepia") return appearance::Sepia{};
  if (text == "dark") return appearance::Dark{};
  if (!text.starts_with("hc-")) return std::nullopt;
  const std::string_view colours = text.substr(3);
  // The first dash ends the ink. Another dash would fall into the paper text and fail there, as it
  // is no hexadecimal digit.
  const auto dash = colours.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto ink = read_colour(colours.substr(0, dash));
  const auto paper = read_colour(colours.substr(dash + 1));
  if (!ink || !paper) return std::nullopt;
  return appearance::HighContrast{.ink = *ink, .paper = *paper};
}

std::optional<protocol::TilePriority> read_priority(std::string_view text) {
  if (text == "v") return protocol::TilePriority::Visible;
  if (text == "p") return protocol::TilePriority::Prefetch;
  return std::nullopt;
}

// The result answers "raw pixels?", so `webp` gives false. Raw is asked for by leaving `fmt` out;
// any other text is malformed.
std::optional<bool> read_raw(std::string_view text) {
  if (text == "webp") return false;
  return std::nullopt;
}

}  // namespace

std::string TileUrlError::message() const {
  switch (kind) {
    case Kind::not_a_tile_address:
      return "not a tile address";
    case Kind::unknown_parameter:
      return "the tile address has a parameter this app doesn't know";
    case Kind::missing:
      return fmt::format("the tile address lacks `{}`", parameter);
    case Kind::malformed:
      return fmt::format("the tile address's `{}` is out of range or malformed", parameter);
  }
  // Reached just when `kind` holds a value outside the cases above.
  return "not a tile address";
}

// Expects `/tile/<doc>/<page>`: `/tile/3/12` is document 3, page 12. The query text comes without
// its `?`.
std::expected<TileAddress, TileUrlError> parse_tile_url(std::string_view path,
                                                        std::optional<std::string_view> query_text) {
  if (path.empty()) path = "/";
  constexpr std::string_view kPrefix = "/tile/";
  if (!path.starts_with(kPrefix)) return fail(Kind::not_a_tile_address);
  const std::string_view segments = path.substr(kPrefix.size());
  const auto slash = segments.find('/');
  if (slash == std::string_view::npos) return fail(Kind::not_a_tile_address);
  const std::string_view doc_text = segments.substr(0, slash);
  const std::string_view page_text = segments.substr(slash + 1);
  // Exactly two segments are allowed, so a trailing slash after the page is refused too.
  if (page_text.find('/') != std::string_view::npos) return fail(Kind::not_a_tile_address);

  // Faults in the query's form come before any value is read. `/tile/x/1` without a query
  // therefore reports a missing `s`, not a malformed `doc`.
  const auto query = split_query(query_text);
  if (!query) return std::unexpected(query.error());

  // The values in a fixed order: the first fault is the one reported.
  TileAddress address;
  const auto scale = required(*query, "s", read_scale);
  if (!scale) return std::unexpected(scale.error());
  address.scale = *scale;
  const auto width = required(*query, "w", read_side);
  if (!width) return std::unexpected(width.error());
  address.width = *width;
  const auto height = required(*query, "h", read_side);
  if (!height) return std::unexpected(height.error());
  // Each side may be in range while the area is not. The product is taken in 64 bits, as 65536 *
  // 65536 would wrap to 0 in 32. The height is blamed, being the later of the two.
  if (std::uint64_t{*width} * *height > kMaxTilePixels) return fail(Kind::malformed, "h");
  address.height = *height;
  const auto doc = read_u32(doc_text);
  // `doc` and `page` name path segments in the error; they are not query keys.
  if (!doc) return fail(Kind::malformed, "doc");
  address.doc = *doc;
  const auto page = read_u32(page_text);
  if (!page) return fail(Kind::malformed, "page");
  address.page = *page;
  const auto rotation = optional(*query, "r", protocol::Rotation::None, read_rotation);
  if (!rotation) return std::unexpected(rotation.error());
  address.rotation = *rotation;
  const auto appearance =
      optional(*query, "a", protocol::PageAppearance{protocol::appearance::Original{}}, read_appearance);
  if (!appearance) return std::unexpected(appearance.error());
  address.appearance = *appearance;
  const auto x = required(*query, "x", read_u32);
  if (!x) return std::unexpected(x.error());
  address.x = *x;
  const auto y = required(*query, "y", read_u32);
  if (!y) return std::unexpected(y.error());
  address.y = *y;
  const auto priority = optional(*query, "p", protocol::TilePriority::Visible, read_priority);
  if (!priority) return std::unexpected(priority.error());
  address.priority = *priority;
  // The ticket keeps all 64 bits, unlike the 32-bit numbers above.
  const auto ticket = required(*query, "t", syntax::read_uint64);
  if (!ticket) return std::unexpected(ticket.error());
  address.ticket = *ticket;
  const auto raw = optional(*query, "fmt", true, read_raw);
  if (!raw) return std::unexpected(raw.error());
  address.raw = *raw;
  return address;
}

}  // namespace osmirapdf::desktop
