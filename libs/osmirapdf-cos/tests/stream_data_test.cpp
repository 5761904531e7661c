/*
 * Checks how single objects are read from a byte source and how stream data is then decoded. The
 * reading tests call read_object_at on a source that is held whole or served in ranges, and expect
 * the same result from both. The decoding tests build a Reader over a tiny file with a ready-made
 * cross-reference map, then pass streams made in memory to decode_stream. Budget, warnings and
 * encryption live in that Reader, so their order within a test matters.
 */
#include "osmirapdf/cos/stream_data.hpp"

#include <gtest/gtest.h>

#include <string>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::cos {
namespace {

using syntax::Object;

// The expected result sits beside the input: data is the exact stream content, and recovered tells
// whether /Length was missing or wrong, so that the end had to be found from the endstream
// keyword.
struct StreamCase {
  std::string name;
  std::string text;  // the object, at offset `at` of the file
  std::string data;
  bool recovered;
};

// The same object read in place and through windows, at the start of the file and
// straddling the first 64 KiB boundary.
TEST(ReadObjectAtTest, StreamDataEndsWhereEndstreamIs) {
  // The line end before endstream, LF or CR LF, is not data. A /Length of 12 for ten bytes would
  // run one byte past the LF into the keyword, so it is dropped and the data ends at ten. The
  // 200000-byte cases are longer than 64 KiB, so their endstream lies well beyond the first such
  // block.
  const std::vector<StreamCase> cases = {
      {"exact length", "4 0 obj << /Length 10 >> stream\r\n0123456789\nendstream endobj",
       "0123456789", false},
      {"length too long", "4 0 obj << /Length 12 >> stream\r\n0123456789\nendstream endobj",
       "0123456789", true},
      {"no length, CR LF", "4 0 obj << >> stream\n0123456789\r\nendstream endobj", "0123456789",
       true},
      {"empty", "4 0 obj << >> stream\nendstream endobj", "", true},
      {"negative length", "4 0 obj << /Length -3 >> stream\nabc\nendstream", "abc", true},
      {"length past the end", "4 0 obj << /Length 99999999 >> stream\nabc\nendstream", "abc", true},
      {"long data",
       "4 0 obj << /Length 200000 >> stream\n" + std::string(200000, 'x') + "\nendstream",
       std::string(200000, 'x'), false},
      {"long data, no length", "4 0 obj << >> stream\n" + std::string(200000, 'y') + "\nendstream",
       std::string(200000, 'y'), true},
  };
  // 65530 is six bytes short of 65536, so the boundary falls inside the header, between "4 0 ob"
  // and "j".
  for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{65530}}) {
    for (const StreamCase& c : cases) {
      const std::string file = std::string(at, ' ') + c.text + "\n";
      for (const bool whole : {true, false}) {
        SCOPED_TRACE(c.name + (whole ? " in place" : " windowed") + " at " + std::to_string(at));
        const auto source = whole ? testing::memory_source(file) : testing::chunked_source(file);
        auto read = read_object_at(*source, at, Limits{});
        ASSERT_TRUE(read.has_value()) << read.error().message();
        EXPECT_EQ(read->id, (syntax::ObjectId{4, 0}));
        ASSERT_TRUE(read->object.is_stream());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two 200000-byte strings.
        EXPECT_TRUE(read->object.as_stream()->data() == c.data);
        EXPECT_EQ(read->length_recovered, c.recovered);
      }
    }
  }
}

TEST(ReadObjectAtTest, PlainObjectsAndFailures) {
  for (const bool whole : {true, false}) {
    const auto source = [&](const std::string& bytes) {
      return whole ? testing::memory_source(bytes) : testing::chunked_source(bytes);
    };
    // The stray parenthesis stands where a key should be. It is skipped and flagged in
    // key_skipped, and /B after it must still be read. The test's pointer to the source is gone
    // after this statement, so the checks below work on the result alone.
    auto plain = read_object_at(*source("7 2 obj << /A [1 2 R] ) /B 3 >> endobj"), 0, Limits{});
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->id, (syntax::ObjectId{7, 2}));
    EXPECT_TRUE(plain->key_skipped);
    EXPECT_EQ(syntax::dict_get_int(*plain->object.as_dictionary(), "B"), 3);

    // The endobj keyword does not end stream data; without endstream the search reaches the end of
    // the file and fails.
    auto unterminated = read_object_at(*source("4 0 obj << >> stream\nabc endobj"), 0, Limits{});
    ASSERT_FALSE(unterminated.has_value());
    EXPECT_EQ(unterminated.error().code(), "unexpected-eof");

    auto garbage = read_object_at(*source("xx 0 obj 5 endobj"), 0, Limits{});
    ASSERT_FALSE(garbage.has_value());
    EXPECT_EQ(garbage.error().code(), "syntax");
  }
}

