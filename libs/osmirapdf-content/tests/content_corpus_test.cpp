// Every page, form XObject and Type 3 glyph procedure of the corpus read by the
// content lexer, against the reference tokenizer's operations; and the write-back of
// every content stream against qpdf's filtered stream data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "osmirapdf/content/lexer.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::content {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::cached_command;

// Names, strings and image data may hold bytes that are not valid UTF-8, which JSON text cannot
// carry; hex gets them through on both sides. The digits are lower case, as
// image_without_trailing_space expects.
std::string hex(syntax::BytesView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// An operand in the helper's notation.
json operand_json(const syntax::Object& value) {
  switch (value.kind()) {
    case syntax::ObjectKind::Null: return nullptr;
    case syntax::ObjectKind::Bool: return *value.as_bool();
    case syntax::ObjectKind::Integer: return *value.as_integer();
    // The tag keeps reals apart from integers, since the JSON library finds 1 and 1.0 equal when
    // it compares bare numbers. Names and strings are tagged for the same reason: /A and (A) have
    // the same bytes.
    case syntax::ObjectKind::Real: return json{{"r", *value.as_real()}};
    case syntax::ObjectKind::Name: return json{{"n", hex(value.as_name()->bytes())}};
    case syntax::ObjectKind::String: return json{{"s", hex(value.as_string()->bytes())}};
    case syntax::ObjectKind::Array: {
      json out = json::array();
      for (const syntax::Object& element : *value.as_array()) out.push_back(operand_json(element));
      return out;
    }
    case syntax::ObjectKind::Dictionary: {
      // A list of pairs keeps the entries in their order, which a JSON object would sort by key.
      json entries = json::array();
      for (const syntax::DictEntry& entry : *value.as_dictionary()) {
        entries.push_back(json::array({hex(entry.key.bytes()), operand_json(entry.value)}));
      }
      return json{{"d", entries}};
    }
    default: return json{{"?", "other"}};
  }
}

// The operations of bytes as the content lexer reads them, in the helper's notation.
json lexed_ops(syntax::BytesView bytes) {
  json ops = json::array();
  ContentLexer lexer(bytes, cos::Limits{});
  for (;;) {
    LexItem item = lexer.read_next_op();
    // A failure ends the list like the end of the data. Operations missing after it show up as a
    // difference in counts.
    if (std::holds_alternative<lex::End>(item) || std::holds_alternative<lex::Failed>(item)) break;
    const auto* operation = std::get_if<lex::Operation>(&item);
    if (operation == nullptr) continue;
    json op{{"op", hex(operator_name(operation->op))}, {"args", json::array()}};
    if (operation->inline_image) {
      // An image is recorded by its data, with args left empty; check_units finds images by this
      // key.
      op["image"] = hex(operation->inline_image->data);
    } else {
      for (const syntax::Object& operand : operation->operands) {
        op["args"].push_back(operand_json(operand));
      }
    }
    ops.push_back(std::move(op));
  }
  return ops;
}

cos::Reader open_file(const fs::path& path) {
  auto reader = cos::open_reader(osmirapdf::testing::memory_source(read_file(path)), {});
  // A function that returns a value cannot use ASSERT, so a file that does not open throws, which
  // fails the test.
  if (!reader) throw std::runtime_error(path.string() + ": " + reader.error().message());
  return std::move(*reader);
}

// The first operation where two lists differ, for the failure message.
std::string first_difference(const json& ours, const json& theirs) {
  // The comparison runs to the end of the shorter list; if all of that agrees, the counts are what
  // differs. Each side is cut to 300 characters because inline image data can be long.
  const std::size_t n = std::min(ours.size(), theirs.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (ours[i] != theirs[i]) {
      return "op " + std::to_string(i) + ": ours " + ours[i].dump().substr(0, 300) + " theirs " +
             theirs[i].dump().substr(0, 300);
    }
  }
  return "counts " + std::to_string(ours.size()) + " and " + std::to_string(theirs.size());
}

// The reference keeps the white space before EI in the data; an image whose length
// is known ends before it. Hex text on both sides.
std::string image_without_trailing_space(const std::string& ours, const std::string& theirs) {
  // With ours "ff00" and theirs "ff000a" the extra byte is a line feed, so ours is returned and
  // the two compare equal. With theirs "ff0041" the extra byte is data, so theirs comes back as it
  // was and the difference stays visible.
  if (!theirs.starts_with(ours)) return theirs;
  // Two hex digits make one byte. A single extra byte that is not white space rejects the whole
  // tail.
  for (std::size_t i = ours.size(); i + 1 < theirs.size(); i += 2) {
    const std::string byte = theirs.substr(i, 2);
    if (byte != "0a" && byte != "0d" && byte != "20" && byte != "09" && byte != "00" && byte != "0c")
      return theirs;
  }
  return ours;
}

// The counts add up over several calls of check_units, and the tests set a lower bound on them so
// that a run which compared nothing does not pass.
struct UnitCheck {
  std::size_t units = 0;
  std::size_t inline_images = 0;
};

// The range goes to the helper as extra arguments: a sampling option, a first and last page, or
// nothing for the whole file. A failed ASSERT in here ends this call, and the calling test goes
// on.
void check_units(const fs::path& file, const std::vector<std::string>& range, UnitCheck& check) {
  std::vector<std::string> argv{"/usr/bin/python3", OSMIRA_CONTENT_OPS_HELPER, file.string()};
  argv.insert(argv.end(), range.begin(), range.end());
  const auto result = cached_command(argv);
  ASSERT_EQ(result.exit_code, 0) << file;
  const cos::Reader reader = open_file(file);
  std::istringstream lines(result.output);
  // The helper prints one JSON object per line, for a page or for a single stream.
  for (std::string line; std::getline(lines, line);) {
    const json unit = json::parse(line);
    if (!unit["ops"].is_array()) continue;  // the reference could not read it either
    const bool page = unit.contains("page");
    const auto number = unit[page ? "page" : "stream"].get<std::uint32_t>();
    const auto generation = unit["gen"].get<std::uint16_t>();
    auto object = cos::resolve_reference(reader, number, generation);
    ASSERT_TRUE(object) << file << " object " << number;
    json ours;
    if (page) {
      const syntax::Dictionary* dict = (*object)->as_dictionary();
      ASSERT_NE(dict, nullptr) << file << " page " << number;
      // A page is read through load_page_content, which gives the text of its whole content, while
      // a form or glyph procedure is one stream and is decoded directly.
      auto content = load_page_content(reader, *dict, model::ElementId{});
      ASSERT_TRUE(content) << file << " page " << number << ": " << content.error().message();
      ours = lexed_ops(content->source_text);
      // The operations kept by loading must be as many as the lexer finds in the same source text.
      EXPECT_EQ(content->ops.size(), ours.size()) << file << " page " << number;
    } else {
      const syntax::Stream* stream = (*object)->as_stream();
      ASSERT_NE(stream, nullptr) << file << " stream " << number;
      auto bytes = cos::decode_stream(reader, *stream, number);
      ASSERT_TRUE(bytes) << file << " stream " << number;
      ours = lexed_ops(*bytes);
    }
    json theirs = unit["ops"];
    // The lists may differ in length here, so the loop stops at the shorter; the comparison below
    // reports the rest.
    for (std::size_t i = 0; i < theirs.size() && i < ours.size(); ++i) {
      if (theirs[i].contains("image") && ours[i].contains("image")) {
        theirs[i]["image"] = image_without_trailing_space(ours[i]["image"], theirs[i]["image"]);
      }
    }
    // Comparing inside EXPECT_TRUE keeps two whole operation lists out of the failure message,
    // which gives the first difference in their place.
    EXPECT_TRUE(ours == theirs) << file << (page ? " page " : " stream ") << number << ": "
                                << first_difference(ours, theirs);
    for (const json& op : ours) check.inline_images += op.contains("image") ? 1 : 0;
    ++check.units;
  }
}

// The corpus in sixteen shards, each a test of its own, so that none runs long.
constexpr std::size_t kShards = 16;

// Shard 3 takes files 3, 19, 35 and so on, which spreads neighbours in the list over different
// tests. A shard numbered past the end of the list gets no files.
std::vector<fs::path> shard_files(std::size_t shard) {
  std::vector<fs::path> files;
  const auto all = corpus_files();
  for (std::size_t i = shard; i < all.size(); i += kShards) files.push_back(all[i]);
  return files;
}

class ContentCorpusShardTest : public ::testing::TestWithParam<std::size_t> {};

// Pages and streams of each file, sampled so that the large manuals stay quick.
TEST_P(ContentCorpusShardTest, OperationsEqualTheReferenceTokenizers) {
  const auto files = shard_files(GetParam());
  // Skipping makes an empty shard visible, where the loop would have passed without checking a
  // thing.
  if (files.empty()) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    // A fresh count for each file means that every one of them has to yield at least one unit.
    UnitCheck check;
    check_units(file, {"--sample", "8"}, check);
    EXPECT_GT(check.units, 0u);
  }
}

