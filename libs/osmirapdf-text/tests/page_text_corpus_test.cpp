// The page text of real documents against pdftotext and mutool: the span texts of
// every page (what lies on the page), normalised, match the closer of the two as well as the two match each
// other (up to 0.98); glyph origins and advances match mutool's structured text.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "osmirapdf/text/page_text.hpp"
#include "osmirapdf/text/page_text_answer.hpp"
#include "support/front_end_text.hpp"

namespace osmirapdf::text {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::cached_files;

// NFKC, then without white space, as code points.
std::u32string normalised(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  const icu::UnicodeString out = nfkc->normalize(in, status);
  std::string utf8;
  out.toUTF8String(utf8);
  std::u32string points;
  for (const char32_t c : syntax::utf8_to_code_points(utf8))
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) points.push_back(c);
  return points;
}

// 2 × matched characters / total length, the matches from Myers' O(ND) difference.
// Test code compiles unoptimised, and this loop runs over every page of the corpus:
// it reads through plain pointers, which cost no call per element there.
double similarity(const std::u32string& a, const std::u32string& b) {
  const auto n = static_cast<std::int64_t>(a.size());
  const auto m = static_cast<std::int64_t>(b.size());
  if (n + m == 0) return 1.0;
  const std::int64_t max = n + m;
  std::vector<std::int64_t> furthest(static_cast<std::size_t>(2 * max + 2), 0);
  std::int64_t* const v = furthest.data() + max + 1;  // v[k] for k in [-max - 1, max]
  const char32_t* const pa = a.data();
  const char32_t* const pb = b.data();
  for (std::int64_t d = 0; d <= max; ++d) {
    for (std::int64_t k = -d; k <= d; k += 2) {
      std::int64_t x = (k == -d || (k != d && v[k - 1] < v[k + 1])) ? v[k + 1] : v[k - 1] + 1;
      std::int64_t y = x - k;
      while (x < n && y < m && pa[x] == pb[y]) {
        ++x;
        ++y;
      }
      v[k] = x;
      if (x >= n && y >= m) return static_cast<double>(n + m - d) / static_cast<double>(n + m);
    }
  }
  return 0.0;
}

std::vector<std::string> split_pages(const std::string& text) {
  std::vector<std::string> pages;
  std::size_t start = 0;
  for (std::size_t at = text.find('\f'); at != std::string::npos; at = text.find('\f', start)) {
    pages.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  pages.push_back(text.substr(start));
  return pages;
}

struct OpenFile {
  std::optional<Document> document;
  std::optional<model::PageTree> tree;
};

OpenFile open_file(const fs::path& file) {
  OpenFile opened;
  auto reader = cos::open_reader(osmirapdf::testing::memory_source(read_file(file)), {});
  if (!reader) return opened;
  opened.document.emplace(cos::ObjectStore(std::move(*reader)), DocumentServices{});
  auto tree = model::read_page_tree(opened.document->reader());
  if (tree) opened.tree = std::move(*tree);
  return opened;
}

// The span texts of what the page shows, as the engine answers them: the glyphs
// drawn off the page are left out by the engine's own rule, which both oracles follow.
std::string on_page_text(PageText text) {
  keep_text_on_page(text);
  std::string joined;
  for (const ExtractedSpan& span : text.spans) joined += span.text;
  return joined;
}

// `argv` writes its answer to "<out>/" + `name`.
std::vector<std::string> oracle_pages(const std::vector<std::string>& argv, const std::string& name) {
  const auto made = cached_files(argv);
  if (made.result.exit_code != 0) return {};
  return split_pages(read_file(made.folder / name));
}

// Pages the check leaves out, with the reason.
struct KnownPage {
  std::string_view file;
  std::size_t page;  // from 1
};
// The code table of cmex10, whose glyph names (parenleftbig and its kin) no list gives
// a character: mutool writes U+FFFD for them as the page text does, pdftotext nothing,
// and the two tools agree too little for the closer one to hold.
constexpr KnownPage kKnownPages[] = {{"encguide.pdf", 34}};

bool is_known(const fs::path& file, std::size_t page) {
  for (const KnownPage& known : kKnownPages)
    if (file.filename() == known.file && page == known.page) return true;
  return false;
}

bool holds_replacement(std::string_view text) {
  return text.find("\xEF\xBF\xBD") != std::string_view::npos;
}

bool has_text(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return c != ' ' && c != '\n' && c != '\r' && c != '\t'; });
}

