// Every object of every corpus document, parsed at its offset, against qpdf's own
// reading of the same file. The documents are first rewritten by qpdf so that every
// object is a plain indirect object (no object streams) with a known offset.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/parser.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::syntax {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// "n/g: uncompressed; offset = x" lines of qpdf --show-xref.
std::map<ObjectId, std::uint64_t> object_offsets(const std::string& xref) {
  std::map<ObjectId, std::uint64_t> offsets;
  std::istringstream lines(xref);
  std::string line;
  while (std::getline(lines, line)) {
    const auto slash = line.find('/');
    const auto colon = line.find(':');
    const auto equals = line.find("offset = ");
    if (slash == std::string::npos || colon == std::string::npos ||
        equals == std::string::npos || line.find("uncompressed") == std::string::npos) {
      continue;
    }
    const auto number = read_uint64(line.substr(0, slash));
    const auto generation = read_uint64(line.substr(slash + 1, colon - slash - 1));
    const auto offset = read_uint64(line.substr(equals + 9));
    if (!number || !generation || !offset) continue;
    offsets[ObjectId{static_cast<std::uint32_t>(*number),
                     static_cast<std::uint16_t>(*generation)}] = *offset;
  }
  return offsets;
}

std::optional<ObjectId> reference_text(const std::string& text) {
  std::istringstream in(text);
  std::string number, generation, r;
  if (!(in >> number >> generation >> r) || r != "R") return std::nullopt;
  const auto n = read_uint64(number);
  const auto g = read_uint64(generation);
  if (!n || !g) return std::nullopt;
  return ObjectId{static_cast<std::uint32_t>(*n), static_cast<std::uint16_t>(*g)};
}

