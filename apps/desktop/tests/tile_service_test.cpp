// The tile service's answers: raw pixels and lossless WebP checked by the WebP project's
// own tools, the status of every error code, and the requests it refuses before any
// engine is asked.

#include "osmirapdf/desktop/tiles/tile_service.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

using namespace desktop_error;

// Pixels no encoder can guess: a gradient, noise, and colours under zero alpha.
std::string test_pixels(std::uint32_t width, std::uint32_t height) {
  std::string pixels(std::size_t{width} * height * 4, '\0');
  // The fixed seed makes equal sizes give equal bytes. The route tests depend on it: they compare
  // an answer with a second call of this function.
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    state = state * 1103515245u + 12345u;
    const std::size_t pixel = i / 4;
    // The cast keeps the low byte, so the gradient wraps: column 36 gives 252, column 37 gives 259
    // and is stored as 3.
    pixels[i] = static_cast<char>(pixel % width * 7);
    pixels[i + 1] = static_cast<char>(pixel / width * 5);
    pixels[i + 2] = static_cast<char>(state >> 24);
    // Alpha repeats every three pixels: 0, 255, noise. The transparent pixels keep their colours,
    // which a WebP encoder may discard unless it is told to preserve them.
    pixels[i + 3] = static_cast<char>(pixel % 3 == 0 ? 0 : (pixel % 3 == 1 ? 255 : state >> 16));
  }
  return pixels;
}

// A name that occurs twice fails the test here; a plain map would silently hide the repeated
// header.
std::map<std::string, std::string> header_map(const SchemeAnswer& answer) {
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : answer.headers) EXPECT_TRUE(headers.emplace(name, value).second) << name;
  return headers;
}

// `at` throws for a missing header, so absence fails the test just as a wrong value does.
void expect_common_headers(const std::map<std::string, std::string>& headers) {
  EXPECT_EQ(headers.at("access-control-allow-origin"), "*");
  // A script reading across origins sees only the headers listed here, and without the tile's size
  // it couldn't lay out raw pixels.
  EXPECT_EQ(headers.at("access-control-expose-headers"), "x-tile-width, x-tile-height");
  EXPECT_EQ(headers.at("cache-control"), "no-store");
}

// The RGBA bytes of `dwebp -pam` of the file, after the PAM header.
std::string decoded_by_dwebp(const testing::TempDir& dir, const std::string& webp) {
  // The names are fixed, so each call overwrites the last file. The WebP file stays behind on
  // purpose: the caller runs `webpinfo` on it afterwards.
  const auto in = dir.path() / "tile.webp";
  const auto out = dir.path() / "tile.pam";
  testing::write_file(in, webp);
  EXPECT_EQ(testing::run_command({"dwebp", "-quiet", "-pam", in.string(), "-o", out.string()}).exit_code, 0);
  const std::string pam = testing::read_file(out);
  const auto end = pam.find("ENDHDR\n");
  EXPECT_NE(end, std::string::npos);
  // Four channels for each pixel; with three, the bytes after the header couldn't be compared with
  // RGBA input.
  EXPECT_NE(pam.find("DEPTH 4\n"), std::string::npos);
  return end == std::string::npos ? std::string() : pam.substr(end + 7);
}

TEST(TileAnswerTest, RawTileIsThePixelsWithTheirSize) {
  const std::string pixels = test_pixels(5, 3);
  // The second argument chooses the form of a drawn tile: true for raw pixels, false for WebP.
  const SchemeAnswer answer = answer_tile(RenderedTile{.pixels = pixels, .width = 5, .height = 3}, true);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type, "application/octet-stream");
  EXPECT_EQ(answer.body, pixels);
  const auto headers = header_map(answer);
  expect_common_headers(headers);
  EXPECT_EQ(headers.at("x-tile-width"), "5");
  EXPECT_EQ(headers.at("x-tile-height"), "3");
  // The three common headers and the two sizes, and nothing else. The content type is a field of
  // its own and isn't counted.
  EXPECT_EQ(headers.size(), 5u);
}

