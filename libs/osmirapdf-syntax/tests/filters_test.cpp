#include "osmirapdf/syntax/filters.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/syntax/checksum.hpp"
#include "osmirapdf/syntax/parser.hpp"
#include "osmirapdf/syntax/predictors.hpp"

namespace osmirapdf::syntax {
namespace {

using namespace std::string_literals;
using Kind = SyntaxError::Kind;

constexpr std::uint64_t kMaxStream = 64ull << 20;
constexpr std::uint64_t kBudget = 1ull << 30;

Dictionary dict(const char* text) {
  Parser parser(text);
  auto value = parser.parse_value_at();
  EXPECT_TRUE(value.has_value()) << text;
  return value && value->as_dictionary() ? *value->as_dictionary() : Dictionary{};
}

struct Options {
  std::uint64_t max_stream = kMaxStream;
  std::uint64_t max_filters = 8;
  std::uint64_t budget = kBudget;
  std::optional<std::uint64_t> expected;

  Options& stream_cap(std::uint64_t v) {
    max_stream = v;
    return *this;
  }
  Options& filters(std::uint64_t v) {
    max_filters = v;
    return *this;
  }
  Options& budget_left(std::uint64_t v) {
    budget = v;
    return *this;
  }
  Options& expect(std::uint64_t v) {
    expected = v;
    return *this;
  }
};

struct Decoded {
  std::expected<DecodedData, SyntaxError> result;
  FilterOutcome outcome;
  std::uint64_t budget = 0;
};

Decoded decode(const Dictionary& d, BytesView data, const Options& options = {}) {
  Decoded run{std::unexpected(SyntaxError::syntax("unset", 0)), {}, options.budget};
  run.result = decode_filters(d, data, options.max_stream, options.max_filters, run.budget,
                              FilterInputs{.expected_size = options.expected}, run.outcome);
  return run;
}

Decoded decode(const char* dict_text, BytesView data, const Options& options = {}) {
  return decode(dict(dict_text), data, options);
}

Bytes zlib(BytesView data, int level = 6) {
  uLongf size = compressBound(data.size());
  Bytes out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(data.data()), data.size(), level),
            Z_OK);
  out.resize(size);
  return out;
}

// The zlib header and the data deflated up to a full flush: no final block, no checksum.
Bytes sync_flushed(BytesView data) {
  Bytes flushed(compressBound(data.size()) + 64, '\0');
  z_stream s{};
  EXPECT_EQ(deflateInit(&s, 6), Z_OK);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(flushed.data());
  s.avail_out = static_cast<uInt>(flushed.size());
  EXPECT_EQ(deflate(&s, Z_FULL_FLUSH), Z_OK);
  flushed.erase(flushed.size() - s.avail_out);
  deflateEnd(&s);
  return flushed;
}

Bytes ascii_hex(BytesView data) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  Bytes out;
  for (const char c : data) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

Bytes random_bytes(std::size_t n, unsigned alphabet, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(n, '\0');
  for (char& c : out) c = static_cast<char>('a' + rng() % alphabet);
  return out;
}

void expect_bytes(const Decoded& run, BytesView expected) {
  ASSERT_TRUE(run.result.has_value()) << run.result.error().message();
  EXPECT_EQ(run.result->bytes, expected);
}

void expect_error(const Decoded& run, Kind kind, BytesView text = {}, BytesView detail = {}) {
  ASSERT_FALSE(run.result.has_value()) << "decoded " << run.result->bytes.size() << " bytes";
  EXPECT_EQ(run.result.error().kind(), kind) << run.result.error().message();
  if (!text.empty()) {
    EXPECT_EQ(run.result.error().text(), text);
  }
  if (!detail.empty()) {
    EXPECT_EQ(run.result.error().detail(), detail);
  }
}

void expect_limit(const Decoded& run, LimitKind limit) {
  expect_error(run, Kind::LimitExceeded);
  if (!run.result) {
    EXPECT_EQ(run.result.error().limit(), limit);
  }
}

TEST(FiltersTest, ChainWithoutFiltersCopiesTheData) {
  for (const char* text : {"<< >>", "<< /Filter null >>", "<< /Filter [] >>",
                           "<< /Filter [] /DecodeParms << /Predictor 12 >> >>"}) {
    const Decoded run = decode(text, "raw \x00 data"s, Options().filters(0));
    expect_bytes(run, "raw \x00 data"s);
    EXPECT_EQ(run.budget, kBudget) << text;
  }
}

