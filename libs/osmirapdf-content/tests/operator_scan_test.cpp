// The operator scan against the content lexer it stands in for: the same items
// (operator, keyword place, end, operand count, skips, failures) and the same names
// gathered, on hand-made cases of every kind of operand, on every sampled page of the
// corpus, on damaged copies of those pages and on the content fuzzers' seeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/content/lexer.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/operator_scan.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::content {
namespace {
namespace scan_test {

namespace fs = std::filesystem;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;

struct Reading {
  std::vector<std::string> items;
  std::set<syntax::Bytes> names;
};

std::string operation_text(Operator op, std::uint64_t at, std::uint64_t end, std::size_t operands) {
  return std::string(operator_name(op)) + "@" + std::to_string(at) + ".." + std::to_string(end) + "/" +
         std::to_string(operands);
}

// Records a skip or a failure; false at a failure or the end, where reading stops.
template <typename Item>
bool record_others(const Item& item, Reading& reading) {
  if (const auto* skipped = std::get_if<lex::Skipped>(&item)) {
    reading.items.push_back("skip@" + std::to_string(skipped->position) + ":" +
                            std::to_string(static_cast<int>(skipped->kind)));
    return true;
  }
  if (const auto* failed = std::get_if<lex::Failed>(&item)) reading.items.push_back("failed: " + failed->error.message());
  return false;
}

Reading lexed(syntax::BytesView text, const cos::Limits& limits) {
  Reading reading;
  ContentLexer lexer(text, limits);
  for (;;) {
    LexItem item = lexer.read_next_op();
    if (const auto* operation = std::get_if<lex::Operation>(&item)) {
      const std::uint64_t end = operation->inline_image
                                    ? operation->inline_image->end
                                    : operation->keyword_position + operator_name(operation->op).size();
      reading.items.push_back(
          operation_text(operation->op, operation->keyword_position, end, operation->operands.size()));
      for (const syntax::Object& operand : operation->operands) add_operand_names(operand, reading.names);
    } else if (!record_others(item, reading)) {
      break;
    }
  }
  return reading;
}

Reading scanned(syntax::BytesView text, const cos::Limits& limits, bool with_names) {
  Reading reading;
  OperatorScanner scanner(text, limits, with_names ? &reading.names : nullptr);
  for (;;) {
    ScanItem item = scanner.read_next_op();
    if (const auto* operation = std::get_if<lex::ScannedOperation>(&item)) {
      reading.items.push_back(
          operation_text(operation->op, operation->keyword_position, operation->end, operation->operands));
    } else if (!record_others(item, reading)) {
      break;
    }
  }
  EXPECT_TRUE(std::holds_alternative<lex::End>(scanner.read_next_op()));
  return reading;
}

std::string first_difference(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
  for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
    if (ours[i] != theirs[i]) return "item " + std::to_string(i) + ": scanned " + ours[i] + ", lexed " + theirs[i];
  }
  return "counts " + std::to_string(ours.size()) + " and " + std::to_string(theirs.size());
}

// Whether the scan, with names gathered and without, reads what the lexer reads.
::testing::AssertionResult reads_as_lexer(syntax::BytesView text, const cos::Limits& limits = {}) {
  const Reading theirs = lexed(text, limits);
  for (const bool with_names : {true, false}) {
    const Reading ours = scanned(text, limits, with_names);
    if (ours.items != theirs.items) {
      return ::testing::AssertionFailure() << (with_names ? "with" : "without") << " names, "
                                           << first_difference(ours.items, theirs.items);
    }
    if (with_names && ours.names != theirs.names) {
      std::string listed;
      for (const auto& name : ours.names) listed += "/" + name;
      listed += " against ";
      for (const auto& name : theirs.names) listed += "/" + name;
      return ::testing::AssertionFailure() << "names differ: " << listed;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(OperatorScanTest, ReadsEveryKindOfOperandAsTheLexer) {
  const std::vector<std::string> cases{
      "", "  \n% only a comment", "q 1 0 0 1 72 72 cm /F1 12 Tf BT (a) Tj ET Q",
      // strings: escapes, nesting, a backslash before a parenthesis, line ends
      "(a\\)b(c)d\\\\) Tj (\\(x) Tj (\\101\\n\\\r\nz) Tj (\r\n) '",
      // hexadecimal strings, odd and spaced, and a bad digit
      "<48 65 6c6C6f> Tj <abc> Tj <4x> Tj 0 g",
      // names: escaped, empty, operators glued to them
      "/GS#20a gs /#41 cs / sc /X1 Do/Y Do",
      // numbers: reals, signs, points, huge and odd words
      "-.5 +3 1. .25 -0 123456789012345678901234 m 1.2.3 l --1 l 12abc l",
      "true false null 3 d0",
      // numbers told from operators by their text alone: one sign, one point, a digit
      "+.5 -5. 0.0 -.0 007 +0 1 2 3 4 5 6 re +-1 l . l - l +. l 1..2 l 1e5 l 0x1 l 5- l",
      // arrays of strings and numbers, and ones that stop being so part way through
      "[(a) -250 (b\\)c) 1.5 <4142> +.5] TJ [] TJ [ ] TJ", "[(a) 1 /N] TJ", "[(a) 2 [3]] TJ",
      "[(a) true] TJ", "[(a) 1.2.3] TJ", "[1 <</A 1>>] TJ", "[(a) 12abc] TJ 0 g", "[(a) -] TJ",
      "[(a) 1 0 R] TJ 0 g", "[(a) <4x>] TJ 0 g", "[(a)(b", "[(a) 1", "[<41",
      // arrays and dictionaries, nested; references and stray words inside them
      "[(a) -250 (b) 1.5 <cd> /N [1 [2]] <</K 1>>] TJ", "[1 0 R] TJ 0 g", "[1 R] TJ [R] TJ 1 0 R 0 g",
      "/P <</K 0 R>> BDC EMC", "[ q ] TJ 0 g",
      "/P <</MCID 0 /Alt (x) /Sub <</N /Na [/Nb]>>>> BDC EMC", "/P <</A /X /A /Y>> BDC EMC",
      "/P <</A>> BDC /P <</K 1 0 R>> BDC /P <<1 /A>> BDC /P <</A ]>> BDC EMC",
      "/P <</A 1 >x>> BDC 0 g", "[ <</A [>> ] ] TJ", "[ ) ] TJ 0 g", "{ 1 } 0 g",
      // stray closers at the top, operands left at the end, truncated tokens
      ") q > Q ] BT >> ET", "1 2", "0 g (unterminated", "0 g <4142", "0 g [1 2", "0 g <</A 1",
      "0 g /N <", "0 g (ends in \\",
      // inline images: lengths, the EI search, an unterminated one, operands before BI
      "q BI /W 2 /H 1 /CS /G /BPC 8 ID ab EI Q",
      "/X 1 BI /W 1 /H 1 /F /AHx ID 00> EI Q", "BI /L 3 ID xEIx EI 0 g", "BI /W 1 ID \x80\x81 EI Q",
      "BI /W 1 /H 1 /CS /G /BPC 8 ID",
      // ID and EI outside an image are operators of their own
      "ID EI 0 g",
  };
  for (const std::string& text : cases) EXPECT_TRUE(reads_as_lexer(text)) << text;

  // More operands than an operation keeps, with names among the first and the last.
  std::string many = "/First ";
  for (int i = 0; i < 70; ++i) many += std::to_string(i) + " ";
  many += "/Last re";
  EXPECT_TRUE(reads_as_lexer(many));
  // A dictionary with more keys than are searched for repeats.
  std::string keys = "/P <<";
  for (int i = 0; i < 40; ++i) keys += "/K" + std::to_string(i % 30) + " /V" + std::to_string(i) + " ";
  EXPECT_TRUE(reads_as_lexer(keys + ">> BDC EMC"));
}

TEST(OperatorScanTest, LimitsFailWhereTheLexerFails) {
  cos::Limits limits;
  limits.max_token_bytes = 4;
  limits.max_nesting_depth = 2;
  const std::vector<std::string> cases{
      "(abcd) Tj (abcde) Tj", "(\\101\\102\\103\\104\\105) Tj", "<41424344> Tj <4142434445> Tj",
      "/Abcd gs /Abcde gs", "/A#42cde gs", "[[1]] TJ", "[[[1]]] TJ", "<</A [1]>> BDC <</A [[1]]>> BDC",
      "[(abcde)] TJ", "<</Abcde 1>> BDC",
  };
  for (const std::string& text : cases) EXPECT_TRUE(reads_as_lexer(text, limits)) << text;
  limits.max_nesting_depth = 0;
  EXPECT_TRUE(reads_as_lexer("[1] TJ", limits));
  EXPECT_TRUE(reads_as_lexer("[(a)] TJ [] TJ", limits));
}

// Copies of a page with a cut and with bytes that open or close tokens put in.
std::vector<std::string> damaged_copies(const std::string& text, std::uint32_t seed) {
  if (text.empty()) return {};
  std::mt19937 random(seed);
  std::vector<std::string> copies;
  copies.push_back(text.substr(0, random() % text.size()));
  static constexpr char kBytes[] = "()<>[]\\/#%{}BIE\n\r\x00\x80 ";
  std::string changed = text;
  for (int i = 0; i < 6; ++i) changed[random() % changed.size()] = kBytes[random() % (sizeof kBytes - 1)];
  copies.push_back(std::move(changed));
  return copies;
}

void check_text(const std::string& text, std::uint32_t seed, std::string_view where) {
  cos::Limits tight;
  tight.max_token_bytes = 24;
  tight.max_nesting_depth = 3;
  EXPECT_TRUE(reads_as_lexer(text)) << where;
  EXPECT_TRUE(reads_as_lexer(text, tight)) << where << " under tight limits";
  for (const std::string& copy : damaged_copies(text, seed)) {
    EXPECT_TRUE(reads_as_lexer(copy)) << where << " damaged";
    EXPECT_TRUE(reads_as_lexer(copy, tight)) << where << " damaged, under tight limits";
  }
}

TEST(OperatorScanTest, FuzzSeedsReadAsTheLexer) {
  std::size_t seeds = 0;
  for (const char* folder : {"content", "content_walk"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(OSMIRA_CONTENT_FUZZ_SEEDS) / folder)) {
      check_text(read_file(entry.path()), static_cast<std::uint32_t>(seeds), entry.path().string());
      ++seeds;
    }
  }
  EXPECT_GT(seeds, 0u);
}

constexpr std::size_t kShards = 8;
// Pages read of each file at most, spread over it.
constexpr std::size_t kPagesPerFile = 120;

class OperatorScanCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OperatorScanCorpusTest, PagesAndDamagedCopiesReadAsTheLexer) {
  const auto all = corpus_files();
  bool any = false;
  for (std::size_t i = GetParam(); i < all.size(); i += kShards) {
    SCOPED_TRACE(all[i].string());
    any = true;
    auto reader = cos::open_reader(osmirapdf::testing::memory_source(read_file(all[i])), {});
    if (!reader) continue;  // files the reader refuses have their own tests
    auto tree = model::read_page_tree(*reader);
    if (!tree) continue;
    const std::size_t step = std::max<std::size_t>(1, tree->page_count() / kPagesPerFile);
    for (std::size_t index = 0; index < tree->page_count(); index += step) {
      const model::PageHandle page = model::page_at(*tree, index);
      auto content = load_page_content(*reader, page.entry->dict, model::ElementId{});
      if (!content) continue;
      check_text(content->source_text, static_cast<std::uint32_t>(index),
                 "page " + std::to_string(index + 1));
    }
  }
  if (!any) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
}

INSTANTIATE_TEST_SUITE_P(Shards, OperatorScanCorpusTest, ::testing::Range<std::size_t>(0, kShards));

}  // namespace scan_test
}  // namespace
}  // namespace osmirapdf::content
