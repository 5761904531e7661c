// Document information, metadata and XMP properties edited through the real engine
// program over pipes: after each apply, undo and redo the document's description and
// its XMP packet answer the values, and the document written out is read back by the
// trusted tools: qpdf checks it and shows its objects, pdfinfo reads Info, exiftool
// reads the packet and xmllint checks that it is XML. The files are real: a manual
// without a packet, two with one, a PDF 2.0 copy and two copies pikepdf makes, one
// claiming PDF/A-2B and one whose metadata stream is no XMP at all.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/qpdf_streams.hpp"
#include "support/edit_session.hpp"
#include "support/engine_process.hpp"
#include "support/event_log.hpp"
#include "support/protection_tools.hpp"

namespace osmirapdf::engine::metadata_test {
namespace {

namespace fs = std::filesystem;
namespace event = protocol::event;
namespace request = protocol::request;
namespace query = protocol::query;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::run_command;
using testing::secret_text;

// Documents with a packet, from texlive-latex-base-doc: one claiming PDF/A-2B, one not.
const fs::path kLinkTarget = "/usr/share/doc/texlive-doc/latex/hyperref/hyperref-linktarget.pdf";
const fs::path kAmsClass = "/usr/share/doc/texlive-doc/latex/amscls/amsclass.pdf";
constexpr std::string_view kManual = "auto-multiple-choice.en.pdf";
constexpr std::string_view kOwnNamespace = "http://example.org/osmira-test/1.0/";

std::string one_op_log(std::string_view op, const Json& args) {
  return Json{{"v", 1}, {"ops", Json::array({Json{{"op", op}, {"args", args}}})}}.dump();
}

// pdfinfo's lines as key and value, dates in ISO form; a line without a value is kept
// with an empty one.
std::map<std::string, std::string> pdfinfo_of(const fs::path& file) {
  std::map<std::string, std::string> values;
  std::istringstream lines(run_command({"pdfinfo", "-isodates", file.string()}).output);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto start = line.find_first_not_of(' ', colon + 1);
    values.emplace(line.substr(0, colon), start == std::string::npos ? "" : line.substr(start));
  }
  return values;
}

std::optional<std::string> shown(const std::map<std::string, std::string>& info, const std::string& key) {
  const auto found = info.find(key);
  return found == info.end() ? std::nullopt : std::optional<std::string>(found->second);
}

// exiftool's XMP tags, each under its group ("XMP-dc:Title"); lists stay arrays.
Json exiftool_xmp(const fs::path& file) {
  const auto listed = run_command({"exiftool", "-j", "-a", "-G1", "-XMP:all", file.string()});
  const Json json = Json::parse(listed.output, nullptr, false);
  return json.is_array() && !json.empty() ? json[0] : Json::object();
}

// The packet as pdfinfo gives it is well-formed XML for xmllint.
bool xmllint_accepts_packet(const fs::path& file) {
  return run_command({"sh", "-c", "pdfinfo -meta \"$1\" | xmllint --noout -", "sh", file.string()}).exit_code == 0;
}

// The trailer's Info dictionary as qpdf reads it; null without one.
Json qpdf_info(const fs::path& file) {
  return Json::parse(osmirapdf::testing::qpdf_trailer_object(file, "/Info"), nullptr, false);
}

// The catalog's metadata stream's bytes as stored, through qpdf; none without one.
std::optional<std::string> qpdf_metadata_stream(const fs::path& file) {
  const Json catalog = Json::parse(osmirapdf::testing::qpdf_trailer_object(file, "/Root"), nullptr, false);
  if (!catalog.is_object() || !catalog.contains("/Metadata")) return std::nullopt;
  const std::string reference = catalog["/Metadata"].get<std::string>();
  return run_command({"qpdf", "--show-object=" + reference.substr(0, reference.find(' ')), "--raw-stream-data",
                      file.string()})
      .output;
}

class EngineMetadataTest : public testing::EngineEditSession {
 protected:
  // A copy of the manual that pikepdf gives a PDF/A-2B claim, or a metadata stream
  // that is no XMP. The copies are named apart from the files the tests write.
  fs::path pikepdf_variant(const std::string& name, const std::string& script) {
    const fs::path out = dir.path() / name;
    // Saved as it is: pikepdf would otherwise put a packet of its own in place of one
    // it cannot read.
    const auto made = run_command({osmirapdf::testing::python3(), "-c",
                                   "import sys, pikepdf\npdf = pikepdf.open(sys.argv[1])\n" + script +
                                       "\npdf.save(sys.argv[2], fix_metadata_version=False)",
                                   corpus_file(kManual).string(), out.string()});
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return out;
  }
  fs::path pdfa_variant() {
    return pikepdf_variant("pdfa-source.pdf",
                           "with pdf.open_metadata(set_pikepdf_as_editor=False, update_docinfo=False) as meta:\n"
                           "    meta['pdfaid:part'] = '2'\n"
                           "    meta['pdfaid:conformance'] = 'B'");
  }
  fs::path not_xmp_variant() {
    return pikepdf_variant("not-xmp-source.pdf",
                           "pdf.Root.Metadata = pdf.make_stream(b'Not an XMP packet, version 1', "
                           "Type=pikepdf.Name.Metadata, Subtype=pikepdf.Name.XML)");
  }
  fs::path pdf2_variant() {
    const fs::path out = dir.path() / "pdf2-source.pdf";
    EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(
        run_command({"qpdf", "--force-version=2.0", corpus_file(kManual).string(), out.string()})));
    return out;
  }

