// The filter chain against an independent PDF reader on real documents: for a sample
// of each file's streams, the encoded bytes and the stream dictionary come from qpdf,
// and what the chain decodes must equal what qpdf decodes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/qpdf_streams.hpp"

namespace osmirapdf::syntax {
namespace {

using nlohmann::json;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::cached_command;

// A value of qpdf's JSON form: names "/N", references "n g R", strings "u:" or "b:".
Object from_json(const json& value) {
  if (value.is_null()) return Object(Null{});
  if (value.is_boolean()) return Object(value.get<bool>());
  // is_number is also true for integers, so this test has to come first or every integer would
  // turn into a real.
  if (value.is_number_integer()) return Object(value.get<std::int64_t>());
  if (value.is_number()) return Object(value.get<double>());
  if (value.is_array()) {
    Array array;
    for (const json& element : value) array.push_back(from_json(element));
    return Object(std::move(array));
  }
  if (value.is_object()) {
    Dictionary dict;
    for (const auto& [key, element] : value.items()) {
      // The key's leading slash belongs to the written form and is not part of the name.
      dict.push_back(DictEntry{Name(BytesView(key).substr(1)), from_json(element)});
    }
    return Object(std::move(dict));
  }
  const std::string text = value.get<std::string>();
  // The prefixes are tested before the " R" ending, so a string such as "u:5 0 R" stays a string
  // and does not become a reference.
  if (text.starts_with("/")) return Object(Name(BytesView(text).substr(1)));
  if (text.starts_with("u:")) return Object(PdfString{text.substr(2), false});
  if (text.starts_with("b:")) {
    Bytes bytes;
    // Starts after "b:" and reads two hex digits per byte: "b:e9" gives the single byte 0xE9.
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return Object(PdfString{bytes, true});
  }
  if (text.ends_with(" R")) {
    // For "12 0 R" the space is at 2, so the number is "12"; the generation starts at 3 and has 6
    // - 2 - 3 = 1 character, "0".
    const std::size_t space = text.find(' ');
    const auto number = read_int64(text.substr(0, space));
    const auto generation = read_int64(text.substr(space + 1, text.size() - space - 3));
    if (number && generation) {
      return Object(
          ObjectId{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)});
    }
  }
  // Text in no known form, or with a reference that does not parse, is kept as a literal string.
  return Object(PdfString{text, false});
}

// The chain sees /Filter and /DecodeParms with references resolved, as the reader
// hands them over.
Object resolved(Object value, const json& objects) {
  // Follows one reference and no further. An object that is absent, or that has no "value" member,
  // as is the case for a stream, becomes null. The key is built before v is overwritten, because
  // id points into v.
  auto resolve = [&](Object& v) {
    if (const ObjectId* id = v.as_reference()) {
      const std::string key =
          "obj:" + std::to_string(id->number) + " " + std::to_string(id->generation) + " R";
      v = objects.contains(key) && objects[key].contains("value") ? from_json(objects[key]["value"])
                                                                  : Object(Null{});
    }
  };
  resolve(value);
  // Only the elements of a top-level array are resolved as well; references inside a dictionary
  // stay as they are.
  if (Array* array = value.as_array()) {
    for (Object& element : *array) resolve(element);
  }
  return value;
}

// True only if each filter in the chain is in this list, under its full or short name; one unknown
// filter leaves the stream out of the comparison.
bool chain_supported(const Object& filter) {
  auto known = [](const Object& name) {
    const Name* n = name.as_name();
    if (n == nullptr) return false;
    for (const char* supported : {"FlateDecode", "Fl", "LZWDecode", "LZW", "ASCII85Decode", "A85",
                                  "ASCIIHexDecode", "AHx", "RunLengthDecode", "RL"}) {
      if (*n == BytesView(supported)) return true;
    }
    return false;
  };
  if (const Array* array = filter.as_array()) {
    // all_of is true for an empty array, so emptiness is tested separately.
    return !array->empty() && std::all_of(array->begin(), array->end(), known);
  }
  return known(filter);
}

struct Candidate {
  std::string number;  // "n,g" as --show-object takes it
  Dictionary dict;
  bool interesting = false;  // parameters or more than one filter
};

// Counts over all files, so that a test can tell whether the comparison reached enough streams of
// each kind.
struct Tally {
  int streams = 0;
  // Counts streams that have a DecodeParms entry, whatever it holds.
  int with_predictor = 0;
  int chained = 0;
};

struct QpdfStream {
  osmirapdf::testing::CommandResult raw;
  osmirapdf::testing::CommandResult filtered;
};

// What `qpdf --show-object=OBJECT` gives with --raw-stream-data and with
// --filtered-stream-data for each object ("n" or "n,g"): from two qpdf runs over all
// of them where qpdf reads them without a warning, else from a run per stream.
std::vector<QpdfStream> stream_data(const std::filesystem::path& file,
                                    const std::vector<std::string>& objects) {
  using osmirapdf::testing::qpdf_streams_data;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> ids;
  for (const std::string& object : objects) {
    const std::size_t comma = object.find(',');
    // std::stoul stops at the comma, so "12,0" gives 12 without cutting the text. An object given
    // as "12" gets generation 0.
    ids.emplace_back(std::stoul(object),
                     comma == std::string::npos ? 0 : std::stoul(object.substr(comma + 1)));
  }
  const auto raw = qpdf_streams_data(file, "", ids, osmirapdf::testing::StreamData::Raw);
  const auto filtered = qpdf_streams_data(file, "", ids, osmirapdf::testing::StreamData::Decoded);
  std::vector<QpdfStream> data;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // ids was filled in the order of objects, so index i means the same stream in both. A result
    // from the shared run is wrapped as a command that exited with 0, and check_stream need not
    // know which way the data came.
    const auto ask = [&](const auto& known, const char* option) {
      if (known && (*known)[i]) return osmirapdf::testing::CommandResult{0, *(*known)[i]};
      return cached_command({"qpdf", "--show-object=" + objects[i], option, file.string()});
    };
    data.push_back({ask(raw, "--raw-stream-data"), ask(filtered, "--filtered-stream-data")});
  }
  return data;
}