TEST(TileAnswerTest, WebpTileDecodesToTheSamePixelsAndIsLossless) {
  testing::TempDir dir;
  // A tile smaller than asked is answered at its own size; odd sizes and a single row
  // or column are where row strides go wrong.
  for (const auto& [width, height] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {37, 23}, {256, 256}, {1, 1}, {1, 40}, {301, 1}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const std::string pixels = test_pixels(width, height);
    const SchemeAnswer answer = answer_tile(RenderedTile{.pixels = pixels, .width = width, .height = height}, false);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.content_type, "image/webp");
    const auto headers = header_map(answer);
    expect_common_headers(headers);
    EXPECT_EQ(headers.at("x-tile-width"), std::to_string(width));
    EXPECT_EQ(headers.at("x-tile-height"), std::to_string(height));
    EXPECT_TRUE(answer.body.starts_with("RIFF")) << answer.body.substr(0, 16);
    // None of the chunks for a colour profile or metadata may appear; a profile could make a
    // viewer change the colours.
    EXPECT_EQ(answer.body.find("ICCP"), std::string::npos);
    EXPECT_EQ(answer.body.find("EXIF"), std::string::npos);
    EXPECT_EQ(answer.body.find("XMP "), std::string::npos);

    // Byte for byte, colours under zero alpha included.
    EXPECT_TRUE(decoded_by_dwebp(dir, answer.body) == pixels);
    // Reads the file that `decoded_by_dwebp` has just written, so it has to come after that call
    // in the same round.
    const auto info = testing::run_command({"webpinfo", (dir.path() / "tile.webp").string()});
    EXPECT_EQ(info.exit_code, 0) << info.output;
    EXPECT_NE(info.output.find("Format: Lossless"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Width: " + std::to_string(width) + "\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Height: " + std::to_string(height) + "\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("No error detected."), std::string::npos) << info.output;
  }
}

