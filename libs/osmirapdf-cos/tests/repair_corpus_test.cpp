// The repair scan against real documents: damaged copies of every corpus file, made at
// test time, must open with the objects the intact file has, and with the map qpdf
// rebuilds for the same damaged copy.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/cos/repair.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/damage.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::cos {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::TempDir;

struct Damaged {
  std::string name;
  std::string bytes;
  // Objects that end at or before this offset of the intact file are still there.
  std::uint64_t kept_until = 0;
  // The stretch of the intact file that was altered; objects in it are not compared.
  std::uint64_t altered_from = 0;
  std::uint64_t altered_to = 0;
};

std::uint64_t startxref_of(const std::string& bytes) {
  const std::size_t keyword = bytes.rfind("startxref");
  if (keyword == std::string::npos) return 0;
  return std::stoull(bytes.substr(keyword + 9, 24));
}

// Where the object at the offset ends: after its "endobj".
std::uint64_t object_end(const std::string& bytes, std::uint64_t offset) {
  const std::size_t end = bytes.find("endobj", offset);
  return end == std::string::npos ? bytes.size() : end + 6;
}

void blank(std::string& bytes, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < bytes.size(); ++i) bytes[i] = ' ';
}

// The damaged copies of one file: cut short, a startxref into the middle of an object,
// every offset shifted, the newest cross-reference data blanked, and a cross-reference
// stream with a wrong /W.
std::vector<Damaged> damaged_copies(const std::string& bytes, const Reader& intact) {
  std::vector<Damaged> copies;
  const auto size = static_cast<double>(bytes.size());
  for (const double cut : {0.9, 0.5}) {
    const auto kept = static_cast<std::size_t>(size * cut);
    copies.push_back({"cut at " + std::to_string(cut), bytes.substr(0, kept), kept});
  }
  const std::uint64_t everything = bytes.size();

  std::vector<std::uint64_t> offsets;
  for (const auto& [number, entry] : intact.entries()) {
    if (const auto* in_use = std::get_if<XrefInUse>(&entry)) offsets.push_back(in_use->offset);
  }
  const std::uint64_t startxref = startxref_of(bytes);
  const std::size_t keyword = bytes.rfind("startxref");
  if (!offsets.empty() && keyword != std::string::npos) {
    std::string copy = bytes.substr(0, keyword) + "startxref\n" +
                       std::to_string(offsets[offsets.size() / 2] + 10) + "\n%%EOF\n";
    copies.push_back({"startxref into an object", std::move(copy), everything});
  }

  const std::size_t line_end = bytes.find_first_of("\r\n");
  if (line_end != std::string::npos) {
    std::string copy = bytes;
    copy.insert(line_end + 1, "% bytes inserted after the header\n");
    copies.push_back({"offsets shifted", std::move(copy), everything});
  }

  if (bytes.compare(startxref, 4, "xref") == 0) {
    std::string copy = bytes;
    blank(copy, startxref, bytes.find("trailer", startxref));
    copies.push_back({"table blanked", std::move(copy), everything});
  } else {
    std::string copy = bytes;
    blank(copy, startxref, object_end(bytes, startxref));
    const std::uint64_t end = object_end(bytes, startxref);
    copies.push_back({"cross-reference stream blanked", std::move(copy), everything, startxref, end});
    const std::size_t w = bytes.find("/W", startxref);
    const std::size_t digit = bytes.find_first_of("0123456789", w);
    const std::size_t second = bytes.find_first_of("0123456789", digit + 1);
    if (w != std::string::npos && second != std::string::npos) {
      copy = bytes;
      copy[second] = copy[second] == '1' ? '2' : static_cast<char>(copy[second] - 1);
      copies.push_back({"wrong /W", std::move(copy), everything, startxref, end});
    }
  }
  return copies;
}

// How a copy's bytes reach the reader: held whole in memory, or lent in blocks as the
// engine's source lends the chunks it fetched.
enum class Reading : std::uint8_t { Whole, Lent };

std::expected<Reader, ReadError> open_copy(const std::string& bytes, bool through_opener,
                                           const std::string& password = "",
                                           Reading reading = Reading::Whole) {
  OpenOptions options;
  if (!password.empty()) options.password = syntax::SecretBytes(password);
  auto source = reading == Reading::Whole ? testing::memory_source(bytes) : testing::lending_source(bytes);
  if (through_opener) return open_reader(std::move(source), options);
  WarningSink sink;
  (void)push_warning(sink, warning::XrefRepaired{}, options.limits.max_warnings, false);
  return repair(std::move(source), options, find_header(bytes), std::move(sink));
}

