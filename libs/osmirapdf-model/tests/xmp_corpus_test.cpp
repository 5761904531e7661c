// The metadata of every corpus file: the packet's bytes against qpdf's and pdfinfo's
// (encrypted copies too), its properties against a general XML reader's, its UTF-16
// forms against its UTF-8 form, its key values against exiftool's, and the Info
// entries against pdfinfo's.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/readers.hpp"
#include "support/xmp.hpp"
#include "support/xmp_oracles.hpp"

namespace osmirapdf::model {
namespace {

using testing::exiftool_value;
using testing::pdfinfo_fields;
using testing::utf16;

namespace fs = std::filesystem;
using json = nlohmann::json;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::metadata_corpus_files;
using osmirapdf::testing::read_file;

// Our properties in the helper's terms: one list per block of [namespace, local name,
// shape], where every form the reader keeps whole is {}.
json our_properties(const ParsedPacket& packet) {
  // One list per block is laid out first, so a block without properties still shows up as an empty
  // list and property.block can index the result directly.
  json blocks = json::array();
  for (std::size_t i = 0; i < packet.blocks.size(); ++i) blocks.push_back(json::array());
  for (const PacketProperty& property : packet.properties) {
    // A value that is neither text nor an array leaves the shape empty, which is the {} that
    // reference_properties produces for the helper's side.
    json shape = json::object();
    if (const auto* text = property.value.as_text()) {
      shape["text"] = text->value;
    } else if (const auto* array = property.value.as_array()) {
      // The name is picked by the enumerator's numeric value, so the order here has to follow
      // ArrayKind: a new or moved enumerator needs the same change in this table.
      static constexpr const char* kKinds[] = {"Alt", "Seq", "Bag"};
      shape["array"] = kKinds[static_cast<int>(array->kind)];
      json langs = json::array();
      // An item without a language adds a JSON null instead of being left out, so the list has one
      // entry for each item and also compares the item count.
      for (const ArrayItem& item : array->items) langs.push_back(item.language ? json(*item.language) : json());
      shape["langs"] = langs;
    }
    blocks[property.block].push_back(json::array({property.namespace_uri, property.local_name, shape}));
  }
  return blocks;
}

// The helper's list, with the shapes our reader keeps whole made {}.
json reference_properties(json blocks) {
  for (json& block : blocks) {
    for (json& property : block) {
      // Index 2 is the shape in [namespace, local name, shape]. A shape with an "attributes"
      // member is one our reader keeps raw, so its details are dropped before the comparison.
      if (property[2].contains("attributes")) property[2] = json::object();
    }
  }
  return blocks;
}

TEST(XmpCorpusTest, PacketsEqualQpdfsBytesAndAGeneralReadersProperties) {
  std::size_t packets = 0;
  for (const fs::path& file : metadata_corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    const cos::Reader reader = testing::open_bytes(read_file(file));
    const auto root = cos::catalog(reader);
    ASSERT_TRUE(root.has_value());
    // The catalog entry is looked up apart from read_metadata_bytes, both to know whether a packet
    // is due and to get the object number for qpdf.
    const syntax::Object* entry = syntax::dict_get(**root, "Metadata");
    const auto bytes = read_metadata_bytes(reader);
    ASSERT_TRUE(bytes.has_value());
    // A file without the entry must give a successful read holding an empty optional, not an
    // error.
    if (entry == nullptr) {
      EXPECT_FALSE(bytes->has_value());
      continue;
    }
    // qpdf's --show-object takes an object number, so the entry has to be a reference here.
    ASSERT_NE(entry->as_reference(), nullptr);
    const auto shown = cached_command({"qpdf", "--show-object=" + std::to_string(entry->as_reference()->number),
                                       "--filtered-stream-data", file.string()});
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(shown));
    ASSERT_TRUE(bytes->has_value());
    EXPECT_EQ(**bytes, shown.output);
    ++packets;

    const auto reading = read_xmp_metadata(reader);
    ASSERT_TRUE(reading.has_value());
    ASSERT_TRUE(std::holds_alternative<ParsedPacket>(*reading));
    // A packet that parses must not leave an xmp-invalid warning on the reader either.
    for (const cos::Warning& warning : cos::recorded_warnings(reader))
      EXPECT_NE(warning.code_text(), "xmp-invalid");
    const ParsedPacket& packet = std::get<ParsedPacket>(*reading);

    // The helper is given exactly the bytes our reader returned, so a difference in the lists
    // comes from parsing and not from stream extraction.
    const fs::path kept = osmirapdf::testing::kept_file(**bytes, "packet.xmp");
    const auto listed = cached_command({osmirapdf::testing::python3(), OSMIRA_XMP_PROPERTIES_HELPER, kept.string()});
    ASSERT_EQ(listed.exit_code, 0);
    const json ours = our_properties(packet);
    EXPECT_EQ(ours, reference_properties(json::parse(listed.output)));

    // Without a mark, UTF-16 is known by its first character, "<": white space in front
    // of it is left out of that copy.
    const std::string_view text(packet.text);
    // Two forms are enough to cover both byte orders and both ways of detection: little-endian
    // with a mark, then big-endian without one.
    for (const auto& [big_endian, mark] : {std::pair{false, true}, std::pair{true, false}}) {
      const auto wide = parse_xmp_packet(utf16(mark ? text : text.substr(text.find('<')), big_endian, mark));
      ASSERT_TRUE(wide.has_value()) << big_endian;
      EXPECT_TRUE(wide->source_was_utf16);
      // Only the properties are compared, because the copy without a mark may have lost leading
      // white space, which shifts offsets but no values.
      EXPECT_EQ(our_properties(*wide), ours);
    }
  }
  // Without this count the test would pass on a corpus in which no file has a packet.
  EXPECT_GT(packets, 0u);
}

// Every corpus file with a metadata packet, with the packet's bytes.
std::vector<std::pair<fs::path, std::string>> corpus_packets() {
  std::vector<std::pair<fs::path, std::string>> out;
  for (const fs::path& file : metadata_corpus_files()) {
    const cos::Reader reader = testing::open_bytes(read_file(file));
    auto bytes = read_metadata_bytes(reader);
    // Files whose read fails or that have no packet are skipped silently; the property test above
    // is the one that asserts the read itself.
    if (bytes && *bytes) out.emplace_back(file, std::move(**bytes));
  }
  return out;
}

TEST(XmpCorpusTest, KeyValuesEqualExiftools) {
  for (const auto& [file, bytes] : corpus_packets()) {
    SCOPED_TRACE(file.filename().string());
    const auto packet = parse_xmp_packet(bytes);
    ASSERT_TRUE(packet.has_value());
    const fs::path kept = osmirapdf::testing::kept_file(bytes, "packet.xmp");
    // -a keeps duplicate tags, -G1 puts the specific group in front of each tag name and -struct
    // leaves structures nested instead of flattening them.
    const auto listed = cached_command({"exiftool", "-j", "-a", "-G1", "-struct", "-XMP:all", kept.string()});
    ASSERT_EQ(listed.exit_code, 0);
    // exiftool's JSON is an array with one object per input file, and a single file was passed.
    const json tags = json::parse(listed.output).at(0);
    for (const MetadataKeyInfo& info : kMetadataKeys) {
      const auto ours = key_value_in_packet(*packet, info.key);
      const auto theirs = exiftool_value(tags, info.key);
      // Presence is asserted before the values are compared, so dereferencing both sides below is
      // valid once ours has a value.
      ASSERT_EQ(ours.has_value(), theirs.has_value()) << info.xmp_name;
      if (ours) {
        EXPECT_TRUE(metadata_values_equal(*ours, *theirs)) << info.xmp_name;
      }
    }
  }
}

TEST(XmpCorpusTest, InfoEntriesEqualPdfinfos) {
  std::size_t dictionaries = 0;
  for (const fs::path& file : metadata_corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    const cos::Reader reader = testing::open_bytes(read_file(file));
    const auto info = read_info_dict(reader);
    ASSERT_TRUE(info.has_value());
    // With -isodates the dates come out in ISO 8601 form, which does not depend on the locale.
    const auto shown = cached_command({"pdfinfo", "-isodates", file.string()});
    ASSERT_EQ(shown.exit_code, 0);
    const auto fields = pdfinfo_fields(shown.output);
    // No Info dictionary on our side means pdfinfo may not report a Producer; the remaining
    // entries have nothing to be compared with.
    if (!*info) {
      EXPECT_EQ(fields.count("Producer"), 0u);
      continue;
    }
    ++dictionaries;
    for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"}) {
      const auto text = entry_text(reader, *(*info)->dict, key);
      ASSERT_TRUE(text.has_value());
      const auto listed = fields.find(key);
      // pdfinfo leaves out empty entries and shows one line of each.
      if (!*text || (*text)->empty() || (*text)->find_first_of("\r\n") != std::string::npos) continue;
      ASSERT_NE(listed, fields.end()) << key;
      // White space at either end is trimmed from both sides, so it does not count as a
      // difference.
      EXPECT_EQ(syntax::trim_unicode_white_space(**text), syntax::trim_unicode_white_space(listed->second)) << key;
    }
    for (const char* key : {"CreationDate", "ModDate"}) {
      const auto text = entry_text(reader, *(*info)->dict, key);
      ASSERT_TRUE(text.has_value());
      // An absent entry and one that does not parse as a PDF date both end as nullopt and are
      // skipped below.
      const auto date = *text ? syntax::parse_pdf_date(**text) : std::nullopt;
      const auto listed = fields.find(key);
      if (!date || listed == fields.end()) continue;
      const auto theirs = testing::pdfinfo_date(listed->second);
      ASSERT_TRUE(theirs.has_value()) << listed->second;
      // The dates are compared through date_instant and not as strings, since the PDF form and the
      // ISO form never match in spelling.
      EXPECT_EQ(syntax::date_instant(*date), syntax::date_instant(*theirs)) << key;
    }
  }
  EXPECT_GT(dictionaries, 0u);
}