// A failed ASSERT returns from this function alone. The caller goes on to the next stream, and the
// failed one is not counted in the tally.
void check_stream(const std::filesystem::path& file, const std::string& object,
                  const Dictionary& dict, const QpdfStream& data, Tally& tally) {
  const auto& raw = data.raw;
  const auto& filtered = data.filtered;
  ASSERT_EQ(raw.exit_code, 0) << file << " " << object;
  ASSERT_EQ(filtered.exit_code, 0) << file << " " << object;

  // The budget starts afresh for each stream, so what one uses cannot limit the next.
  std::uint64_t budget = 1ull << 30;
  const auto decoded = decode_filters(dict, raw.output, 64ull << 20, 8, budget);
  ASSERT_TRUE(decoded.has_value()) << file << " " << object << ": " << decoded.error().message();
  EXPECT_EQ(decoded->bytes.size(), filtered.output.size()) << file << " " << object;
  // Comparing inside EXPECT_TRUE keeps a failure from printing both streams in full; the size
  // check above gives the first hint.
  EXPECT_TRUE(decoded->bytes == filtered.output) << file << " " << object;
  EXPECT_FALSE(decoded->flate_truncated) << file << " " << object;
  ++tally.streams;
  if (const Object* parms = dict_get(dict, "DecodeParms"); parms != nullptr) ++tally.with_predictor;
  if (const Object* f = dict_get(dict, "Filter"); f->as_array() && f->as_array()->size() > 1) {
    ++tally.chained;
  }
}