TEST(FiltersTest, FilterListErrors) {
  expect_error(decode("<< /Filter /Foo >>", "x"), Kind::UnsupportedFilter, "Foo");
  expect_error(decode("<< /Filter /DCT >>", "x"), Kind::UnsupportedFilter, "DCTDecode");
  expect_error(decode("<< /Filter /CCF >>", "x"), Kind::UnsupportedFilter, "CCITTFaxDecode");
  expect_error(decode("<< /Filter /JPXDecode >>", "x"), Kind::UnsupportedFilter, "JPXDecode");
  expect_error(decode("<< /Filter /Crypt >>", "x"), Kind::UnsupportedFilter, "Crypt");
  // Matching is case-sensitive, and a name's ill-formed UTF-8 is carried as U+FFFD.
  expect_error(decode("<< /Filter /flatedecode >>", "x"), Kind::UnsupportedFilter, "flatedecode");
  expect_error(decode("<< /Filter /A#FFb >>", "x"), Kind::UnsupportedFilter, "A\357\277\275b");
  expect_error(decode("<< /Filter [/AHx 1] >>", "x"), Kind::Type, "name", "/Filter");
  expect_error(decode("<< /Filter (AHx) >>", "x"), Kind::Type, "name or array", "/Filter");
  expect_error(decode("<< /Filter << >> >>", "x"), Kind::Type, "name or array", "/Filter");

  expect_limit(decode("<< /Filter /AHx >>", "41", Options().filters(0)), LimitKind::MaxFilters);
  expect_limit(decode("<< /Filter [/AHx /AHx /AHx] >>", "41", Options().filters(2)),
               LimitKind::MaxFilters);
  expect_bytes(decode("<< /Filter [/AHx /AHx] >>", "3431", Options().filters(2)), "A");
}

TEST(FiltersTest, LaterUnsupportedFilterDiscardsEarlierStagesButKeepsTheirBudget) {
  const Decoded run = decode("<< /Filter [/AHx /JBIG2Decode] >>", "414243");
  expect_error(run, Kind::UnsupportedFilter, "JBIG2Decode");
  EXPECT_EQ(run.budget, kBudget - 3);
}

TEST(FiltersTest, AsciiHex) {
  struct Case {
    Bytes input;
    Bytes output;
    bool skipped;
  };
  const std::vector<Case> cases = {
      {"4 1 4 2 > X", "AB", false},
      {"4G1", "\x41", true},
      {"414", "A\x40", false},
      {"41 4>", "A\x40", false},
      {"\x00\t\n\f\r 6a6B\r\n"s, "jk", false},
      {"", "", false},
      {">4142", "", false},
      {"4\2001~", "A", true},
  };
  for (const Case& c : cases) {
    const Decoded run = decode("<< /Filter /ASCIIHexDecode >>", c.input);
    expect_bytes(run, c.output);
    if (!run.result) continue;
    EXPECT_EQ(run.result->characters_skipped, c.skipped) << c.input;
  }
}

TEST(FiltersTest, Ascii85) {
  struct Case {
    Bytes input;
    Bytes output;
    bool skipped;
  };
  const std::vector<Case> cases = {
      {"z", Bytes(4, '\0'), false},
      {"!!!!z", Bytes(3, '\0'), true},
      {"87cURD]j7BEbo80~>", "Hello world!", false},
      {"87cU RD]j\n7BEbo80~>ignored", "Hello world!", false},
      {"87cURD]j7BEbo8", "Hello world", false},  // completed with "u"
      {"87cURD]j7BEbo8~", "Hello world", false},
      {"87cUR!", "Hell", true},  // a single trailing digit gives nothing
      {"zv{87cUR", "\0\0\0\0Hell"s, true},
      {"~>87cUR", "", false},
      {"s8W-!", "\xFF\xFF\xFF\xFF", false},
  };
  for (const Case& c : cases) {
    const Decoded run = decode("<< /Filter /A85 >>", c.input);
    expect_bytes(run, c.output);
    if (run.result) {
      EXPECT_EQ(run.result->characters_skipped, c.skipped) << c.input;
    }
  }
  for (const char* over : {"uuuuu", "s8W-\"", "s8W-"}) {
    expect_error(decode("<< /Filter /A85 >>", over), Kind::InvalidStructure, "stream filter",
                 "ASCII85Decode: a group over 2^32");
  }
}

TEST(FiltersTest, RunLength) {
  expect_bytes(decode("<< /Filter /RL >>", "\002abc\376x\200ignored"), "abcxxx");
  expect_bytes(decode("<< /Filter /RunLengthDecode >>", "\005ab"),
               "ab");  // short literal
  expect_bytes(decode("<< /Filter /RL >>", "\000a\201"s),
               "a");  // no byte to repeat
  expect_bytes(decode("<< /Filter /RL >>", "\201q"), Bytes(128, 'q'));
}

