/*
 * Checks how a font named by a PDF is matched to one of the faces the system offers, and how that
 * face's file is then fetched. A name is reduced to lower-case letters and digits, turned into a
 * row of families to try, and matched by character set, weight and slant. The fetch tests play the
 * other side of the protocol: a lookup blocks on its own thread while the test delivers answers to
 * its request. A last test holds the choices against fontconfig on the installed fonts.
 */
#include "osmirapdf/engine/fonts/font_lookup.hpp"

#include <gtest/gtest.h>

#include <future>

#include "osmirapdf/testing/corpus.hpp"
#include "support/event_log.hpp"
#include "support/system_fonts.hpp"

namespace osmirapdf::engine {
namespace {

using protocol::FontFace;
using render::FontCharset;
using render::SystemFontQuery;
using std::chrono::milliseconds;

constexpr std::uint8_t kLatin = 0x01;
constexpr std::uint8_t kJapanese = 0x04;

SystemFontQuery font_query(std::string_view name, int weight = 400, bool italic = false,
                      FontCharset charset = FontCharset::Ansi) {
  return SystemFontQuery{name, weight, italic, charset};
}

TEST(FontLookupTest, NamesLoseStyleSuffixesAndEverythingButLettersAndDigits) {
  // Style words are cut from the end as often as they occur, so Times-Bold-Italic loses two.
  // Condensed is not such a word and stays, as does the letter prefix before a plus sign. A name
  // that is nothing but a style ends up empty.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Arial,Bold", "arial"},
      {"Times-Bold-Italic", "times"},
      {"Times New Roman", "timesnewroman"},
      {"Courier-Oblique", "courier"},
      {"Helvetica-BOLDOBLIQUE", "helvetica"},
      {"Nimbus-Sans-Regular", "nimbussans"},
      {"Foo-Condensed", "foocondensed"},
      {"ABCDEF+Minion-Pro", "abcdefminionpro"},
      {"-Bold", ""},
  };
  for (const auto& [name, normalized] : cases) EXPECT_EQ(normalize_font_name(name), normalized) << name;
  // Takes a name already reduced and gives it back first in its row; a name without a row comes
  // back alone.
  EXPECT_EQ(families_to_try("courier"),
            (std::vector<std::string_view>{"courier", "couriernew", "liberationmono",
                                           "nimbusmonops", "nimbusmono"}));
  EXPECT_EQ(families_to_try("garamond"), (std::vector<std::string_view>{"garamond"}));
}

TEST(FontLookupTest, ChoosesByFamilyRowThenWeightAndSlant) {
  const std::vector<FontFace> liberation = {
      {1, "Liberation Sans", "Regular", 400, false, kLatin},
      {2, "Liberation Sans", "Bold", 700, false, kLatin},
      {3, "Liberation Sans", "Bold Italic", 700, true, kLatin},
  };
  // The result is a position in the list, not the face's number: 2 is the third face, whose number
  // is 3.
  EXPECT_EQ(choose_font_face(liberation, font_query("Arial,BoldItalic", 700, true)), 2u);
  EXPECT_EQ(choose_font_face(liberation, font_query("Helvetica")), 0u);

  const std::vector<FontFace> nimbus = {
      {1, "Nimbus Roman", "Regular", 400, false, kLatin},
      {2, "Nimbus Sans", "Regular", 400, false, kLatin},
      {3, "Nimbus Sans", "Bold", 700, false, kLatin},
  };
  EXPECT_EQ(choose_font_face(nimbus, font_query("Helvetica-Bold", 700)), 2u);
  EXPECT_EQ(choose_font_face(nimbus, font_query("Times-Roman")), 0u);
}

TEST(FontLookupTest, OnlyEastAsianAndSymbolSetsLetAnyFamilyStandIn) {
  const std::vector<FontFace> faces = {
      {1, "Liberation Sans", "Regular", 400, false, kLatin},
      {2, "Noto Sans CJK JP", "Bold", 700, false, kLatin | kJapanese},
      {3, "IPAGothic", "Regular", 400, false, kJapanese},
  };
  // No family fits the name, so a face with the Japanese bit stands in, and weight decides: 400
  // picks IPAGothic at position 2, 700 the bold Noto face at position 1.
  EXPECT_EQ(choose_font_face(faces, font_query("MS-Mincho", 400, false, FontCharset::ShiftJis)), 2u);
  EXPECT_EQ(choose_font_face(faces, font_query("MS-Mincho", 700, false, FontCharset::ShiftJis)), 1u);
  EXPECT_EQ(choose_font_face(faces, font_query("Garamond")), std::nullopt);
  EXPECT_EQ(choose_font_face(faces, font_query("Garamond", 400, false, FontCharset::OtherScript)),
            std::nullopt);
  // A Greek request needs no bit: the first family of the row the system offers.
  const std::vector<FontFace> no_bits = {{5, "Liberation Sans", "Regular", 400, false, 0}};
  EXPECT_EQ(choose_font_face(no_bits, font_query("Arial", 400, false, FontCharset::OtherScript)), 0u);
  // The same face fails for a Latin request, since there the missing bit counts.
  EXPECT_EQ(choose_font_face(no_bits, font_query("Arial")), std::nullopt);
}

// The members are built in the order declared, and the order matters: reads takes the log's sink
// and provider takes reads. The lookup is linked in the constructor body, when they exist.
class FontFetchTest : public ::testing::Test {
 protected:
  FontFetchTest() { lookup.link(provider); }