  Json description(protocol::DocId doc) {
    const auto answer = ask(request::DescribeDocument{next_req++, doc});
    const auto* properties = std::get_if<event::Properties>(&answer);
    EXPECT_NE(properties, nullptr) << testing::answer_text(answer);
    return properties != nullptr ? Json::parse(properties->json) : Json();
  }
  Json packet(protocol::DocId doc) { return query_json(doc, query::XmpPacket{}); }
  // The description and the packet answer, which an undo must bring back exactly.
  Json answers(protocol::DocId doc) { return Json{{"described", description(doc)}, {"packet", packet(doc)}}; }

  records::EditReport apply(protocol::DocId doc, const std::string& log) {
    const records::EditReport applied = report(doc, edit::Apply{secret_text(log)});
    EXPECT_TRUE(applied.changed) << log;
    return applied;
  }

  // Applies the log, undoes and redoes it; the document is written out after each
  // step and the answers compared: undone as before, redone as applied. Gives the
  // file written after the redo.
  fs::path apply_undo_redo(protocol::DocId doc, const std::string& log, const std::string& name) {
    const Json before = answers(doc);
    apply(doc, log);
    const Json applied = answers(doc);
    write_out(doc, name + "-applied.pdf");
    EXPECT_EQ(report(doc, edit::Undo{}).reversal, records::Reversal::Applied);
    EXPECT_EQ(answers(doc), before);
    write_out(doc, name + "-undone.pdf");
    EXPECT_EQ(report(doc, edit::Redo{}).reversal, records::Reversal::Applied);
    EXPECT_EQ(answers(doc), applied);
    return write_out(doc, name + ".pdf");
  }

  protocol::DocId next_doc = 1;
};