// wasydoc.pdf draws its glyphs with inline images: every one of them.
TEST(ContentCorpusTest, EveryType3GlyphOfWasydocEqualsTheReferenceTokenizers) {
  const fs::path wasy = osmirapdf::testing::corpus_file("wasydoc.pdf");
  UnitCheck check;
  check_units(wasy, {}, check);
  EXPECT_GT(check.inline_images, 100u);
}

// octave.pdf is large: a few stretches of its pages.
TEST(ContentCorpusTest, SampledPagesOfALargeManualEqualTheReferenceTokenizers) {
  const fs::path octave = "/usr/share/doc/octave/octave.pdf";
  ASSERT_TRUE(fs::exists(octave)) << "run scripts/setup";
  // One count runs over the three stretches, so the bound below is on their sum.
  UnitCheck check;
  for (const auto& [first, last] : {std::pair{1, 6}, {600, 604}, {1150, 1158}}) {
    check_units(octave, {std::to_string(first), std::to_string(last)}, check);
  }
  EXPECT_GT(check.units, 15u);
}

// Pages of a file spread evenly, at most count of them.
std::vector<std::size_t> sample(std::size_t total, std::size_t count) {
  std::vector<std::size_t> picked;
  if (total == 0) return picked;
  // The quotient is rounded down and is 0 when there are fewer pages than count; raising it to 1
  // keeps the loop moving. One page with a count of 2 gives step 1 and picks index 0.
  const std::size_t step = std::max<std::size_t>(1, total / count);
  for (std::size_t i = 0; i < total; i += step) picked.push_back(i);
  return picked;
}