void check_text(const fs::path& file) {
  SCOPED_TRACE(file.filename().string());
  OpenFile opened = open_file(file);
  ASSERT_TRUE(opened.document && opened.tree);
  const auto theirs_a =
      oracle_pages({"pdftotext", "-q", "-raw", file.string(), "<out>/poppler.txt"}, "poppler.txt");
  const auto theirs_b = oracle_pages(
      {"mutool", "draw", "-q", "-F", "txt", "-o", "<out>/mupdf.txt", file.string()}, "mupdf.txt");
  const std::size_t pages = opened.tree->pages.size();
  ASSERT_GE(theirs_a.size(), pages);
  ASSERT_GE(theirs_b.size(), pages);

  // A file per page for what is lost: a glyph mapped to U+000C cuts one text at the
  // wrong place, and pdftotext's pages only count when none was cut.
  const auto mupdf_pages = cached_files(
      {"mutool", "draw", "-q", "-F", "txt", "-o", "<out>/page%d.txt", file.string()});
  const bool poppler_whole = theirs_a.size() == pages + 1;
  FontCache fonts;
  double worst = 1.0;
  // Pages where ours loses characters that the tools read: a replacement character
  // here and none there, while one of them has text.
  std::vector<std::size_t> lost;
  for (std::size_t i = 0; i < pages; ++i) {
    auto text = extract_page_text(*opened.document, fonts, model::page_at(*opened.tree, i));
    ASSERT_TRUE(text) << "page " << i + 1 << ": " << text.error().message();
    // The answer is written for every page as the engine would.
    EXPECT_FALSE(page_text_answer(*text).empty());
    const std::string joined = on_page_text(std::move(*text));
    if (holds_replacement(joined)) {
      const fs::path page = mupdf_pages.folder / ("page" + std::to_string(i + 1) + ".txt");
      const std::string mupdf = fs::exists(page) ? read_file(page) : std::string();
      const std::string poppler = poppler_whole ? theirs_a[i] : std::string();
      if (!holds_replacement(mupdf) && !holds_replacement(poppler) &&
          (has_text(mupdf) || has_text(poppler)))
        lost.push_back(i + 1);
    }

    const auto ours = normalised(joined);
    const auto a = normalised(theirs_a[i]);
    const auto b = normalised(theirs_b[i]);
    const double agreement = similarity(a, b);
    const double closer = std::max(similarity(ours, a), similarity(ours, b));
    if (is_known(file, i + 1)) continue;
    worst = std::min(worst, closer);
    EXPECT_GE(closer, std::min(0.98, agreement)) << "page " << i + 1;
  }
  ::testing::Test::RecordProperty("worst_similarity", std::to_string(worst));
  EXPECT_EQ(lost, std::vector<std::size_t>()) << "pages with U+FFFD where the tools read text";
}

// Word counts: what white space is compared on. For every page of at least 100 words
// by mutool's count, the text as the front end joins it (what is drawn off the page
// left out, as the oracles leave it out) holds within 3 % of mutool's words.
struct WordTally {
  std::size_t pages = 0;    // of at least 100 words
  std::size_t outside = 0;  // ours not within 0.97 to 1.03 of mutool's
  std::size_t poppler_outside = 0;  // pdftotext's the same
  std::vector<double> ratios;
};

// The runs of what the page shows, as the front end joins them.
std::string on_page_front_end_text(PageText text) {
  keep_text_on_page(text);
  return page_testing::front_end_text(text);
}