// The whole file in one read (the documents run to megabytes).
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(fs::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

Bytes from_hex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Compares one value with qpdf's JSON form of it and records the first few
// differences, each with its path inside the object.
class Comparison {
 public:
  void compare(const Object& mine, const json& theirs, const std::string& path) {
    if (const auto* dict = mine.as_dictionary()) {
      compare_dictionary(*dict, theirs, path);
    } else if (const auto* array = mine.as_array()) {
      if (!theirs.is_array() || theirs.size() != array->size()) return differ(path, "array");
      for (std::size_t i = 0; i < array->size(); ++i) {
        compare((*array)[i], theirs[i], path + "[" + std::to_string(i) + "]");
      }
    } else if (mine.is_null()) {
      if (!theirs.is_null()) differ(path, "null");
    } else if (const auto* b = mine.as_bool()) {
      if (!theirs.is_boolean() || theirs.get<bool>() != *b) differ(path, "boolean");
    } else if (const auto* i = mine.as_integer()) {
      if (!theirs.is_number_integer() || theirs.get<std::int64_t>() != *i) differ(path, "integer");
    } else if (const auto* r = mine.as_real()) {
      const double expected = theirs.is_number() ? theirs.get<double>() : NAN;
      if (!(std::abs(expected - *r) <= 1e-9 * std::max(1.0, std::abs(expected)))) {
        differ(path, "real");
      }
    } else if (const auto* name = mine.as_name()) {
      if (!theirs.is_string() || theirs.get<std::string>() != "/" + name->to_bytes()) {
        differ(path, "name /" + name->to_bytes());
      }
    } else if (const auto* ref = mine.as_reference()) {
      const auto expected =
          theirs.is_string() ? reference_text(theirs.get<std::string>()) : std::nullopt;
      if (expected != *ref) differ(path, "reference");
    } else if (const auto* string = mine.as_string()) {
      compare_string(*string, theirs, path);
    } else {
      differ(path, "unexpected variant");
    }
  }

  void compare_dictionary(const Dictionary& dict, const json& theirs, const std::string& path) {
    if (!theirs.is_object()) return differ(path, "dictionary");
    std::size_t compared = 0;
    for (const auto& entry : dict) {
      const std::string key = "/" + entry.key.to_bytes();
      const auto found = theirs.find(key);
      if (found == theirs.end()) {
        // qpdf treats a key whose value is null as absent.
        if (!entry.value.is_null()) differ(path + key, "missing in qpdf's view");
        continue;
      }
      ++compared;
      compare(entry.value, *found, path + key);
    }
    if (compared != theirs.size()) differ(path, "qpdf has more keys");
  }

  void compare_string(const PdfString& string, const json& theirs, const std::string& path) {
    if (!theirs.is_string()) return differ(path, "string");
    const std::string text = theirs.get<std::string>();
    if (text.starts_with("b:")) {
      if (from_hex(std::string_view(text).substr(2)) != string.bytes()) differ(path, "bytes");
    } else if (text.starts_with("u:")) {
      if (decode_text_string(string.bytes()) != text.substr(2)) differ(path, "text " + text);
    } else {
      differ(path, "string form");
    }
  }

  void differ(const std::string& path, const std::string& what) {
    ++differences_;
    if (differences_ <= 10) ADD_FAILURE() << path << ": " << what;
  }

  std::size_t differences() const { return differences_; }

 private:
  std::size_t differences_ = 0;
};

constexpr std::size_t kCompared = 400;

struct Counts {
  std::size_t plain = 0;
  std::size_t streams = 0;
  std::size_t resolved_lengths = 0;
};

// Parses the plain indirect objects of a file (all of them, or the spread compared) at
// the offsets qpdf gives for them, and compares a spread of them with qpdf's reading.
void check_objects(const fs::path& plain, bool parse_all, Counts& counts) {
  const std::string file = read_whole(plain);
  const auto offsets =
      object_offsets(testing::cached_command({"qpdf", "--show-xref", plain.string()}).output);
  ASSERT_FALSE(offsets.empty());
  // Every object is parsed; qpdf's view is asked for an even spread of at most
  // kCompared of them, which keeps the run short on the larger documents.
  const std::size_t stride = (offsets.size() + kCompared - 1) / kCompared;
  std::vector<std::string> command = {"qpdf", "--json=2", "--json-key=qpdf",
                                      "--json-stream-data=none"};
  std::size_t index = 0;
  for (const auto& entry : offsets) {
    if (index++ % stride != 0) continue;
    command.push_back("--json-object=" + std::to_string(entry.first.number) + "," +
                      std::to_string(entry.first.generation));
  }
  command.push_back(plain.string());
  const auto dump = testing::cached_command(command);
  const json parsed = json::parse(dump.output, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << "qpdf's JSON does not parse";
  const json& objects = parsed.at("qpdf").at(1);

  // The /Length of a stream is an object of its own here: read it the same way.
  const auto read_length = [&](std::uint32_t number,
                               std::uint16_t generation) -> std::optional<std::int64_t> {
    const auto found = offsets.find(ObjectId{number, generation});
    if (found == offsets.end()) return std::nullopt;
    Parser parser(file);
    parser.lexer.position = found->second;
    auto read = parser.parse_indirect_object();
    if (!read) return std::nullopt;
    const auto* plain_read = std::get_if<PlainObject>(&*read);
    if (plain_read == nullptr || !plain_read->value.is_integer()) return std::nullopt;
    ++counts.resolved_lengths;
    return *plain_read->value.as_integer();
  };

  Comparison comparison;
  index = 0;
  for (const auto& [id, offset] : offsets) {
    const std::string key =
        "obj:" + std::to_string(id.number) + " " + std::to_string(id.generation) + " R";
    SCOPED_TRACE(key);
    const bool compared = index++ % stride == 0;
    if (!compared && !parse_all) continue;
    const auto theirs = objects.find(key);
    ASSERT_EQ(theirs != objects.end(), compared) << "qpdf's listing is not the one asked for";
    Parser parser(file);
    parser.lexer.position = offset;
    auto read = parser.parse_indirect_object(read_length);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    if (const auto* head = std::get_if<StreamHead>(&*read)) {
      ++counts.streams;
      EXPECT_EQ(head->id, id);
      if (compared) {
        ASSERT_TRUE(theirs->contains("stream")) << "qpdf reads a plain object";
        comparison.compare_dictionary(head->dict, theirs->at("stream").at("dict"), key);
      }
      // A length kept in an object stream is beyond this test's resolver.
      const Object* length = dict_get(head->dict, "Length");
      ASSERT_NE(length, nullptr) << "no /Length";
      if (length->is_reference() && !offsets.contains(*length->as_reference())) continue;
      ASSERT_TRUE(head->length.has_value()) << "no stream length";
      bool hit_end = false;
      EXPECT_TRUE(endstream_follows(file, head->data_start + static_cast<std::uint64_t>(
                                                                 *head->length),
                                    hit_end))
          << "the data do not end where the length says";
    } else {
      ++counts.plain;
      const auto& object = std::get<PlainObject>(*read);
      EXPECT_EQ(object.id, id);
      EXPECT_FALSE(object.key_skipped);
      if (compared) {
        ASSERT_TRUE(theirs->contains("value")) << "qpdf reads a stream";
        comparison.compare(object.value, theirs->at("value"), key);
      }
    }
    if (comparison.differences() > 10) break;
  }
  EXPECT_EQ(comparison.differences(), 0u);
}

TEST(ParserCorpusTest, EveryObjectReadsAsQpdfReadsIt) {
  Counts counts;
  for (const auto& pdf : testing::corpus_files()) {
    SCOPED_TRACE(pdf.filename().string());
    // A spread of the objects outside object streams, as their producers wrote them.
    {
      SCOPED_TRACE("as published");
      check_objects(pdf, false, counts);
    }
    // Every object, as a plain object with an indirect /Length where a stream has one.
    const auto rewrite = testing::qpdf_copy(
        pdf, {"--qdf", "--object-streams=disable", "--stream-data=preserve"});
    // 3 is qpdf's "succeeded with warnings".
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(rewrite.made)) << "qpdf --qdf failed";
    ASSERT_FALSE(rewrite.path.empty()) << "qpdf --qdf wrote nothing";
    SCOPED_TRACE("rewritten without object streams");
    check_objects(rewrite.path, true, counts);
  }
  // Both kinds of object and the indirect-length path were really exercised.
  EXPECT_GT(counts.plain, 0u);
  EXPECT_GT(counts.streams, 0u);
  EXPECT_GT(counts.resolved_lengths, 0u);
}

}  // namespace
}  // namespace osmirapdf::syntax