// For each file, qpdf's JSON listing supplies the objects, streams with a fully supported chain
// become candidates, and at most six of them are decoded and compared.
TEST(FiltersCorpusTest, DecodedStreamsEqualQpdfs) {
  Tally tally;
  for (const auto& file : corpus_files()) {
    const auto listing = cached_command(
        {"qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=none", file.string()});
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(listing)) << file;
    // The second element of the "qpdf" array maps keys such as "obj:12 0 R" to objects; the first
    // is a header.
    const json objects = json::parse(listing.output)["qpdf"][1];

    std::vector<Candidate> candidates;
    for (const auto& [key, value] : objects.items()) {
      if (!value.contains("stream")) continue;
      // Copies the dictionary out of a temporary object that lasts only to the end of this
      // statement.
      Dictionary dict = *from_json(value["stream"]["dict"]).as_dictionary();
      const Object* filter = dict_get(dict, "Filter");
      if (filter == nullptr) continue;
      // filter points into dict, so the resolved chain is made as a separate value before the
      // entry is replaced below.
      const Object chain = resolved(*filter, objects);
      if (!chain_supported(chain)) continue;
      dict_set_object(dict, "Filter", chain);
      bool interesting = chain.is_array() && chain.as_array()->size() > 1;
      if (const Object* parms = dict_get(dict, "DecodeParms")) {
        dict_set_object(dict, "DecodeParms", resolved(*parms, objects));
        interesting = true;
      }
      // "obj:12 0 R" -> "12,0"
      const std::string id = key.substr(4, key.size() - 6);
      // The 6 taken off the key's length are the four characters of "obj:" and the two of " R";
      // what is left is split at its space.
      candidates.push_back(Candidate{id.substr(0, id.find(' ')) + "," + id.substr(id.find(' ') + 1),
                                     dict, interesting});
    }
    // Up to three streams with parameters or chains, and three spread over the rest.
    std::vector<const Candidate*> sample;
    // sample holds pointers into candidates, which must not grow from here on.
    for (const Candidate& c : candidates) {
      if (c.interesting && sample.size() < 3) sample.push_back(&c);
    }
    std::vector<const Candidate*> plain;
    for (const Candidate& c : candidates) {
      if (!c.interesting) plain.push_back(&c);
    }
    for (std::size_t i = 0; i < 3 && i < plain.size(); ++i) {
      // Spreads the picks evenly: with 10 plain streams it takes indexes 0, 3 and 6.
      sample.push_back(plain[i * plain.size() / 3]);
    }
    std::vector<std::string> numbers;
    // numbers follows the order of sample, so data[i] below belongs to sample[i].
    for (const Candidate* c : sample) numbers.push_back(c->number);
    const auto data = stream_data(file, numbers);
    for (std::size_t i = 0; i < sample.size(); ++i) {
      check_stream(file, sample[i]->number, sample[i]->dict, data[i], tally);
    }
  }
  // The whole corpus reaches the predictors and a chain of two filters.
  if (!osmirapdf::testing::corpus_counts_hold()) return;
  // Without these minimums the test would also pass if nearly every stream had been filtered out
  // above.
  EXPECT_GE(tally.streams, 60);
  EXPECT_GE(tally.with_predictor, 5);
  EXPECT_GE(tally.chained, 1);
}

// Cross-reference streams, which use the PNG predictor, in variants written by qpdf
// with object streams (the reader's suite reads the same copies).
TEST(FiltersCorpusTest, CrossReferenceStreamsOfRewrittenFilesEqualQpdfs) {
  const auto files = corpus_files();
  Tally tally;
  // Takes every seventh file, since each one has to be rewritten by qpdf first.
  for (std::size_t i = 0; i < files.size(); i += 7) {
    const auto made =
        osmirapdf::testing::qpdf_copy(files[i], {"--static-id", "--object-streams=generate"});
    ASSERT_EQ(made.made.exit_code, 0) << files[i];
    ASSERT_FALSE(made.path.empty()) << files[i];
    const auto& variant = made.path;
    const Bytes bytes = osmirapdf::testing::read_file(variant);
    // Searches from the end, because the last startxref in a PDF file is the one that counts.
    const std::size_t startxref = bytes.rfind("startxref");
    ASSERT_NE(startxref, Bytes::npos);
    // The keyword has 9 characters and one line end follows it, so the digits start 10 further on
    // and run to the next CR or LF.
    const auto offset = read_int64(BytesView(bytes).substr(
        startxref + 10, bytes.find_first_of("\r\n", startxref + 10) - startxref - 10));
    ASSERT_TRUE(offset.has_value()) << variant;
    // The offset leads to an object header such as "45 0 obj", so the text before the first space
    // is the object number.
    const std::string head = bytes.substr(static_cast<std::size_t>(*offset), 32);
    const std::string number = head.substr(0, head.find(' '));

    const auto listing =
        cached_command({"qpdf", "--json=2", "--json-key=qpdf", "--json-object=" + number,
                        "--json-stream-data=none", variant.string()});
    ASSERT_EQ(listing.exit_code, 0) << variant;
    const json objects = json::parse(listing.output)["qpdf"][1];
    const json& stream = objects["obj:" + number + " 0 R"]["stream"]["dict"];
    // Confirms that the offset led to a cross-reference stream and not to a classic table or
    // another object.
    ASSERT_EQ(stream["/Type"], "/XRef") << variant;
    ASSERT_TRUE(stream.contains("/DecodeParms")) << variant;
    // The number is passed without a generation, which stream_data takes as 0, in line with the
    // key used above.
    check_stream(variant, number, *from_json(stream).as_dictionary(), stream_data(variant, {number})[0],
                 tally);
  }
  // Each stream that reaches check_stream was required to have DecodeParms, and both counts rise
  // only after decoding succeeds, so they must agree.
  EXPECT_EQ(tally.with_predictor, tally.streams);
}

}  // namespace
}  // namespace osmirapdf::syntax