TEST_P(ContentCorpusShardTest, ForcedWriteBackGivesEachStreamsFilteredData) {
  const auto files = shard_files(GetParam());
  if (files.empty()) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
  std::size_t streams = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const cos::Reader reader = open_file(file);
    // The page objects, in the order the reference helper lists them.
    const auto listed =
        cached_command({"/usr/bin/python3", OSMIRA_CONTENT_OPS_HELPER, file.string(), "--pages"});
    ASSERT_EQ(listed.exit_code, 0);
    std::vector<std::uint32_t> pages;
    std::istringstream lines(listed.output);
    // Reading stops when no further number can be parsed, which is the end of the output.
    for (std::uint32_t number = 0; lines >> number;) pages.push_back(number);
    for (const std::size_t index : sample(pages.size(), 2)) {
      auto object = cos::resolve_reference(reader, pages[index], 0);
      ASSERT_TRUE(object);
      const syntax::Dictionary* dict = (*object)->as_dictionary();
      ASSERT_NE(dict, nullptr);
      auto content = load_page_content(reader, *dict, model::ElementId{});
      ASSERT_TRUE(content);
      // Content that was not edited gives no bytes for its segments unless forced, so its streams
      // can stay as they are in the file.
      for (const SegmentOutput& output : serialize_page_content(*content, false)) {
        EXPECT_FALSE(output.bytes);
      }
      const auto forced = serialize_page_content(*content, true);
      for (const SegmentOutput& output : forced) {
        const ContentSegment& segment = content->segments[output.segment];
        // qpdf is asked for the stream by object number, so the segment has to come from a
        // numbered object.
        ASSERT_TRUE(segment.object) << "page " << pages[index];
        const auto qpdf = cached_command({"qpdf", "--show-object=" + std::to_string(segment.object->number),
                                          "--filtered-stream-data", file.string()});
        ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(qpdf));
        // The comparison is byte for byte, white space and comments included. An output without
        // bytes is unequal to any text and fails too.
        EXPECT_TRUE(output.bytes == qpdf.output) << "page " << pages[index] << " stream "
                                                 << segment.object->number;
        ++streams;
      }
    }
  }
  EXPECT_GT(streams, 0u);
}

// Both sharded tests run once for each shard number from 0 to 15.
INSTANTIATE_TEST_SUITE_P(Corpus, ContentCorpusShardTest, ::testing::Range<std::size_t>(0, kShards));

}  // namespace
}  // namespace osmirapdf::content
