// The reader against real documents: every corpus file and variants of it made by
// qpdf at test time, compared with what qpdf reports of the same file.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/qpdf_streams.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::cos {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using syntax::Object;

// A made variant of a corpus file, and the password it opens with.
struct Variant {
  // Also handed to qpdf on its command line, so both readers work on the same file on disk.
  fs::path path;
  // Empty means that no password is passed, neither to qpdf nor to the reader.
  std::string password;
};

std::vector<std::string> password_args(const std::string& password) {
  if (password.empty()) return {};
  return {"--password=" + password};
}

// Lowercase digits, to match the hex that qpdf writes for binary strings.
std::string hex_bytes(syntax::BytesView bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The cast matters where char is signed: a byte such as E4 would be negative and index in front
  // of the digits. As unsigned it gives 14 and 4, that is e4.
  for (const char c : bytes) {
    out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(digits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

// The same spelling as references in qpdf's JSON, such as 3 0 R, so the two can be compared as
// text.
std::string reference_text(const syntax::ObjectId& id) {
  return std::to_string(id.number) + " " + std::to_string(id.generation) + " R";
}

// Whether qpdf's JSON of a value (format 2) describes our value; a difference is
// described in `where`.
bool same_value(const json& theirs, const Object& ours, std::string& where) {
  // Our kind picks the comparison, and the JSON must then have the matching type. On the way out
  // of a failed recursion each level puts its own step in front of where, so a difference in the
  // second kid reads /Kids[1].
  switch (ours.kind()) {
    case syntax::ObjectKind::Null:
      return theirs.is_null();
    case syntax::ObjectKind::Bool:
      return theirs.is_boolean() && theirs.get<bool>() == *ours.as_bool();
    case syntax::ObjectKind::Integer:
      return theirs.is_number_integer() && theirs.get<std::int64_t>() == *ours.as_integer();
    // A JSON integer is accepted too. The tolerance is relative above 1 and absolute below it:
    // 612.5 may differ by about 6e-7, and 0.001 by 1e-9.
    case syntax::ObjectKind::Real: {
      if (!theirs.is_number()) return false;
      const double a = theirs.get<double>();
      const double b = *ours.as_real();
      return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
    }
    case syntax::ObjectKind::String: {
      if (!theirs.is_string()) return false;
      const std::string text = theirs.get<std::string>();
      const std::string bytes = ours.as_string()->to_bytes();
      // qpdf marks a string as b: for hex bytes or u: for Unicode text. The first is compared byte
      // for byte, the second after decoding ours; without a prefix the values count as different.
      if (text.rfind("b:", 0) == 0) return text.substr(2) == hex_bytes(bytes);
      if (text.rfind("u:", 0) == 0) return text.substr(2) == syntax::decode_text_string(bytes);
      return false;
    }
    case syntax::ObjectKind::Name:
      return theirs.is_string() && theirs.get<std::string>() == "/" + ours.as_name()->to_bytes();
    case syntax::ObjectKind::Array: {
      const syntax::Array& array = *ours.as_array();
      // The sizes are compared first, so the loop below stays within both arrays.
      if (!theirs.is_array() || theirs.size() != array.size()) return false;
      for (std::size_t i = 0; i < array.size(); ++i) {
        if (!same_value(theirs[i], array[i], where)) {
          where = "[" + std::to_string(i) + "]" + where;
          return false;
        }
      }
      return true;
    }
    case syntax::ObjectKind::Dictionary:
    case syntax::ObjectKind::Stream: {
      // For a stream only the dictionary is compared here; check_against_qpdf looks at the data
      // separately.
      const syntax::Dictionary& dict =
          ours.is_stream() ? ours.as_stream()->dict() : *ours.as_dictionary();
      if (!theirs.is_object()) return false;
      // Counts our entries that are not null. As each of them was found in the JSON, an equal
      // total at the end rules out keys that only qpdf has.
      std::size_t present = 0;
      for (const auto& entry : dict) {
        // qpdf takes an entry whose value is null for an absent one.
        if (entry.value.is_null()) continue;
        ++present;
        const std::string key = "/" + entry.key.to_bytes();
        const auto found = theirs.find(key);
        if (found == theirs.end()) {
          where = key + " missing";
          return false;
        }
        if (!same_value(*found, entry.value, where)) {
          where = key + where;
          return false;
        }
      }
      return present == theirs.size();
    }
    // References are compared by number and generation and never followed, so loops such as
    // /Parent and /Kids cannot make the recursion endless.
    case syntax::ObjectKind::Reference:
      return theirs.is_string() &&
             theirs.get<std::string>() == reference_text(*ours.as_reference());
  }
  // A kind without a case above would count as a difference.
  return false;
}

// Entries of both readers are brought into this form, so that they can be compared field by field.
struct QpdfEntry {
  std::uint16_t generation = 0;
  bool compressed = false;
  std::uint64_t first = 0;   // offset, or container
  std::uint64_t second = 0;  // index
};

// "n/g: uncompressed; offset = o" and "n/g: compressed; stream = s, index = i".
std::map<std::uint32_t, QpdfEntry> qpdf_xref(const Variant& variant) {
  // The password argument goes in front of the file name, here and in the two functions below. The
  // exit code is not looked at; the caller insists on a map that is not empty.
  std::vector<std::string> argv = {"qpdf"};
  for (auto& arg : password_args(variant.password)) argv.push_back(arg);
  argv.push_back("--show-xref");
  argv.push_back(variant.path.string());
  const auto result = cached_command(argv);
  std::map<std::uint32_t, QpdfEntry> entries;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned long number = 0, generation = 0, a = 0, b = 0;
    // sscanf returns the number of fields it filled. A compressed line stops this pattern after
    // two, falls short of 3 and is tried against the second one; lines that fit neither are
    // skipped.
    if (std::sscanf(line.c_str(), "%lu/%lu: uncompressed; offset = %lu", &number, &generation,
                    &a) == 3) {
      entries[static_cast<std::uint32_t>(number)] = {static_cast<std::uint16_t>(generation), false,
                                                     a, 0};
    } else if (std::sscanf(line.c_str(), "%lu/%lu: compressed; stream = %lu, index = %lu", &number,
                           &generation, &a, &b) == 4) {
      entries[static_cast<std::uint32_t>(number)] = {static_cast<std::uint16_t>(generation), true,
                                                     a, b};
    }
  }
  return entries;
}

std::optional<std::string> qpdf_stream_data(const Variant& variant, std::uint32_t number,
                                            std::uint16_t generation) {
  std::vector<std::string> argv = {"qpdf"};
  for (auto& arg : password_args(variant.password)) argv.push_back(arg);
  argv.push_back("--show-object=" + std::to_string(number) + "," + std::to_string(generation));
  argv.push_back("--filtered-stream-data");
  argv.push_back(variant.path.string());
  auto result = cached_command(argv);
  // Any exit code but 0 gives nullopt, and the caller then leaves the stream out of the
  // comparison.
  if (result.exit_code != 0) return std::nullopt;
  return std::move(result.output);
}

// qpdf's JSON of the given objects alone: it need not read the others.
json qpdf_objects(const Variant& variant,
                  const std::vector<std::pair<std::uint32_t, std::uint16_t>>& ids) {
  // One qpdf run serves all the requested objects, with one argument for each.
  std::vector<std::string> argv = {"qpdf"};
  for (auto& arg : password_args(variant.password)) argv.push_back(arg);
  argv.push_back("--json=2");
  argv.push_back("--json-key=qpdf");
  for (const auto& [number, generation] : ids) {
    argv.push_back("--json-object=" + std::to_string(number) + "," + std::to_string(generation));
  }
  argv.push_back(variant.path.string());
  const auto result = cached_command(argv);
  // With exceptions off, text that is no JSON comes back as a discarded value. The empty object
  // returned for it makes all lookups miss, which the caller notices as zero compared objects.
  json parsed = json::parse(result.output, nullptr, false);
  if (parsed.is_discarded()) return json::object();
  // The qpdf key holds an array of two: a header with general data, then the map of objects.
  return parsed["qpdf"][1];
}

std::expected<Reader, ReadError> open_bytes(const std::string& bytes, const std::string& password) {
  OpenOptions options;
  // An empty password is left unset, so a file with an empty user password has to open without one
  // being given.
  if (!password.empty()) options.password = syntax::SecretBytes(password);
  return open_reader(testing::memory_source(bytes), options);
}

// These set the sampling step and are no strict caps. The step is a whole-number division, so 7
// streams give step 1 and all 7 are taken, while 8 give step 2 and 4 are taken.
constexpr std::size_t kStreamsPerFile = 4;
// By the same division 799 objects are all compared, and 800 give step 2 and 400 compared.
constexpr std::size_t kObjectsPerFile = 400;

// Checks one file against qpdf: the in-use entries, that every object loads, a sample
// of objects against qpdf's JSON and a sample of decoded streams.
void check_against_qpdf(const Variant& variant) {
  SCOPED_TRACE(variant.path.filename().string());
  const std::string bytes = read_file(variant.path);
  auto opened = open_bytes(bytes, variant.password);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  const Reader& reader = *opened;

  const auto theirs = qpdf_xref(variant);
  // Without this, output that could not be read would leave nothing to compare.
  ASSERT_FALSE(theirs.empty());
  std::map<std::uint32_t, QpdfEntry> ours;
  // Free entries match neither branch and stay out, as qpdf's list has only the other two sorts.
  for (const auto& [number, entry] : reader.entries()) {
    if (const auto* in_use = std::get_if<XrefInUse>(&entry)) {
      ours[number] = {in_use->generation, false, in_use->offset, 0};
    } else if (const auto* compressed = std::get_if<XrefCompressed>(&entry)) {
      // Objects in object streams have generation 0 by definition, so the entry stores none.
      ours[number] = {0, true, compressed->container, compressed->index};
    }
  }
  // Equal sizes, together with finding each of qpdf's numbers among ours, mean that both sides
  // list the same objects.
  ASSERT_EQ(ours.size(), theirs.size());
  for (const auto& [number, entry] : theirs) {
    const auto mine = ours.find(number);
    ASSERT_NE(mine, ours.end()) << "object " << number;
    EXPECT_EQ(mine->second.generation, entry.generation) << number;
    EXPECT_EQ(mine->second.compressed, entry.compressed) << number;
    EXPECT_EQ(mine->second.first, entry.first) << number;
    EXPECT_EQ(mine->second.second, entry.second) << number;
  }

  const std::size_t step = std::max<std::size_t>(1, ours.size() / kObjectsPerFile);
  std::vector<std::pair<std::uint32_t, std::uint16_t>> compared_ids;
  std::size_t index = 0;
  for (const auto& [number, entry] : ours) {
    // The loop that loads the objects repeats this count over the same map with the same step.
    // Both must stay alike, or it would look up objects that qpdf was not asked for.
    if (index++ % step == 0) compared_ids.emplace_back(number, entry.generation);
  }
  const json objects = qpdf_objects(variant, compared_ids);
  // The encryption dictionary's strings are random bytes that qpdf's JSON may show as
  // text in its own decoding, which is no reading of ours to compare.
  const syntax::Object* encrypt = syntax::dict_get(reader.trailer(), "Encrypt");
  // Stays empty if the file is not encrypted or the dictionary sits directly in the trailer. An
  // empty optional equals no object number, so nothing is skipped then.
  const std::optional<std::uint32_t> encrypt_number =
      encrypt != nullptr && encrypt->is_reference() ? std::optional(encrypt->as_reference()->number) : std::nullopt;
  index = 0;
  std::size_t compared_objects = 0;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> streams;
  for (const auto& [number, entry] : ours) {
    // All listed objects are loaded, not just the sample, with their own generation and the check
    // on.
    auto loaded = load_object(reader, number, GenerationCheck::On, entry.generation);
    ASSERT_TRUE(loaded.has_value()) << "object " << number << ": " << loaded.error().message();
    if ((*loaded)->is_stream()) streams.emplace_back(number, entry.generation);
    // The counter comes first in the condition, so it advances for each object, the encryption
    // dictionary included, and stays in step with the selection above.
    if (index++ % step != 0 || number == encrypt_number) continue;
    const std::string key =
        "obj:" + std::to_string(number) + " " + std::to_string(entry.generation) + " R";
    const auto found = objects.find(key);
    if (found == objects.end()) continue;  // qpdf lists object streams' containers apart
    std::string where;
    ++compared_objects;
    if ((*loaded)->is_stream()) {
      ASSERT_TRUE(found->contains("stream")) << key;
      // The JSON wraps a stream in an object with its dictionary under dict, while any other
      // object lies under value.
      EXPECT_TRUE(same_value((*found)["stream"]["dict"], **loaded, where)) << key << " " << where;
    } else {
      ASSERT_TRUE(found->contains("value")) << key;
      EXPECT_TRUE(same_value((*found)["value"], **loaded, where)) << key << " " << where;
    }
  }
  // Checked after all objects were loaded, so warnings raised on loading count as well as those
  // from opening.
  EXPECT_EQ(recorded_warnings(reader).size(), 0u);

  // Every file has objects that qpdf's JSON shows and streams it decodes.
  std::size_t compared_streams = 0;
  const std::size_t stream_step = std::max<std::size_t>(1, streams.size() / kStreamsPerFile);
  // The two lists grow together: decoded_data[i] belongs to decoded_ids[i], and the comparison
  // below relies on that.
  std::vector<std::pair<std::uint32_t, std::uint16_t>> decoded_ids;
  std::vector<std::string> decoded_data;
  for (std::size_t i = 0; i < streams.size(); i += stream_step) {
    const auto [number, generation] = streams[i];
    auto loaded = load_object(reader, number, GenerationCheck::On, generation);
    ASSERT_TRUE(loaded.has_value());
    NestingGuard guard(reader);
    auto decoded = decode_stream(reader, *(*loaded)->as_stream(), number);
    // A stream that cannot be decoded is left out of the comparison, and only an unsupported
    // filter is an accepted reason.
    if (!decoded) {
      // Image filters are not decoded here.
      EXPECT_EQ(decoded.error().code(), "unsupported-filter") << number;
      continue;
    }
    decoded_ids.emplace_back(number, generation);
    decoded_data.push_back(std::move(*decoded));
  }
  // Asks qpdf for all the sampled streams in one call, after ours are decoded.
  const auto decoded_by_qpdf = osmirapdf::testing::qpdf_streams_data(
      variant.path, variant.password, decoded_ids, osmirapdf::testing::StreamData::Decoded);
  for (std::size_t i = 0; i < decoded_ids.size(); ++i) {
    const auto [number, generation] = decoded_ids[i];
    // If the joint call gave nothing, each stream is fetched by a qpdf run of its own.
    const auto expected =
        decoded_by_qpdf ? decoded_by_qpdf->at(i) : qpdf_stream_data(variant, number, generation);
    if (!expected) continue;
    ++compared_streams;
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the whole data.
    EXPECT_TRUE(decoded_data[i] == *expected)
        << "stream " << number << ": " << decoded_data[i].size() << " bytes, qpdf "
        << expected->size();
  }
  // Objects and streams can be skipped above, so these two make sure that something was compared.
  EXPECT_GT(compared_objects, 0u);
  EXPECT_GT(compared_streams, 0u);
}

// Makes a variant of every corpus file with the qpdf arguments and checks it.
// Other suites read the same copies, which are made once for all of them.
void check_variants(const std::vector<std::string>& qpdf_args, const std::string& password) {
  for (const fs::path& file : corpus_files()) {
    // A fixed file ID makes qpdf write the same bytes on each run, so a copy can be kept and used
    // again.
    std::vector<std::string> args = {"--static-id"};
    args.insert(args.end(), qpdf_args.begin(), qpdf_args.end());
    const auto made = osmirapdf::testing::qpdf_copy(file, args);
    // qpdf answers 3 for a file it wrote with warnings.
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(made.made)) << file;
    ASSERT_FALSE(made.path.empty()) << file;
    // A failed ASSERT in there ends only the check of this one file, and the loop goes on with the
    // next.
    check_against_qpdf({made.path, password});
  }
}

// The same file served only through ranged reads reads the same as in memory.
void check_ranged_reads(const fs::path& file) {
  SCOPED_TRACE(file.filename().string());
  const std::string bytes = read_file(file);
  auto whole = open_bytes(bytes, "");
  auto partial = std::make_shared<PartialByteSource>(bytes.size());
  // All bytes are supplied up front, so no read should end as data-pending and only the kind of
  // source differs.
  partial->supply(0, bytes);
  auto ranged = open_reader(share_source(partial), OpenOptions{});
  ASSERT_TRUE(whole.has_value());
  ASSERT_TRUE(ranged.has_value()) << ranged.error().message();
  ASSERT_EQ(ranged->entries(), whole->entries());
  EXPECT_EQ(ranged->trailer(), whole->trailer());
  std::size_t index = 0;
  for (const auto& [number, entry] : whole->entries()) {
    // The free test comes first, so free entries do not advance the counter and every seventh
    // entry of the rest is compared.
    if (std::holds_alternative<XrefFree>(entry) || index++ % 7 != 0) continue;
    // With the generation check off, 0 can be passed for each object whatever generation its entry
    // has.
    auto a = load_object(*whole, number, GenerationCheck::Off, 0);
    auto b = load_object(*ranged, number, GenerationCheck::Off, 0);
    ASSERT_TRUE(a.has_value() && b.has_value()) << number;
    EXPECT_TRUE(**a == **b) << number;
  }
}

// Every object of a file read by a reader whose cache keeps nothing equals the same
// object read through a cache that keeps everything, and the warnings are the same:
// an object the bounded cache lets go reads the same when it is asked for again.
void check_objects_read_again(const fs::path& file) {
  SCOPED_TRACE(file.filename().string());
  const std::string bytes = read_file(file);
  auto keeping = open_bytes(bytes, "");
  auto forgetting = open_bytes(bytes, "");
  ASSERT_TRUE(keeping.has_value() && forgetting.has_value());
  // Swapped in after opening, so both readers opened in the same way, and what opening had cached
  // is dropped here.
  forgetting->object_cache = ObjectCache(forgetting->index().size(), 0);
  // Two failures count as the same if their codes agree; the messages are not compared.
  const auto same = [](const std::expected<syntax::SharedObject, ReadError>& a,
                       const std::expected<syntax::SharedObject, ReadError>& b) {
    if (a.has_value() != b.has_value()) return false;
    return a ? **a == **b : a.error().code() == b.error().code();
  };
  // In the second round one reader can answer from its cache while the other has to read again.
  for (int round = 0; round < 2; ++round) {
    for (const auto& [number, entry] : keeping->entries()) {
      const auto* in_use = std::get_if<XrefInUse>(&entry);
      // Free and compressed entries are asked for with generation 0. Free ones are not skipped:
      // both readers have to give the same answer for them too.
      const std::uint16_t generation = in_use != nullptr ? in_use->generation : 0;
      auto a = load_object(*keeping, number, GenerationCheck::On, generation);
      auto b = load_object(*forgetting, number, GenerationCheck::On, generation);
      ASSERT_TRUE(same(a, b)) << "object " << number << " round " << round;
    }
  }
  // Reading an object again must not record its warnings a second time.
  EXPECT_EQ(recorded_warnings(*forgetting), recorded_warnings(*keeping));
}

TEST(ReaderCorpusTest, ObjectsLetGoByTheCacheReadTheSame) {
  for (const fs::path& file : corpus_files()) {
    check_objects_read_again(file);
    // The copy with object streams adds compressed objects, which are read through a container.
    const auto made = osmirapdf::testing::qpdf_copy(file, {"--static-id", "--object-streams=generate"});
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(made.made)) << file;
    check_objects_read_again(made.path);
  }
}