TEST(XmpCorpusTest, EncryptedCopiesGiveTheSamePacket) {
  for (const auto& [file, bytes] : corpus_packets()) {
    SCOPED_TRACE(file.filename().string());
    for (const bool cleartext : {false, true}) {
      // --static-id gives the copy a fixed file identifier, so repeated runs do not differ by a
      // fresh one. "u" is the user password, "o" the owner password and 256 the key length in
      // bits.
      std::vector<std::string> args{"--static-id", "--encrypt", "u", "o", "256"};
      // This option belongs to the --encrypt group, so it has to be added before the "--" that
      // closes the group.
      if (cleartext) args.push_back("--cleartext-metadata");
      args.push_back("--");
      const auto made = osmirapdf::testing::qpdf_copy(file, args);
      ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(made.made));
      ASSERT_FALSE(made.path.empty());
      cos::OpenOptions options;
      // The copy is opened with the user password, the same one that qpdf and pdfinfo are given
      // below.
      options.password = syntax::SecretBytes(std::string("u"));
      const cos::Reader reader = testing::open_bytes(read_file(made.path), std::move(options));
      const auto ours = read_metadata_bytes(reader);
      ASSERT_TRUE(ours.has_value() && ours->has_value()) << cleartext;
      // pdfinfo decrypts a metadata stream that was left in clear, so qpdf answers for
      // those copies.
      std::string theirs;
      if (cleartext) {
        const auto root = cos::catalog(reader);
        ASSERT_TRUE(root.has_value());
        // The number is looked up in the copy and not taken from the source file, because qpdf can
        // renumber objects when it writes.
        const syntax::ObjectId* id = syntax::dict_get(**root, "Metadata")->as_reference();
        ASSERT_NE(id, nullptr);
        const auto shown = cached_command({"qpdf", "--password=u", "--show-object=" + std::to_string(id->number),
                                           "--filtered-stream-data", made.path.string()});
        ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(shown));
        theirs = shown.output;
      } else {
        const auto shown = cached_command({"pdfinfo", "-upw", "u", "-meta", made.path.string()});
        ASSERT_EQ(shown.exit_code, 0);
        theirs = shown.output;
        // pdfinfo ends its output with a line feed that is not part of the packet. One is removed,
        // so a line feed that closes the packet itself would stay.
        if (theirs.ends_with('\n')) theirs.pop_back();
      }
      EXPECT_EQ(**ours, theirs) << cleartext;
      // Besides agreeing with the other tool, the copy must give back the bytes read from the
      // unencrypted file.
      EXPECT_EQ(**ours, bytes) << cleartext;
    }
  }
}

}  // namespace
}  // namespace osmirapdf::model