  // Looks up on another thread, answering the questions it asks with `answer`.
  std::optional<render::SystemFont> find(std::string_view name,
                                         const std::function<DeliveredAnswer(std::uint32_t)>& answer) {
    // The lookup waits for its answer, so it has to run beside this loop. Without the explicit
    // async policy the call could be deferred, wait_for would never report ready and the loop
    // would not end.
    auto found = std::async(std::launch::async, [&] { return lookup.find_system_font(font_query(name)); });
    while (found.wait_for(milliseconds(1)) != std::future_status::ready) {
      // The loop cannot see when the request goes out, so it keeps offering answers, also for
      // numbers already answered or not yet asked. Numbers start at 1 and one lookup asks at most
      // once, so asked + 1 is far enough.
      for (protocol::ReqId req = 1; req <= asked + 1; ++req) {
        reads->deliver(req, answer(static_cast<std::uint32_t>(req)));
      }
    }
    auto result = found.get();
    // Font requests are the one kind of event logged here, so the number of events is the number
    // of requests so far.
    asked = static_cast<protocol::ReqId>(log.events().size());
    return result;
  }

  testing::EventLog log;
  std::shared_ptr<ReadRegistry> reads = std::make_shared<ReadRegistry>(log.sink);
  std::shared_ptr<FontProvider> provider = std::make_shared<FontProvider>(reads);
  FontLookup lookup;
  protocol::ReqId asked = 0;
};

TEST_F(FontFetchTest, NoFontBeforeTheFacesArriveAndNothingAsked) {
  EXPECT_EQ(lookup.find_system_font(font_query("Helvetica")), std::nullopt);
  FontLookup unlinked;
  EXPECT_EQ(unlinked.find_system_font(font_query("Helvetica")), std::nullopt);
  EXPECT_TRUE(log.events().empty());
}

TEST_F(FontFetchTest, FetchedFilesAreKeptFourAtATime) {
  std::vector<FontFace> faces;
  const char* families[] = {"Arial", "Times", "Courier", "Verdana", "Georgia"};
  for (std::uint32_t i = 0; i < 5; ++i) faces.push_back({10 + i, families[i], "", 400, false, kLatin});
  ASSERT_TRUE(provider->store_fonts(faces));
  const auto file = [](std::uint32_t req) { return DeliveredAnswer("file " + std::to_string(req)); };

  auto arial = find("Arial", file);
  ASSERT_TRUE(arial.has_value());
  EXPECT_EQ(arial->family, "Arial");
  // The font's handle is here one more than the face's number: face 10 gives 11, while the request
  // at the end still asks for 10.
  EXPECT_EQ(arial->handle, 11u);
  EXPECT_EQ(arial->bytes, "file 1");
  for (const char* name : {"Times", "Courier", "Verdana"}) ASSERT_TRUE(find(name, file));
  EXPECT_EQ(find("Arial", file)->bytes, "file 1");  // from the cache
  EXPECT_EQ(asked, 4u);
  // The fifth face fetched pushes out the first: a hit does not renew an entry.
  ASSERT_TRUE(find("Georgia", file));
  // Requests 1 to 4 filled the cache, and request 5 for Georgia dropped Arial. So Arial is fetched
  // again as request 6, while Verdana still has its bytes from request 4.
  EXPECT_EQ(find("Arial", file)->bytes, "file 6");
  EXPECT_EQ(find("Verdana", file)->bytes, "file 4");
  EXPECT_EQ(asked, 6u);
  const auto events = log.events();
  EXPECT_EQ(events.back(), protocol::EngineEvent(protocol::event::FontRequest{6, 10}));
}

TEST_F(FontFetchTest, RefusedFileLeavesALineAndNoFont) {
  ASSERT_TRUE(provider->store_fonts({{42, "Liberation Serif", "", 400, false, kLatin}}));
  const auto refused = [](std::uint32_t) { return DeliveredAnswer(std::unexpected("gone away")); };
  EXPECT_EQ(find("Times-Roman", refused), std::nullopt);
  EXPECT_EQ(log.diagnostics.bytes(), "font face 42 unavailable: gone away\n");
  // Not cached: the next lookup asks again.
  EXPECT_EQ(find("Times-Roman", refused), std::nullopt);
  EXPECT_EQ(asked, 2u);
}

}  // namespace
}  // namespace osmirapdf::engine