// The object numbers whose definitions the damage left alone.
std::vector<std::uint32_t> kept_objects(const Reader& intact, const std::string& bytes,
                                        const Damaged& copy) {
  const auto kept = [&](std::uint32_t number) {
    const auto entry = intact.entries().find(number);
    const auto* in_use =
        entry == intact.entries().end() ? nullptr : std::get_if<XrefInUse>(&entry->second);
    if (in_use == nullptr) return false;
    const std::uint64_t end = object_end(bytes, in_use->offset);
    return end <= copy.kept_until && (end <= copy.altered_from || in_use->offset >= copy.altered_to);
  };
  std::vector<std::uint32_t> numbers;
  for (const auto& [number, entry] : intact.entries()) {
    if (std::holds_alternative<XrefInUse>(entry) && kept(number)) numbers.push_back(number);
    if (const auto* member = std::get_if<XrefCompressed>(&entry); member && kept(member->container))
      numbers.push_back(number);
  }
  return numbers;
}

struct QpdfRepairEntry {
  bool compressed = false;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  friend bool operator==(const QpdfRepairEntry&, const QpdfRepairEntry&) = default;
};

// The map qpdf rebuilds for a file; empty when it gives up.
std::map<std::uint32_t, QpdfRepairEntry> qpdf_xref(const fs::path& file, const std::string& password) {
  std::vector<std::string> argv = {"qpdf"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back("--show-xref");
  argv.push_back(file.string());
  const auto result = osmirapdf::testing::cached_command(argv);
  std::map<std::uint32_t, QpdfRepairEntry> entries;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned long number = 0, generation = 0, a = 0, b = 0;
    if (std::sscanf(line.c_str(), "%lu/%lu: uncompressed; offset = %lu", &number, &generation,
                    &a) == 3) {
      entries[static_cast<std::uint32_t>(number)] = {false, a, generation};
    } else if (std::sscanf(line.c_str(), "%lu/%lu: compressed; stream = %lu, index = %lu",
                           &number, &generation, &a, &b) == 4) {
      entries[static_cast<std::uint32_t>(number)] = {true, a, b};
    }
  }
  return entries;
}

std::map<std::uint32_t, QpdfRepairEntry> our_xref(const Reader& reader) {
  std::map<std::uint32_t, QpdfRepairEntry> entries;
  for (const auto& [number, entry] : reader.entries()) {
    if (const auto* in_use = std::get_if<XrefInUse>(&entry)) {
      entries[number] = {false, in_use->offset, in_use->generation};
    } else if (const auto* member = std::get_if<XrefCompressed>(&entry)) {
      entries[number] = {true, member->container, member->index};
    }
  }
  return entries;
}

bool has_warning(const Reader& reader, WarningCode code) {
  for (const Warning& warning : reader.warnings.warnings())
    if (warning.code() == code) return true;
  return false;
}

// One damaged copy: it opens (a cut copy may have lost its catalog), says it was
// repaired, holds every object still in the file with the intact value, and agrees
// with qpdf's rebuilt map where qpdf rebuilds one.
void check_copy(const Damaged& copy, const std::string& intact_bytes, const Reader& intact,
                bool through_opener, const std::string& password, Reading reading = Reading::Whole) {
  SCOPED_TRACE(copy.name);
  auto reader = open_copy(copy.bytes, through_opener, password, reading);
  if (!reader) {
    ASSERT_LT(copy.kept_until, intact_bytes.size()) << reader.error().message();
    EXPECT_EQ(reader.error(), ReadError::missing_root());
    return;
  }
  EXPECT_TRUE(reader->repaired());
  EXPECT_TRUE(has_warning(*reader, WarningCode::XrefRepaired));

  NestingGuard intact_operation(intact);
  NestingGuard operation(*reader);
  std::size_t compared = 0;
  for (const std::uint32_t number : kept_objects(intact, intact_bytes, copy)) {
    auto theirs = load_object(intact, number, GenerationCheck::Off, 0);
    ASSERT_TRUE(theirs.has_value()) << number;
    auto ours = load_object(*reader, number, GenerationCheck::Off, 0);
    ASSERT_TRUE(ours.has_value()) << number << ": " << ours.error().message();
    EXPECT_TRUE(**ours == **theirs) << "object " << number;
    ++compared;
  }
  if (copy.kept_until == intact_bytes.size()) {
    EXPECT_GT(compared, 0u);
  }

  // Kept by content: the tests through the opener and without it damage the same
  // copies, and qpdf rebuilds each map once for both.
  const fs::path file = osmirapdf::testing::kept_file(copy.bytes, "damaged.pdf");
  ASSERT_FALSE(file.empty());
  const auto rebuilt = qpdf_xref(file, password);
  const auto ours = our_xref(*reader);
  for (const auto& [number, entry] : rebuilt) {
    const auto found = ours.find(number);
    ASSERT_NE(found, ours.end()) << "object " << number;
    EXPECT_EQ(found->second, entry) << "object " << number;
  }
}

void check_corpus(bool through_opener, Reading reading = Reading::Whole) {
  for (const fs::path& file : corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = read_file(file);
    auto intact = open_reader(testing::memory_source(bytes), OpenOptions{});
    ASSERT_TRUE(intact.has_value()) << intact.error().message();
    ASSERT_FALSE(intact->repaired());
    for (const Damaged& copy : damaged_copies(bytes, *intact))
      check_copy(copy, bytes, *intact, through_opener, "", reading);
  }
}