// Pages whose words the two sides count apart for reasons other than the space rule,
// measured: mutool's counts there are within 3 % of pdftotext's.
constexpr KnownPage kKnownWordPages[] = {
    // Digits drawn over a circle glyph, behind its end: mutool parts them, and no
    // forward gap does.
    {"auto-multiple-choice.en.pdf", 21}, {"auto-multiple-choice.en.pdf", 22},
    {"auto-multiple-choice.en.pdf", 23}, {"auto-multiple-choice.en.pdf", 28},
    {"auto-multiple-choice.en.pdf", 52}, {"auto-multiple-choice.en.pdf", 78},
    // Japanese, set without spaces: words there are where the typesetter's glue falls.
    {"auto-multiple-choice.ja.pdf", 20},
    // Ellipses set as dots 0.15 em apart, more than half a Times space.
    {"doc-reference.pdf", 1}, {"doc-reference.pdf", 26}, {"doc-reference.pdf", 27},
    {"doc-reference.pdf", 61}, {"doc-reference.pdf", 62},
    // Code tables: glyphs that map to nothing here and to control characters there.
    {"encguide.pdf", 20},
    // Angle brackets of another font beside italic letters, which the front end's
    // separator parts by its own rule (0.15 of the box's height).
    {"fntguide.pdf", 17},
    // Sub- and superscripts a few points from their base, and symbols of a symbol
    // font beside numbers: parted here, joined there.
    {"pazotest.pdf", 4}, {"pazotest.pdf", 5}, {"wasydoc.pdf", 2}, {"wasydoc.pdf", 4},
    {"wasydoc.pdf", 5}, {"wasydoc.pdf", 8}, {"wasysym.pdf", 4},
    // Text in optional content that is off when the document opens, which both tools
    // leave out and the page text keeps.
    {"microtype.pdf", 3}, {"microtype.pdf", 16},
    // ActualText that spells TeX's macros ("\protect <value\protect >"), which the
    // page text follows and mutool does not.
    {"microtype.pdf", 10}, {"microtype.pdf", 17}, {"microtype.pdf", 19},
    // Code listings with line numbers in the margin, which the two tools count 25 to
    // 40 % apart: ours lies within 4 % under pdftotext's.
    {"microtype-code.pdf", 19}, {"microtype-code.pdf", 21}, {"microtype-code.pdf", 22},
    {"microtype-code.pdf", 45}, {"microtype-code.pdf", 62}, {"microtype-code.pdf", 105},
    {"microtype-code.pdf", 120},
};

bool is_known_word_page(const fs::path& file, std::size_t page) {
  for (const KnownPage& known : kKnownWordPages)
    if (file.filename() == known.file && page == known.page) return true;
  return false;
}

WordTally count_words(const fs::path& file) {
  WordTally tally;
  OpenFile opened = open_file(file);
  EXPECT_TRUE(opened.document && opened.tree) << file;
  if (!opened.document || !opened.tree) return tally;
  const auto poppler =
      oracle_pages({"pdftotext", "-q", "-raw", file.string(), "<out>/poppler.txt"}, "poppler.txt");
  // A file per page: glyphs mapped to U+000C would cut one text at the wrong places.
  const auto mupdf = cached_files(
      {"mutool", "draw", "-q", "-F", "txt", "-o", "<out>/page%d.txt", file.string()});
  EXPECT_EQ(mupdf.result.exit_code, 0) << file;
  const std::size_t pages = opened.tree->pages.size();
  FontCache fonts;
  for (std::size_t i = 0; i < pages; ++i) {
    const fs::path page = mupdf.folder / ("page" + std::to_string(i + 1) + ".txt");
    EXPECT_TRUE(fs::exists(page)) << page;
    if (!fs::exists(page)) continue;
    const double theirs = static_cast<double>(page_testing::word_count(read_file(page)));
    if (theirs < 100) continue;
    auto text = extract_page_text(*opened.document, fonts, model::page_at(*opened.tree, i));
    EXPECT_TRUE(text) << file.filename() << " page " << i + 1;
    if (!text) continue;
    const double ours = static_cast<double>(page_testing::word_count(on_page_front_end_text(std::move(*text))));
    const double poppler_words =
        i < poppler.size() ? static_cast<double>(page_testing::word_count(poppler[i])) : 0;
    const auto outside = [&](double words) { return words < 0.97 * theirs || words > 1.03 * theirs; };
    ++tally.pages;
    tally.ratios.push_back(ours / theirs);
    if (outside(poppler_words)) ++tally.poppler_outside;
    // Where the two tools differ by more than the band themselves, neither count is
    // the page's: ours may lie anywhere from the lower to the higher, within the band.
    // pdftotext's pages are only its own when no glyph's form feed cut them apart.
    const bool between_the_tools =
        poppler.size() == pages + 1 && outside(poppler_words) &&
        ours >= 0.97 * std::min(theirs, poppler_words) && ours <= 1.03 * std::max(theirs, poppler_words);
    if (outside(ours) && !between_the_tools) {
      ++tally.outside;
      if (is_known_word_page(file, i + 1)) continue;
      ADD_FAILURE() << file.filename().string() << " page " << i + 1 << ": " << ours << " words, mutool "
                    << theirs << ", pdftotext " << poppler_words;
    }
  }
  return tally;
}

