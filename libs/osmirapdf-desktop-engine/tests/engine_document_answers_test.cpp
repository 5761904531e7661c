// The answers about a whole document through the real engine program over pipes: the
// XMP packet, the document description, the signature restriction check and the
// sanitise preview's category list. Small documents written here give the exact
// answers; the corpus, qpdf's encrypted copies and pdfsig's signed copies are held
// against what pdfinfo, pdffonts, qpdf and pdfsig report.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "osmirapdf/engine/source/remote_source.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/pdffonts.hpp"
#include "osmirapdf/testing/qpdf_streams.hpp"
#include "osmirapdf/testing/signer.hpp"
#include "support/edit_session.hpp"
#include "support/engine_process.hpp"
#include "support/event_log.hpp"
#include "support/protection_tools.hpp"

namespace osmirapdf::engine::answers_test {
namespace {

namespace fs = std::filesystem;
namespace event = protocol::event;
namespace request = protocol::request;
namespace query = protocol::query;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using Kind = protocol::ErrorKind;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::write_file;
using testing::answer_text;
using testing::one_op_log;
using testing::secret_text;

// A catalog with `entries` and one page (objects 1 to 3), then `more` objects from 4,
// and the trailer's extra entries.
std::string one_page_pdf(const std::string& entries, const std::vector<std::string>& more = {},
                         const std::string& trailer = "", std::size_t pages = 1) {
  // By the code, the objects in `more` start at 3 and the pages follow them. With none the page is
  // object 3; with three it is object 6, which is why the certified document's page is "p6.0".
  osmirapdf::testing::PdfFixture fixture;
  fixture.object(1, "<< /Type /Catalog /Pages 2 0 R " + entries + " >>");
  std::string kids;
  // The page numbers are worked out before those objects are written, so this sum must agree with
  // the order in which the counter below hands out numbers.
  for (std::size_t i = 0; i < pages; ++i) kids += std::to_string(3 + more.size() + i) + " 0 R ";
  fixture.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  std::uint32_t number = 3;
  for (const std::string& body : more) fixture.object(number++, body);
  for (std::size_t i = 0; i < pages; ++i) fixture.object(number++, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  // The counter now stands one past the highest object, which is what /Size means: one extra
  // object and three pages use 3 to 6, and /Size is 7.
  fixture.table("/Size " + std::to_string(number) + " /Root 1 0 R " + trailer);
  return fixture.bytes();
}

std::string stream_object(const std::string& dict, const std::string& data) {
  // /Length counts the data alone; the line break before endstream is not part of it.
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The description is a run of XML attributes put into an empty element, so the caller must escape
// quotes itself. An empty one gives a well-formed packet that claims nothing.
std::string xmp_packet(const std::string& description) {
  return R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
         R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
         R"(<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" )" +
         description + R"(/></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";
}

// The document holding `packet` as its catalog's metadata stream (object 3).
std::string with_metadata(const std::string& packet) {
  // The stream is the single extra object, so it is 3 and the page becomes 4.
  return one_page_pdf("/Metadata 3 0 R", {stream_object("/Type /Metadata /Subtype /XML", packet)});
}

std::string utf16le_with_mark(std::string_view ascii) {
  std::string out("\xff\xfe", 2);
  for (const char c : ascii) {
    // Little-endian puts the low byte first, and the high byte is zero for ASCII alone, so other
    // text cannot go through here.
    out += c;
    out += '\0';
  }
  return out;
}

// An operation that touches the document as a whole, used wherever a test asks which signatures a
// full rewrite would break.
const std::string kSanitiseLog = one_op_log("sanitise", R"({"categories":["metadata"]})");

// Adds short calls that turn the engine's replies into text or JSON. One engine process serves the
// many documents of a test, told apart by their ids.
class EngineDocumentAnswersTest : public testing::EngineEditSession {
 protected:
  // The session serves documents from disk, so the bytes go to a file first. The id is also in the
  // file's name, which keeps the documents of one test apart.
  protocol::DocId open_pdf(const std::string& bytes) {
    const protocol::DocId doc = next_doc++;
    const fs::path file = dir.path() / ("doc" + std::to_string(doc) + ".pdf");
    write_file(file, bytes);
    open(doc, file);
    return doc;
  }
  // The answer's text, or "error " and the Error's message.
  std::string answered(protocol::DocId doc, protocol::Query asked) {
    const auto answer = ask(request::Query{next_req++, doc, std::move(asked)});
    if (const auto* text = std::get_if<event::Answer>(&answer)) return text->json;
    if (const auto* error = std::get_if<event::Error>(&answer)) {
      // The kind must be the one that belongs to the message, so a test that expects "error
      // source" checks the kind as well without saying so.
      EXPECT_EQ(error->kind, testing::kind_of_failure_named(error->message)) << error->message;
      return "error " + error->message;
    }
    // A reply of another type becomes text that matches no expected answer, so the comparison
    // fails and shows what came.
    return "another event: " + answer_text(answer);
  }
  std::string violations(protocol::DocId doc, const std::string& log) {
    return answered(doc, query::WouldViolate{secret_text(log)});
  }
  // Works like the query helper above, for a request that has its own reply type, and also checks
  // that the reply names the document asked about.
  std::string description_text(protocol::DocId doc) {
    const auto answer = ask(request::DescribeDocument{next_req++, doc});
    if (const auto* properties = std::get_if<event::Properties>(&answer)) {
      EXPECT_EQ(properties->doc, doc);
      return properties->json;
    }
    if (const auto* error = std::get_if<event::Error>(&answer)) return "error " + error->message;
    return "another event: " + answer_text(answer);
  }
  Json description(protocol::DocId doc) {
    const std::string text = description_text(doc);
    // A failed parse gives a discarded value instead of throwing, and the check below then shows
    // the text that was no JSON.
    const Json json = Json::parse(text, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << text;
    return json;
  }

  // Shared by open_pdf and by the tests that open files themselves, so an id is not used twice
  // within a test.
  protocol::DocId next_doc = 1;
};

TEST_F(EngineDocumentAnswersTest, XmpPacketsAsTheReaderSeesThem) {
  const std::string claims_2b = xmp_packet(R"(pdfaid:part="2" pdfaid:conformance="B")");
  const std::string claims_4 = xmp_packet(R"(pdfaid:part="4")");
  // The entities must come back in the xml as they are stored, while the backslash and the quotes
  // have to survive the escaping of the JSON answer.
  const std::string quoted = xmp_packet(R"(pdfaid:part="3" pdfaid:conformance="A" pdfaid:amd="a \ &quot;b&quot;")");
  EXPECT_EQ(answered(open_pdf(one_page_pdf("")), query::XmpPacket{}), R"({"status":"absent"})");
  // The claim is the part followed by the conformance letter, "2" and "B" giving "2B". The next
  // packet has no letter and answers just "4".
  EXPECT_EQ(Json::parse(answered(open_pdf(with_metadata(claims_2b)), query::XmpPacket{})),
            (Json{{"status", "parsed"}, {"xml", claims_2b}, {"pdfa", "2B"}}));
  EXPECT_EQ(Json::parse(answered(open_pdf(with_metadata(claims_4)), query::XmpPacket{})),
            (Json{{"status", "parsed"}, {"xml", claims_4}, {"pdfa", "4"}}));
  EXPECT_EQ(Json::parse(answered(open_pdf(with_metadata(quoted)), query::XmpPacket{})),
            (Json{{"status", "parsed"}, {"xml", quoted}, {"pdfa", "3A"}}));
  // No claim at all, and bytes that are no XML: the bad byte is shown replaced.
  EXPECT_EQ(Json::parse(answered(open_pdf(with_metadata(xmp_packet(""))), query::XmpPacket{})),
            (Json{{"status", "parsed"}, {"xml", xmp_packet("")}}));
  // The bytes ef bf bd are the UTF-8 form of the replacement character. They stand in a literal of
  // their own because a raw string would not read the escapes.
  EXPECT_EQ(answered(open_pdf(with_metadata("not \xff xml")), query::XmpPacket{}),
            R"({"status":"malformed","xml":"not )" "\xef\xbf\xbd" R"( xml"})");
  // Stored as UTF-16: answered as the text it holds, not as its bytes.
  EXPECT_EQ(Json::parse(answered(open_pdf(with_metadata(utf16le_with_mark(claims_2b))), query::XmpPacket{})),
            (Json{{"status", "parsed"}, {"xml", claims_2b}, {"pdfa", "2B"}}));
  EXPECT_TRUE(engine.wait().lines.empty());
}

// The metadata stream lies beyond the bytes the open reads: while the desktop program
// refuses them, every answer that needs the packet fails with the source's code alone.
TEST_F(EngineDocumentAnswersTest, AnUnreadablePacketEndsTheAnswersWithItsCode) {
  // The spaces make the stream three chunks longer than its packet, so reading it needs ranges
  // that the open did not fetch.
  const std::string packet = xmp_packet(R"(pdfaid:part="2" pdfaid:conformance="B")") +
                             std::string(3 * kRemoteChunkSize, ' ');
  const auto doc = open_pdf(with_metadata(packet));
  // From here on the hook answers the engine's range requests with a failure in place of the
  // file's bytes. It is set after the open, which needs its reads to work.
  engine.hook_ranges([&](const event::ReadRange& range) {
    engine.send(request::RangeFailed{range.req, Kind::Io, "refused"});
    return true;
  });
  // The answer is the code "source"; the text "refused" sent with the failure does not appear in
  // it.
  EXPECT_EQ(answered(doc, query::XmpPacket{}), "error source");
  EXPECT_EQ(description_text(doc), "error source");
  engine.hook_ranges(nullptr);
  // The same two questions now succeed in the same session, so a failed read must not be
  // remembered as the packet's state.
  EXPECT_EQ(Json::parse(answered(doc, query::XmpPacket{}))["pdfa"], "2B");
  EXPECT_EQ(description(doc)["xmp"]["pdfa"], "2B");
}

TEST_F(EngineDocumentAnswersTest, DescriptionsOfSmallDocuments) {
  // Info with a title that needs escaping, dates in the three forms, labels i, ii, 3.
  const auto dated = open_pdf(one_page_pdf(
      "/PageLabels << /Nums [0 << /S /r >> 2 << /S /D /St 3 >>] >>",
      {"<< /Title (A \\\"q\\\" \\\\ b) /CreationDate (D:20240102030405+01'00') /ModDate (D:20240102030405Z) >>"},
      "/Info 3 0 R", 3));
  // The description has two views of the same Info entries: "properties" gives dates in ISO form,
  // "metadata" keeps them as the file writes them.
  const Json first = description(dated);
  const Json& properties = first["properties"];
  EXPECT_EQ(properties["title"], "A \"q\" \\ b");
  // The PDF offset +01'00' becomes +01:00, and the Z of the next date stays a Z.
  EXPECT_EQ(properties["created"], "2024-01-02T03:04:05+01:00");
  EXPECT_EQ(properties["modified"], "2024-01-02T03:04:05Z");
  EXPECT_FALSE(properties.contains("author"));
  // The properties leave the packet out when there is none, while the top-level "xmp" is still
  // present and says so.
  EXPECT_FALSE(properties.contains("xmp"));
  EXPECT_FALSE(properties.contains("encryption"));
  EXPECT_EQ(properties["pageCount"], 3);
  EXPECT_EQ(properties["fonts"], Json::array());
  EXPECT_EQ(properties["signatures"], 0);
  EXPECT_EQ(properties["contains"], (Json{{"javascript", false}, {"attachments", 0}, {"forms", false}}));
  EXPECT_EQ(first["metadata"]["created"], "D:20240102030405+01'00'");
  EXPECT_EQ(first["metadata"]["modified"], "D:20240102030405Z");
  EXPECT_EQ(first["metadata"]["title"], "A \"q\" \\ b");
  EXPECT_EQ(first["metadata"]["authors"], Json::array());
  EXPECT_EQ(first["metadata"]["source"], "info");
  EXPECT_EQ(first["metadata"]["packet"], "absent");
  EXPECT_EQ(first["xmp"], (Json{{"status", "absent"}}));
  // The first range covers pages 0 and 1 in lower-case roman. The second starts at page 2 in
  // decimal, and its /St makes that page 3.
  EXPECT_EQ(first["labels"], (Json{"i", "ii", "3"}));
  // The keys stand in their fixed order.
  const std::string text = description_text(dated);
  EXPECT_TRUE(text.starts_with(R"({"properties":{"title":)")) << text;
  EXPECT_NE(text.find(R"("contains":{"javascript":false,"attachments":0,"forms":false}},"metadata":{"title":)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(,"xmp":{"status":"absent"},"labels":["i","ii","3"]})"), std::string::npos) << text;

  // A date without an offset; a page no label range covers shows its number; a
  // document without labels has no "labels".
  const auto plain = open_pdf(one_page_pdf("/PageLabels << /Nums [1 << /S /r >>] >>",
                                           {"<< /CreationDate (D:20240102030405) >>"}, "/Info 3 0 R", 2));
  const Json second = description(plain);
  // No offset is made up for a date without one: the ISO form ends after the seconds.
  EXPECT_EQ(second["properties"]["created"], "2024-01-02T03:04:05");
  EXPECT_EQ(second["metadata"]["created"], "D:20240102030405");
  EXPECT_FALSE(second["properties"].contains("title"));
  EXPECT_FALSE(second["metadata"].contains("title"));
  // The range starts at index 1, so page 0 gets its plain number "1". Counting restarts where the
  // range begins, which makes the next page i and not ii.
  EXPECT_EQ(second["labels"], (Json{"1", "i"}));
  EXPECT_FALSE(description(open_pdf(one_page_pdf(""))).contains("labels"));
  EXPECT_TRUE(engine.wait().lines.empty());
}

// The record is kept between two descriptions and dropped by an edit and by an
// adopted save.
TEST_F(EngineDocumentAnswersTest, TheKeptRecordFollowsEditsAndAdoptedSaves) {
  // The packet carries a claim that the edit removes, so a record kept past the edit would still
  // show it.
  const std::string original = with_metadata(xmp_packet(R"(pdfaid:part="2" pdfaid:conformance="B")"));
  const auto doc = open_pdf(original);
  const std::string first = description_text(doc);
  // Nothing changed between the two requests, so the text must be the same to the byte.
  EXPECT_EQ(description_text(doc), first);
  const Json before = Json::parse(first);
  EXPECT_EQ(before["properties"]["fileSize"], original.size());
  EXPECT_NE(before["properties"]["xmp"].get<std::string>().find("pdfaid:part"), std::string::npos);

  EXPECT_TRUE(report(doc, edit::Apply{secret_text(one_op_log("removeConformanceClaims", R"({"pdfa":true})"))}).changed);
  const Json edited = description(doc);
  // The packet stands in two places of the description, and both must come from the edited
  // document.
  EXPECT_EQ(edited["properties"]["xmp"], edited["xmp"]["xml"]);
  EXPECT_EQ(edited["properties"]["xmp"].get<std::string>().find("pdfaid:part"), std::string::npos);
  EXPECT_FALSE(edited["metadata"].contains("pdfa"));

  records::SaveRequest rewrite;
  rewrite.rewrite = true;
  // The save goes in three steps whose order matters: Write makes the output and gives its length,
  // Fetch brings the bytes over, and Adopt has the session carry on from the saved file.
  const auto written = ask(request::Save{next_req++, doc, protocol::save_job::Write{rewrite}});
  const auto* saved = std::get_if<event::Saved>(&written);
  ASSERT_NE(saved, nullptr) << answer_text(written);
  const auto* output = std::get_if<records::answer::Written>(&saved->answer);
  ASSERT_NE(output, nullptr);
  const std::uint64_t length = output->written.len;
  // If both lengths were equal, the file size checked at the end could be a stale one and still
  // pass.
  ASSERT_NE(length, original.size());
  const auto fetched =
      ask(request::Save{next_req++, doc, protocol::save_job::Fetch{0, static_cast<std::uint32_t>(length)}});
  ASSERT_TRUE(std::holds_alternative<event::Saved>(fetched)) << answer_text(fetched);
  const fs::path adopted = dir.path() / "adopted.pdf";
  // The body belongs to the latest reply, so it has to be taken before the next request.
  write_file(adopted, engine.last_body());
  // The id must point at the new file before Adopt, so that reads after the switch find the saved
  // bytes and not the old ones.
  engine.serve_file(doc, adopted.string());
  const auto adopt = ask(request::Save{next_req++, doc, protocol::save_job::Adopt{}});
  ASSERT_TRUE(std::holds_alternative<event::Saved>(adopt)) << answer_text(adopt);
  const Json after = description(doc);
  EXPECT_EQ(after["properties"]["fileSize"], length);
  EXPECT_EQ(after["xmp"]["status"], "parsed");
  EXPECT_TRUE(engine.wait().lines.empty());
}

// pdfinfo's value of a key, as it prints it.
std::map<std::string, std::string> pdfinfo_of(const fs::path& file, const std::string& password = "") {
  std::vector<std::string> argv{"pdfinfo"};
  // The user password is added just when there is one; files without encryption are read without
  // the option.
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  argv.push_back(file.string());
  std::map<std::string, std::string> values;
  std::istringstream lines(cached_command(argv).output);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first colon, so a value with colons of its own, such as a time, stays whole.
    // Lines without a colon are passed over.
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto start = line.find_first_not_of(' ', colon + 1);
    // emplace keeps the first value of a repeated key. A key with nothing but spaces after it gets
    // an empty value.
    values.emplace(line.substr(0, colon), start == std::string::npos ? "" : line.substr(start));
  }
  return values;
}

// What pdffonts and the engine can both say of a font: its name without a subset
// tag, the kind of its dictionary, and whether it is embedded and a subset. A Type 3
// font's /Name is not shown by pdffonts, so no name is compared for one.
using FontRow = std::tuple<std::string, std::string, bool, bool>;

// Brings the PDF subtypes down to the classes used for pdffonts' rows; multiple master fonts count
// as Type 1. A subtype not named here passes through and so shows up in a failed comparison.
std::string kind_class(const std::string& subtype) {
  if (subtype == "Type0") return "composite";
  if (subtype == "Type3") return "type3";
  if (subtype == "TrueType") return "truetype";
  if (subtype == "Type1" || subtype == "MMType1") return "type1";
  return subtype;
}

std::vector<FontRow> pdffonts_fonts(const fs::path& file, const std::string& password) {
  std::vector<FontRow> rows;
  for (const auto& row : osmirapdf::testing::pdffonts_rows(file, password)) {
    const std::string kind = osmirapdf::testing::pdffonts_type_class(row.type);
    rows.emplace_back(kind == "type3" ? "" : osmirapdf::testing::without_subset_tag(row.name), kind, row.embedded,
                      row.subset);
  }
  // Sorted here and in the engine's rows, because the two tools may list the same fonts in a
  // different order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<FontRow> engine_fonts(const Json& fonts) {
  std::vector<FontRow> rows;
  for (const auto& font : fonts) {
    // The engine's name is used as it comes, with no tag cut off, so a name that still carried its
    // subset tag would fail against pdffonts' stripped one.
    const std::string kind = kind_class(font.value("kind", ""));
    rows.emplace_back(kind == "type3" ? "" : font.value("name", ""), kind, font["embedded"].get<bool>(),
                      font["subset"].get<bool>());
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Takes the largest step that still fits, again and again. The subtractive pairs stand in the
// table as steps of their own, so 14 is X then IV and 1994 is M, CM, XC, IV. Zero gives an empty
// string.
std::string roman(std::uint64_t n) {
  static const std::pair<std::uint64_t, const char*> kSteps[] = {
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},   {4, "IV"},  {1, "I"}};
  std::string out;
  for (const auto& [value, letters] : kSteps) {
    for (; n >= value; n -= value) out += letters;
  }
  return out;
}

// The labels qpdf's page-label ranges give the pages; none without ranges.
Json qpdf_labels(const fs::path& file, std::size_t pages, const std::string& password) {
  const Json q = Json::parse(
      cached_command({"qpdf", "--password=" + password, "--json=2", "--json-key=pagelabels", file.string()}).output,
      nullptr, false);
  // Null tells the caller that the document has no labels, so the engine's answer must have none
  // either.
  if (q.is_discarded() || q["pagelabels"].empty()) return Json();
  Json labels = Json::array();
  const Json& ranges = q["pagelabels"];
  for (std::size_t page = 0; page < pages; ++page) {
    const Json* covering = nullptr;
    for (const auto& range : ranges) {
      // The last range that starts at or before the page wins, which relies on the ranges being in
      // rising order. With ranges at 0 and 2, page 2 takes the second.
      if (range["index"].get<std::size_t>() <= page) covering = &range;
    }
    // Pages before the first range show their plain number counted from 1, which is what the
    // engine is expected to answer too.
    if (covering == nullptr) {
      labels.push_back(std::to_string(page + 1));
      continue;
    }
    const Json& label = (*covering)["label"];
    // Two characters are cut because qpdf puts "u:" before a string. A label without a style is
    // this prefix alone.
    std::string text = label.contains("/P") ? label["/P"].get<std::string>().substr(2) : "";
    // Counts from the start of the range and adds its first number, 1 if none is given. Page 5 in
    // a range that starts at 2 with /St 3 gets 5 - 2 + 3 = 6.
    const std::uint64_t n = page - (*covering)["index"].get<std::size_t>() + label.value("/St", std::uint64_t{1});
    const std::string style = label.contains("/S") ? label["/S"].get<std::string>() : "";
    if (style == "/D") text += std::to_string(n);
    if (style == "/R") text += roman(n);
    if (style == "/r") {
      std::string lower = roman(n);
      // Adding 32 turns an ASCII capital into its small letter, enough for the letters roman
      // gives.
      std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(c + 32); });
      text += lower;
    }
    // Letters repeat instead of carrying: 1 is A, 26 is Z, 27 is AA and 28 is BB. For 28, 27 / 26
    // + 1 gives two letters and 27 % 26 picks the second one.
    if (style == "/A" || style == "/a") text += std::string((n - 1) / 26 + 1, static_cast<char>((style == "/A" ? 'A' : 'a') + (n - 1) % 26));
    labels.push_back(text);
  }
  return labels;
}

// Holds one description against three tools: pdfinfo for the properties, pdffonts for the fonts
// and qpdf for the labels. The password goes to each of them, so encrypted copies use the same
// checks.
void expect_matches_the_tools(const Json& described, const fs::path& file, const std::string& password = "") {
  const Json& properties = described["properties"];
  const auto info = pdfinfo_of(file, password);
  for (const auto& [ours, theirs] : {std::pair{"title", "Title"}, std::pair{"author", "Author"},
                                     std::pair{"subject", "Subject"}, std::pair{"keywords", "Keywords"},
                                     std::pair{"creator", "Creator"}, std::pair{"producer", "Producer"}}) {
    // pdfinfo prints an empty entry as no entry, cannot show leading spaces, and ends
    // a line at a line break.
    std::string text = properties.value(ours, "");
    text = text.substr(0, text.find_first_of("\r\n"));
    // For text that is empty or all spaces the search finds nothing and returns the largest size;
    // the minimum caps that at the text's length, so everything is erased.
    text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    const auto shown = info.find(theirs);
    EXPECT_EQ(text, shown == info.end() ? "" : shown->second) << ours;
  }
  // at throws when pdfinfo printed no such key, so a failed run of the tool cannot pass as
  // agreement.
  EXPECT_EQ(std::to_string(properties["pageCount"].get<std::uint64_t>()), info.at("Pages"));
  EXPECT_EQ(std::to_string(properties["fileSize"].get<std::uint64_t>()) + " bytes", info.at("File size"));
  EXPECT_EQ(properties["tagged"].get<bool>() ? "yes" : "no", info.at("Tagged"));
  EXPECT_EQ(properties["linearized"].get<bool>() ? "yes" : "no", info.at("Optimized"));
  EXPECT_EQ(properties.value("version", ""), info.at("PDF version"));
  const std::string encrypted = info.at("Encrypted");
  // A failed ASSERT leaves this helper but not the test that called it, so the loop over files
  // goes on. It also guards the reading of an encryption entry that is not there.
  ASSERT_EQ(properties.contains("encryption"), encrypted.starts_with("yes")) << encrypted;
  if (properties.contains("encryption")) {
    const Json& encryption = properties["encryption"];
    const Json& allowed = encryption["permissions"];
    const auto yes = [](bool flag) { return flag ? "yes" : "no"; };
    // Builds the text pdfinfo prints, for example "yes (print:no copy:yes change:yes addNotes:yes
    // algorithm:AES-256)", so the permissions and the cipher are compared in one go.
    const std::string flags = std::string("print:") + yes(allowed["print"]) + " copy:" + yes(allowed["copy"]) +
                              " change:" + yes(allowed["modify"]) + " addNotes:" + yes(allowed["annotate"]);
    static const std::map<std::string, std::string> kAlgorithms = {
        {"rc4", "RC4"}, {"aes-128", "AES"}, {"aes-256", "AES-256"}, {"identity", "None"}};
    EXPECT_EQ(encrypted, "yes (" + flags + " algorithm:" + kAlgorithms.at(encryption["cipher"]) + ")");
  }
  EXPECT_EQ(engine_fonts(properties["fonts"]), pdffonts_fonts(file, password));
  const Json labels = qpdf_labels(file, properties["pageCount"].get<std::size_t>(), password);
  if (labels.is_null()) {
    EXPECT_FALSE(described.contains("labels"));
  } else {
    EXPECT_EQ(described["labels"], labels);
  }
}

// Fonts that only annotations' appearances use are the document's fonts too, as
// pdffonts lists them: those of each normal appearance, of the state the annotation
// is in where it has several; a font only the form's defaults name is used nowhere.
TEST_F(EngineDocumentAnswersTest, FontsUsedOnlyInAnnotationAppearancesAreListed) {
  // Each appearance draws with a single font under the name /F, so the fonts in the answer tell
  // which appearances were looked at.
  const auto form = [](std::string_view font) {
    const std::string content = "BT /F 10 Tf 2 2 Td (x) Tj ET";
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources << /Font << /F " + std::string(font) +
           " >> >> /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  };
  osmirapdf::testing::PdfFixture pdf;
  // Courier is used just by the /Off appearance while /AS says /Yes, and Times-Roman is named just
  // in the form's /DR. Neither may appear in the answer.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] "
                "/DR << /Font << /Ti 12 0 R >> >> >> >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R] >>")
      .object(4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 20 20] /P 3 0 R /AP << /N 6 0 R >> >>")
      .object(5, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (tick) /Rect [30 0 50 20] /P 3 0 R /AS /Yes "
                 "/AP << /N << /Yes 7 0 R /Off 8 0 R >> >> >>")
      .object(6, form("9 0 R"))
      .object(7, form("10 0 R"))
      .object(8, form("11 0 R"))
      .object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
      .object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>")
      .object(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")
      .object(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
  pdf.table("/Size 13 /Root 1 0 R");
  const fs::path file = dir.path() / "widget-fonts.pdf";
  write_file(file, pdf.bytes());
  const auto doc = next_doc++;
  open(doc, file);
  const Json fonts = description(doc)["properties"]["fonts"];
  EXPECT_EQ(engine_fonts(fonts), (std::vector<FontRow>{{"Helvetica", "type1", false, false},
                                                       {"ZapfDingbats", "type1", false, false}}))
      << fonts.dump();
  // The fixed list above and the tool's own are both checked, so the expectation can't drift from
  // what pdffonts says of this file.
  EXPECT_EQ(engine_fonts(fonts), pdffonts_fonts(file, ""));
}

// The catalog's metadata stream as qpdf decodes it; none without one.
std::optional<std::string> qpdf_packet(const fs::path& file) {
  const Json catalog = Json::parse(osmirapdf::testing::qpdf_trailer_object(file, "/Root"), nullptr, false);
  if (!catalog.is_object() || !catalog.contains("/Metadata")) return std::nullopt;
  const std::string reference = catalog["/Metadata"].get<std::string>();
  // The reference reads like "12 0 R" and qpdf wants the bare number, so it is cut at the first
  // space. The data comes back with its stream filters undone, as the engine answers it.
  return cached_command({"qpdf", "--show-object=" + reference.substr(0, reference.find(' ')),
                         "--filtered-stream-data", file.string()})
      .output;
}

TEST_F(EngineDocumentAnswersTest, CorpusDescriptionsAndPacketsMatchTheTools) {
  std::vector<fs::path> files = osmirapdf::testing::corpus_files();
  const auto metadata = osmirapdf::testing::metadata_corpus_files();
  files.insert(files.end(), metadata.begin(), metadata.end());
  // Counted so that the test cannot pass on files that hold no packet; the count of labelled files
  // is checked just when corpus_counts_hold says so.
  std::size_t packets = 0, labelled = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const auto doc = next_doc++;
    open(doc, file);
    const Json described = description(doc);
    expect_matches_the_tools(described, file);
    labelled += described.contains("labels") ? 1 : 0;

    const auto packet = qpdf_packet(file);
    const Json xmp = Json::parse(answered(doc, query::XmpPacket{}));
    // The packet in the description must equal the separate query's answer, so the two requests
    // can't disagree about one document.
    EXPECT_EQ(described["xmp"], xmp);
    if (packet) {
      ++packets;
      EXPECT_EQ(xmp["status"], "parsed");
      EXPECT_EQ(xmp["xml"], *packet);
      EXPECT_EQ(described["properties"]["xmp"], *packet);
    } else {
      EXPECT_EQ(xmp, (Json{{"status", "absent"}}));
    }
    // Known answers for two files, checked besides the tools' reports. Here the claim is expected
    // in the metadata, with "xmp" as its source.
    if (file.filename() == "l3pdfmeta.pdf") {
      EXPECT_EQ(described["metadata"]["pdfa"], "2B");
      EXPECT_EQ(described["metadata"]["source"], "xmp");
      EXPECT_EQ(xmp["pdfa"], "2B");
    }
    if (file.filename() == "l3pdffield-textfield.pdf") {
      EXPECT_TRUE(described["properties"]["contains"]["forms"].get<bool>());
    }
    // An unsigned document restricts nothing.
    EXPECT_EQ(violations(doc, kSanitiseLog), "[]");
    EXPECT_EQ(violations(doc, one_op_log("setInfo", R"({"patch":{"title":"x"}})")), "[]");
    // One engine process goes through the whole corpus, so each document is closed before the next
    // is opened.
    engine.send(request::Close{doc});
  }
  EXPECT_GT(packets, 0u);
  if (osmirapdf::testing::corpus_counts_hold()) {
    EXPECT_GT(labelled, 5u);
  }
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST_F(EngineDocumentAnswersTest, EncryptedCopiesDescribeTheirProtection) {
  const fs::path source = corpus_file("README.pdf");
  // Each copy takes away a different permission: printing, changing, then copying. A mix-up
  // between two of them would therefore not go unseen. The file names double as the expected
  // cipher names.
  const std::vector<std::pair<std::string, std::vector<std::string>>> variants = {
      {"aes-256.pdf", {"--encrypt", "u", "o", "256", "--print=none", "--"}},
      {"aes-128.pdf", {"--encrypt", "u", "o", "128", "--use-aes=y", "--modify=none", "--"}},
      {"rc4.pdf", {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--extract=n", "--"}},
  };
  for (const auto& [name, arguments] : variants) {
    SCOPED_TRACE(name);
    const fs::path file = dir.path() / name;
    std::vector<std::string> argv{"qpdf"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), {source.string(), file.string()});
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(run_command(argv)));
    const auto doc = next_doc++;
    // A locked document needs two steps: Open, whose reply is not looked at here, and Unlock,
    // whose reply must be Unlocked before anything can be described.
    engine.serve_file(doc, file.string());
    ask(request::Open{next_req++, doc, fs::file_size(file)});
    // The user password is given, not the owner's, so the document is read under the restrictions
    // that the copy was made with.
    const auto unlocked = ask(request::Unlock{next_req++, doc, syntax::SecretBytes("u")});
    ASSERT_TRUE(std::holds_alternative<event::Unlocked>(unlocked)) << answer_text(unlocked);
    const Json described = description(doc);
    // Cutting the four characters of ".pdf" from "aes-128.pdf" leaves the cipher's name,
    // "aes-128".
    EXPECT_EQ(described["properties"]["encryption"]["cipher"], name.substr(0, name.size() - 4));
    expect_matches_the_tools(described, file, "u");
  }
}

// A certified document (DocMDP level 1): its signature field is 4, its value 5, whose
// byte range ends before any cross-reference section begins, so its revision is not
// known.
std::string certified_pdf(int level = 1) {
  // The empty dictionary takes number 3, which puts the field at 4 and its value at 5, as the
  // references inside them say. The page comes after them as 6.
  return one_page_pdf(
      "/AcroForm << /Fields [4 0 R] /SigFlags 3 >> /Perms << /DocMDP 5 0 R >>",
      {"<< >>", "<< /FT /Sig /T (cert) /V 5 0 R >>",
       "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> "
       "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P " +
           std::to_string(level) + " /V /1.2 >> >>] >>"});
}

TEST_F(EngineDocumentAnswersTest, ACertificationForbidsEveryChangeOperationByOperation) {
  const auto doc = open_pdf(certified_pdf());
  const std::string rotate = R"({"op":"rotatePage","args":{"page":"p6.0","rotate":90}})";
  // The signature is named by its field, object 4, and the permission is the level the document
  // was certified with.
  const Json finding = {{"class", "pageStructure"},
                        {"restriction", "docMdp"},
                        {"permission", 1},
                        {"signature", {{"kind", "certification"}, {"field", "f4.0"}}}};
  const std::string one = violations(doc, R"({"v":1,"ops":[)" + rotate + "]}");
  EXPECT_EQ(Json::parse(one), Json::array({finding})) << one;
  // The same operation twice gives two equal findings: there is one for each operation, and
  // repeats are not merged.
  EXPECT_EQ(Json::parse(violations(doc, R"({"v":1,"ops":[)" + rotate + "," + rotate + "]}")),
            Json::array({finding, finding}));
  // The rewrite of a sanitise breaks the signed bytes besides the certification.
  Json sanitised = finding;
  sanitised["class"] = "document";
  // The second finding is about the bytes and not about a permission level, so that key is gone.
  // The order counts too: the certification comes first.
  Json bytes = sanitised;
  bytes.erase("permission");
  bytes["restriction"] = "signedBytes";
  EXPECT_EQ(Json::parse(violations(doc, kSanitiseLog)), Json::array({sanitised, bytes}));
  // The log is read before anything is checked.
  EXPECT_EQ(violations(doc, R"({"v":1,"ops":[]})"), "[]");
  // Three ways for a log to be unreadable: an unknown operation name, a version other than 1, and
  // a list where an object belongs. An empty log is readable and finds nothing.
  EXPECT_EQ(violations(doc, R"({"v":1,"ops":[{"op":"rotatePag","args":{}}]})"), "error invalid-op-log");
  EXPECT_EQ(violations(doc, R"({"v":2,"ops":[]})"), "error unsupported-version");
  EXPECT_EQ(violations(doc, "[]"), "error invalid-op-log");
  // This document's page is object 3, so "p6.0" names nothing in it, and the answer is still an
  // empty list and not an error: without a signature there is nothing to break.
  EXPECT_EQ(violations(open_pdf(one_page_pdf("")), R"({"v":1,"ops":[)" + rotate + "]}"), "[]");
}

// Adding, changing or deleting an embedded file changes the document, which no
// certification level allows: each is a docMdp finding at every level.
TEST_F(EngineDocumentAnswersTest, ACertificationForbidsAttachmentChangesAtEveryLevel) {
  const std::string blob(64, 'a');
  // The document's objects end at 6, so "e9.0" names no attachment in it. The findings still come,
  // because the check goes by the kind of operation and not by its target.
  const std::string ops[] = {
      R"({"op":"attachFile","args":{"name":"notes.txt","file":")" + blob + R"(","mime":"text/plain"}})",
      R"({"op":"updateAttachment","args":{"attachment":"e9.0","name":"renamed.txt"}})",
      R"({"op":"deleteAttachment","args":{"attachment":"e9.0"}})",
  };
  for (const int level : {1, 2, 3}) {
    const auto doc = open_pdf(certified_pdf(level));
    for (const std::string& op : ops) {
      SCOPED_TRACE(std::to_string(level) + " " + op);
      const std::string answer = violations(doc, R"({"v":1,"ops":[)" + op + "]}");
      // An error answer is no JSON, and parsing it would throw, so it is caught here with its
      // text.
      ASSERT_FALSE(answer.starts_with("error")) << answer;
      EXPECT_EQ(Json::parse(answer), Json::array({{{"class", "document"},
                                                   {"restriction", "docMdp"},
                                                   {"permission", level},
                                                   {"signature", {{"kind", "certification"}, {"field", "f4.0"}}}}}))
          << answer;
    }
  }
}

// An approval signature (field 4, value 5) whose field locks the field "a" (6) and
// not "b" (7): filling a is a finding about that field, filling b none.
TEST_F(EngineDocumentAnswersTest, AFieldLockIsCheckedOnTheFieldAnOperationNames) {
  // The list starts at object 3 with an empty filler, which puts the signature field at 4, its
  // value at 5 and the text fields at 6 and 7. The lock's action is /Include, so it covers the
  // names it lists and no others.
  const auto doc = open_pdf(one_page_pdf(
      "/AcroForm << /Fields [4 0 R 6 0 R 7 0 R] >>",
      {"<< >>", "<< /FT /Sig /T (sig) /V 5 0 R /Lock << /Type /SigFieldLock /Action /Include /Fields [(a)] >> >>",
       "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> >>", "<< /FT /Tx /T (a) >>",
       "<< /FT /Tx /T (b) >>"}));
  const auto fill = [](std::string_view field) {
    return one_op_log("setFieldValue", R"({"field":")" + std::string(field) + R"(","value":{"type":"text","value":"x"}})");
  };
  // This finding names the locked field and has no permission, since the restriction comes from
  // the lock and not from a certification level.
  EXPECT_EQ(Json::parse(violations(doc, fill("f6.0"))),
            Json::array({{{"class", "formFill"},
                          {"restriction", "fieldMdp"},
                          {"signature", {{"kind", "approval"}, {"field", "f4.0"}}},
                          {"field", "f6.0"}}}));
  EXPECT_EQ(violations(doc, fill("f7.0")), "[]");
}

TEST_F(EngineDocumentAnswersTest, SignedCopiesAnswerOneSignedBytesFindingPerSignature) {
  const osmirapdf::testing::Signer signer;
  ASSERT_TRUE(signer.ready());
  const fs::path once = dir.path() / "signed-once.pdf";
  const fs::path twice = dir.path() / "signed-twice.pdf";
  ASSERT_TRUE(signer.sign(corpus_file("README.pdf"), once, "First"));
  // The second signature is put on the copy that is already signed, so the later file holds both.
  ASSERT_TRUE(signer.sign(once, twice, "Second"));
  for (const fs::path& file : {once, twice}) {
    SCOPED_TRACE(file.filename().string());
    // The findings are compared with this report by index, so both must list the signatures in the
    // same order.
    const auto reported = signer.report(file);
    const auto doc = next_doc++;
    open(doc, file);
    const std::string answer = violations(doc, kSanitiseLog);
    const Json findings = Json::parse(answer);
    // This has to stop the test on a difference, because the loop uses one index for both lists.
    ASSERT_EQ(findings.size(), reported.size()) << answer;
    std::optional<std::uint64_t> previous;
    for (std::size_t i = 0; i < findings.size(); ++i) {
      const Json& found = findings[i];
      EXPECT_EQ(found["class"], "document");
      EXPECT_EQ(found["restriction"], "signedBytes");
      EXPECT_FALSE(found.contains("field"));
      const Json& signature = found["signature"];
      EXPECT_EQ(signature["kind"], "approval");
      // The field is the object whose name pdfsig shows.
      const auto id = model::parse_field_id(signature["field"].get<std::string>());
      ASSERT_TRUE(id.has_value()) << signature;
      // pdfsig shows a name while the engine gives an id, so the id is taken back to its object,
      // and qpdf must show that name as the object's /T.
      const auto object = id->holder_object();
      ASSERT_TRUE(object.has_value());
      const std::string shown =
          run_command({"qpdf", "--show-object=" + std::to_string(object->number), file.string()}).output;
      EXPECT_NE(shown.find("/T (" + reported[i].field + ")"), std::string::npos) << shown;
      // Each later signature signs a later revision.
      ASSERT_TRUE(signature.contains("revision"));
      const auto revision = signature["revision"].get<std::uint64_t>();
      if (previous) {
        // Strictly greater: two signatures on one revision would mean that their byte ranges were
        // read wrongly. The first has nothing to be compared with.
        EXPECT_GT(revision, *previous);
      }
      previous = revision;
    }
    // These signatures certify and lock nothing, so changing the title is allowed; it is the
    // sanitise's rewrite that breaks their bytes.
    EXPECT_EQ(Json::parse(violations(doc, one_op_log("setInfo", R"({"patch":{"title":"x"}})"))), Json::array());
  }
}

TEST_F(EngineDocumentAnswersTest, ASanitisePreviewReadsItsCategoriesExactly) {
  const auto doc = open_pdf(one_page_pdf("/PageMode /UseOutlines", {}, "", 2));
  // Kept so that the end of the test can show that neither the refusals nor the previews changed
  // the document.
  const std::string view = answered(doc, query::InitialView{});
  const auto preview_error = [&](std::string categories) {
    const auto answer = ask(request::Edit{next_req++, doc, edit::PreviewSanitise{std::move(categories)}});
    const auto* error = std::get_if<event::Error>(&answer);
    // Kind and message are returned together. A reply that is no error becomes a pair that can't
    // equal the expected refusal and still shows what came.
    return error != nullptr ? std::make_pair(error->kind, error->message)
                            : std::make_pair(Kind::Io, "answered with " + answer_text(answer));
  };
  // Wrong case, an underscore, a leading space and an object where a list belongs: names must
  // match exactly and are not tidied up first.
  for (const std::string categories : {R"(["Metadata"])", R"(["active_content"])", R"([" history"])", "{}"}) {
    EXPECT_EQ(preview_error(categories), std::make_pair(Kind::EditRefused, std::string("invalid-argument")))
        << categories;
  }
  // Read, repeats kept, and handed to the sanitise operation, which answers them
  // itself: whatever it says, it is not the reading's refusal.
  for (const std::string categories : {"[]", R"(["history","history"])"}) {
    EXPECT_NE(preview_error(categories).second, "invalid-argument") << categories;
  }
  EXPECT_EQ(answered(doc, query::InitialView{}), view);
  const auto pages = ask(request::DescribePages{next_req++, doc});
  const auto* info = std::get_if<event::PageInfo>(&pages);
  ASSERT_NE(info, nullptr);
  // Both pages are still there after the previews, and the document still answers.
  EXPECT_EQ(info->sizes.size(), 2u);
  EXPECT_TRUE(engine.wait().lines.empty());
}

}  // namespace
}  // namespace osmirapdf::engine::answers_test