// Files with object streams, encrypted or not: the members are found in the containers,
// which are decrypted during the repair.
void check_object_streams(bool through_opener, bool encrypted, Reading reading = Reading::Whole) {
  const auto files = corpus_files();
  const std::string password = encrypted ? "user" : "";
  for (std::size_t f = 0; f < files.size(); f += 6) {
    SCOPED_TRACE(files[f].filename().string());
    std::vector<std::string> arguments{"--static-id", "--object-streams=generate"};
    if (encrypted) arguments.insert(arguments.end(), {"--encrypt", "user", "owner", "256", "--"});
    // One copy for every test, so that they damage the same bytes.
    const auto made = osmirapdf::testing::qpdf_copy(files[f], arguments);
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(made.made));
    ASSERT_FALSE(made.path.empty());
    const std::string bytes = read_file(made.path);
    OpenOptions options;
    if (encrypted) options.password = syntax::SecretBytes(password);
    auto intact = open_reader(testing::memory_source(bytes), options);
    ASSERT_TRUE(intact.has_value()) << intact.error().message();
    for (const Damaged& copy : damaged_copies(bytes, *intact)) {
      // Without its trailer's /Encrypt the file no longer says how to decrypt it.
      if (encrypted &&
          (copy.kept_until != bytes.size() || copy.bytes.find("/Encrypt") == std::string::npos))
        continue;
      check_copy(copy, bytes, *intact, through_opener, password, reading);
    }
  }
}

void check_encrypted(bool through_opener) { check_object_streams(through_opener, true); }

// One bad byte run in a sound file, through the opener, which holds the table: a page
// object's header with another generation keeps the generation the table and the
// references agree on, and garbage inside an array costs no object.
void check_small_damage() {
  for (const fs::path& file : corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = osmirapdf::testing::objects_in_the_open(file);
    auto intact = open_reader(testing::memory_source(bytes), OpenOptions{});
    ASSERT_TRUE(intact.has_value()) << intact.error().message();
    const std::pair<const char*, std::optional<osmirapdf::testing::SmallDamage>> damages[] = {
        {"page generation changed", osmirapdf::testing::page_generation_changed(bytes)},
        {"garbage in an array", osmirapdf::testing::garbage_in_array(bytes)}};
    for (const auto& [name, damage] : damages) {
      ASSERT_TRUE(damage.has_value()) << name;
      check_copy({name, damage->bytes, bytes.size(), damage->object_from, damage->object_to},
                 bytes, *intact, true, "");
    }
  }
}

// A damaged copy served piecewise: each data-pending answer names what to supply, and
// the repair ends with the map it has when the file is held in memory.
void check_data_pending(bool through_opener) {
  // A file with object streams, so that containers are loaded piecewise too.
  std::string bytes;
  for (const fs::path& file : corpus_files()) {
    bytes = read_file(file);
    if (bytes.find("/ObjStm") != std::string::npos) break;
  }
  ASSERT_NE(bytes.find("/ObjStm"), std::string::npos);
  bytes.insert(bytes.find('\n') + 1, "% bytes inserted after the header\n");
  auto whole = open_copy(bytes, through_opener);
  ASSERT_TRUE(whole.has_value()) << whole.error().message();
  testing::WithholdingSource withheld(bytes);
  for (int round = 0;; ++round) {
    ASSERT_LT(round, 64);
    auto reader = [&]() -> std::expected<Reader, ReadError> {
      if (through_opener) return open_reader(withheld.source(), OpenOptions{});
      WarningSink sink;
      (void)push_warning(sink, warning::XrefRepaired{}, 1000, false);
      return repair(withheld.source(), OpenOptions{}, std::nullopt, std::move(sink));
    }();
    if (reader) {
      EXPECT_EQ(reader->entries(), whole->entries());
      EXPECT_EQ(reader->trailer(), whole->trailer());
      EXPECT_LE(withheld.supplied_bytes(), 2 * bytes.size());
      return;
    }
    const auto* pending = reader.error().get_if<ReadError::DataPending>();
    ASSERT_NE(pending, nullptr) << reader.error().message();
    ASSERT_LE(pending->ranges.size(), kMostPendingRanges);
    withheld.supply(pending->ranges);
  }
}

TEST(RepairCorpusTest, DamagedCopiesRepaired) { check_corpus(false); }

TEST(RepairCorpusTest, DamagedEncryptedCopiesRepaired) { check_encrypted(false); }

TEST(RepairCorpusTest, DamagedCopyServedPiecewise) { check_data_pending(false); }

TEST(RepairCorpusTest, OneBadByteRunLosesNothing) { check_small_damage(); }

// The engine's source lends the reader whole blocks around what it asks for.
TEST(RepairCorpusTest, DamagedCopiesOpenOverLentBlocks) {
  check_corpus(true, Reading::Lent);
  check_object_streams(true, false, Reading::Lent);
  check_object_streams(true, true, Reading::Lent);
}

TEST(RepairCorpusTest, DamagedCopiesOpenThroughTheOpener) {
  check_corpus(true);
  check_encrypted(true);
  check_data_pending(true);
}

}  // namespace
}  // namespace osmirapdf::cos