TEST(ReadObjectAtTest, WindowsGrowOnlyUpToTheLimit) {
  // The string has to be seen whole before it can be returned, so a window must grow past 150000
  // bytes.
  const std::string big = "1 0 obj (" + std::string(150000, 'a') + ") endobj";
  auto read = read_object_at(*testing::chunked_source(big), 0, Limits{});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->object.as_string()->bytes().size(), 150000u);
  Limits small;
  // Lies between the size of one 64 KiB block and the string's 150000 bytes, so the read must stop
  // with an error naming this limit rather than return a shortened string.
  small.max_read_window = 100000;
  auto refused = read_object_at(*testing::chunked_source(big), 0, small);
  ASSERT_FALSE(refused.has_value());
  const auto* limit = refused.error().get_if<ReadError::LimitExceeded>();
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->limit, syntax::LimitKind::MaxReadWindow);
}

// A reader over a hand-made file, with every object listed at its offset.
Reader reader_for(const std::string& file, const XrefEntries& entries, bool strict = false) {
  XrefChain chain;
  chain.entries = entries;
  auto reader = new_reader(OpeningContext{"1.7", testing::memory_source(file), Limits{}, strict},
                           std::move(chain), std::nullopt, WarningSink{});
  EXPECT_TRUE(reader.has_value());
  return std::move(*reader);
}

TEST(DecodeStreamTest, FiltersRunWithinTheBudget) {
  const std::string file = "%PDF-1.7\n1 0 obj /ASCIIHexDecode endobj\n";
  // The header line is nine bytes long with its newline, so object 1 starts at offset 9.
  Reader reader = reader_for(file, {{1, XrefInUse{9, 0}}});
  // An indirect filter name is resolved; a skipped character is a warning naming the
  // object.
  syntax::Stream stream(
      syntax::Dictionary{{syntax::Name("Filter"), Object(syntax::ObjectId{1, 0})}}, "41 4x2 43>");
  // 41 gives A, 4 and 2 join across the skipped x to give B, and 43 gives C. The spaces cause no
  // warning, so exactly one is expected, and it carries the 9 passed here.
  auto decoded = decode_stream(reader, stream, 9);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  EXPECT_EQ(*decoded, "ABC");
  EXPECT_EQ(recorded_warnings(reader), std::vector<Warning>{warning::FilterCharactersSkipped{9}});
  // Inside one outer operation the budget is shared: with two bytes left the third
  // byte fails.
  NestingGuard operation(reader);
  reader.budget = 2;
  // The same stream decoded to three bytes above, so a budget of two is exceeded by one.
  auto over = decode_stream(reader, stream, 9);
  ASSERT_FALSE(over.has_value());
  const auto* limit = over.error().get_if<ReadError::LimitExceeded>();
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->limit, syntax::LimitKind::DecodeBudget);
  // Unknown filters fail the decode.
  syntax::Stream image(syntax::Dictionary{{syntax::Name("Filter"), Object(syntax::Name("DCT"))}},
                       "xx");
  // Still runs under the same guard and reduced budget, yet the answer must be the filter error
  // and not the limit.
  auto unsupported = decode_stream(reader, image, std::nullopt);
  ASSERT_FALSE(unsupported.has_value());
  EXPECT_EQ(unsupported.error().code(), "unsupported-filter");
}

TEST(DecodeStreamTest, EncryptedFileDropsALeadingCryptFilter) {
  Reader reader = reader_for("%PDF-1.7\n", {});
  SecurityHandler handler;
  // The reference fields are set on purpose: the state read back at the end must not repeat them.
  handler.file_key = syntax::SecretBytes(syntax::BytesView("0123456789abcdef"));
  handler.encrypt_is_ref = true;
  handler.encrypt_ref_number = 5;
  reader.install_security(handler);
  syntax::Dictionary dict;
  // /Filter and /DecodeParms run in parallel: the first parameters belong to Crypt, and the null
  // belongs to AHx, the short name of ASCIIHexDecode.
  dict.push_back({syntax::Name("Filter"), Object(syntax::Array{Object(syntax::Name("Crypt")),
                                                               Object(syntax::Name("AHx"))})});
  dict.push_back(
      {syntax::Name("DecodeParms"),
       Object(syntax::Array{
           Object(syntax::Dictionary{{syntax::Name("Name"), Object(syntax::Name("Identity"))}}),
           Object()})});
  // Only the hex filter is left to run: 41 and 42 become A and B.
  auto decoded = decode_stream(reader, syntax::Stream(dict, "4142>"), 3);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  EXPECT_EQ(*decoded, "AB");
  auto filters = filter_entries(reader, dict);
  ASSERT_TRUE(filters.has_value());
  // The parameters of Crypt must go together with its name. If they stayed, AHx would be paired
  // with the Identity dictionary instead of its own null.
  EXPECT_EQ(*syntax::dict_get(*filters, "DecodeParms"), Object(syntax::Array{Object()}));

  const auto state = encryption_state(reader);
  ASSERT_TRUE(state.has_value());
  // The key is passed on unchanged, but the reference flag is cleared although the installed
  // handler had it set.
  EXPECT_FALSE(state->encrypt_is_ref);
  EXPECT_EQ(state->file_key, handler.file_key);
  // A reader on which no security was installed has no state to return.
  EXPECT_FALSE(encryption_state(reader_for("%PDF-1.7\n", {})).has_value());
}

}  // namespace
}  // namespace osmirapdf::cos