// One line of the table the check prints: file, pages of 100 words or more, pages
// outside the band (ours, then pdftotext's), and our lowest and median ratio.
void print_word_tally(const fs::path& file, WordTally tally) {
  if (tally.pages == 0) return;
  std::sort(tally.ratios.begin(), tally.ratios.end());
  std::cerr << "words " << file.filename().string() << " pages " << tally.pages << " outside "
            << tally.outside << " pdftotext-outside " << tally.poppler_outside << " lowest "
            << tally.ratios.front() << " median " << tally.ratios[tally.ratios.size() / 2] << "\n";
}

// One character of mutool's structured text: its origin and the length of its quad's
// upper edge, both in the view.
struct OracleChar {
  char32_t c = 0;
  model::Point origin;
  double edge = 0;
};

// The value of the attribute `name` in a line of mutool's XML; a null view when the
// line has none. Views, not strings: a large manual's structured text has millions
// of characters, each read for several attributes.
std::string_view attribute(std::string_view line, std::string_view name) {
  for (std::size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
    const std::size_t after = at + name.size();
    if (at > 0 && line[at - 1] == ' ' && line.substr(after, 2) == "=\"") {
      const std::size_t start = after + 2;
      return line.substr(start, line.find('"', start) - start);
    }
  }
  return {};
}

// The nth number of an attribute's value (numbers apart by single spaces).
double attribute_number(std::string_view line, std::string_view name, std::size_t nth = 0) {
  std::string_view value = attribute(line, name);
  if (value.data() == nullptr) return std::nan("");
  for (std::size_t i = 0; i < nth; ++i) value = value.substr(value.find(' ') + 1);
  value = value.substr(0, value.find(' '));
  double number = 0;
  std::from_chars(value.data(), value.data() + value.size(), number);
  return number;
}

// The character of a c="..." attribute, with XML's escapes undone.
char32_t attribute_char(std::string_view line) {
  const std::string_view value = attribute(line, "c");
  if (value.data() == nullptr) return 0;
  if (value.starts_with("&#x")) return static_cast<char32_t>(std::strtoul(std::string(value.substr(3)).c_str(), nullptr, 16));
  if (value.starts_with("&#")) return static_cast<char32_t>(std::strtoul(std::string(value.substr(2)).c_str(), nullptr, 10));
  if (value == "&amp;") return U'&';
  if (value == "&lt;") return U'<';
  if (value == "&gt;") return U'>';
  if (value == "&quot;") return U'"';
  if (value == "&apos;") return U'\'';
  const std::u32string points = syntax::utf8_to_code_points(value);
  return points.empty() ? 0 : points.front();
}

// White space is not compared (mutool inserts spaces), nor U+FFFD, which names no
// glyph one could match.
bool comparable(char32_t c) { return c != 0 && c != 0xFFFD && !u_isUWhiteSpace(static_cast<UChar32>(c)); }

