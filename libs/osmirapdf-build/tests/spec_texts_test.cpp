/*
 * Checks the JSON text of content-object and page-mark specs in both directions: a spec is
 * written, its text compared, and the text read back into an equal spec. Two tests use fixed specs
 * with their exact text, which pins down number formats, key order and the defaults left out. The
 * last one draws random specs from SpecMaker and describes each a second time through the *_json
 * functions, which build the expected JSON without calling the spec writers. Python then compares
 * the two texts. A change to a default or a key therefore has to be made in the expected texts and
 * in those functions as well.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::build {
namespace {

using content::Colour;
namespace colour = content::colour;

// Repeating one byte makes the hex form easy to write out: 0xAB becomes "ab" 32 times.
BlobId blob_of(std::uint8_t byte) {
  BlobId id{};
  id.fill(byte);
  return id;
}

// Fixes the size at 200 by 50 and leaves the other fields at their defaults, so an expected text
// shows just what its case changes.
TextBlock block(std::vector<TextSpan> runs) {
  TextBlock text;
  text.width = 200;
  text.height = 50;
  text.runs = std::move(runs);
  return text;
}

// Each written text, byte for byte, and read back into the record it came from.
TEST(SpecTextsTest, ContentObjectSpecsAreWrittenShortWithTheirDefaultsLeftOut) {
  // The string ab is the hex of a blob filled with 0xAA, and b0 that of one filled with 0xAB.
  const std::string ab(64, 'a');
  const std::string b0 = "abababababababababababababababababababababababababababababababab";
  // The three runs cover bold alone, both flags and italic alone, since a flag is written only
  // when it is set.
  TextBlock styled = block({{"Bold", true, false}, {"both", true, true}, {"slant", false, true}});
  styled.align = TextAlign::Right;
  styled.fonts = {StandardFont::Times, blob_of(0xAB)};
  styled.size = 9.5;
  styled.color = colour::Cmyk{0, 0.25, 1, 0};
  TextBlock centred = block({});
  centred.align = TextAlign::Center;
  // This is the next double above 12, so a writer that compared sizes with a tolerance, or printed
  // too few digits, would lose it.
  centred.size = 12.000000000000002;
  struct Case {
    ContentObjectSpec spec;
    std::string text;
  };
  // Coordinates and sizes are doubles and keep a fraction or an exponent, as in 10.0 and 1e+16,
  // while a page number is written as a plain 3. Optional parts that are not set are left out
  // rather than written as null. A radius of 0, a closed polygon, a solid dash and left alignment
  // are defaults and do not appear.
  const std::vector<Case> cases = {
      {object::Image{blob_of(0xAA), std::nullopt}, R"({"image":{"blob":")" + ab + R"("}})"},
      {object::Image{blob_of(0xAA), model::Rect{10, 20, 100, 50}},
       R"({"image":{"blob":")" + ab + R"(","crop":[10.0,20.0,100.0,50.0]}})"},
      {object::Form{blob_of(0xAB), 3}, R"({"form":{"blob":")" + b0 + R"(","page":3}})"},
      {object::Shape{path::Rectangle{{0, 0, 100, 50}, 0}, std::nullopt, std::nullopt},
       R"({"shape":{"path":{"rect":{"rect":[0.0,0.0,100.0,50.0]}}}})"},
      {object::Shape{path::Rectangle{{0, 0, 100, 50}, 4.5}, colour::Gray{0.5}, std::nullopt},
       R"({"shape":{"path":{"rect":{"rect":[0.0,0.0,100.0,50.0],"radius":4.5}},"fill":[0.5]}})"},
      {object::Shape{path::Polygon{{{0, 0}, {10, 0}, {5, 8}}, true}, std::nullopt, std::nullopt},
       R"({"shape":{"path":{"polygon":{"points":[{"x":0.0,"y":0.0},{"x":10.0,"y":0.0},{"x":5.0,"y":8.0}]}}}})"},
      {object::Shape{path::Polygon{{{0, 0}, {10, 0}}, false}, std::nullopt, Stroke{colour::Gray{0}, 1, DashStyle::Solid}},
       R"({"shape":{"path":{"polygon":{"points":[{"x":0.0,"y":0.0},{"x":10.0,"y":0.0}],"closed":false}},)"
       R"("stroke":{"color":[0.0],"width":1.0}}})"},
      {object::Shape{path::Line{{-1.5, 1e-7}, {1e16, 612}}, colour::Rgb{1, 0, 0},
                     Stroke{colour::Rgb{0, 0, 1}, 0.25, DashStyle::Dotted}},
       R"({"shape":{"path":{"line":{"from":{"x":-1.5,"y":1e-7},"to":{"x":1e+16,"y":612.0}}},"fill":[1.0,0.0,0.0],)"
       R"("stroke":{"color":[0.0,0.0,1.0],"width":0.25,"dash":"dotted"}}})"},
      {object::Shape{path::Ellipse{{0, 0, 4, 2}}, std::nullopt, std::nullopt},
       R"({"shape":{"path":{"ellipse":{"rect":[0.0,0.0,4.0,2.0]}}}})"},
      {json::Newtype<TextBlock>{block({{"Hello"}})},
       R"({"text":{"width":200.0,"height":50.0,"runs":[{"text":"Hello"}]}})"},
      {json::Newtype<TextBlock>{styled},
       R"({"text":{"width":200.0,"height":50.0,"runs":[{"text":"Bold","bold":true},{"text":"both","bold":true,)"
       R"("italic":true},{"text":"slant","italic":true}],"align":"right","fonts":["times",")" + b0 +
           R"("],"size":9.5,"color":[0.0,0.25,1.0,0.0]}})"},
      // Only a size of exactly 12 is the default.
      {json::Newtype<TextBlock>{centred},
       R"({"text":{"width":200.0,"height":50.0,"runs":[],"align":"center","size":12.000000000000002}})"},
      // Control characters take their short escapes, or \u and four lower-case digits.
      {json::Newtype<TextBlock>{block({{"a\"b\\c\n\t\x01\x1f/é"}})},
       "{\"text\":{\"width\":200.0,\"height\":50.0,\"runs\":[{\"text\":\"a\\\"b\\\\c\\n\\t\\u0001\\u001f/é\"}]}}"},
  };
  for (const Case& c : cases) {
    const std::string written = write_content_object_spec(c.spec);
    EXPECT_EQ(written, c.text);
    const auto read = read_content_object_spec(written);
    ASSERT_TRUE(read) << written << ": " << read.error().message;
    // The text may leave out defaults, so this also proves that the reader puts the same ones
    // back.
    EXPECT_TRUE(*read == c.spec) << written;
  }
}

TEST(SpecTextsTest, PageMarkSpecsAreWrittenShortWithTheirDefaultsLeftOut) {
  const std::string ab(64, 'a');
  // A watermark's text size has no default to leave out, so 48.0 appears in the expected texts.
  const mark::Text draft{"DRAFT", {}, 48, std::nullopt};
  HeaderFooterSpec footer;
  // Slots go by position, so the text for slot 4 needs a null in each of the other five places.
  footer.slots[4] = "T";
  HeaderFooterSpec header;
  header.slots[0] = "Page {page}";
  header.fonts = {StandardFont::Helvetica};
  header.size = 10;
  header.color = colour::Gray{0};
  // One side away from 36 is enough for all four margins to be written.
  header.margins.left = 40;
  header.date = "2024";
  header.file = "x.pdf";
  // The number of digits stays at its default and is left out, but the start and the slot are
  // written even when they hold their defaults, as the second Bates case shows with topLeft.
  BatesSpec bates;
  bates.start = 1;
  bates.slot = MarkSlot::BottomRight;
  BatesSpec full;
  full.prefix = "ABC-";
  // The largest 64-bit value. It would be rounded if it passed through a double, so it must be
  // written and read as an integer.
  full.start = 18446744073709551615ULL;
  full.digits = 8;
  full.suffix = "/x";
  full.size = 9;
  struct Case {
    PageMarkSpec spec;
    std::string text;
  };
  // An opacity of 0 has to be written, because the default that may be left out is 1.
  const std::vector<Case> cases = {
      {page_mark<MarkKind::Watermark>(WatermarkSpec{draft, 1, 0, false}),
       R"({"watermark":{"mark":{"text":{"text":"DRAFT","size":48.0}}}})"},
      {page_mark<MarkKind::Watermark>(
           WatermarkSpec{mark::Text{"DRAFT", {StandardFont::Courier}, 48, colour::Rgb{1, 0, 0}}, 0.5, 45, true}),
       R"({"watermark":{"mark":{"text":{"text":"DRAFT","fonts":["courier"],"size":48.0,"color":[1.0,0.0,0.0]}},)"
       R"("opacity":0.5,"angle":45.0,"hideable":true}})"},
      {page_mark<MarkKind::Background>(WatermarkSpec{mark::Image{blob_of(0xAA)}, 0, -90, false}),
       R"({"background":{"mark":{"image":{"blob":")" + ab + R"("}},"opacity":0.0,"angle":-90.0}})"},
      {page_mark<MarkKind::HeaderFooter>(footer), R"({"headerFooter":{"slots":[null,null,null,null,"T",null]}})"},
      {page_mark<MarkKind::HeaderFooter>(header),
       R"({"headerFooter":{"slots":["Page {page}",null,null,null,null,null],"fonts":["helvetica"],"size":10.0,)"
       R"("color":[0.0],"margins":{"top":36.0,"right":36.0,"bottom":36.0,"left":40.0},"date":"2024","file":"x.pdf"}})"},
      {page_mark<MarkKind::Bates>(bates), R"({"bates":{"start":1,"slot":"bottomRight"}})"},
      {page_mark<MarkKind::Bates>(full),
       R"({"bates":{"prefix":"ABC-","start":18446744073709551615,"digits":8,"suffix":"/x","slot":"topLeft","size":9.0}})"},
  };
  for (const Case& c : cases) {
    const std::string written = write_page_mark_spec(c.spec);
    EXPECT_EQ(written, c.text);
    const auto read = read_page_mark_spec(written);
    ASSERT_TRUE(read) << written << ": " << read.error().message;
    EXPECT_TRUE(*read == c.spec) << written;
  }

  // The parts, for a writer building an object of its own: margins always whole.
  json::Writer writer;
  writer.begin_object();
  write_fonts(writer, {StandardFont::Times});
  write_margins(writer, MarkMargins{});
  // The fonts and margins helpers write their own key, but the watermark helper writes a value
  // alone and needs this key first. That is why "mark" appears twice, one inside the other, in the
  // expected text.
  writer.key("mark");
  write_watermark_spec(writer, WatermarkSpec{draft, 1, 0, false});
  writer.end_object();
  EXPECT_EQ(writer.text(), R"({"fonts":["times"],"margins":{"top":36.0,"right":36.0,"bottom":36.0,"left":36.0},)"
                           R"("mark":{"mark":{"text":{"text":"DRAFT","size":48.0}}}})");
}

// A number that is not finite is written as null, which does not read back: the
// executors refuse such numbers before any spec is written.
TEST(SpecTextsTest, ANumberThatIsNotFiniteIsWrittenAsNull) {
  // NaN is not equal to 0, so the radius is not mistaken for its default and does reach the text.
  const ContentObjectSpec spec = object::Shape{
      path::Rectangle{{0, 0, 1, 1}, std::numeric_limits<double>::quiet_NaN()}, std::nullopt, std::nullopt};
  const std::string written = write_content_object_spec(spec);
  EXPECT_EQ(written, R"({"shape":{"path":{"rect":{"rect":[0.0,0.0,1.0,1.0],"radius":null}}}})");
  const auto read = read_content_object_spec(written);
  ASSERT_FALSE(read);
  // Column 64 is the last letter of null: the text up to and including "radius": takes 60
  // characters, and null the next four.
  EXPECT_EQ(read.error().message, "invalid type: null, expected f64 at line 1 column 64");
}

// Random valid specs, each with what the written text must say as JSON, built here
// from the rules rather than by the writer.
class SpecMaker {
 public:
  // The same seed repeats the same specs, so a failing one can be produced again.
  explicit SpecMaker(std::uint64_t seed) : random_(seed) {}

  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }
  // The distribution includes both ends, hence n - 1. The count must be at least 1, since 0 would
  // wrap round to the largest value.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  // Mixes whole numbers, exact eighths, long fractions and powers of two from 2^-60 to 2^59, so
  // both plain and exponent forms turn up. The values 36 and 0 are defaults elsewhere and exercise
  // the rules for leaving fields out. NaN and infinity are not produced, as they would not read
  // back.
  double number() {
    switch (below(6)) {
      case 0: return static_cast<double>(below(1000));
      case 1: return -static_cast<double>(below(1000)) / 8;
      case 2: return std::uniform_real_distribution<double>(-1e6, 1e6)(random_);
      case 3: return std::ldexp(1.0, static_cast<int>(below(120)) - 60);
      case 4: return 36;
      default: return 0;
    }
  }
  // Stays within 0 to 1, with the exact ends made common because a random fraction would hardly
  // ever hit them.
  double component() { return chance(30) ? static_cast<double>(below(2)) : std::uniform_real_distribution<double>(0, 1)(random_); }
  std::string text() {
    // Pieces that need escaping stand beside characters of two, three and four bytes in UTF-8.
    // With no piece drawn the text is empty, which some fields leave out.
    static constexpr std::string_view kPieces[] = {"a", "Page ", "\"", "\\", "\n", "\t", "\x01", "é", "€", "😀", "{{", "/"};
    std::string out;
    for (std::size_t n = below(5); n > 0; --n) out += kPieces[below(std::size(kPieces))];
    return out;
  }
  BlobId blob() {
    BlobId id{};
    for (auto& byte : id) byte = static_cast<std::uint8_t>(below(256));
    return id;
  }
  Colour colour() {
    switch (below(3)) {
      case 0: return colour::Gray{component()};
      case 1: return colour::Rgb{component(), component(), component()};
      default: return colour::Cmyk{component(), component(), component(), component()};
    }
  }
  // The second corner is the first plus an offset of zero or more, so the corners stay in order
  // and a rectangle may have no width or height.
  model::Rect rect() {
    const double x1 = number();
    const double y1 = number();
    return {x1, y1, x1 + static_cast<double>(below(500)), y1 + static_cast<double>(below(500))};
  }
  Point point() { return {number(), number()}; }
  FontRef font() {
    if (chance(25)) return blob();
    // There are three standard fonts, so the number drawn must stay below 3 for the cast to give a
    // real one.
    return static_cast<StandardFont>(below(3));
  }
  std::vector<FontRef> fonts() {
    std::vector<FontRef> out;
    // Half the lists are empty, the case in which the fonts key is left out.
    if (chance(50)) return out;
    for (std::size_t n = 1 + below(3); n > 0; --n) out.push_back(font());
    return out;
  }
  PathSpec path() {
    switch (below(4)) {
      case 0: return path::Line{point(), point()};
      case 1: return path::Rectangle{rect(), chance(50) ? 0 : number()};
      case 2: return path::Ellipse{rect()};
      default: {
        path::Polygon polygon;
        // Draws from no points to four, so an empty polygon is covered too.
        for (std::size_t n = below(5); n > 0; --n) polygon.points.push_back(point());
        polygon.closed = chance(60);
        return polygon;
      }
    }
  }
  TextBlock text_block() {
    TextBlock b;
    b.width = number();
    b.height = number();
    for (std::size_t n = below(4); n > 0; --n) b.runs.push_back({text(), chance(30), chance(30)});
    b.align = static_cast<TextAlign>(below(3));
    b.fonts = fonts();
    // The default 12 is chosen on purpose half the time, because number() gives it only by rare
    // chance.
    b.size = chance(50) ? 12 : number();
    if (chance(50)) b.color = colour();
    return b;
  }
  ContentObjectSpec spec() {
    switch (below(4)) {
      case 0: return object::Image{blob(), chance(50) ? std::optional(rect()) : std::nullopt};
      case 1: {
        object::Shape shape{path(), std::nullopt, std::nullopt};
        if (chance(50)) shape.fill = colour();
        if (chance(50)) shape.stroke = Stroke{colour(), number(), static_cast<DashStyle>(below(3))};
        return shape;
      }
      // The cast keeps the low 32 bits, so page numbers over the whole unsigned range are tried.
      case 2: return object::Form{blob(), static_cast<std::uint32_t>(random_())};
      default: return json::Newtype<TextBlock>{text_block()};
    }
  }
  MarkMargins margins() {
    MarkMargins m;
    if (chance(50)) return m;
    // Sides are changed one by one, so many results have some sides at 36 and some not. Those are
    // the ones that show whether the margins are written whole.
    for (double* side : {&m.top, &m.right, &m.bottom, &m.left}) {
      if (chance(50)) *side = number();
    }
    return m;
  }
  PageMarkSpec mark_spec() {
    const std::optional<Colour> color = chance(50) ? std::optional(colour()) : std::nullopt;
    const double size = chance(50) ? 12 : number();
    switch (below(4)) {
      // Two of the four outcomes lead here and are then split evenly, so watermarks and
      // backgrounds each come up about as often as the other two kinds.
      case 0:
      case 1: {
        WatermarkSpec w;
        if (chance(50)) {
          w.mark = mark::Image{blob()};
        } else {
          w.mark = mark::Text{text(), fonts(), number(), color};
        }
        w.opacity = chance(50) ? 1 : component();
        w.angle = chance(50) ? 0 : number();
        w.hideable = chance(30);
        return below(2) == 0 ? page_mark<MarkKind::Watermark>(w) : page_mark<MarkKind::Background>(w);
      }
      case 2: {
        HeaderFooterSpec h;
        for (auto& slot : h.slots) {
          // The text may be empty, and a slot holding an empty text must stay distinct from one
          // that is not set: the first is written as "" and the second as null.
          if (chance(40)) slot = text();
        }
        h.fonts = fonts();
        h.size = size;
        h.color = color;
        h.margins = margins();
        if (chance(40)) h.date = text();
        if (chance(40)) h.file = text();
        return page_mark<MarkKind::HeaderFooter>(h);
      }
      default: {
        BatesSpec b;
        if (chance(50)) b.prefix = text();
        // The largest value is forced in one case out of five, since the other starts are below
        // 100000.
        b.start = chance(20) ? std::numeric_limits<std::uint64_t>::max() : below(100000);
        // Covers the whole range of the byte, including 0 digits.
        b.digits = chance(50) ? 6 : static_cast<std::uint8_t>(below(256));
        if (chance(50)) b.suffix = text();
        b.slot = static_cast<MarkSlot>(below(6));
        b.fonts = fonts();
        b.size = size;
        b.color = color;
        b.margins = margins();
        return page_mark<MarkKind::Bates>(b);
      }
    }
  }

 private:
  // All draws come from this one generator, so adding or removing a draw changes every spec made
  // after it.
  std::mt19937_64 random_;
};

using Json = nlohmann::ordered_json;

// The number of components alone tells the colour spaces apart: one for gray, three for RGB and
// four for CMYK.
Json colour_json(const Colour& c) {
  return std::visit(
      [](const auto& v) -> Json {
        using C = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<C, colour::Gray>) return Json::array({v.gray});
        else if constexpr (std::is_same_v<C, colour::Rgb>) return Json::array({v.r, v.g, v.b});
        else return Json::array({v.c, v.m, v.y, v.k});
      },
      c);
}
Json rect_json(const model::Rect& r) { return Json::array({r.x1, r.y1, r.x2, r.y2}); }
Json point_json(const Point& p) { return Json{{"x", p.x}, {"y", p.y}}; }
Json fonts_json(const std::vector<FontRef>& fonts) {
  Json out = Json::array();
  for (const FontRef& f : fonts) {
    if (const auto* blob = std::get_if<BlobId>(&f)) {
      out.push_back(blob_id_hex(*blob));
    } else {
      // The font's numeric value is the index, so the names must stay in the order of the enum.
      out.push_back(std::array{"helvetica", "times", "courier"}[static_cast<std::size_t>(std::get<StandardFont>(f))]);
    }
  }
  return out;
}

Json path_json(const PathSpec& path) {
  struct Visitor {
    Json operator()(const path::Line& l) const { return {{"line", {{"from", point_json(l.from)}, {"to", point_json(l.to)}}}}; }
    Json operator()(const path::Rectangle& r) const {
      Json body{{"rect", rect_json(r.rect)}};
      // A negative zero also compares equal to 0, so it is left out as well.
      if (r.radius != 0) body["radius"] = r.radius;
      return {{"rect", body}};
    }
    Json operator()(const path::Ellipse& e) const { return {{"ellipse", {{"rect", rect_json(e.rect)}}}}; }
    Json operator()(const path::Polygon& p) const {
      Json points = Json::array();
      for (const Point& pt : p.points) points.push_back(point_json(pt));
      // The points are written even when there are none, unlike an optional field.
      Json body{{"points", points}};
      if (!p.closed) body["closed"] = false;
      return {{"polygon", body}};
    }
  };
  return std::visit(Visitor{}, path);
}

Json text_block_json(const TextBlock& b) {
  Json runs = Json::array();
  for (const TextSpan& run : b.runs) {
    Json r{{"text", run.text}};
    if (run.bold) r["bold"] = true;
    if (run.italic) r["italic"] = true;
    runs.push_back(r);
  }
  Json body{{"width", b.width}, {"height", b.height}, {"runs", runs}};
  if (b.align != TextAlign::Left) body["align"] = b.align == TextAlign::Center ? "center" : "right";
  if (!b.fonts.empty()) body["fonts"] = fonts_json(b.fonts);
  // An exact comparison, matching the fixed case in which the next double above 12 is still
  // written.
  if (b.size != 12) body["size"] = b.size;
  if (b.color) body["color"] = colour_json(*b.color);
  return body;
}

Json spec_json(const ContentObjectSpec& spec) {
  struct Visitor {
    Json operator()(const object::Image& i) const {
      Json body{{"blob", blob_id_hex(i.blob)}};
      if (i.crop) body["crop"] = rect_json(*i.crop);
      return {{"image", body}};
    }
    Json operator()(const object::Shape& s) const {
      Json body{{"path", path_json(s.path)}};
      if (s.fill) body["fill"] = colour_json(*s.fill);
      if (s.stroke) {
        Json stroke{{"color", colour_json(s.stroke->color)}, {"width", s.stroke->width}};
        // Solid is the default and is left out, while the stroke's colour and width are written
        // whatever they hold.
        if (s.stroke->dash != DashStyle::Solid) stroke["dash"] = s.stroke->dash == DashStyle::Dashed ? "dashed" : "dotted";
        body["stroke"] = stroke;
      }
      return {{"shape", body}};
    }
    Json operator()(const object::Form& f) const { return {{"form", {{"blob", blob_id_hex(f.blob)}, {"page", f.page}}}}; }
    Json operator()(const json::Newtype<TextBlock>& t) const { return {{"text", text_block_json(t.value)}}; }
  };
  return std::visit(Visitor{}, spec);
}

void put_colour(Json& body, const std::optional<Colour>& color) {
  if (color) body["color"] = colour_json(*color);
}
void put_fonts(Json& body, const std::vector<FontRef>& fonts) {
  if (!fonts.empty()) body["fonts"] = fonts_json(fonts);
}
void put_size(Json& body, double size) {
  if (size != 12) body["size"] = size;
}
void put_margins(Json& body, const MarkMargins& m) {
  // Margins are all or nothing: a left side of 40 alone gives all four keys, and four sides of 36
  // give none.
  if (m.top != 36 || m.right != 36 || m.bottom != 36 || m.left != 36) {
    body["margins"] = Json{{"top", m.top}, {"right", m.right}, {"bottom", m.bottom}, {"left", m.left}};
  }
}
void put_text(Json& body, const char* key, const std::string& text) {
  // An empty text and an absent one mean the same for these fields, unlike for the slots of a
  // header.
  if (!text.empty()) body[key] = text;
}

Json watermark_json(const WatermarkSpec& w) {
  Json content;
  if (const auto* image = std::get_if<mark::Image>(&w.mark)) {
    content = Json{{"image", {{"blob", blob_id_hex(image->blob)}}}};
  } else {
    const auto& text = std::get<mark::Text>(w.mark);
    Json body{{"text", text.text}};
    put_fonts(body, text.fonts);
    // Set directly rather than through put_size, because a watermark whose size is 12 still has to
    // state it.
    body["size"] = text.size;
    put_colour(body, text.color);
    content = Json{{"text", body}};
  }
  // Keys are added in the order the writer uses, which matters because the comparison takes key
  // order into account.
  Json body{{"mark", content}};
  if (w.opacity != 1) body["opacity"] = w.opacity;
  if (w.angle != 0) body["angle"] = w.angle;
  if (w.hideable) body["hideable"] = true;
  return body;
}

Json mark_json(const PageMarkSpec& spec) {
  // Indexed by the slot's numeric value, and in the same order as the positions of a header's
  // slots.
  static constexpr std::array kSlots = {"topLeft", "topCenter", "topRight", "bottomLeft", "bottomCenter", "bottomRight"};
  switch (mark_kind(spec)) {
    // The variant is read by position, so its alternatives must stay in the order watermark,
    // background, header and footer, Bates.
    case MarkKind::Watermark: return {{"watermark", watermark_json(std::get<0>(spec).value)}};
    case MarkKind::Background: return {{"background", watermark_json(std::get<1>(spec).value)}};
    case MarkKind::HeaderFooter: {
      const HeaderFooterSpec& h = std::get<2>(spec).value;
      Json slots = Json::array();
      for (const auto& slot : h.slots) slots.push_back(slot ? Json(*slot) : Json(nullptr));
      Json body{{"slots", slots}};
      put_fonts(body, h.fonts);
      put_size(body, h.size);
      put_colour(body, h.color);
      put_margins(body, h.margins);
      put_text(body, "date", h.date);
      put_text(body, "file", h.file);
      return {{"headerFooter", body}};
    }
    // Leaves the switch for the code below, so that the function returns a value on each path.
    case MarkKind::Bates: break;
  }
  const BatesSpec& b = std::get<3>(spec).value;
  Json body = Json::object();
  put_text(body, "prefix", b.prefix);
  // The start is put between the prefix and the suffix to keep the writer's key order, and has no
  // condition because it is written even when it is 0.
  body["start"] = b.start;
  if (b.digits != 6) body["digits"] = b.digits;
  put_text(body, "suffix", b.suffix);
  body["slot"] = kSlots[static_cast<std::size_t>(b.slot)];
  put_fonts(body, b.fonts);
  put_size(body, b.size);
  put_colour(body, b.color);
  put_margins(body, b.margins);
  return {{"bates", body}};
}

// Each line: the written text, a tab, and what it must say. Python's json module
// reads both, keeping every object's keys in their order, and names the lines that
// differ.
constexpr std::string_view kCompare = R"(
import json, sys
for n, line in enumerate(open(sys.argv[1], encoding="utf-8")):
    written, expected = line.rstrip("\n").split("\t")
    if json.loads(written, object_pairs_hook=list) != json.loads(expected, object_pairs_hook=list):
        print(n, written)
)";

TEST(SpecTextsTest, RandomSpecsReadBackEqualAndSayWhatTheyDescribe) {
  // A fixed seed keeps the 800 specs the same from run to run.
  SpecMaker maker(0x5bec7e57);
  std::string lines;
  for (int i = 0; i < 400; ++i) {
    const ContentObjectSpec spec = maker.spec();
    const std::string written = write_content_object_spec(spec);
    const auto read = read_content_object_spec(written);
    ASSERT_TRUE(read) << written << ": " << read.error().message;
    // Tested before Python sees the text, so a failure here means that writing and reading
    // disagree, whatever the text says.
    ASSERT_TRUE(*read == spec) << written;
    // Tabs and newlines inside strings are escaped in JSON, so the raw tab and newline added here
    // are the only ones, and the script can split each line into exactly two texts.
    lines += written + "\t" + spec_json(spec).dump() + "\n";
  }
  for (int i = 0; i < 400; ++i) {
    const PageMarkSpec spec = maker.mark_spec();
    const std::string written = write_page_mark_spec(spec);
    const auto read = read_page_mark_spec(written);
    ASSERT_TRUE(read) << written << ": " << read.error().message;
    ASSERT_TRUE(*read == spec) << written;
    lines += written + "\t" + mark_json(spec).dump() + "\n";
  }
  ::osmirapdf::testing::TempDir dir;
  const auto file = dir.path() / "specs.txt";
  ::osmirapdf::testing::write_file(file, lines);
  const auto compared = ::osmirapdf::testing::run_command(
      {::osmirapdf::testing::python3(), "-c", std::string(kCompare), file.string()});
  // The script exits with 0 even when lines differ, so this catches a text that Python cannot
  // parse or split, and the empty output below is what shows that the texts agree. Python treats 1
  // and 1.0 as equal, so the number format itself is checked by the fixed cases above.
  EXPECT_EQ(compared.exit_code, 0);
  EXPECT_EQ(compared.output, "");
}

}  // namespace
}  // namespace osmirapdf::build