TEST(TileAnswerTest, AnEncoderRefusalIsAnInternalError) {
  // Within the scheme's limits, beyond WebP's largest side (16383).
  const SchemeAnswer wide =
      answer_tile(RenderedTile{.pixels = std::string(16384 * 4, '\x7f'), .width = 16384, .height = 1}, false);
  // The size itself is legal for a tile, so the failure counts as the shell's own and not as a bad
  // request.
  EXPECT_EQ(wide.status, 500);
  EXPECT_EQ(wide.content_type, "application/json");
  expect_common_headers(header_map(wide));
  // Only the beginning is compared, since the reason that follows comes from the encoding step.
  EXPECT_TRUE(wide.body.starts_with(
      R"({"kind":"internal","message":"the desktop shell failed: could not encode a tile: )"))
      << wide.body;

  // Pixels that do not fill the size are refused, not read past.
  const SchemeAnswer short_body =
      answer_tile(RenderedTile{.pixels = std::string(15, '\0'), .width = 2, .height = 2}, false);
  // Two by two pixels need 16 bytes and 15 are given, the smallest possible shortfall.
  EXPECT_EQ(short_body.status, 500);
  EXPECT_NE(short_body.body.find("could not encode a tile: "), std::string::npos) << short_body.body;

  EXPECT_FALSE(encode_lossless_webp({}, 0, 0));
}

TEST(TileAnswerTest, ErrorsAnswerTheirStatusWithTheirJson) {
  struct Case {
    DesktopError error;
    int status;
  };
  // The statuses group the codes by what the window can do: 404 for what doesn't exist, 423 for a
  // missing password, 503 for an engine that is unavailable. The last five have no status of their
  // own and come out as 500.
  const Case cases[] = {
      {Engine{"bad-tile-url", "not a tile address"}, 400},
      {UnknownDocument{}, 404},
      {Engine{"page-out-of-range", "no such page"}, 404},
      {Engine{"cancelled", "cancelled"}, 409},
      {Engine{"limit", "a limit was reached"}, 413},
      {Engine{"too-large", "too large"}, 413},
      {Engine{"needs-password", "this document needs its password"}, 423},
      {Engine{"engine-start", "x"}, 503},
      {Engine{"engine-failed", "x"}, 503},
      {Engine{"engine-timeout", "x"}, 503},
      {Engine{"engine-restarted", "x"}, 503},
      {Internal{"x"}, 500},
      {Engine{"protocol", "the document process misbehaved"}, 500},
      {Engine{"render-failed", "x"}, 500},
      {Engine{"wrong-password", "x"}, 500},
      {UnknownWindow{}, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(command_error_kind(c.error)));
    // The asked form matters only for a drawn tile; an error is JSON in both.
    for (const bool raw : {true, false}) {
      const SchemeAnswer answer = answer_tile(std::unexpected(c.error), raw);
      EXPECT_EQ(answer.status, c.status);
      EXPECT_EQ(answer.content_type, "application/json");
      const auto headers = header_map(answer);
      expect_common_headers(headers);
      // Only the common headers: an error has no tile size to report.
      EXPECT_EQ(headers.size(), 3u);
      // The expected body is written by the same function that serializes command errors, so this
      // loop proves that the two agree. The literal after the loop pins the actual text.
      json::Writer writer(json::Layout::compact);
      command_error_json(c.error, writer);
      EXPECT_EQ(answer.body, std::move(writer).take());
    }
  }
  EXPECT_EQ(answer_tile(std::unexpected(Engine{"cancelled", "cancelled"}), true).body,
            R"({"kind":"cancelled","message":"cancelled"})");
}

TEST(TileUriTest, PathAndQueryAreTakenAsWritten) {
  struct Case {
    std::string_view uri;
    std::string_view path;
    // No `?` at all gives no query, while a `?` with nothing after it gives an empty one; the
    // second and third cases differ in just that.
    std::optional<std::string_view> query;
  };
  // Percent signs stay undecoded, so `%33` isn't turned into `3`. Only the first `?` separates,
  // which leaves the second one in `a=%41?b`, and a fragment is cut off.
  const Case cases[] = {
      {"osmira://localhost/tile/3/0?s=1&w=2", "/tile/3/0", "s=1&w=2"},
      {"osmira://localhost/tile/3/0", "/tile/3/0", std::nullopt},
      {"osmira://localhost/tile/3/0?", "/tile/3/0", ""},
      {"osmira://localhost/tile/%33/0?a=%41?b", "/tile/%33/0", "a=%41?b"},
      {"osmira://localhost", "", std::nullopt},
      {"osmira://localhost?s=1", "", "s=1"},
      {"osmira:/tile/1/2?t=1", "/tile/1/2", "t=1"},
      {"osmira://localhost/tile/1/2?t=1#frag", "/tile/1/2", "t=1"},
      {"/tile/1/2?t=1", "/tile/1/2", "t=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const UriParts parts = split_uri(c.uri);
    EXPECT_EQ(parts.path, c.path);
    EXPECT_EQ(parts.query, c.query);
  }
}

// Takes the engine's place: it records each call and answers with `result`. The returned function
// holds `this`, so the object must outlive it, and it reads `result` at the time of the call, so a
// test can change the answer between requests.
struct RecordingRequester {
  std::vector<std::pair<std::string, TileAddress>> calls;
  TileResult result = RenderedTile{.pixels = test_pixels(2, 2), .width = 2, .height = 2};
  TileRequester requester() {
    return [this](std::string_view window, const TileAddress& address) {
      // The window's name is copied into a string, as the view is only good for the duration of
      // the call.
      calls.emplace_back(std::string(window), address);
      return result;
    };
  }
};

SchemeRequest get(std::string uri) { return SchemeRequest{.window = "main", .method = "GET", .uri = std::move(uri)}; }

TEST(TileRouteTest, ATileAddressGoesToTheWindowsEngine) {
  RecordingRequester engine;
  const SchemeAnswer raw = route_osmira_uri(get("osmira://localhost/tile/3/0?s=1&w=256&h=256&x=0&y=0&t=7"),
                                            engine.requester());
  EXPECT_EQ(raw.status, 200);
  EXPECT_EQ(raw.content_type, "application/octet-stream");
  EXPECT_EQ(raw.body, test_pixels(2, 2));
  ASSERT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(engine.calls[0].first, "main");
  // Compared with the parser's own result for the same address, so the route must hand it on
  // unchanged.
  EXPECT_EQ(engine.calls[0].second, *parse_tile_url("/tile/3/0", "s=1&w=256&h=256&x=0&y=0&t=7"));

  const SchemeAnswer webp = route_osmira_uri(
      SchemeRequest{.window = "w2", .method = "GET",
                    .uri = "osmira://localhost/tile/3/0?s=1&w=256&h=256&x=0&y=0&t=7&fmt=webp&a=dark&r=90"},
      engine.requester());
  EXPECT_EQ(webp.status, 200);
  EXPECT_EQ(webp.content_type, "image/webp");
  ASSERT_EQ(engine.calls.size(), 2u);
  EXPECT_EQ(engine.calls[1].first, "w2");
  // `fmt=webp` clears `raw`, and that flag decides the form of the answer above.
  EXPECT_FALSE(engine.calls[1].second.raw);
  EXPECT_EQ(engine.calls[1].second.rotation, protocol::Rotation::Quarter);

  // A refusal by the requester itself, unlike those in the next test, which come before it is
  // called.
  engine.result = std::unexpected(UnknownDocument{});
  const SchemeAnswer other = route_osmira_uri(get("osmira://localhost/tile/9/0?s=1&w=1&h=1&x=0&y=0&t=1"),
                                              engine.requester());
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(other.body, R"({"kind":"unknown-document","message":"no such document in this window"})");
}

TEST(TileRouteTest, WhatIsNotAGetOfATileNeverReachesTheEngine) {
  RecordingRequester engine;
  const std::string tile = "osmira://localhost/tile/3/0?s=1&w=256&h=256&x=0&y=0&t=7";
  struct Case {
    SchemeRequest request;
    std::string message;
  };
  // The method is compared exactly, so lower-case `get` is refused too. An unknown parameter is
  // reported even though `w` and others are missing. In the last case the blame falls on `h`: with
  // a width of 16384, 1025 rows make 16,793,600 pixels.
  const Case cases[] = {
      {{.window = "main", .method = "POST", .uri = tile}, "not a tile address"},
      {{.window = "main", .method = "HEAD", .uri = tile}, "not a tile address"},
      {{.window = "main", .method = "get", .uri = tile}, "not a tile address"},
      {get("osmira://localhost/tile/3/0/extra?s=1&w=256&h=256&x=0&y=0&t=7"), "not a tile address"},
      {get("osmira://localhost/tile/3"), "not a tile address"},
      {get("osmira://localhost"), "not a tile address"},
      {get("osmira://localhost/nope"), "not a tile address"},
      {get("osmira://localhost/tile/3/0?s=1&w=256&h=256&x=0&y=0"), "the tile address lacks `t`"},
      {get("osmira://localhost/tile/3/0?s=1&q=1"), "the tile address has a parameter this app doesn't know"},
      {get("osmira://localhost/tile/3/0?s=1&w=16384&h=1025&x=0&y=0&t=1"),
       "the tile address's `h` is out of range or malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.method + " " + c.request.uri);
    const SchemeAnswer answer = route_osmira_uri(c.request, engine.requester());
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.content_type, "application/json");
    expect_common_headers(header_map(answer));
    // The kind is the same for every case and only the message varies, so it is the message that
    // tells which check refused.
    EXPECT_EQ(answer.body, R"({"kind":"bad-tile-url","message":")" + c.message + R"("})");
  }
  // Holds over all the cases together: a single call that slipped through in the loop would still
  // be recorded here.
  EXPECT_TRUE(engine.calls.empty());
}

TEST(TileRouteTest, AnAnswerThatCannotBeBuiltIsAnEmpty500) {
  const SchemeAnswer answer =
      route_osmira_uri(get("osmira://localhost/tile/3/0?s=1&w=1&h=1&x=0&y=0&t=7"),
                       [](std::string_view, const TileAddress&) -> TileResult { throw std::bad_alloc(); });
  // The exception doesn't leave the route. The answer lacks even the common headers and the JSON,
  // whose making would again need memory.
  EXPECT_EQ(answer.status, 500);
  EXPECT_TRUE(answer.headers.empty());
  EXPECT_TRUE(answer.content_type.empty());
  EXPECT_TRUE(answer.body.empty());
}

}  // namespace
}  // namespace osmirapdf::desktop