TEST(ReaderCorpusTest, OriginalFiles) {
  for (const fs::path& file : corpus_files()) {
    // The originals are opened without a password, so corpus files must not need one.
    check_against_qpdf({file, ""});
    check_ranged_reads(file);
  }
}

// Moves objects into object streams, which exercises compressed entries and cross-reference
// streams.
TEST(ReaderCorpusTest, ObjectStreamVariants) { check_variants({"--object-streams=generate"}, ""); }

// Linearized files split the cross-reference data in two sections linked by /Prev, with the one
// for the first page near the start of the file.
TEST(ReaderCorpusTest, LinearizedVariants) { check_variants({"--linearize"}, ""); }

// In this form qpdf writes stream data uncompressed, so mostly the plain parsing of objects is
// tested.
TEST(ReaderCorpusTest, QdfVariants) { check_variants({"--qdf"}, ""); }

// Encrypted variants decrypt to what qpdf decrypts them to.
TEST(ReaderCorpusTest, Aes256Variants) {
  // The arguments are user password, owner password and key length, closed by two dashes. The file
  // is opened with the user password.
  check_variants({"--encrypt", "user", "owner", "256", "--"}, "user");
}

TEST(ReaderCorpusTest, Aes128Variants) {
  // The user password is empty, so the reader gets none at all and has to open the file by itself.
  // Without the AES option qpdf may choose RC4 for this key length.
  check_variants({"--encrypt", "", "owner", "128", "--use-aes=y", "--"}, "");
}

