#pragma once

// The address of one page tile on the app's scheme:
//   /tile/{doc}/{page}?s=…&w=…&h=…&x=…&y=…&t=…[&r=…][&a=…][&p=…][&fmt=webp]
// read exactly as it arrives: no percent-decoding anywhere, so that one text has one
// reading. The front end builds these addresses; anything else is refused with one of
// four texts that name the first fault found.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/protocol/wire.hpp"

namespace osmirapdf::desktop {

// Limits that protect the engine and the web view; the front end keeps to the same.
inline constexpr float kMaxTileScale = 64.0f;
inline constexpr std::uint32_t kMaxTileSide = 16384;
inline constexpr std::uint64_t kMaxTilePixels = 16'777'216;

struct TileAddress {
  std::uint64_t ticket = 0;  // the front end's own number, to cancel the tile by
  protocol::DocId doc = 0;
  std::uint32_t page = 0;  // from 0
  float scale = 1.0f;
  // The tile's rectangle in pixels of the page drawn at this scale and rotation.
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  protocol::PageAppearance appearance;
  protocol::Rotation rotation = protocol::Rotation::None;
  protocol::TilePriority priority = protocol::TilePriority::Visible;
  bool raw = true;  // raw RGBA unless the address asks for WebP
  friend bool operator==(const TileAddress&, const TileAddress&) = default;
};

struct TileUrlError {
  enum class Kind {
    not_a_tile_address,
    unknown_parameter,  // a piece without "=", an unknown or a repeated key
    missing,            // a required parameter is absent
    malformed,          // a value or path number malformed or out of range
  };
  Kind kind = Kind::not_a_tile_address;
  std::string_view parameter;  // for missing and malformed: "s", …, "doc", "page"
  std::string message() const;
  friend bool operator==(const TileUrlError&, const TileUrlError&) = default;
};

// The path (an empty one counts as "/") and the query (none without a "?").
std::expected<TileAddress, TileUrlError> parse_tile_url(std::string_view path,
                                                        std::optional<std::string_view> query);

}  // namespace osmirapdf::desktop