// An LZW encoder kept in step with the decoder's table, for streams long enough to
// change the code width, fill the table and meet the code that is still being added.
Bytes lzw_encode(BytesView data, unsigned early, std::size_t clear_every = 0) {
  Bytes out;
  std::uint64_t bits = 0;
  unsigned count = 0;
  auto put = [&](unsigned code, unsigned width) {
    bits = (bits << width) | code;
    count += width;
    while (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count);
    }
  };
  std::map<std::pair<unsigned, unsigned char>, unsigned> table;
  unsigned next = 258;          // the encoder's next entry
  unsigned decoder_size = 258;  // the decoder's table size after the codes so far
  bool first = true;
  unsigned width = 9;
  auto emit = [&](unsigned code) {
    put(code, width);
    if (!first && decoder_size < 4096) ++decoder_size;
    first = false;
    const unsigned n = decoder_size + early;
    width = n < 512 ? 9 : n < 1024 ? 10 : n < 2048 ? 11 : 12;
  };
  auto clear = [&] {
    put(256, width);
    table.clear();
    next = decoder_size = 258;
    first = true;
    width = 9;
  };
  clear();
  std::optional<unsigned> current;
  std::size_t emitted = 0;
  for (const char ch : data) {
    const auto c = static_cast<unsigned char>(ch);
    if (!current) {
      current = c;
      continue;
    }
    if (const auto it = table.find({*current, c}); it != table.end()) {
      current = it->second;
      continue;
    }
    emit(*current);
    if (next < 4096) table[{*current, c}] = next++;
    current = c;
    if (clear_every != 0 && ++emitted % clear_every == 0) {
      emit(c);
      current.reset();
      clear();
    }
  }
  if (current) emit(*current);
  put(257, width);
  if (count > 0) put(0, 8 - count);
  return out;
}

TEST(FiltersTest, LzwStandardExample) {
  // Codes 256 45 258 258 65 259 66 257, nine bits each.
  Bytes codes;
  std::uint64_t bits = 0;
  unsigned count = 0;
  for (const unsigned code : {256u, 45u, 258u, 258u, 65u, 259u, 66u, 257u}) {
    bits = (bits << 9) | code;
    count += 9;
    while (count >= 8) {
      count -= 8;
      codes += static_cast<char>(bits >> count);
    }
  }
  if (count > 0) codes += static_cast<char>(bits << (8 - count));
  expect_bytes(decode("<< /Filter /LZWDecode >>", codes),
               "\x2D\x2D\x2D\x2D\x2D\x41\x2D\x2D\x2D\x42");
  EXPECT_EQ(codes, "\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01");
}

