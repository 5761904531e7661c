// The conformance claims of real documents: the merged metadata against pdfinfo's
// Info fields and exiftool's XMP values, the PDF/A claim and output intent of a PDF/A
// document against exiftool and qpdf, and the session's XMP status of every file.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/model/pdfa_claim.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/readers.hpp"
#include "support/xmp_oracles.hpp"

namespace osmirapdf::model {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::read_file;

// What the two tools say of one file's metadata sources.
struct ToolMetadata {
  // Keyed by pdfinfo's field name, with the value as printed text.
  std::map<std::string, std::string> info;  // pdfinfo -isodates
  std::optional<json> xmp;                  // exiftool's tags of the packet, when there is one
};

// Failures here are recorded with EXPECT, so the caller still gets whatever was read. An empty xmp
// means that the catalog gave no metadata bytes.
ToolMetadata tool_metadata(const fs::path& file, const cos::Reader& reader) {
  ToolMetadata tools;
  const auto shown = cached_command({"pdfinfo", "-isodates", file.string()});
  EXPECT_EQ(shown.exit_code, 0);
  tools.info = testing::pdfinfo_fields(shown.output);
  const auto bytes = read_metadata_bytes(reader);
  EXPECT_TRUE(bytes.has_value());
  if (bytes && *bytes) {
    // The packet goes into a file of its own, so exiftool sees the XMP alone and not the PDF
    // around it.
    const fs::path kept = osmirapdf::testing::kept_file(**bytes, "packet.xmp");
    // The -G1 option puts the group before each tag, which gives names such as XMP-pdfaid:Part
    // that exiftool_claim looks up. With -j the output is an array with one object per file, hence
    // at(0) below.
    const auto listed = cached_command({"exiftool", "-j", "-a", "-G1", "-struct", "-XMP:all", kept.string()});
    EXPECT_EQ(listed.exit_code, 0);
    tools.xmp = json::parse(listed.output).at(0);
  }
  return tools;
}

// pdfinfo's value of a shared key, in our terms.
std::optional<MetadataValue> pdfinfo_value(const std::map<std::string, std::string>& fields,
                                           MetadataKey key) {
  // The key must have an Info name, since it is dereferenced unchecked. The callers pass keys from
  // kSharedMetadataKeys.
  const auto found = fields.find(std::string(*metadata_key_info(key).info_key));
  if (found == fields.end()) return std::nullopt;
  switch (key) {
    // Info holds the authors as one text. It is split into a list so that it compares with the
    // list form used for claims; a text with no names in it counts as absent.
    case MetadataKey::Author: {
      auto names = split_author_names(found->second);
      if (names.empty()) return std::nullopt;
      return MetadataValue{MetadataValue::List{std::move(names)}};
    }
    case MetadataKey::CreationDate:
    case MetadataKey::ModDate: {
      const auto date = testing::pdfinfo_date(found->second);
      // A date that cannot be read counts as absent, not as a failure.
      if (!date) return std::nullopt;
      return MetadataValue{*date};
    }
    default:
      return MetadataValue{found->second};
  }
}

// The index is a position in kSharedMetadataKeys, so the cases must keep that order: 0 is the
// title, 6 the creation date and 7 the modification date. Anything above 7 would also land on the
// modification date.
std::optional<MetadataValue> claims_value(const MetadataClaims& claims, std::size_t index) {
  auto text = [](const std::optional<std::string>& value) -> std::optional<MetadataValue> {
    if (!value) return std::nullopt;
    return MetadataValue{*value};
  };
  auto date = [](const std::optional<syntax::PdfDate>& value) -> std::optional<MetadataValue> {
    if (!value) return std::nullopt;
    return MetadataValue{*value};
  };
  switch (index) {
    case 0:
      return text(claims.title);
    case 1:
      if (!claims.author) return std::nullopt;
      return MetadataValue{MetadataValue::List{*claims.author}};
    case 2:
      return text(claims.subject);
    case 3:
      return text(claims.keywords);
    case 4:
      return text(claims.creator);
    case 5:
      return text(claims.producer);
    case 6:
      return date(claims.created);
    default:
      return date(claims.modified);
  }
}

// Two absent values are equal, and an absent one never equals a present one. The values are
// compared only when both are there.
bool same_value(const std::optional<MetadataValue>& a, const std::optional<MetadataValue>& b) {
  return a.has_value() == b.has_value() && (!a || metadata_values_equal(*a, *b));
}

// exiftool's PDF/A part and conformance as one claim text.
std::optional<std::string> exiftool_claim(const json& tags) {
  // Part 2 with conformance B gives "2B". Without a part there is no claim, even if a conformance
  // tag exists.
  if (!tags.contains("XMP-pdfaid:Part")) return std::nullopt;
  std::string text = testing::json_text(tags["XMP-pdfaid:Part"]);
  if (tags.contains("XMP-pdfaid:Conformance")) text += testing::json_text(tags["XMP-pdfaid:Conformance"]);
  return text;
}

// Keys written twice in the Info dictionary: we read the first entry, both tools the
// last one.
std::vector<std::size_t> repeated_info_keys(const cos::Reader& reader) {
  // Holds positions in kSharedMetadataKeys. It stays empty when the Info dictionary is absent or
  // cannot be read.
  std::vector<std::size_t> repeated;
  const auto info = read_info_dict(reader);
  if (!info || !*info) return repeated;
  for (std::size_t i = 0; i < kSharedMetadataKeys.size(); ++i) {
    const auto name = *metadata_key_info(kSharedMetadataKeys[i]).info_key;
    // Counts the raw entries, because a lookup by name would return one value and hide the
    // repetition.
    if (std::ranges::count_if(*(*info)->dict, [&](const syntax::DictEntry& e) { return e.key == name; }) > 1)
      repeated.push_back(i);
  }
  return repeated;
}

// Works out the expected merge from the tools' values alone: first which source leads, then each
// field, then the list of fields where the sources differ. The claims must match at each stage.
TEST(ConformanceCorpusTest, MergedFieldsFollowTheToolsOfThePrimarySource) {
  std::size_t xmp_primary = 0;
  std::size_t info_primary = 0;
  for (const fs::path& file : osmirapdf::testing::metadata_corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    const cos::Reader reader = testing::open_bytes(read_file(file));
    auto claims = read_conformance_claims(reader);
    ASSERT_TRUE(claims.has_value()) << claims.error().message();
    const ToolMetadata tools = tool_metadata(file, reader);
    ASSERT_EQ(claims->xmp, tools.xmp ? XmpState::Parsed : XmpState::Absent);
    // A named empty object, so that tags can refer to it when there is no packet and the lookups
    // below find nothing.
    const json no_tags = json::object();
    const json& tags = tools.xmp ? *tools.xmp : no_tags;

    // Both arrays run parallel to the eight shared keys, and slot 7 is the modification date used
    // for the choice below.
    std::optional<MetadataValue> xmp[8];
    std::optional<MetadataValue> info[8];
    for (std::size_t i = 0; i < 8; ++i) {
      if (tools.xmp) xmp[i] = testing::exiftool_value(tags, kSharedMetadataKeys[i]);
      info[i] = pdfinfo_value(tools.info, kSharedMetadataKeys[i]);
    }
    // The instants of the two modification dates decide, unless the file claims PDF/A
    // (no corpus file is PDF 2.0).
    const auto* xmp_date = xmp[7] ? std::get_if<syntax::PdfDate>(&xmp[7]->value) : nullptr;
    // A null pointer means that the source has no usable modification date.
    const auto* info_date = info[7] ? std::get_if<syntax::PdfDate>(&info[7]->value) : nullptr;
    // XMP leads when it has a PDF/A part, or has a date while Info has none or an earlier one.
    // Equal instants, or an XMP packet without a date, leave Info in the lead.
    const bool expect_xmp =
        tools.xmp && (tags.contains("XMP-pdfaid:Part") ||
                      (xmp_date && (!info_date || syntax::date_instant(*xmp_date) > syntax::date_instant(*info_date))));
    EXPECT_EQ(claims->xmp_preferred, expect_xmp);
    // Counts files per leading source, so that the checks after the loop can tell whether each
    // branch was really exercised.
    ++(expect_xmp ? xmp_primary : info_primary);

    const auto repeated = repeated_info_keys(reader);
    std::vector<std::uint8_t> disagreements;
    for (std::size_t i = 0; i < 8; ++i) {
      // For a repeated key the tools and the reader pick different entries, so a comparison would
      // say nothing about the merge.
      if (std::ranges::find(repeated, i) != repeated.end()) continue;
      const auto& primary = expect_xmp ? xmp[i] : info[i];
      const auto& fallback = expect_xmp ? info[i] : xmp[i];
      // The other source fills a field only where the leading one has no value.
      EXPECT_TRUE(same_value(claims_value(*claims, i), primary ? primary : fallback))
          << metadata_key_info(kSharedMetadataKeys[i]).xmp_name;
      // A value present on one side only is a disagreement too. Without a packet there is nothing
      // to disagree with.
      if (tools.xmp && !same_value(xmp[i], info[i])) disagreements.push_back(static_cast<std::uint8_t>(i));
    }
    // The expected list left out the repeated keys, so they must go from the actual list as well
    // before the two are compared.
    std::erase_if(claims->disagreements, [&](std::uint8_t i) { return std::ranges::find(repeated, i) != repeated.end(); });
    EXPECT_EQ(claims->disagreements, disagreements);
    // These files are not PDF 2.0; the test with the forced version below shows a file where the
    // list is filled.
    EXPECT_TRUE(claims->kept_info_keys.empty());
    // Without a packet both sides are empty.
    EXPECT_EQ(claims->pdfa, exiftool_claim(tags));
  }
  // xorg-docs' files have no ModifyDate, so Info is primary there.
  EXPECT_GT(info_primary, 0u);
  // Whether some file lets XMP lead depends on the corpus at hand, so this is required only when
  // the helper says that its counts apply.
  if (osmirapdf::testing::corpus_counts_hold()) {
    EXPECT_GT(xmp_primary, 0u);
  }
}

// Every packet of the corpus is parsed for the session, with exiftool's claim.
TEST(ConformanceCorpusTest, SessionXmpStatusIsParsedWithTheClaim) {
  // Counts the files that have a packet, so the test cannot pass by skipping them all.
  std::size_t packets = 0;
  for (const fs::path& file : osmirapdf::testing::metadata_corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    // The model services are the one service supplied; reading the XMP status has to work without
    // the other three.
    const Document doc(cos::ObjectStore(testing::open_bytes(read_file(file))),
                       DocumentServices{model_services(), nullptr, nullptr, nullptr});
    const auto status = read_xmp_status(doc);
    ASSERT_TRUE(status.has_value()) << status.error().message();
    const auto bytes = read_metadata_bytes(doc.reader());
    ASSERT_TRUE(bytes.has_value());
    // No metadata stream means no claim to compare, so the state is the only thing checked for
    // such a file.
    if (!*bytes) {
      EXPECT_EQ(status->state, XmpStatus::State::NoStream);
      continue;
    }
    ++packets;
    EXPECT_EQ(status->state, XmpStatus::State::Xmp);
    // The status must carry the packet byte for byte, as read from the stream.
    EXPECT_EQ(status->text, **bytes);
    const ToolMetadata tools = tool_metadata(file, doc.reader());
    ASSERT_TRUE(tools.xmp.has_value());
    EXPECT_EQ(status->pdfa, exiftool_claim(*tools.xmp));
  }
  EXPECT_GT(packets, 0u);
}

// The profile stream of the first GTS_PDFA1 output intent, by its object number.
std::optional<std::uint32_t> pdfa_profile_number(const cos::Reader& reader) {
  // A failure at any step ends in an empty result, which the caller turns into a test failure.
  const auto root = cos::catalog(reader);
  if (!root) return std::nullopt;
  const syntax::Object* intents = syntax::dict_get(**root, "OutputIntents");
  if (intents == nullptr) return std::nullopt;
  const auto array = resolve_array(reader, *intents);
  if (!array || !*array) return std::nullopt;
  for (const syntax::Object& element : ***array) {
    const auto intent = resolve_dict(reader, element);
    // The elements may be references, so each is resolved first. Entries that are not
    // dictionaries, or that have another S, are passed over.
    if (!intent || !*intent || syntax::dict_get_name(***intent, "S") != "GTS_PDFA1") continue;
    const syntax::Object* profile = syntax::dict_get(***intent, "DestOutputProfile");
    // Only a profile held by reference has an object number. A direct one is skipped and the
    // search goes on to the next intent.
    if (profile != nullptr && profile->as_reference() != nullptr) return profile->as_reference()->number;
  }
  return std::nullopt;
}

TEST(ConformanceCorpusTest, PdfaDocumentClaimsItsPartAndItsIntentsColour) {
  const fs::path file = osmirapdf::testing::corpus_file("l3pdfmeta.pdf");
  const cos::Reader reader = testing::open_bytes(read_file(file));
  const auto claims = read_conformance_claims(reader);
  ASSERT_TRUE(claims.has_value());
  const ToolMetadata tools = tool_metadata(file, reader);
  ASSERT_TRUE(tools.xmp.has_value());
  EXPECT_EQ(claims->pdfa, "2B");
  EXPECT_EQ(claims->pdfa, exiftool_claim(*tools.xmp));
  EXPECT_EQ(claims->pdfua, std::nullopt);

  const auto profile = pdfa_profile_number(reader);
  ASSERT_TRUE(profile.has_value());
  // Asks qpdf for the decoded profile, so the expected colour does not come from the code under
  // test.
  const auto shown = cached_command(
      {"qpdf", "--show-object=" + std::to_string(*profile), "--filtered-stream-data", file.string()});
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(shown));
  // Must come before the substr, which throws when the start lies beyond the end of the text.
  ASSERT_GE(shown.output.size(), 20u);
  // Bytes 16 to 19 of an ICC profile header name its colour space in four characters, padded with
  // a space.
  EXPECT_EQ(shown.output.substr(16, 4), "RGB ");
  EXPECT_EQ(read_output_intent(reader), IntentColour::Rgb);
  EXPECT_EQ(read_conformance_context(reader), ContentColourTarget::Rgb);
  // False although the file claims PDF/A. The packet with a PDF/UA part in the last test gives
  // true.
  EXPECT_EQ(document_conformance(reader), false);

