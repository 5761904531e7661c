// The packet writer over every corpus packet and its UTF-16 forms: unchanged packets
// come back byte for byte; each set of edits gives XML that xmllint, expat and our
// reader take, in which exiftool reads the new values and every other tag as it read
// them before, and whose untouched properties a general XML reader sees unchanged;
// padded packets keep their length, read-only ones are rewritten whole, and a PDF/A
// packet describes its new private properties.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "osmirapdf/model/pdfa_claim.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/model/xmp_writer.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/xml_check.hpp"
#include "support/readers.hpp"
#include "support/xmp.hpp"

namespace osmirapdf::model {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::kept_file;
using testing::parsed;

// Stands for a private namespace: a PDF/A packet has to describe properties set in it.
constexpr std::string_view kTest = "http://example.org/osmira-test/";

// The reader and writer under test work on bytes, while the outside tools take their reference
// values from utf8. The three forms of one file share the same utf8.
struct CorpusPacket {
  std::string name;    // the file's, with the form it was read in
  std::string bytes;   // as given to the reader
  std::string utf8;    // the packet's UTF-8 bytes, whose exiftool tags are the reference
};

// Every corpus packet, as stored and in UTF-16 both ways.
const std::vector<CorpusPacket>& writer_corpus_packets() {
  // Built on the first call and kept for the whole run, so references to its elements stay valid
  // after the call.
  static const std::vector<CorpusPacket> packets = [] {
    std::vector<CorpusPacket> out;
    for (const fs::path& file : osmirapdf::testing::metadata_corpus_files()) {
      const cos::Reader reader = testing::open_bytes(osmirapdf::testing::read_file(file));
      auto bytes = read_metadata_bytes(reader);
      // A file that cannot be read or has no metadata adds no packet; the tests therefore check
      // that the list is not empty.
      if (!bytes || !*bytes) continue;
      const std::string utf8 = **bytes;
      const std::string name = file.stem().string();
      out.push_back({name, utf8, utf8});
      // Drops what stands before the first tag. Without a tag, find gives npos, which substr would
      // refuse with an exception; the minimum turns that into the size and so into an empty view.
      const std::string_view from_tag = std::string_view(utf8).substr(std::min(utf8.find('<'), utf8.size()));
      out.push_back({name + " (UTF-16LE)", testing::utf16(utf8, false, true), utf8});
      out.push_back({name + " (UTF-16BE)", testing::utf16(from_tag, true, false), utf8});
    }
    return out;
  }();
  return packets;
}

TEST(XmpWriterCorpusTest, PacketsWithoutEditsComeBackByteForByte) {
  // With an empty list the loop would pass without checking a single packet.
  ASSERT_FALSE(writer_corpus_packets().empty());
  for (const CorpusPacket& packet : writer_corpus_packets()) {
    const ParsedPacket read = parsed(packet.bytes);
    EXPECT_EQ(write_packet(read).bytes, packet.bytes) << packet.name;
  }
}

// The exiftool tags of each file, by file.
std::map<std::string, json> exiftool_tags(const std::vector<fs::path>& files) {
  // -G1 gives keys such as XMP-dc:Title, the form the edit sets match against, and -struct keeps
  // structures nested, so that the extension schemas arrive as a list of objects.
  std::vector<std::string> argv{"exiftool", "-j", "-a", "-G1", "-struct", "-XMP:all"};
  for (const fs::path& file : files) argv.push_back(file.string());
  const auto listed = cached_command(argv);
  EXPECT_EQ(listed.exit_code, 0);
  std::map<std::string, json> out;
  for (json& entry : json::parse(listed.output)) {
    const std::string source = entry.at("SourceFile").get<std::string>();
    // The path differs between the original and the written file, so it must not stay among the
    // tags that are compared. It moves to the map's key.
    entry.erase("SourceFile");
    out[source] = std::move(entry);
  }
  return out;
}

// The general XML reader's properties of each file, by file.
json xml_trees(const std::vector<fs::path>& files) {
  // One run handles the whole list of files, and its answer is an object that the callers index by
  // path.
  std::vector<std::string> argv{osmirapdf::testing::python3(), OSMIRA_XMP_PROPERTIES_HELPER, "--canonical"};
  for (const fs::path& file : files) argv.push_back(file.string());
  const auto listed = cached_command(argv);
  EXPECT_EQ(listed.exit_code, 0);
  return json::parse(listed.output);
}

using PropertyNames = std::vector<std::pair<std::string, std::string>>;

// Each block is a list of properties, and a property starts with its namespace URI and local name.
// A block that loses its last property stays as an empty array, so a block that appears or
// vanishes still shows in the comparison. The argument is a copy, which is why its parts can be
// moved out.
json without_properties(json blocks, const PropertyNames& names) {
  for (json& block : blocks) {
    json kept = json::array();
    for (json& property : block) {
      const std::pair<std::string, std::string> name{property[0], property[1]};
      if (std::ranges::find(names, name) == names.end()) kept.push_back(std::move(property));
    }
    block = std::move(kept);
  }
  return blocks;
}

// Matches by prefix, so XMP-dc:Title also takes out XMP-dc:Title-de, and XMP-t: takes out that
// whole group. Erasing returns the next element, so the loop steps forward itself just when it
// keeps one.
json without_tags(json tags, const std::vector<std::string>& prefixes) {
  for (auto it = tags.begin(); it != tags.end();) {
    const bool edited = std::ranges::any_of(prefixes, [&](const std::string& p) { return it.key().starts_with(p); });
    it = edited ? tags.erase(it) : std::next(it);
  }
  return tags;
}

// One edit tried on each packet. The names in edited mask the XML reader's view and those in tags
// mask exiftool's; what is left must equal the original, and what tags selects must equal
// expected.
struct EditSet {
  std::string name;
  // Fills in the packet's edits and leaves its text and properties alone; the change takes effect
  // in write_packet.
  std::function<void(ParsedPacket&)> edit;
  PropertyNames edited;                     // the properties it sets or removes
  std::vector<std::string> tags;    // exiftool's tags of those
  // The edited tags as exiftool reads them after, given those it read before.
  std::function<json(const json& before)> expected;
};

MetadataValue text_value(std::string value) { return MetadataValue{std::move(value)}; }

// Holds multi-byte characters as well as & and <, so that encoding and escaping both have to
// survive the round trip.
const std::string kLongTitle = "Writer title \xE2\x80\x93 \xC3\xBC & <more>";

// In the edit maps an entry without a value removes the property, whereas a missing entry leaves
// it as it is. The last two sets are such removals.
std::vector<EditSet> edit_sets() {
  // The lambdas run after this function has returned, so they capture these strings by value.
  const std::string dc(xmp_ns::kDublinCore), pdf(xmp_ns::kPdf), xmp(xmp_ns::kXmpBasic), test(kTest);
  return {
      {"title", [](ParsedPacket& p) { p.edits.key_edits[MetadataKey::Title] = text_value(kLongTitle); }, {{dc, "title"}},
       {"XMP-dc:Title"},
       [](const json& before) {
         json out = {{"XMP-dc:Title", kLongTitle}};
         // The default title has the plain key and other languages a suffix. A language whose text
         // equalled the old default follows the new title: with default A, en A and de B, en
         // changes and de stays B. Without an earlier default, the languages keep their text.
         for (auto it = before.begin(); it != before.end(); ++it) {
           if (!it.key().starts_with("XMP-dc:Title-")) continue;
           const bool was_default = before.contains("XMP-dc:Title") && before["XMP-dc:Title"] == it.value();
           out[it.key()] = was_default ? json(kLongTitle) : it.value();
         }
         return out;
       }},
      {"author",
       [](ParsedPacket& p) {
         // A list replaces the earlier authors altogether, so the expected tag does not depend on
         // the packet's old content.
         p.edits.key_edits[MetadataKey::Author] = MetadataValue{MetadataValue::List{{"Ann Writer", "Bo & Co"}}};
       },
       {{dc, "creator"}}, {"XMP-dc:Creator"},
       [](const json&) { return json{{"XMP-dc:Creator", {"Ann Writer", "Bo & Co"}}}; }},
      {"producer", [](ParsedPacket& p) { p.edits.key_edits[MetadataKey::Producer] = text_value("Osmira test producer"); },
       {{pdf, "Producer"}}, {"XMP-pdf:Producer"},
       [](const json&) { return json{{"XMP-pdf:Producer", "Osmira test producer"}}; }},
      {"modification date",
       [](ParsedPacket& p) {
         // The first number is the offset from UTC in minutes: 120 reads back as +02:00.
         p.edits.key_edits[MetadataKey::ModDate] = MetadataValue{syntax::PdfDate{120, 2025, 6, 7, 8, 9, 10}};
       },
       {{xmp, "ModifyDate"}}, {"XMP-xmp:ModifyDate"},
       [](const json&) { return json{{"XMP-xmp:ModifyDate", "2025:06:07 08:09:10+02:00"}}; }},
      {"private properties of every kind",
       [test](ParsedPacket& p) {
         auto set = [&](std::string name, XmpValue value) {
           // The t is the preferred prefix; the property itself is identified by namespace and
           // name.
           p.edits.property_edits[{test, std::move(name)}] = PropertyEdit{"t", std::move(value)};
         };
         set("text", XmpValue{XmpValue::Text{"a & b"}});
         set("uri", XmpValue{XmpValue::Uri{"http://e/x?a=1&b=2"}});
         set("integer", XmpValue{std::int64_t{-42}});
         set("real", XmpValue{2.5});
         set("boolean", XmpValue{true});
         set("date", XmpValue{syntax::PdfDate{120, 2025, 6, 7, 8, 9, 10}});
         set("langAlt", XmpValue{XmpValue::LangAlt{{{"de", "D"}, {"x-default", "X"}}}});
         set("seq", XmpValue{XmpValue::Seq{{XmpValue{std::int64_t{1}}, XmpValue{std::int64_t{2}}}}});
         set("bag", XmpValue{XmpValue::Bag{{XmpValue{XmpValue::Uri{"urn:a"}}, XmpValue{XmpValue::Text{"b"}}}}});
       },
       {{test, "text"}, {test, "uri"}, {test, "integer"}, {test, "real"}, {test, "boolean"}, {test, "date"},
        {test, "langAlt"}, {test, "seq"}, {test, "bag"}},
       {"XMP-t:"},
       [](const json&) {
         // These are exiftool's readings, not the packet's text: names gain a capital, dates get
         // colons, numbers and booleans become JSON values, and the x-default item of langAlt has
         // no language suffix.
         return json{{"XMP-t:Text", "a & b"}, {"XMP-t:Uri", "http://e/x?a=1&b=2"}, {"XMP-t:Integer", -42},
                     {"XMP-t:Real", 2.5}, {"XMP-t:Boolean", true}, {"XMP-t:Date", "2025:06:07 08:09:10+02:00"},
                     {"XMP-t:LangAlt", "X"}, {"XMP-t:LangAlt-de", "D"}, {"XMP-t:Seq", {1, 2}},
                     {"XMP-t:Bag", {"urn:a", "b"}}};
       }},
      {"keywords removed", [](ParsedPacket& p) { p.edits.key_edits[MetadataKey::Keywords] = std::nullopt; },
       {{pdf, "Keywords"}}, {"XMP-pdf:Keywords"}, [](const json&) { return json::object(); }},
      {"format removed",
       [dc](ParsedPacket& p) { p.edits.property_edits[{dc, "format"}] = std::nullopt; }, {{dc, "format"}},
       {"XMP-dc:Format"}, [](const json&) { return json::object(); }},
  };
}

TEST(XmpWriterCorpusTest, EditsReadBackInEveryReaderWithEverythingElseKept) {
  const auto& packets = writer_corpus_packets();
  ASSERT_FALSE(packets.empty());
  std::vector<fs::path> originals;
  // The UTF-16 forms are compared with their UTF-8 source too, so a change of encoding must not
  // alter a tag.
  for (const CorpusPacket& packet : packets) originals.push_back(kept_file(packet.utf8, "packet.xmp"));
  const auto before_tags = exiftool_tags(originals);
  const json before_trees = xml_trees(originals);

  for (const EditSet& set : edit_sets()) {
    SCOPED_TRACE(set.name);
    std::vector<fs::path> outputs;
    std::vector<bool> claims_pdfa;
    for (const CorpusPacket& packet : packets) {
      SCOPED_TRACE(packet.name);
      ParsedPacket read = parsed(packet.bytes);
      // Read before the edit, since this tells whether the original claims PDF/A. The comparison
      // below needs it by index.
      claims_pdfa.push_back(read_pdfa_part(read.properties).has_value());
      set.edit(read);
      const WriterReport report = write_packet(read);
      // Real packets never need a fall-back: only UTF-16 and read-only ones are written whole.
      if (packet.bytes != packet.utf8) {
        // Spans refer to the UTF-8 text, not to the source bytes, so an edited UTF-16 packet is
        // written whole.
        EXPECT_EQ(report.whole_rewrite_reason, WholeRewriteReason::Utf16Source);
      } else if (report.whole_rewrite_reason) {
        EXPECT_EQ(report.whole_rewrite_reason, WholeRewriteReason::ReadOnly);
      }
      EXPECT_TRUE(osmirapdf::testing::expat_accepts(report.bytes));
      const ParsedPacket again = parsed(report.bytes);
      // A removed key has no value in the edits and must have none in the packet read back.
      for (const auto& [key, value] : read.edits.key_edits) EXPECT_EQ(key_value_in_packet(again, key), value);
      // Added in the order of the packets: the index i below ties together packets, originals,
      // outputs and claims_pdfa.
      outputs.push_back(kept_file(report.bytes, "packet.xmp"));
    }
    // A single run checks the files of this edit set together; one that is not well formed makes
    // the exit code differ from 0.
    std::vector<std::string> lint{"xmllint", "--noout"};
    for (const fs::path& output : outputs) lint.push_back(output.string());
    EXPECT_EQ(cached_command(lint).exit_code, 0);

    const auto after_tags = exiftool_tags(outputs);
    const json after_trees = xml_trees(outputs);
    for (std::size_t i = 0; i < packets.size(); ++i) {
      SCOPED_TRACE(packets[i].name);
      const json& before = before_tags.at(originals[i].string());
      const json& after = after_tags.at(outputs[i].string());
      std::vector<std::string> edited_tags = set.tags;
      PropertyNames edited = set.edited;
      // A PDF/A packet also describes new private properties.
      if (claims_pdfa[i]) {
        // Masked in both views and for each edit set, also for edits that need no description.
        edited_tags.push_back("XMP-pdfaExtension:");
        edited.emplace_back(xmp_ns::kPdfaExtension, "schemas");
      }
      EXPECT_EQ(without_tags(after, edited_tags), without_tags(before, edited_tags));
      json expected = set.expected(before);
      // Starts as an empty object rather than null, because a removal expects exactly that.
      json got = json::object();
      for (auto it = after.begin(); it != after.end(); ++it) {
        // Uses the set's own tags, not edited_tags, so that the masked extension schemas do not
        // turn up as unexpected values.
        if (std::ranges::any_of(set.tags, [&](const std::string& p) { return it.key().starts_with(p); }))
          got[it.key()] = it.value();
      }
      EXPECT_EQ(got, expected);
      EXPECT_EQ(without_properties(after_trees.at(outputs[i].string()), edited),
                without_properties(before_trees.at(originals[i].string()), edited));
    }
  }
}

const CorpusPacket& corpus_packet_named(std::string_view name) {
  for (const CorpusPacket& packet : writer_corpus_packets()) {
    if (packet.name == name) return packet;
  }
  // Marks the test as failed but lets it go on, so the caller still needs a packet to refer to: an
  // empty one that outlives the call.
  ADD_FAILURE() << "no packet of " << name;
  static const CorpusPacket none;
  return none;
}

TEST(XmpWriterCorpusTest, PaddingKeepsTheLengthOrGrowsAndReadOnlyPacketsAreRewritten) {
  // The plain names select the packets as stored; the UTF-16 forms carry a suffix and would be
  // rewritten whole.
  for (const std::string_view name : {"microtype", "microtype-code"}) {
    const CorpusPacket& packet = corpus_packet_named(name);
    for (const EditSet& set : edit_sets()) {
      ParsedPacket read = parsed(packet.bytes);
      set.edit(read);
      const WriterReport report = write_packet(read);
      EXPECT_FALSE(report.rewritten_whole) << name << " " << set.name;
      EXPECT_EQ(report.bytes.size(), packet.bytes.size()) << name << " " << set.name;
    }
  }

  // 211 bytes of padding do not hold a title this long: 2048 new padding characters.
  const CorpusPacket& meta = corpus_packet_named("l3pdfmeta");
  ParsedPacket read = parsed(meta.bytes);
  // Taken from the packet before the edit: the padding may grow, but the trailer after it has to
  // stay as it was.
  const auto trailer = packet_trailer_span(read.roots, read.text);
  ASSERT_TRUE(trailer.has_value());
  read.edits.key_edits[MetadataKey::Title] = text_value(std::string(400, 'T'));
  const WriterReport grown = write_packet(read);
  EXPECT_FALSE(grown.rewritten_whole);
  EXPECT_TRUE(grown.bytes.ends_with(xmp_padding(1, 2048, 2048) + std::string(read.text.substr(trailer->start))));
  EXPECT_GT(grown.bytes.size(), meta.bytes.size());

  std::size_t read_only = 0;
  for (const CorpusPacket& packet : writer_corpus_packets()) {
    // Takes the stored form alone, as UTF-16 would give another reason for the rewrite, and looks
    // for the mark in double quotes.
    if (packet.bytes != packet.utf8 || packet.bytes.find("end=\"r\"") == std::string::npos) continue;
    SCOPED_TRACE(packet.name);
    // Counted so that the test fails if the corpus holds no such packet.
    ++read_only;
    ParsedPacket original = parsed(packet.bytes);
    original.edits.key_edits[MetadataKey::Producer] = text_value("Osmira test producer");
    const WriterReport report = write_packet(original);
    EXPECT_EQ(report.whole_rewrite_reason, WholeRewriteReason::ReadOnly);
    // The rewrite brings its own header, and the trailer checked next replaces the one that marked
    // the packet read-only.
    EXPECT_TRUE(report.bytes.starts_with(std::string(kXmpPacketHeader) + "\n"));
    EXPECT_TRUE(report.bytes.ends_with(xmp_padding(1, 2048, 2048) + std::string(kXmpPacketTrailer)));
    // These spans come from the parse and still index the original text, so they give the old
    // source of each property. Even in a whole rewrite that source has to come back unchanged.
    for (const PacketProperty& property : original.properties) {
      // The edited property is skipped, as its old text may be gone.
      if (property.local_name == "Producer") continue;
      const std::string_view old_text =
          std::string_view(original.text).substr(property.span.start, property.span.end - property.span.start);
      EXPECT_NE(report.bytes.find(old_text), std::string::npos) << old_text;
    }
  }
  EXPECT_GT(read_only, 0u);
}

// The schemas exiftool lists for the test namespace.
std::vector<json> test_schemas(const json& tags) {
  std::vector<json> out;
  // A packet without extension schemas lacks this tag, and indexing a const json by a missing key
  // is not allowed.
  if (!tags.contains("XMP-pdfaExtension:Schemas")) return out;
  for (const json& schema : tags["XMP-pdfaExtension:Schemas"]) {
    // A schema without a namespace URI counts as an empty string and so does not match.
    if (schema.value("NamespaceURI", "") == kTest) out.push_back(schema);
  }
  return out;
}

TEST(XmpWriterCorpusTest, PdfaPacketDescribesNewPrivatePropertiesInItsBag) {
  const CorpusPacket& meta = corpus_packet_named("l3pdfmeta");
  ParsedPacket read = parsed(meta.bytes);
  // The lines below read through both optionals, so the test has to stop here if one is empty.
  ASSERT_TRUE(read.extension && read.extension->bag_insertion);
  const InsertionPoint bag = *read.extension->bag_insertion;
  // Three new properties, of which note alone needs a description: dc and pdfaid are exempt. The
  // schema count further down grows by one, not three.
  read.edits.property_edits[{std::string(kTest), "note"}] = PropertyEdit{"t", XmpValue{XmpValue::Text{"n"}}};
  read.edits.property_edits[{std::string(xmp_ns::kDublinCore), "source"}] =
      PropertyEdit{"dc", XmpValue{XmpValue::Text{"s"}}};
  read.edits.property_edits[{std::string(xmp_ns::kPdfaId), "amd"}] =
      PropertyEdit{"pdfaid", XmpValue{XmpValue::Text{"1"}}};
  const WriterReport first = write_packet(read);
  EXPECT_FALSE(first.rewritten_whole);
  // The schema item follows the Bag's last item, indented as the Bag's items are.
  const std::string before_bag(read.text.substr(bag.offset - 200, 200));
  EXPECT_NE(first.bytes.find(before_bag + bag.indentation +
                             "<rdf:li rdf:parseType=\"Resource\"><pdfaSchema:schema>Properties in the t namespace"),
            std::string::npos);

  const auto first_tags = exiftool_tags({kept_file(first.bytes, "packet.xmp")}).begin()->second;
  const auto schemas = test_schemas(first_tags);
  ASSERT_EQ(schemas.size(), 1u);
  EXPECT_EQ(schemas[0]["Property"],
            (json{{{"Name", "note"}, {"ValueType", "Text"}, {"Category", "external"}, {"Description", "t:note"}}}));
  // The packet's own schemas remain beside the new one.
  EXPECT_EQ(first_tags["XMP-pdfaExtension:Schemas"].size(), read.extension->schemas.size() + 1);

  // A later write of another property of the namespace adds to that schema's Seq.
  ParsedPacket again = parsed(first.bytes);
  again.edits.property_edits[{std::string(kTest), "counts"}] =
      PropertyEdit{"t", XmpValue{XmpValue::Seq{{XmpValue{std::int64_t{1}}, XmpValue{std::int64_t{2}}}}}};
  const WriterReport second = write_packet(again);
  EXPECT_FALSE(second.rewritten_whole);
  // The padding gives up as many bytes as the second property and its description take.
  EXPECT_EQ(second.bytes.size(), first.bytes.size());
  const auto second_tags = exiftool_tags({kept_file(second.bytes, "packet.xmp")}).begin()->second;
  const auto extended = test_schemas(second_tags);
  // Still one schema for the namespace: counts was added after note, not given a schema of its
  // own.
  ASSERT_EQ(extended.size(), 1u);
  ASSERT_EQ(extended[0]["Property"].size(), 2u);
  EXPECT_EQ(extended[0]["Property"][1]["Name"], "counts");
  EXPECT_EQ(extended[0]["Property"][1]["ValueType"], "Seq Integer");
  EXPECT_EQ(second_tags["XMP-pdfaExtension:Schemas"].size(), first_tags["XMP-pdfaExtension:Schemas"].size());
  EXPECT_EQ(cached_command({"xmllint", "--noout", kept_file(second.bytes, "packet.xmp").string()}).exit_code, 0);
}

}  // namespace
}  // namespace osmirapdf::model