TEST_F(EngineMetadataTest, SetInfoKeepsInfoAndThePacketInStep) {
  const Json args = {{"patch", {{"title", "Titre révisé"}, {"author", "A; B"}, {"keywords", nullptr}}}};
  const std::string log = one_op_log("setInfo", args);
  const struct {
    std::string name;
    fs::path file;
    bool packet;  // the edited document has a packet that takes the values
    bool pdf2;
  } files[] = {
      {"manual", corpus_file(kManual), false, false},
      {"link-target", kLinkTarget, true, false},
      {"ams-class", kAmsClass, true, false},
      {"pdf2", pdf2_variant(), true, true},
      {"not-xmp", not_xmp_variant(), false, false},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const protocol::DocId doc = next_doc++;
    open(doc, file.file);
    const std::optional<std::string> stream_before = qpdf_metadata_stream(file.file);
    const Json info_before = qpdf_info(file.file);
    const fs::path rewritten = apply_undo_redo(doc, log, file.name);
    const fs::path updated = write_update(doc, file.file, file.name + "-incremental.pdf");
    for (const fs::path& out : {rewritten, updated}) {
      SCOPED_TRACE(out.filename().string());
      const Json described = description(doc);
      EXPECT_FALSE(described["properties"].contains("keywords"));
      const auto info = pdfinfo_of(out);
      EXPECT_EQ(shown(info, "Keywords"), std::nullopt);
      if (file.pdf2) {
        // A PDF 2.0 document keeps its descriptive keys in XMP alone: Info keeps what
        // it had but the removed keywords, and gets the packet it lacked.
        EXPECT_EQ(shown(info, "Metadata Stream"), "yes");
        Json kept = info_before;
        kept.erase("/Keywords");
        EXPECT_EQ(qpdf_info(out), kept);
        EXPECT_NE(shown(info, "Title"), "Titre révisé");
      } else {
        EXPECT_EQ(shown(info, "Title"), "Titre révisé");
        EXPECT_EQ(shown(info, "Author"), "A; B");
        EXPECT_EQ(described["properties"].value("title", ""), "Titre révisé");
        EXPECT_EQ(described["properties"].value("author", ""), "A; B");
      }
      if (file.packet) {
        const Json xmp = exiftool_xmp(out);
        EXPECT_EQ(xmp.value("XMP-dc:Title", ""), "Titre révisé") << xmp.dump();
        // One creator, not split at its semicolon.
        EXPECT_EQ(xmp["XMP-dc:Creator"], "A; B");
        EXPECT_FALSE(xmp.contains("XMP-pdf:Keywords"));
        EXPECT_TRUE(xmllint_accepts_packet(out));
        EXPECT_EQ(packet(doc)["status"], "parsed");
      } else if (stream_before) {
        // A stream that is no XMP is left byte for byte.
        EXPECT_EQ(qpdf_metadata_stream(out), stream_before);
        EXPECT_EQ(packet(doc)["status"], "malformed");
      } else {
        EXPECT_EQ(shown(info, "Metadata Stream"), "no");
        EXPECT_EQ(packet(doc), (Json{{"status", "absent"}}));
      }
    }
    engine.send(request::Close{doc});
  }
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST_F(EngineMetadataTest, SetAndRemoveMetadataReachInfoAndXmp) {
  open(1, kAmsClass);
  const Json set = {{"patch", {{"authors", {"Ann", "Bob"}}, {"created", "D:20200102030405Z"}}},
                    {"at", "D:20240605060708+02'00'"}};
  const fs::path dated = apply_undo_redo(1, one_op_log("setMetadata", set), "dated");
  const auto info = pdfinfo_of(dated);
  EXPECT_EQ(shown(info, "Author"), "Ann; Bob");
  EXPECT_EQ(shown(info, "CreationDate"), "2020-01-02T03:04:05Z");
  EXPECT_EQ(shown(info, "ModDate"), "2024-06-05T06:07:08+02");
  Json xmp = exiftool_xmp(dated);
  EXPECT_EQ(xmp["XMP-dc:Creator"], (Json{"Ann", "Bob"})) << xmp.dump();
  EXPECT_EQ(xmp.value("XMP-xmp:MetadataDate", ""), "2024:06:05 06:07:08+02:00");
  EXPECT_EQ(xmp.value("XMP-xmp:ModifyDate", ""), "2024:06:05 06:07:08+02:00");
  EXPECT_EQ(xmp.value("XMP-xmp:CreateDate", ""), "2020:01:02 03:04:05Z");
  EXPECT_EQ(description(1)["metadata"]["authors"], (Json{"Ann", "Bob"}));

  const Json removal = {{"keys", {"creator", "producer", "creator"}}};
  const fs::path removed = apply_undo_redo(1, one_op_log("removeMetadata", removal), "removed");
  const auto left = pdfinfo_of(removed);
  EXPECT_EQ(shown(left, "Creator"), std::nullopt);
  EXPECT_EQ(shown(left, "Producer"), std::nullopt);
  EXPECT_EQ(shown(left, "Author"), "Ann; Bob");
  xmp = exiftool_xmp(removed);
  EXPECT_FALSE(xmp.contains("XMP-xmp:CreatorTool")) << xmp.dump();
  EXPECT_FALSE(xmp.contains("XMP-pdf:Producer"));
  EXPECT_TRUE(xmllint_accepts_packet(removed));
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST_F(EngineMetadataTest, XmpPropertiesAndReplacedPackets) {
  open(1, kAmsClass);
  const auto original = pdfinfo_of(kAmsClass);
  const Json own = {{"namespace", kOwnNamespace}, {"prefix", "osm"}, {"name", "Reviewer"},
                    {"value", {{"type", "text"}, {"value", "Zoé"}}}};
  const fs::path with_own = apply_undo_redo(1, one_op_log("setXmpProperty", own), "own");
  EXPECT_EQ(exiftool_xmp(with_own).value("XMP-osm:Reviewer", ""), "Zoé") << exiftool_xmp(with_own).dump();
  for (const char* key : {"Title", "Author", "Creator", "Producer", "CreationDate", "ModDate"})
    EXPECT_EQ(shown(pdfinfo_of(with_own), key), shown(original, key)) << key;
  EXPECT_TRUE(xmllint_accepts_packet(with_own));

  const Json title = {{"namespace", "http://purl.org/dc/elements/1.1/"}, {"prefix", "dc"}, {"name", "title"},
                      {"value", {{"type", "langAlt"}, {"value", {{{"lang", "x-default"}, {"text", "Classes"}}}}}}};
  const fs::path retitled = apply_undo_redo(1, one_op_log("setXmpProperty", title), "retitled");
  EXPECT_EQ(shown(pdfinfo_of(retitled), "Title"), "Classes");
  EXPECT_EQ(exiftool_xmp(retitled).value("XMP-dc:Title", ""), "Classes");

  const Json remove_own = {{"namespace", kOwnNamespace}, {"name", "Reviewer"}};
  const fs::path without_own = apply_undo_redo(1, one_op_log("removeXmpProperty", remove_own), "without-own");
  EXPECT_FALSE(exiftool_xmp(without_own).contains("XMP-osm:Reviewer"));

  // The manual, which has no packet, takes this one's: its Info follows.
  const std::string packet_text = packet(1)["xml"].get<std::string>();
  open(2, corpus_file(kManual));
  const fs::path replaced = apply_undo_redo(2, one_op_log("replaceXmpPacket", {{"xml", packet_text}}), "replaced");
  const auto info = pdfinfo_of(replaced);
  EXPECT_EQ(shown(info, "Title"), "Classes");
  EXPECT_EQ(shown(info, "Author"), std::nullopt);
  EXPECT_EQ(shown(info, "Producer"), shown(original, "Producer"));
  EXPECT_EQ(shown(info, "Metadata Stream"), "yes");
  EXPECT_EQ(packet(2)["xml"], packet_text);
  EXPECT_EQ(description(2)["properties"].value("title", ""), "Classes");
  // The same packet again changes nothing, a PDF/A document's too.
  EXPECT_FALSE(report(2, edit::Apply{secret_text(one_op_log("replaceXmpPacket", {{"xml", packet_text}}))}).changed);
  open(3, kLinkTarget);
  const std::string claimed = packet(3)["xml"].get<std::string>();
  EXPECT_FALSE(report(3, edit::Apply{secret_text(one_op_log("replaceXmpPacket", {{"xml", claimed}}))}).changed);
  // Retitled, it keeps its claim and its Info follows.
  std::string retitled_packet = claimed;
  const std::string old_title = ">Make link targets (hyperref bundle)</rdf:li>";
  ASSERT_NE(retitled_packet.find(old_title), std::string::npos);
  retitled_packet.replace(retitled_packet.find(old_title), old_title.size(), ">Cibles</rdf:li>");
  const fs::path pdfa =
      apply_undo_redo(3, one_op_log("replaceXmpPacket", {{"xml", retitled_packet}}), "replaced-pdfa");
  EXPECT_EQ(shown(pdfinfo_of(pdfa), "Title"), "Cibles");
  const Json xmp = exiftool_xmp(pdfa);
  // Its one title is American English, which exiftool names.
  EXPECT_EQ(xmp.value("XMP-dc:Title-en-US", ""), "Cibles") << xmp.dump();
  EXPECT_EQ(xmp["XMP-pdfaid:Part"], 2) << xmp.dump();
  EXPECT_EQ(xmp.value("XMP-pdfaid:Conformance", ""), "B");
  EXPECT_TRUE(xmllint_accepts_packet(pdfa));
  EXPECT_EQ(description(3)["metadata"].value("pdfa", ""), "2B");
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST_F(EngineMetadataTest, RefusalsReachTheWireAndChangeNothing) {
  const fs::path pdfa = pdfa_variant();
  open(1, pdfa);
  open(2, kAmsClass);
  open(3, not_xmp_variant());
  const std::string claimed = packet(1)["xml"].get<std::string>();
  const std::string unclaimed = packet(2)["xml"].get<std::string>();
  ASSERT_NE(claimed.find("pdfaid:part"), std::string::npos) << claimed;

  const Json text = {{"type", "text"}, {"value", "v"}};
  auto property = [](std::string_view namespace_uri, std::string_view prefix, std::string_view name, Json value) {
    return one_op_log("setXmpProperty",
                      {{"namespace", namespace_uri}, {"prefix", prefix}, {"name", name}, {"value", std::move(value)}});
  };
  auto lang_alt = [](Json items) { return Json{{"type", "langAlt"}, {"value", std::move(items)}}; };
  const std::string dc = "http://purl.org/dc/elements/1.1/";
  const struct {
    protocol::DocId doc;
    std::string log;
    std::string code;
  } cases[] = {
      {1, one_op_log("replaceXmpPacket", {{"xml", unclaimed}}), "xmp-claim-read-only"},
      {2, one_op_log("replaceXmpPacket", {{"xml", claimed}}), "xmp-claim-read-only"},
      {2, one_op_log("replaceXmpPacket", {{"xml", "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"}}), "invalid-xmp-packet"},
      {1, property("http://www.aiim.org/pdfa/ns/id/", "pdfaid", "part", text), "xmp-claim-read-only"},
      {1, one_op_log("removeXmpProperty", {{"namespace", "http://www.aiim.org/pdfa/ns/id/"}, {"name", "part"}}),
       "xmp-claim-read-only"},
      {3, one_op_log("setMetadata", {{"patch", {{"title", "T"}}}}), "malformed-xmp"},
      {3, one_op_log("removeMetadata", {{"keys", {"producer"}}}), "malformed-xmp"},
      {3, property(kOwnNamespace, "osm", "p", text), "malformed-xmp"},
      {2, property(kOwnNamespace, "osm", "p", {{"type", "seq"}, {"value", Json::array()}}), "invalid-xmp-property"},
      {2,
       property(kOwnNamespace, "osm", "p",
                {{"type", "bag"}, {"value", {text, {{"type", "integer"}, {"value", 1}}}}}),
       "invalid-xmp-property"},
      {2,
       property(kOwnNamespace, "osm", "p",
                lang_alt({{{"lang", "en"}, {"text", "a"}}, {{"lang", "EN"}, {"text", "b"}}})),
       "invalid-xmp-property"},
      {2, property(kOwnNamespace, "osm", "p", lang_alt({{{"lang", " "}, {"text", "a"}}})), "invalid-xmp-property"},
      {2,
       property(dc, "dc", "title",
                lang_alt({{{"lang", "x-default"}, {"text", "a"}}, {{"lang", "fr"}, {"text", "b"}}})),
       "invalid-xmp-property"},
      {2, property("http://ns.adobe.com/xap/1.0/", "xmp", "CreateDate", text), "invalid-xmp-property"},
      {2, property(kOwnNamespace, "XmL", "p", text), "invalid-xmp-property"},
      {2, property(kOwnNamespace, "osm", "a:b", text), "invalid-xmp-property"},
      {2, property("adobe:ns:meta/", "x", "p", text), "invalid-xmp-property"},
  };
  const Json before[] = {answers(1), answers(2), answers(3)};
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.doc, c.log), c.code) << c.log;
  }
  for (protocol::DocId doc = 1; doc <= 3; ++doc) EXPECT_EQ(answers(doc), before[doc - 1]) << doc;

  // Allowed to, an edit replaces the stream that is no XMP with a packet that holds
  // what Info held and the new value.
  const Json replace = {{"patch", {{"subject", "Sujet"}}}, {"replaceMalformed", true}};
  const fs::path out = apply_undo_redo(3, one_op_log("setMetadata", replace), "replaced-malformed");
  const Json xmp = exiftool_xmp(out);
  EXPECT_EQ(xmp.value("XMP-dc:Title", ""), "Auto Multiple Choice") << xmp.dump();
  EXPECT_EQ(xmp.value("XMP-dc:Description", ""), "Sujet");
  EXPECT_EQ(xmp.value("XMP-xmp:CreatorTool", ""), "DBLaTeX-0.3.12");
  EXPECT_EQ(packet(3)["status"], "parsed");
  EXPECT_TRUE(xmllint_accepts_packet(out));
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST_F(EngineMetadataTest, AuthorsAndTitlesAreCleanedAsTheyAreWritten) {
  open(1, kAmsClass);
  const Json cases[] = {
      {{"patch", {{"authors", {"", "\u0001"}}}}},
      {{"patch", {{"authors", {"  Ann ", " Bob"}}, {"title", "Form\ffeed\u0007"}}}},
  };
  apply(1, one_op_log("setMetadata", {{"patch", {{"authors", {"Old"}}}}}));
  apply(1, one_op_log("setMetadata", cases[0]));
  EXPECT_FALSE(description(1)["properties"].contains("author"));
  EXPECT_EQ(description(1)["metadata"]["authors"], Json::array());
  const fs::path removed = write_out(1, "no-authors.pdf");
  EXPECT_EQ(shown(pdfinfo_of(removed), "Author"), std::nullopt);
  EXPECT_FALSE(exiftool_xmp(removed).contains("XMP-dc:Creator"));

  apply(1, one_op_log("setMetadata", cases[1]));
  const Json described = description(1);
  EXPECT_EQ(described["properties"]["author"], "  Ann ;  Bob");
  EXPECT_EQ(described["properties"]["title"], "Formfeed");
  const fs::path out = write_out(1, "untrimmed.pdf");
  EXPECT_EQ(qpdf_info(out)["/Author"], "u:  Ann ;  Bob");
  EXPECT_EQ(exiftool_xmp(out)["XMP-dc:Creator"], (Json{"  Ann ", " Bob"}));
  EXPECT_EQ(shown(pdfinfo_of(out), "Title"), "Formfeed");
  EXPECT_TRUE(xmllint_accepts_packet(out));
  EXPECT_TRUE(engine.wait().lines.empty());
}

}  // namespace
}  // namespace osmirapdf::engine::metadata_test