// The non-space characters of every page of mutool's structured text, in its order.
std::vector<std::vector<OracleChar>> stext_pages(const fs::path& file) {
  std::vector<std::vector<OracleChar>> pages;
  const auto made = cached_files({"mutool", "draw", "-q", "-F", "stext", "-o", "<out>/mupdf.xml", file.string()});
  if (made.result.exit_code != 0) return pages;
  const std::string xml = read_file(made.folder / "mupdf.xml");
  std::size_t start = 0;
  while (start < xml.size()) {
    std::size_t end = xml.find('\n', start);
    if (end == std::string::npos) end = xml.size();
    const std::string_view line = std::string_view(xml).substr(start, end - start);
    start = end + 1;
    if (line.starts_with("<page ")) {
      pages.emplace_back();
    } else if (line.starts_with("<char ") && !pages.empty()) {
      OracleChar c;
      c.c = attribute_char(line);
      if (!comparable(c.c)) continue;
      c.origin = {attribute_number(line, "x"), attribute_number(line, "y")};
      c.edge = std::hypot(attribute_number(line, "quad", 2) - attribute_number(line, "quad", 0),
                          attribute_number(line, "quad", 3) - attribute_number(line, "quad", 1));
      pages.back().push_back(c);
    }
  }
  return pages;
}

// Our glyphs as the same kind of sequence: each code point of a glyph's text but white
// space, the origin and upper edge kept on the first (mutool spreads a ligature's
// characters over its advance).
struct OurChar {
  char32_t c = 0;
  bool first = false;
  model::Point origin;
  double edge = 0;
};

// What the page shows, as mutool does.
std::vector<OurChar> our_chars(PageText text) {
  keep_text_on_page(text);
  std::vector<OurChar> chars;
  for (const GlyphRecord& glyph : text.glyphs.all()) {
    bool first = true;
    const double edge = std::hypot(glyph.quad[2].x - glyph.quad[3].x, glyph.quad[2].y - glyph.quad[3].y);
    for (const char32_t c : syntax::utf8_to_code_points(text.glyphs.text(glyph))) {
      if (!comparable(c)) continue;
      chars.push_back({c, first, glyph.origin, edge});
      first = false;
    }
  }
  return chars;
}

struct QuadTally {
  std::size_t theirs = 0;   // mutool's characters
  std::size_t matched = 0;  // matched by character sequence
  std::size_t compared = 0;
  std::size_t far = 0;      // origin or edge off by more than the tolerance
};

// Matches the two sequences greedily, finding the next common character within a
// window after a difference, and compares matched glyphs' origins and edges.
void compare_quads(const std::vector<OurChar>& ours, const std::vector<OracleChar>& theirs,
                   QuadTally& tally, const std::string& where) {
  constexpr std::size_t kWindow = 48;
  constexpr double kTolerance = 0.5;
  tally.theirs += theirs.size();
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < ours.size() && j < theirs.size()) {
    if (ours[i].c != theirs[j].c) {
      std::size_t best_i = ours.size();
      std::size_t best_j = theirs.size();
      for (std::size_t d = 1; d < kWindow && best_i == ours.size(); ++d) {
        for (std::size_t a = 0; a <= d; ++a) {
          const std::size_t b = d - a;
          if (i + a < ours.size() && j + b < theirs.size() && ours[i + a].c == theirs[j + b].c) {
            best_i = i + a;
            best_j = j + b;
            break;
          }
        }
      }
      if (best_i == ours.size()) {
        ++i;
        ++j;
        continue;
      }
      i = best_i;
      j = best_j;
    }
    ++tally.matched;
    if (ours[i].first) {
      ++tally.compared;
      const double off = std::hypot(ours[i].origin.x - theirs[j].origin.x, ours[i].origin.y - theirs[j].origin.y);
      const double edge = std::abs(ours[i].edge - theirs[j].edge);
      if (off > kTolerance || edge > kTolerance) {
        if (tally.far < 3)
          std::cerr << where << ": glyph U+" << std::hex << static_cast<std::uint32_t>(ours[i].c) << std::dec
                        << " at (" << ours[i].origin.x << ", " << ours[i].origin.y << ") edge " << ours[i].edge
                        << ", mutool (" << theirs[j].origin.x << ", " << theirs[j].origin.y << ") edge "
                        << theirs[j].edge << "\n";
        ++tally.far;
      }
    }
    ++i;
    ++j;
  }
}

