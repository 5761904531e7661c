// The tile tickets of the windows, the request a tile address becomes, and the checks
// of a drawn tile.

#include "osmirapdf/desktop/tile_requests.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace osmirapdf::desktop {
namespace {

using protocol::ReqId;
using Tickets = std::vector<std::uint64_t>;

TEST(TileTicketsTest, ATicketNamesItsNewestRequestInItsOwnWindow) {
  TileTickets tickets;
  tickets.put("main", 7, 10);
  tickets.put("main", 7, 11);  // the same ticket again: the map points to the second
  tickets.put("w2", 7, 20);    // the same ticket in another window is another entry
  tickets.put("main", 8, 12);
  EXPECT_EQ(tickets.find("main", Tickets{7}), std::vector<ReqId>{11});
  EXPECT_EQ(tickets.find("w2", Tickets{7}), std::vector<ReqId>{20});
  EXPECT_EQ(tickets.find("main", Tickets{9, 8, 7, 8}), (std::vector<ReqId>{12, 11, 12}));
  EXPECT_TRUE(tickets.find("w3", Tickets{7, 8}).empty());

  // The first request ending leaves the second's entry alone.
  tickets.remove("main", 7, 10);
  EXPECT_EQ(tickets.find("main", Tickets{7}), std::vector<ReqId>{11});
  tickets.remove("main", 7, 11);
  EXPECT_TRUE(tickets.find("main", Tickets{7}).empty());
  EXPECT_EQ(tickets.find("w2", Tickets{7}), std::vector<ReqId>{20});
  tickets.remove("w2", 7, 20);
  tickets.remove("main", 8, 12);
  EXPECT_EQ(tickets.size(), 0u);
}

TEST(TileRequestTest, TheAddressBecomesTheEnginesRequest) {
  auto address = parse_tile_url("/tile/3/5", "s=1.5&w=256&h=128&x=512&y=64&t=99&r=180&a=hc-01020304-05060708&p=p");
  ASSERT_TRUE(address);
  EXPECT_EQ(render_tile_request(42, *address),
            (protocol::request::RenderTile{
                .req = 42, .doc = 3, .page = 5, .scale = 1.5f, .rotation = protocol::Rotation::Half,
                .appearance = protocol::appearance::HighContrast{.ink = {1, 2, 3, 4}, .paper = {5, 6, 7, 8}},
                .x = 512, .y = 64, .w = 256, .h = 128, .format = protocol::PixelFormat::Rgba8,
                .priority = protocol::TilePriority::Prefetch}));
}

TEST(TileRequestTest, OnlyATileOfTheAskedSizeAndFormatIsAccepted) {
  const auto address = parse_tile_url("/tile/1/0", "s=1&w=256&h=256&x=0&y=0&t=1");
  ASSERT_TRUE(address);
  const auto tile = [](std::uint32_t w, std::uint32_t h, protocol::PixelFormat format = protocol::PixelFormat::Rgba8) {
    return protocol::event::Tile{.req = 1, .w = w, .h = h, .format = format};
  };
  const auto bytes = [](std::size_t n) { return std::string(n, '\x5a'); };

  // Smaller than asked, at the page's edge.
  const auto edge = accept_tile(*address, tile(256, 255), bytes(256 * 255 * 4));
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->width, 256u);
  EXPECT_EQ(edge->height, 255u);
  EXPECT_EQ(edge->pixels, bytes(256 * 255 * 4));
  EXPECT_TRUE(accept_tile(*address, tile(256, 256), bytes(256 * 256 * 4)));

  EXPECT_FALSE(accept_tile(*address, tile(257, 256), bytes(257 * 256 * 4)));
  EXPECT_FALSE(accept_tile(*address, tile(256, 257), bytes(256 * 257 * 4)));
  EXPECT_FALSE(accept_tile(*address, tile(256, 256), bytes(256 * 256 * 4 - 1)));
  EXPECT_FALSE(accept_tile(*address, tile(256, 256), bytes(256 * 256 * 4 + 4)));
  EXPECT_FALSE(accept_tile(*address, tile(256, 256, protocol::PixelFormat::Bgra8), bytes(256 * 256 * 4)));
  // Sizes whose product overflows 32 bits are no way around the check.
  EXPECT_FALSE(accept_tile(*address, tile(0xFFFFFFFFu, 0xFFFFFFFFu), bytes(0)));
}

}  // namespace
}  // namespace osmirapdf::desktop