TEST(FiltersTest, LzwRoundTripsLongStreams) {
  const Bytes repetitive = random_bytes(300'000, 3, 1);  // fills the table, many KwKwK codes
  const Bytes varied = random_bytes(50'000, 200, 2);
  for (const Bytes* data : {&repetitive, &varied}) {
    expect_bytes(decode("<< /Filter /LZW >>", lzw_encode(*data, 1)), *data);
    expect_bytes(
        decode("<< /Filter /LZW /DecodeParms << /EarlyChange 0 >> >>", lzw_encode(*data, 0)),
        *data);
    expect_bytes(
        decode("<< /Filter /LZW /DecodeParms << /EarlyChange 7 >> >>", lzw_encode(*data, 1, 1000)),
        *data);
  }
  // The width changes one code later without early change: the other setting misreads.
  const Decoded wrong =
      decode("<< /Filter /LZW /DecodeParms << /EarlyChange 0 >> >>", lzw_encode(varied, 1));
  EXPECT_TRUE(!wrong.result || wrong.result->bytes != varied);
}

TEST(FiltersTest, LzwBadCodes) {
  // Nine-bit codes: 258 right after the clear; 65 then 300 past the table of 258.
  const Bytes first_not_byte = "\x80\x40\x80"s;  // 256, 258, pad
  expect_error(decode("<< /Filter /LZW >>", first_not_byte), Kind::InvalidStructure,
               "stream filter", "LZWDecode: a first code that isn't a byte");
  Bytes past;
  std::uint64_t bits = 0;
  for (const unsigned code : {256u, 65u, 300u}) bits = (bits << 9) | code;
  bits <<= 5;  // 27 bits to 32
  for (int i = 3; i >= 0; --i) past += static_cast<char>(bits >> (8 * i));
  expect_error(decode("<< /Filter /LZW >>", past), Kind::InvalidStructure, "stream filter",
               "LZWDecode: a code past the table");
  // Running out of bits mid-code ends the data quietly.
  expect_bytes(decode("<< /Filter /LZW >>", "\x80\x00\x00"s), "\x00"s);
}

TEST(FiltersTest, FlateEncodingDecodesBackAtEveryLevel) {
  const Bytes text = random_bytes(20'000, 16, 3);
  EXPECT_EQ(flate_encode(text), flate_encode(text, 6));
  const Bytes stored = flate_encode(text, 0);
  const Bytes best = flate_encode(text, 9);
  EXPECT_GT(stored.size(), text.size()) << "level 0 stores the data";
  EXPECT_LT(best.size(), text.size());
  expect_bytes(decode("<< /Filter /FlateDecode >>", stored), text);
  expect_bytes(decode("<< /Filter /FlateDecode >>", best), text);
  expect_bytes(decode("<< /Filter /FlateDecode >>", flate_encode("")), "");
}

// Data of several megabytes is deflated in pieces on several cores: still one zlib
// stream, with its Adler-32, that inflates to the data and is about as small as one
// deflated whole (each piece sees the 32 KiB before it).
TEST(FiltersTest, LargeDataDeflatesInPiecesIntoOneStream) {
  Bytes text;
  for (int i = 0; text.size() < (std::size_t{11} << 19); ++i) text += "line " + std::to_string(i * 7919 % 100'003) + " of the text\n";
  const Bytes encoded = flate_encode(text);
  Bytes inflated(text.size(), '\0');
  uLongf length = inflated.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &length,
                       reinterpret_cast<const Bytef*>(encoded.data()), encoded.size()),
            Z_OK);
  EXPECT_EQ(length, text.size());
  EXPECT_TRUE(inflated == text);
  uLongf whole = compressBound(text.size());
  Bytes single(whole, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(single.data()), &whole, reinterpret_cast<const Bytef*>(text.data()),
                      text.size(), 6),
            Z_OK);
  EXPECT_LE(static_cast<double>(encoded.size()), 1.01 * static_cast<double>(whole));
  EXPECT_EQ(flate_encode(text), encoded);
}

TEST(FiltersTest, FlateOutcomes) {
  const Bytes text = random_bytes(20'000, 16, 3);
  const Bytes z = zlib(text);
  expect_bytes(decode("<< /Filter /FlateDecode >>", z), text);
  expect_bytes(decode("<< /Filter /Fl >>", z + "trailing junk"), text);

  // Cut in half: what was decoded, flagged.
  const Decoded half = decode("<< /Filter /Fl >>", BytesView(z).substr(0, z.size() / 2));
  ASSERT_TRUE(half.result.has_value());
  EXPECT_TRUE(half.result->flate_truncated);
  EXPECT_GT(half.result->bytes.size(), 0u);
  EXPECT_EQ(half.result->bytes, text.substr(0, half.result->bytes.size()));

  // A wrong checksum, or none at all, reads like data that end early.
  for (const Bytes& damaged : {z.substr(0, z.size() - 4), z.substr(0, z.size() - 1),
                               z.substr(0, z.size() - 1) + static_cast<char>(z.back() ^ 1)}) {
    const Decoded run = decode("<< /Filter /Fl >>", damaged);
    expect_bytes(run, text);
    if (run.result) {
      EXPECT_TRUE(run.result->flate_truncated);
    }
  }

  // Nothing usable: the zlib header alone, a bad header, empty data.
  for (const Bytes& bad : {z.substr(0, 2), z.substr(0, 1), Bytes(), "not zlib data"s,
                           "\x78\x9D" + z.substr(2), "\x78\xBB" + z.substr(2)}) {
    expect_error(decode("<< /Filter /Fl >>", bad), Kind::Decompress, "invalid zlib data");
  }

  // A corrupt block after good output is corrupt data, not a truncation.
  const Bytes flushed = sync_flushed(text.substr(0, 1000));
  const Decoded sync_only = decode("<< /Filter /Fl >>", flushed);
  ASSERT_TRUE(sync_only.result.has_value());
  EXPECT_EQ(sync_only.result->bytes, text.substr(0, 1000));
  EXPECT_TRUE(sync_only.result->flate_truncated);
  expect_error(decode("<< /Filter /Fl >>", flushed + "\x07\xFF\xFF"), Kind::Decompress,
               "invalid zlib data");

  // An empty stream is complete and empty.
  expect_bytes(decode("<< /Filter /Fl >>", zlib("")), "");
}

// Decoded a few bytes at a time or all at once, its zlib state kept or let go between
// the steps, a stream reads as the whole decode reads it: the same text, the same
// truncation, the same failure.
TEST(PartialInflateTest, StepsReadAsTheWholeDecode) {
  const Bytes text = random_bytes(20'000, 16, 3);
  const Bytes z = zlib(text);
  const Bytes flushed = sync_flushed(text.substr(0, 1000));
  const std::vector<Bytes> inputs = {
      z, z + "trailing junk", z.substr(0, z.size() / 2), z.substr(0, z.size() - 4),
      z.substr(0, z.size() - 1) + static_cast<char>(z.back() ^ 1), z.substr(0, 2), Bytes(),
      "not zlib data"s, "\x78\x9D" + z.substr(2), flushed, flushed + "\x07\xFF\xFF", zlib("")};
  for (const Bytes& input : inputs) {
    const Decoded whole = decode("<< /Filter /Fl >>", input);
    for (const std::uint64_t step : {std::uint64_t{1}, std::uint64_t{777}, kMaxStream}) {
      for (const bool drop : {false, true}) {
        SCOPED_TRACE(::testing::Message() << input.size() << " bytes in steps of " << step
                                        << (drop ? ", state let go" : ""));
        PartialInflate partial(input);
        std::uint64_t budget = kBudget;
        std::expected<void, SyntaxError> run;
        for (std::uint64_t want = step; run && !partial.finished(); want += step) {
          run = partial.decode_to(want, kMaxStream, budget);
          if (run && !partial.finished()) {
            EXPECT_GE(partial.decoded().size(), want);
          }
          if (drop) partial.drop_state();
        }
        if (!whole.result) {
          ASSERT_FALSE(run.has_value());
          EXPECT_EQ(run.error(), whole.result.error());
          continue;
        }
        ASSERT_TRUE(run.has_value()) << run.error().message();
        EXPECT_EQ(partial.decoded(), whole.result->bytes);
        EXPECT_EQ(partial.truncated(), whole.result->flate_truncated);
        EXPECT_EQ(budget, kBudget - whole.result->bytes.size());
      }
    }
  }
}

// The per-stream cap fails the stream for good; the budget fails one call, and a later
// call under a fresh budget reads on.
TEST(PartialInflateTest, CapAndBudget) {
  const Bytes text = random_bytes(5000, 10, 5);
  const Bytes z = zlib(text);
  PartialInflate capped(z);
  std::uint64_t budget = kBudget;
  ASSERT_TRUE(capped.decode_to(100, 4000, budget).has_value());
  for (int i = 0; i < 2; ++i) {
    const auto over = capped.decode_to(4500, 4000, budget);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().limit(), LimitKind::MaxDecodedStreamBytes);
  }
  EXPECT_FALSE(capped.decode_to(5000, 5000, budget).has_value());

  PartialInflate spent(z);
  budget = 1000;
  ASSERT_TRUE(spent.decode_to(600, kMaxStream, budget).has_value());
  EXPECT_EQ(budget, 1000 - spent.decoded().size());
  const auto short_of_budget = spent.decode_to(5000, kMaxStream, budget);
  ASSERT_FALSE(short_of_budget.has_value());
  EXPECT_EQ(short_of_budget.error().limit(), LimitKind::DecodeBudget);
  budget = kBudget;
  ASSERT_TRUE(spent.decode_to(5000, kMaxStream, budget).has_value());
  EXPECT_EQ(spent.decoded(), BytesView(text).substr(0, spent.decoded().size()));
  EXPECT_GE(spent.decoded().size(), 5000u);
}

// The same checksum as zlib's, for every length around the vector steps and the runs
// after which the sums are reduced, from any starting value.
TEST(ChecksumTest, Adler32MatchesZlib) {
  const Bytes data = random_bytes(3 * 5552 + 40, 256, 9);
  for (const std::uint32_t start : {kAdler32Start, 0xFFF0FFF0u, 0x12345678u}) {
    for (const std::size_t length : {0, 1, 15, 16, 17, 31, 32, 255, 5551, 5552, 5553, 5568,
                                     2 * 5552 + 7, 3 * 5552 + 40}) {
      for (const std::size_t offset : {0, 3}) {
        const BytesView piece = BytesView(data).substr(offset, length);
        EXPECT_EQ(adler32(start, piece),
                  ::adler32_z(start, reinterpret_cast<const Bytef*>(piece.data()), piece.size()))
            << length << " bytes from " << offset << ", start " << start;
      }
    }
  }
  // Bytes of 255 push every sum to its highest.
  const Bytes high(4 * 5552, '\xFF');
  EXPECT_EQ(adler32(kAdler32Start, high),
            ::adler32_z(1, reinterpret_cast<const Bytef*>(high.data()), high.size()));
}

TEST(FiltersTest, ChainedStagesAndWhichStageTakesTheParameters) {
  const Bytes rows = "\x02\x01\x01\x01\x02\x01\x01\x01"s;
  const Bytes chained = ascii_hex(zlib(rows));
  // A single dictionary belongs to the first filter, where no predictor runs.
  expect_bytes(
      decode("<< /Filter [/AHx /Fl] /DecodeParms << /Predictor 12 /Columns 3 >> >>", chained),
      rows);
  // An array hands element i to filter i; a stream's dictionary counts as one.
  expect_bytes(decode("<< /Filter [/AHx /Fl] /DecodeParms [null << /Predictor 12 /Columns 3 >>] >>",
                      chained),
               "\x01\x01\x01\x02\x02\x02");
  expect_bytes(
      decode("<< /Filter [/AHx /Fl] /DecodeParms [<< /Predictor 12 /Columns 3 >>] >>", chained),
      rows);
  expect_bytes(decode("<< /Filter /Fl /DecodeParms 5 >>", zlib(rows)), rows);

  Dictionary with_stream = dict("<< /Filter [/AHx /Fl] >>");
  Array parms{Object(Null{}), Object(Stream(dict("<< /Predictor 12 /Columns 3 >>"), ""))};
  dict_set_object(with_stream, "DecodeParms", Object(std::move(parms)));
  expect_bytes(decode(with_stream, chained), "\x01\x01\x01\x02\x02\x02");
}

TEST(FiltersTest, PerStreamCapAndBudget) {
  const Bytes eleven = zlib("0123456789A");
  expect_limit(decode("<< /Filter /Fl >>", eleven, Options().stream_cap(10)),
               LimitKind::MaxDecodedStreamBytes);
  expect_bytes(decode("<< /Filter /Fl >>", eleven, Options().stream_cap(11)), "0123456789A");

  // The budget is the smaller cap: its own kind; equal caps count as the stream's.
  expect_limit(decode("<< /Filter /Fl >>", eleven, Options().stream_cap(20).budget_left(10)),
               LimitKind::DecodeBudget);
  expect_limit(decode("<< /Filter /Fl >>", eleven, Options().stream_cap(10).budget_left(10)),
               LimitKind::MaxDecodedStreamBytes);

  // Every stage draws on the budget.
  const Decoded run = decode("<< /Filter [/AHx /Fl] >>", ascii_hex(eleven));
  expect_bytes(run, "0123456789A");
  EXPECT_EQ(run.budget, kBudget - eleven.size() - 11);
  expect_limit(
      decode("<< /Filter [/AHx /Fl] >>", ascii_hex(eleven), Options().budget_left(eleven.size() + 10)),
      LimitKind::DecodeBudget);

  // Each decoder honours the cap, and a budget of 0 allows no output at all.
  const std::vector<std::pair<const char*, Bytes>> encoded = {
      {"<< /Filter /AHx >>", ascii_hex("0123456789A")},
      {"<< /Filter /A85 >>", "0JP==1c70M3&s8k~>"},  // 0123456789AB
      {"<< /Filter /RL >>", "\n0123456789A"s},
      {"<< /Filter /LZW >>", lzw_encode("0123456789A", 1)},
  };
  for (const auto& [text, data] : encoded) {
    expect_limit(decode(text, data, Options().stream_cap(10)), LimitKind::MaxDecodedStreamBytes);
    expect_limit(decode(text, data, Options().budget_left(0)), LimitKind::DecodeBudget);
  }
  const Decoded empty = decode("<< /Filter /AHx >>", "", Options().budget_left(0));
  expect_bytes(empty, "");
}

TEST(FiltersTest, ExpectedSizeCutsTheLastStage) {
  const Bytes text = random_bytes(5000, 10, 4);
  const Decoded cut = decode("<< /Filter /Fl >>", zlib(text), Options().expect(10));
  expect_bytes(cut, text.substr(0, 10));
  EXPECT_TRUE(cut.outcome.cut_at_expected);
  EXPECT_TRUE(cut.outcome.capped_by_expected);
  EXPECT_FALSE(cut.result->flate_truncated);
  EXPECT_EQ(cut.budget, kBudget - 10);

  // Exactly the expected size is no cut; the expected size is not an error bound for
  // earlier stages.
  const Decoded exact = decode("<< /Filter [/AHx /Fl] >>", ascii_hex(zlib(text)), Options().expect(5000));
  expect_bytes(exact, text);
  EXPECT_FALSE(exact.outcome.cut_at_expected);
  EXPECT_TRUE(exact.outcome.capped_by_expected);

  // An expected size that is not below the per-stream cap is that cap.
  const Decoded at_cap =
      decode("<< /Filter /Fl >>", zlib(text), Options().stream_cap(10).expect(10));
  expect_limit(at_cap, LimitKind::MaxDecodedStreamBytes);
  EXPECT_FALSE(at_cap.outcome.capped_by_expected);

  // A budget below the expected size is still the budget's limit.
  expect_limit(decode("<< /Filter /Fl >>", zlib(text), Options().budget_left(5).expect(10)),
               LimitKind::DecodeBudget);

  // Pieces crossing the expected size keep the part that fits.
  const std::vector<std::pair<const char*, Bytes>> pieces = {
      {"<< /Filter /RL >>", "\002abc\376x"},
      {"<< /Filter /A85 >>", "@:E_W"},  // abcd
      {"<< /Filter /AHx >>", "61626364"},
      {"<< /Filter /LZW >>", lzw_encode("abcabcabcabc", 1)},
  };
  for (const auto& [text_dict, data] : pieces) {
    const Decoded run = decode(text_dict, data, Options().expect(2));
    expect_bytes(run, "ab");
    EXPECT_TRUE(run.outcome.cut_at_expected) << text_dict;
  }
}

TEST(FiltersTest, ExpectedSizeAllowsForThePredictorRows) {
  // Three rows of 4 bytes after the predictor are 15 bytes before it; junk rows after
  // them are cut.
  const Bytes rows = "\000abcd\002\001\001\001\001\000wxyz"s;
  const char* params = "<< /Filter /Fl /DecodeParms << /Predictor 15 /Columns 4 >> >>";
  const Decoded run = decode(params, zlib(rows + "\000junk"s), Options().expect(12));
  expect_bytes(run, "abcdbcdewxyz");
  EXPECT_TRUE(run.outcome.cut_at_expected);
  EXPECT_TRUE(run.outcome.capped_by_expected);

  // TIFF rows keep their size; with 4 bits per component rows are 2 bytes of 4 pixels.
  const Decoded tiff = decode("<< /Filter /Fl /DecodeParms << /Predictor 2 /Columns 3 >> >>",
                              zlib("\x01\x01\x01\x05\x05\x05\x09"), Options().expect(6));
  expect_bytes(tiff, "\x01\x02\x03\x05\x0A\x0F");
  const Decoded packed =
      decode("<< /Filter /Fl /DecodeParms << /Predictor 10 /Columns 4 /BitsPerComponent 4 >> >>",
             zlib("\x00\x12\x34\x00\x56\x78\x00\x9A"s), Options().expect(3));
  expect_bytes(packed, "\x12\x34\x56\x78");  // two rows of 3 bytes each
}

int paeth_rule(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// PNG row filtering, the inverse of what the chain undoes.
Bytes png_filter(BytesView raw, std::size_t row_length, std::size_t bpp,
                 const std::vector<unsigned>& types) {
  Bytes out;
  auto at = [&](std::size_t row, std::size_t j) -> int {
    return static_cast<unsigned char>(raw[row * row_length + j]);
  };
  const std::size_t rows = (raw.size() + row_length - 1) / row_length;
  for (std::size_t r = 0; r < rows; ++r) {
    const unsigned type = types[r % types.size()];
    out += static_cast<char>(type);
    const std::size_t n = std::min(row_length, raw.size() - r * row_length);
    for (std::size_t j = 0; j < n; ++j) {
      const int a = j >= bpp ? at(r, j - bpp) : 0;
      const int b = r > 0 ? at(r - 1, j) : 0;
      const int c = r > 0 && j >= bpp ? at(r - 1, j - bpp) : 0;
      int predicted = 0;
      if (type == 1) predicted = a;
      if (type == 2) predicted = b;
      if (type == 3) predicted = (a + b) / 2;
      if (type == 4) predicted = paeth_rule(a, b, c);
      out += static_cast<char>(at(r, j) - predicted);
    }
  }
  return out;
}

TEST(FiltersTest, PngPredictorReversesEveryRowType) {
  struct Shape {
    int colors, bpc, columns;
  };
  // Pixels of 1 to 8 bytes, whole and packed.
  for (const Shape shape :
       {Shape{1, 8, 7}, Shape{3, 8, 50}, Shape{2, 16, 9}, Shape{1, 1, 13}, Shape{4, 2, 5},
        Shape{1, 8, 1}, Shape{1, 16, 20}, Shape{5, 8, 9}, Shape{3, 16, 10}, Shape{4, 16, 10}}) {
    const std::size_t bits = static_cast<std::size_t>(shape.colors * shape.bpc);
    const std::size_t row_length = (bits * shape.columns + 7) / 8;
    const std::size_t bpp = (bits + 7) / 8;
    // Eleven and a half rows: the short last row is decoded as far as it goes.
    const Bytes raw = random_bytes(row_length * 11 + row_length / 2, 256, 5);
    const Bytes filtered = png_filter(raw, row_length, bpp, {0, 1, 2, 3, 4, 4, 3, 1, 2});
    const std::string params = "<< /Filter /Fl /DecodeParms << /Predictor 11 /Colors " +
                               std::to_string(shape.colors) + " /BitsPerComponent " +
                               std::to_string(shape.bpc) + " /Columns " +
                               std::to_string(shape.columns) + " >> >>";
    expect_bytes(decode(params.c_str(), zlib(filtered)), raw);
  }
}

// Paeth alone over many rows, on bytes from all 256 values and on bytes from four
// neighbouring values, where distances tie all the time and the tie order decides.
TEST(FiltersTest, PaethRowsWithTies) {
  for (const int colors : {1, 2, 3, 4, 6, 8}) {
    for (const unsigned alphabet : {256u, 4u}) {
      const std::size_t row_length = static_cast<std::size_t>(colors) * 40;
      const Bytes raw = random_bytes(row_length * 60, alphabet, static_cast<unsigned>(colors));
      const Bytes filtered = png_filter(raw, row_length, static_cast<std::size_t>(colors), {4});
      const std::string params = "<< /Filter /Fl /DecodeParms << /Predictor 15 /Colors " +
                                 std::to_string(colors) + " /Columns 40 >> >>";
      expect_bytes(decode(params.c_str(), zlib(filtered)), raw);
    }
  }
}

TEST(FiltersTest, PngPredictorRows) {
  const char* params = "<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 3 >> >>";
  expect_bytes(decode(params, zlib("\x02\x01\x01\x01\x02\x01\x01\x01")),
               "\x01\x01\x01\x02\x02\x02");
  expect_error(decode(params, zlib("\x02\x01\x01\x01\x05\x01\x01\x01")), Kind::InvalidStructure,
               "PNG predictor", "unknown row filter");
  // A lone type byte at the end adds nothing, whatever its type.
  expect_bytes(decode(params, zlib("\x02\x01\x01\x01\x09")), "\x01\x01\x01");
  // A lone short row decodes as far as it goes, as long as the data plus one reach
  // the row length.
  expect_bytes(decode(params, zlib("\x01\x01\x01")), "\x01\x02");
  expect_bytes(decode(params, zlib("\x01\x01")), "\x01");
  for (const char* short_data : {"\x01", ""}) {
    expect_error(decode(params, zlib(short_data)), Kind::InvalidStructure, "PNG predictor",
                 "row length exceeds stream data");
  }
}

TEST(FiltersTest, PredictorParameters) {
  const Bytes data = zlib("\x00\x01\x02\x03"s);
  // No predictor: not an integer, below 2.
  for (const char* p :
       {"<< /Predictor 1 >>", "<< /Predictor 12.0 >>", "<< /Predictor /PNG >>", "<< >>"}) {
    const std::string d = "<< /Filter /Fl /DecodeParms " + std::string(p) + " >>";
    expect_bytes(decode(d.c_str(), data), "\x00\x01\x02\x03"s);
  }
  struct Case {
    const char* params;
    Kind kind;
    const char* text;
    const char* detail;
  };
  const std::vector<Case> cases = {
      {"/Predictor 5", Kind::UnsupportedFilter, "/Predictor 5", ""},
      {"/Predictor 16", Kind::UnsupportedFilter, "/Predictor 16", ""},
      {"/Predictor 2 /BitsPerComponent 4", Kind::UnsupportedFilter,
       "/Predictor 2 with 4 bits per component", ""},
      {"/Predictor 2 /Colors 33", Kind::InvalidStructure, "TIFF predictor",
       "parameters out of range"},
      {"/Predictor 2 /Columns 0", Kind::InvalidStructure, "TIFF predictor",
       "parameters out of range"},
      {"/Predictor 12 /Colors 0", Kind::InvalidStructure, "PNG predictor",
       "parameters out of range"},
      {"/Predictor 12 /BitsPerComponent 3", Kind::InvalidStructure, "PNG predictor",
       "parameters out of range"},
      {"/Predictor 12 /Columns 16777217", Kind::InvalidStructure, "PNG predictor",
       "parameters out of range"},
  };
  for (const Case& c : cases) {
    const std::string d = "<< /Filter /Fl /DecodeParms << " + std::string(c.params) + " >> >>";
    expect_error(decode(d.c_str(), data), c.kind, c.text, c.detail);
  }
  // Predictors follow LZW too, and only LZW and Flate.
  expect_bytes(decode("<< /Filter /LZW /DecodeParms << /Predictor 2 /Columns 4 >> >>",
                      lzw_encode("\x01\x01\x01\x01", 1)),
               "\x01\x02\x03\x04");
  expect_bytes(decode("<< /Filter /AHx /DecodeParms << /Predictor 2 /Columns 4 >> >>", "01010101"),
               "\x01\x01\x01\x01");
}

TEST(FiltersTest, TiffPredictor) {
  const char* one = "<< /Filter /Fl /DecodeParms << /Predictor 2 /Columns 4 >> >>";
  expect_bytes(decode(one, zlib("\x01\x01\x01\x01")), "\x01\x02\x03\x04");
  // Rows restart; a short last row goes as far as it does; sums wrap.
  expect_bytes(decode(one, zlib("\x01\x01\x01\x01\xFF\x02\x01")), "\x01\x02\x03\x04\xFF\x01\x02");
  expect_bytes(decode("<< /Filter /Fl /DecodeParms << /Predictor 2 /Colors 2 /Columns 2 >> >>",
                      zlib("\x10\x20\x01\x02")),
               "\x10\x20\x11\x22");
  // Sixteen bits: big-endian samples with carries; a last odd byte stays.
  expect_bytes(decode("<< /Filter /Fl /DecodeParms << /Predictor 2 /BitsPerComponent 16 "
                      "/Columns 3 >> >>",
                      zlib("\x00\xFF\x00\x01\xFF\xFF\x07"s)),
               "\x00\xFF\x01\x00\x00\xFF\x07"s);
}

TEST(FiltersTest, PngUnfilterRowDirectly) {
  Bytes out(4, '\0');
  ASSERT_TRUE(png_unfilter_row(4, "\x01\x01\x01\x01", "\x10\x20", out, 1).has_value());
  // The row above is 10 20 00 00: Paeth picks b, b, b (the zero) and then a.
  EXPECT_EQ(out, "\x11\x21\x01\x02");
  ASSERT_TRUE(png_unfilter_row(3, "\x02\x02", "", std::span<char>(out).first(2), 0).has_value());
  EXPECT_EQ(out.substr(0, 2), "\x02\x03");
  const auto bad = png_unfilter_row(5, "\x01", "\x01", out, 1);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().detail(), "unknown row filter");
}

TEST(FiltersTest, FlateEncodedStreamKeepsEntriesAndDecodesToItsData) {
  const Bytes data = random_bytes(100000, 5, 7);
  // Built by hand: the parser keeps one entry per key.
  const auto entries = [](const char* first_filter) {
    Dictionary d;
    d.push_back({Name("Type"), new_name_object("X")});
    d.push_back({Name("Filter"), new_name_object(first_filter)});
    d.push_back({Name("DecodeParms"), Object(dict("<< /K 1 >>"))});
    d.push_back({Name("Filter"), new_name_object("LZW")});
    return d;
  };
  const Stream stream = flate_encode_stream(entries("ASCIIHexDecode"), data);
  // The first Filter changes in place; the rest, the second Filter included, stay.
  EXPECT_EQ(stream.dict(), entries("FlateDecode"));
  EXPECT_EQ(stream.data(), zlib(data));
  EXPECT_EQ(flate_encode_stream(Dictionary{}, "").dict(), dict("<< /Filter /FlateDecode >>"));
  expect_bytes(decode("<< /Filter /FlateDecode >>", flate_encode_stream(Dictionary{}, data).data()),
               data);
}

}  // namespace
}  // namespace osmirapdf::syntax