  osmirapdf::testing::TempDir dir;
  const fs::path copy = dir.path() / "no-intents.pdf";
  // Removes the output intents and keeps the metadata, so that the effect of the intent can be
  // told apart from that of the claim.
  const auto made = osmirapdf::testing::run_command(
      {osmirapdf::testing::python3(), "-c",
       "import sys, pikepdf\npdf = pikepdf.open(sys.argv[1])\ndel pdf.Root.OutputIntents\npdf.save(sys.argv[2])",
       file.string(), copy.string()});
  ASSERT_EQ(made.exit_code, 0);
  const cos::Reader without = testing::open_bytes(read_file(copy));
  EXPECT_EQ(read_output_intent(without), IntentColour::None);
  // The colour limit comes from the intent: without it content colours are unconstrained, even
  // though the packet still claims 2B.
  EXPECT_EQ(read_conformance_context(without), ContentColourTarget::Unconstrained);
  EXPECT_EQ(read_conformance_claims(without)->pdfa, "2B");
}

// The original and the copy differ in the forced version. Info leads in the original and XMP in
// the copy, so the version alone turns the choice.
TEST(ConformanceCorpusTest, Pdf2CopyPrefersXmpAndKeepsItsInfoKeys) {
  const fs::path file = osmirapdf::testing::corpus_file("microtype.pdf");
  const auto made = osmirapdf::testing::qpdf_copy(file, {"--force-version=2.0"});
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(made.made));
  ASSERT_FALSE(made.path.empty());
  const cos::Reader original = testing::open_bytes(read_file(file));
  const cos::Reader reader = testing::open_bytes(read_file(made.path));
  ASSERT_EQ(is_pdf2(reader), true);
  EXPECT_EQ(read_conformance_claims(original)->xmp_preferred, false);
  const auto claims = read_conformance_claims(reader);
  ASSERT_TRUE(claims.has_value());
  EXPECT_TRUE(claims->xmp_preferred);

  const auto shown = cached_command({"pdfinfo", "-isodates", made.path.string()});
  ASSERT_EQ(shown.exit_code, 0);
  const auto fields = testing::pdfinfo_fields(shown.output);
  std::vector<std::uint8_t> carried;
  // Stops before positions 6 and 7, the two dates, which are not expected among the kept keys.
  // What remains are the text fields and the author, as far as pdfinfo shows them in the copy.
  for (std::uint8_t i = 0; i < 6; ++i) {
    if (fields.contains(std::string(*metadata_key_info(kSharedMetadataKeys[i]).info_key))) carried.push_back(i);
  }
  // Guards against two empty lists matching and proving nothing.
  EXPECT_FALSE(carried.empty());
  EXPECT_EQ(claims->kept_info_keys, carried);
}