TEST(ReaderCorpusTest, Rc4Variants) {
  // qpdf refuses to write RC4 files unless weak cryptography is allowed explicitly.
  check_variants({"--allow-weak-crypto", "--encrypt", "user", "owner", "40", "--"}, "user");
}

// Replaces the byte after each occurrence of the marker (offsets stay valid).
std::string overwrite_after(std::string bytes, const std::string& marker, char byte,
                            std::size_t every) {
  std::size_t seen = 0;
  for (std::size_t at = bytes.find(marker); at != std::string::npos;
       at = bytes.find(marker, at + 1)) {
    // The first occurrence is changed and then each one that is a multiple of every: with 3,
    // numbers 0, 3 and 6. So every must not be 0. The size test covers a marker at the very end,
    // which has no byte behind it.
    if (seen++ % every == 0 && at + marker.size() < bytes.size()) bytes[at + marker.size()] = byte;
  }
  return bytes;
}

// Cut and corrupted copies of real files: every open ends in a reader or a failure,
// and every object of a reader either loads or fails with an error of its own.
TEST(ReaderCorpusTest, DamagedCopiesNeverCrash) {
  const auto files = corpus_files();
  // Takes every fourth file, as each one is opened in five damaged copies.
  for (std::size_t f = 0; f < files.size(); f += 4) {
    SCOPED_TRACE(files[f].filename().string());
    const std::string bytes = read_file(files[f]);
    // Wrong stream lengths, streams without endstream, then cut files.
    const std::string wrong_lengths = overwrite_after(bytes, "/Length ", '9', 1);
    // The marker stops one letter short, so the X replaces the m of endstream. Two of three
    // keywords stay intact, which leaves damaged and sound streams in one file.
    const std::string no_endstream = overwrite_after(bytes, "endstrea", 'X', 3);
    std::vector<std::string> copies = {wrong_lengths, no_endstream};
    // The last cut removes only a thousandth of the file, 10 bytes of 10000, so mainly the end
    // with startxref is hit.
    for (const double cut : {0.3, 0.9, 0.999})
      copies.push_back(
          bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * cut)));
    for (std::size_t c = 0; c < copies.size(); ++c) {
      auto reader = open_bytes(copies[c], "");
      if (!reader) {
        // Strict refusals, data-pending and source errors have no place here, as the copy is
        // opened from memory in normal mode.
        EXPECT_FALSE(reader.error().always_reaches_caller())
            << c << " " << reader.error().message();
        continue;
      }
      NestingGuard operation(*reader);
      std::size_t loaded_streams = 0;
      for (const auto& [number, entry] : reader->entries()) {
        auto loaded = load_object(*reader, number, GenerationCheck::Off, 0);
        if (!loaded) {
          EXPECT_FALSE(loaded.error().always_reaches_caller()) << loaded.error().message();
          continue;
        }
        if (const auto* stream = (*loaded)->as_stream()) {
          ++loaded_streams;
          (void)decode_stream(*reader, *stream, number);
        }
      }
      // Copy 0 is the one with overwritten lengths, where /Length 1234 has become /Length 9234. If
      // any of its streams loaded, at least one must have been given its real length back, with a
      // warning.
      if (c == 0 && loaded_streams > 0) {
        bool recovered = false;
        for (const Warning& w : recorded_warnings(*reader))
          recovered = recovered || w.code() == WarningCode::StreamLengthRecovered;
        EXPECT_TRUE(recovered);
      }
    }
  }
}

}  // namespace
}  // namespace osmirapdf::cos