namespace osmirapdf::engine {
namespace {

// Against fontconfig on this machine's faces: our family is one of the name's row, as
// is fontconfig's own choice whenever it picks a row family.
TEST(FontLookupSystemTest, StandardNamesGetAFamilyOfTheirRowAsFcMatchDoes) {
  const auto system = testing::system_font_faces();
  if (system.empty()) GTEST_SKIP() << "fonts-liberation2 and fonts-urw-base35 are not installed";
  std::vector<protocol::FontFace> faces;
  for (const auto& face : system) faces.push_back(face.face);
  struct Case {
    std::string_view name;
    int weight;
    bool italic;
    std::string pattern;  // the same request for fc-match
  };
  const Case cases[] = {{"Helvetica", 400, false, "Helvetica"},
                        {"Times-Bold", 700, false, "Times:bold"},
                        {"Courier", 400, false, "Courier"},
                        {"Arial,BoldItalic", 700, true, "Arial:bold:italic"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const auto chosen = choose_font_face(faces, font_query(c.name, c.weight, c.italic));
    ASSERT_TRUE(chosen.has_value());
    const auto row = families_to_try(normalize_font_name(c.name));
    const auto& face = faces[*chosen];
    EXPECT_EQ(std::ranges::count(row, normalize_font_name(face.family)), 1) << face.family;
    EXPECT_EQ(face.weight, c.weight);
    EXPECT_EQ(face.italic, c.italic);
    // The format prints the first family name and nothing else, so that after the same reduction
    // it can be compared with the row.
    const std::string theirs = normalize_font_name(
        osmirapdf::testing::run_command({"fc-match", "-f", "%{family[0]}", c.pattern}).output);
    // fontconfig follows this machine's settings and may pick a family outside the row, and then
    // there is nothing to compare.
    if (std::ranges::count(row, theirs) == 1) {
      // Both stand-ins draw to the standard font's metrics; fontconfig's is offered too.
      EXPECT_TRUE(std::ranges::any_of(faces, [&](const protocol::FontFace& offered) {
        return normalize_font_name(offered.family) == theirs;
      })) << theirs;
    }
  }
}

}  // namespace
}  // namespace osmirapdf::engine
