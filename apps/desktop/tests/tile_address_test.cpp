// The tile address as the front end writes it and every way it can be wrong, with the
// exact text each fault answers.

#include "osmirapdf/desktop/tiles/tile_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace osmirapdf::desktop {
namespace {

namespace appearance = protocol::appearance;

// Hands written-out paths and queries to parse_tile_url and compares either the whole parsed
// address or the text of its refusal. This base query holds the six required parameters and none
// of the optional ones, so a test can append r, a, p or fmt without repeating a parameter. The
// refusal tests depend on a fixed order of checks, since an address with several faults must
// report the first one in that order. The last test looks at the error value itself instead of its
// text.
constexpr std::string_view kBase = "s=1&w=256&h=256&x=0&y=0&t=7";

// The message of the address's refusal, or "" when it parses.
std::string refusal(std::string_view path, std::optional<std::string_view> query) {
  const auto parsed = parse_tile_url(path, query);
  return parsed ? std::string() : parsed.error().message();
}

// For a parameter that isn't there at all. One that is present but empty, such as "s=", gets the
// text of bad() instead.
std::string lacks(std::string_view name) { return "the tile address lacks `" + std::string(name) + "`"; }
// Also used for the path's two numbers, under the names "doc" and "page", which are not query
// parameters.
std::string bad(std::string_view name) {
  return "the tile address's `" + std::string(name) + "` is out of range or malformed";
}
const std::string kNotTile = "not a tile address";
// Repeated parameters and pieces without "=" get this text as well, so "&s=2" after the base and a
// bare "&fmt" are both refused with it.
const std::string kUnknown = "the tile address has a parameter this app doesn't know";

TEST(TileAddressTest, ReadsAPlainRawTileWithItsDefaults) {
  const auto address = parse_tile_url("/tile/3/0", kBase);
  ASSERT_TRUE(address) << address.error().message();
  // The whole address is compared, so the defaults for the absent parameters are checked too: no
  // rotation, the original appearance, visible priority and raw pixels.
  EXPECT_EQ(*address, (TileAddress{.ticket = 7, .doc = 3, .page = 0, .scale = 1.0f, .x = 0, .y = 0, .width = 256,
                                   .height = 256, .appearance = appearance::Original{},
                                   .rotation = protocol::Rotation::None,
                                   .priority = protocol::TilePriority::Visible, .raw = true}));
}

TEST(TileAddressTest, ReadsEveryParameter) {
  // Numbers sit at the top of their ranges: 4294967295 is the largest 32-bit value and the ticket
  // the largest 64-bit one. A single leading "+" is accepted, the order of the parameters is free,
  // and the "&" at both ends adds no piece.
  const auto address = parse_tile_url(
      "/tile/+4294967295/12",
      "&s=0.5&w=+16&h=8&x=4294967295&y=3&t=18446744073709551615&r=270&a=hc-000000Ff-ffffff80&p=p&fmt=webp&");
  ASSERT_TRUE(address) << address.error().message();
  EXPECT_EQ(address->doc, 4294967295u);
  EXPECT_EQ(address->page, 12u);
  // An exact comparison works because 0.5 has an exact binary form.
  EXPECT_EQ(address->scale, 0.5f);
  EXPECT_EQ(address->width, 16u);
  EXPECT_EQ(address->height, 8u);
  EXPECT_EQ(address->x, 4294967295u);
  EXPECT_EQ(address->y, 3u);
  EXPECT_EQ(address->ticket, 18446744073709551615u);
  EXPECT_EQ(address->rotation, protocol::Rotation::ThreeQuarters);
  // Each colour is four hexadecimal pairs in either case, with alpha last: "000000Ff" is opaque
  // black, and the 80 in "ffffff80" is an alpha of 128.
  EXPECT_EQ(address->appearance,
            protocol::PageAppearance(appearance::HighContrast{.ink = {0, 0, 0, 255}, .paper = {255, 255, 255, 128}}));
  EXPECT_EQ(address->priority, protocol::TilePriority::Prefetch);
  // Asking for WebP is what turns raw off.
  EXPECT_FALSE(address->raw);

  // The remaining quarter turns; 270 is covered by the address above.
  for (const auto& [text, expected] : std::initializer_list<std::pair<std::string_view, protocol::Rotation>>{
           {"0", protocol::Rotation::None}, {"90", protocol::Rotation::Quarter}, {"180", protocol::Rotation::Half}}) {
    EXPECT_EQ(parse_tile_url("/tile/1/1", std::string(kBase) + "&r=" + std::string(text))->rotation, expected);
  }
  EXPECT_EQ(parse_tile_url("/tile/1/1", std::string(kBase) + "&a=sepia")->appearance,
            protocol::PageAppearance(appearance::Sepia{}));
  EXPECT_EQ(parse_tile_url("/tile/1/1", std::string(kBase) + "&a=dark")->appearance,
            protocol::PageAppearance(appearance::Dark{}));
  // The same value as the default, but written out, so the letter itself is shown to be accepted.
  EXPECT_EQ(parse_tile_url("/tile/1/1", std::string(kBase) + "&p=v")->priority, protocol::TilePriority::Visible);
}

TEST(TileAddressTest, EveryFaultHasItsText) {
  struct Case {
    std::string_view path;
    // Owned text, because the cases join it from pieces. No value means an address without a
    // query, which is refused for lacking "s".
    std::optional<std::string> query;
    // An empty message means that the address must parse, following refusal().
    std::string message;
  };
  const std::string base(kBase);
  // Cases with two faults pin the order. "/tile/x/0" with only s and w reports the missing h,
  // since the path's numbers are checked after the size; with the full base it reports doc. A
  // width of 16384 is the largest allowed, yet 16384 × 1024 = 16,777,216 pixels pass while a
  // height of 1025 is refused, and that refusal names h. The scale 1e-50 is too small for a float
  // and fails, but 1e-40 is still above zero and passes. Numbers one past the 32-bit or 64-bit
  // range are refused, not wrapped round.
  const Case cases[] = {
      // The path.
      {"/", base, kNotTile},
      {"", base, kNotTile},
      {"/tile/3", base, kNotTile},
      {"/tile/3/0/extra", base, kNotTile},
      {"/tile/3/0/", base, kNotTile},
      {"/tiles/3/0", base, kNotTile},
      {"/TILE/3/0", base, kNotTile},
      {"tile/3/0", base, kNotTile},
      // The path fails before the query is looked at.
      {"/tile/3", "q=1", kNotTile},
      // The pieces of the query.
      {"/tile/3/0", base + "&q=1", kUnknown},
      {"/tile/3/0", base + "&s=2", kUnknown},
      {"/tile/3/0", base + "&S=1", kUnknown},
      {"/tile/3/0", base + "&fmt", kUnknown},
      {"/tile/3/0", base + "&=1", kUnknown},
      {"/tile/3/0", "q=1", kUnknown},  // before any value is checked
      {"/tile/x/0", "s=1&s=1", kUnknown},
      {"/tile/3/0", "s=1&w=1&h=1&x=0&y=0&t=1&t=1", kUnknown},
      // The scale.
      {"/tile/3/0", std::nullopt, lacks("s")},
      {"/tile/3/0", "w=1", lacks("s")},
      {"/tile/3/0", "s=0&w=1&h=1&x=0&y=0&t=1", bad("s")},
      {"/tile/3/0", "s=-1&w=1&h=1&x=0&y=0&t=1", bad("s")},
      {"/tile/3/0", "s=NaN&w=1&h=1&x=0&y=0&t=1", bad("s")},
      {"/tile/3/0", "s=inf&w=1&h=1&x=0&y=0&t=1", bad("s")},
      {"/tile/3/0", "s=64.5&w=1&h=1&x=0&y=0&t=1", bad("s")},
      {"/tile/3/0", "s=1e-50&w=1&h=1&x=0&y=0&t=1", bad("s")},
      {"/tile/3/0", "s=&w=1&h=1&x=0&y=0&t=1", bad("s")},
      {"/tile/3/0", "s=1%2E5&w=1&h=1&x=0&y=0&t=1", bad("s")},  // nothing is percent-decoded
      {"/tile/3/0", "s=0x1&w=1&h=1&x=0&y=0&t=1", bad("s")},
      {"/tile/3/0", "s= 1&w=1&h=1&x=0&y=0&t=1", bad("s")},
      {"/tile/3/0", "s=64&w=1&h=1&x=0&y=0&t=1", ""},
      {"/tile/3/0", "s=1e-40&w=1&h=1&x=0&y=0&t=1", ""},  // subnormal
      {"/tile/3/0", "s=+2.5&w=1&h=1&x=0&y=0&t=1", ""},
      // The size.
      {"/tile/3/0", "s=1", lacks("w")},
      {"/tile/3/0", "s=1&w=0&h=1&x=0&y=0&t=1", bad("w")},
      {"/tile/3/0", "s=1&w=16385&h=1&x=0&y=0&t=1", bad("w")},
      {"/tile/3/0", "s=1&w=-1&h=1&x=0&y=0&t=1", bad("w")},
      {"/tile/3/0", "s=1&w=++1&h=1&x=0&y=0&t=1", bad("w")},
      {"/tile/3/0", "s=1&w=1.0&h=1&x=0&y=0&t=1", bad("w")},
      {"/tile/3/0", "s=1&w=1", lacks("h")},
      {"/tile/3/0", "s=1&w=1&h=0&x=0&y=0&t=1", bad("h")},
      {"/tile/3/0", "s=1&w=16384&h=1024&x=0&y=0&t=1", ""},
      {"/tile/3/0", "s=1&w=16384&h=1025&x=0&y=0&t=1", bad("h")},
      {"/tile/3/0", "s=1&w=16384&h=16384&x=0&y=0&t=1", bad("h")},
      // The path's numbers come after the size.
      {"/tile/x/0", "s=1&w=1", lacks("h")},
      {"/tile/x/0", base, bad("doc")},
      {"/tile//0", base, bad("doc")},
      {"/tile/4294967296/0", base, bad("doc")},
      {"/tile/%33/0", base, bad("doc")},
      {"/tile/x/y", base, bad("doc")},
      {"/tile/3/", base, bad("page")},
      {"/tile/3/-1", base, bad("page")},
      {"/tile/3/0x", base + "&r=45", bad("page")},
      // Rotation, appearance, corner, priority, ticket, format, in this order.
      {"/tile/3/0", base + "&r=45", bad("r")},
      {"/tile/3/0", base + "&r=", bad("r")},
      {"/tile/3/0", base + "&r=+90", bad("r")},
      {"/tile/3/0", base + "&r=360", bad("r")},
      {"/tile/3/0", "s=1&w=1&h=1&r=1&a=bad", bad("r")},
      {"/tile/3/0", base + "&a=", bad("a")},
      {"/tile/3/0", base + "&a=Original", bad("a")},
      {"/tile/3/0", base + "&a=hc-000000ff", bad("a")},
      {"/tile/3/0", base + "&a=hc-0000ff-ffffffff", bad("a")},
      {"/tile/3/0", base + "&a=hc-000000ff-ffffffff-", bad("a")},
      {"/tile/3/0", base + "&a=hc-000000ff-fffffffg", bad("a")},
      {"/tile/3/0", base + "&a=hc--000000ff", bad("a")},
      {"/tile/3/0", "s=1&w=1&h=1&a=hc-x&y=0", bad("a")},
      {"/tile/3/0", "s=1&w=1&h=1&y=0&t=1", lacks("x")},
      {"/tile/3/0", "s=1&w=1&h=1&x=&y=0&t=1", bad("x")},
      {"/tile/3/0", "s=1&w=1&h=1&x=4294967296&y=0&t=1", bad("x")},
      {"/tile/3/0", "s=1&w=1&h=1&x=0&t=1", lacks("y")},
      {"/tile/3/0", "s=1&w=1&h=1&x=0&y=a&t=1", bad("y")},
      {"/tile/3/0", "s=1&w=1&h=1&x=0&y=0&p=x&t=1", bad("p")},
      {"/tile/3/0", "s=1&w=1&h=1&x=0&y=0&p=", bad("p")},
      {"/tile/3/0", "s=1&w=1&h=1&x=0&y=0&p=v", lacks("t")},
      {"/tile/3/0", "s=1&w=1&h=1&x=0&y=0&fmt=webp", lacks("t")},
      {"/tile/3/0", "s=1&w=1&h=1&x=0&y=0&t=18446744073709551616", bad("t")},
      {"/tile/3/0", "s=1&w=1&h=1&x=0&y=0&t=", bad("t")},
      {"/tile/3/0", "s=1&w=1&h=1&x=0&y=0&t=1&fmt=png", bad("fmt")},
      {"/tile/3/0", "s=1&w=1&h=1&x=0&y=0&t=1&fmt=", bad("fmt")},
      {"/tile/3/0", "s=1&w=1&h=1&x=0&y=0&t=1&fmt=WEBP", bad("fmt")},
      // Pieces: empty ones are skipped; a value may hold "=".
      {"/tile/3/0", "&&" + base + "&&", ""},
      {"/tile/3/0", base + "&fmt=webp=", bad("fmt")},
  };
  for (const auto& c : cases) {
    // Names the address in a failure's output, as all the cases share one assertion.
    SCOPED_TRACE(std::string(c.path) + "?" + c.query.value_or("(none)"));
    // The optional string is converted by hand so that an absent query stays absent instead of
    // becoming an empty one. The view points into the table, which outlives the call.
    EXPECT_EQ(refusal(c.path, c.query ? std::optional<std::string_view>(*c.query) : std::nullopt), c.message);
  }
}

// Both addresses also stand in the table above, so the kind and parameter checked here are tied to
// the texts expected there: missing goes with lacks(), malformed with bad().
TEST(TileAddressTest, FaultsNameTheirKindAndParameter) {
  EXPECT_EQ(parse_tile_url("/tile/3/0", "s=1&w=1").error(),
            (TileUrlError{.kind = TileUrlError::Kind::missing, .parameter = "h"}));
  EXPECT_EQ(parse_tile_url("/tile/3/0", "s=1&w=1&h=1&x=0&y=0&t=1&fmt=png").error(),
            (TileUrlError{.kind = TileUrlError::Kind::malformed, .parameter = "fmt"}));
}

}  // namespace
}  // namespace osmirapdf::desktop