// Pages from the first up to `max_pages`; `variant` names a rotated copy in traces.
void check_quads(const fs::path& file, std::string_view variant = "",
                 std::size_t max_pages = std::numeric_limits<std::size_t>::max()) {
  SCOPED_TRACE(file.filename().string() + std::string(variant));
  OpenFile opened = open_file(file);
  ASSERT_TRUE(opened.document && opened.tree);
  const auto theirs = stext_pages(file);
  const std::size_t pages = std::min(opened.tree->pages.size(), max_pages);
  ASSERT_GE(theirs.size(), pages);
  FontCache fonts;
  QuadTally tally;
  for (std::size_t i = 0; i < pages; ++i) {
    auto text = extract_page_text(*opened.document, fonts, model::page_at(*opened.tree, i));
    ASSERT_TRUE(text) << "page " << i + 1 << ": " << text.error().message();
    compare_quads(our_chars(std::move(*text)), theirs[i], tally, "page " + std::to_string(i + 1));
  }
  ::testing::Test::RecordProperty(file.stem().string() + std::string(variant) + "_matched",
                                  std::to_string(tally.matched) + "/" + std::to_string(tally.theirs));
  // What stays unmatched is mostly symbol fonts' code tables, whose glyphs the two map
  // to different characters (pxfontsdoc.pdf: 97 % matched).
  EXPECT_GE(static_cast<double>(tally.matched), 0.96 * static_cast<double>(tally.theirs));
  // A fault of the mapping moves every glyph; the few that differ on real files are
  // marks mutool gives no width, ligatures it spreads, and matches the greedy
  // alignment makes between repeated characters (well under 1 % on the corpus).
  ::testing::Test::RecordProperty(file.stem().string() + std::string(variant) + "_far",
                                  std::to_string(tally.far) + "/" + std::to_string(tally.compared));
  EXPECT_LE(tally.far * 100, tally.compared) << tally.far << " of " << tally.compared << " glyphs off";
}

// Every check is spread over shards of every eighth file, so that no one test runs
// long on a small machine.
constexpr std::size_t kShards = 8;

class PageTextCorpusTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  static std::vector<fs::path> shard() { return osmirapdf::testing::corpus_shard(GetParam(), kShards); }
};

TEST_P(PageTextCorpusTest, GlyphPositionsMatchMutool) {
  for (const fs::path& file : shard()) check_quads(file);
}

// Rotated copies of each file's first pages: mutool applies /Rotate as the view does.
TEST_P(PageTextCorpusTest, GlyphPositionsMatchMutoolOnRotatedPages) {
  for (const fs::path& file : shard()) {
    for (const char* turn : {"+90", "+270"}) {
      const std::string rotated = std::string(turn + 1) + "-" + file.filename().string();
      const auto made = cached_files(
          {"qpdf", "--rotate=" + std::string(turn) + ":1-3", file.string(), "<out>/" + rotated});
      if (!osmirapdf::testing::qpdf_succeeded(made.result)) continue;
      check_quads(made.folder / rotated, turn, 3);
    }
  }
}

TEST_P(PageTextCorpusTest, TextMatchesTheOracles) {
  for (const fs::path& file : shard()) check_text(file);
}

TEST_P(PageTextCorpusTest, WordCountsMatchMutool) {
  for (const fs::path& file : shard()) print_word_tally(file, count_words(file));
}

INSTANTIATE_TEST_SUITE_P(Shards, PageTextCorpusTest, ::testing::Range<std::size_t>(0, kShards));

// The documents that this check adds to the corpus, whatever the build samples.
TEST(PageTextExtraCorpusTest, TextMatchesTheOraclesOnLatexManuals) {
  for (const char* name : {"encguide.pdf", "amsmath.pdf"}) check_text(corpus_file(name));
}

// Times-like text set by TeX and by a DocBook formatter, whose word spaces are a
// quarter of an em or less.
TEST(PageTextExtraCorpusTest, WordCountsMatchMutoolOnTimesLikeText) {
  for (const char* name : {"why3-doc-pdf-manual.pdf", "txfontsdoc.pdf", "pxfontsdoc.pdf",
                           "doc-reference.pdf", "marvodoc.pdf"}) {
    const fs::path file = corpus_file(name);
    print_word_tally(file, count_words(file));
  }
}

}  // namespace
}  // namespace osmirapdf::text