TEST(ConformanceCorpusTest, PdfuaPacketIsClaimedAsExiftoolReadsIt) {
  // A minimal packet whose single property is the PDF/UA part, so no PDF/A claim can influence the
  // result.
  const std::string packet =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
      " <rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
      "  <rdf:Description rdf:about='' xmlns:pdfuaid='http://www.aiim.org/pdfua/ns/id/'>\n"
      "   <pdfuaid:part>1</pdfuaid:part>\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n"
      "<?xpacket end='w'?>";
  const fs::path kept = osmirapdf::testing::kept_file(packet, "pdfua.xmp");
  const auto listed = cached_command({"exiftool", "-j", "-G1", "-XMP-pdfuaid:Part", kept.string()});
  ASSERT_EQ(listed.exit_code, 0);
  // The null default makes a missing tag fail this comparison instead of throwing. The part is
  // expected as a JSON number, not as text.
  EXPECT_EQ(json::parse(listed.output).at(0).value("XMP-pdfuaid:Part", json()), json(1));

  // Length is computed from the packet, so the text can be edited without breaking the stream.
  const cos::Reader reader = testing::open_objects(
      {"<< /Type /Catalog /Metadata 2 0 R >>",
       "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) + " >>\nstream\n" + packet +
           "\nendstream"});
  EXPECT_EQ(document_conformance(reader), true);
  EXPECT_EQ(read_conformance_claims(reader)->pdfua, 1);
}

}  // namespace
}  // namespace osmirapdf::model
