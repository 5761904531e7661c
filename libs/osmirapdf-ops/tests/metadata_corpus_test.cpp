// Metadata edits of real documents saved through the session, incrementally and whole,
// and read back by the trusted tools: pdfinfo for Info, exiftool for XMP, qpdf for the
// objects, xmllint for the packet's XML.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/ops/metadata/entries.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/save_staging.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::ops {
namespace {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;
using Json = nlohmann::json;
using model::MetadataEntry;
using model::MetadataKey;
using model::MetadataValue;

// The bytes C3 BC are the UTF-8 form of one non-ASCII letter, so comparing this title with what
// pdfinfo and exiftool print also checks the text encoding in Info and in the packet.
const std::string kTitle = "Nouveau titre \xC3\xBC";
// The first number is the offset from UTC in minutes, then come year, month, day, hour, minute and
// second. An offset of 60 is read back as +01 by pdfinfo and as +01:00 by exiftool.
const syntax::PdfDate kCreated{60, 2021, 1, 2, 3, 4, 5};
// The negative offset of -300 minutes is read back as -05. Every part but the two-digit day and
// month order differs from kCreated as well, so a creation date written in the place of the
// modification date would fail the comparison.
const syntax::PdfDate kModified{-300, 2024, 3, 5, 7, 8, 9};

// Author is the one list among these values. It shows that two names are joined as "A; B" in Info
// but stay two separate items in the XMP creator.
std::vector<MetadataEntry> every_shared_key() {
  return {
      {MetadataKey::Title, MetadataValue{kTitle}},
      {MetadataKey::Author, MetadataValue{MetadataValue::List{{"A", "B"}}}},
      {MetadataKey::Subject, MetadataValue{std::string("Sujet")}},
      {MetadataKey::Keywords, MetadataValue{std::string("un, deux")}},
      {MetadataKey::Creator, MetadataValue{std::string("Osmira test")}},
      {MetadataKey::Producer, MetadataValue{std::string("Osmira producer")}},
      {MetadataKey::CreationDate, MetadataValue{kCreated}},
      {MetadataKey::ModDate, MetadataValue{kModified}},
  };
}

// The same password opens the source and the saved file, because a save is expected to keep the
// encryption. An empty password stands for a file that needs none.
kit::SavedFileCheck saved_check(const fs::path& source, const std::string& password = "") {
  kit::SavedFileCheck check;
  check.source = source;
  check.source_password = password;
  check.saved_password = password;
  return check;
}

Document open_file(const fs::path& file, const std::string& password = "") {
  // Real save services are handed over in the last place because these tests go on to handle_save.
  // The executor tests in metadata_edit_test.cpp do not save and pass a null pointer there.
  auto opened = kit::open_session(kit::read_file(file),
                                  DocumentServices{model::model_services(), edit_services(), change_record_services(),
                                                   std::make_shared<save::SessionSaveServices>()},
                                  password);
  EXPECT_TRUE(opened.has_value()) << file;
  return std::move(*opened);
}

// Runs the edit in a committed transaction.
template <class Edit>
auto committed(Document& document, Edit edit) {
  EXPECT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
  auto result = edit(document.store());
  // The commit runs whether or not the edit succeeded. The edit's own result goes back to the
  // caller, which has to check it.
  EXPECT_TRUE(commit(document).has_value());
  return result;
}

// The saved file: the base and the update, or the rewrite.
std::string saved_file(Document& document, const std::string& base, bool whole, SaveChoices request = {}) {
  // The flag overrides what the caller's request says about a full rewrite, so a test can hand in
  // a request that holds just a date and an instance id.
  request.full_rewrite = whole;
  auto written = handle_save(document, request);
  EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message());
  if (!written) return {};
  // The cast to a reference throws std::bad_cast if the save gave back another type, so such a
  // mistake ends the test at once.
  const auto& save = dynamic_cast<const save::WrittenSave&>(**written);
  // An incremental save yields just the bytes to append, so the file is the base followed by them.
  // A rewrite is complete in itself and ignores the base, which is why callers that save whole may
  // pass an empty string.
  return whole ? *save.bytes : base + *save.bytes;
}

std::map<std::string, std::string> pdfinfo_fields(const fs::path& file, const std::string& password = "") {
  // With -isodates the dates come out in one fixed form, such as 2021-01-02T03:04:05+01, which can
  // be compared as text.
  std::vector<std::string> args{"pdfinfo", "-isodates"};
  if (!password.empty()) args.insert(args.end(), {"-upw", password});
  args.push_back(file.string());
  const auto shown = kit::cached_command(args);
  EXPECT_EQ(shown.exit_code, 0) << file;
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  while (start < shown.output.size()) {
    // The last line may lack a line feed. find then gives npos, the largest size_t, and the
    // minimum turns it into the end of the output.
    const std::size_t end = std::min(shown.output.find('\n', start), shown.output.size());
    const std::string line = shown.output.substr(start, end - start);
    // The line is split at its first colon, so the colons inside a value stay: "ModDate:
    // 2024-03-05T07:08:09-05" gives the key ModDate and the whole date.
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      // pdfinfo pads its values into a column with spaces. A field with nothing after the padding
      // is stored as an empty string, so looking it up with at() still works, while a field that
      // was not printed makes at() throw.
      const std::size_t value = line.find_first_not_of(' ', colon + 1);
      fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    start = end + 1;
  }
  return fields;
}

Json exif_xmp(const fs::path& file) {
  // With -j exiftool prints an array with one object per file, hence at(0) below. With -G1 each
  // key carries its exact group, as in XMP-dc:Title, which keeps dc:creator apart from
  // xmp:CreatorTool. The object also holds the key SourceFile.
  const auto shown = kit::cached_command({"exiftool", "-j", "-a", "-G1", "-XMP:all", file.string()});
  EXPECT_EQ(shown.exit_code, 0) << file;
  return Json::parse(shown.output).at(0);
}

std::string packet_of(const fs::path& file, const std::string& password = "") {
  std::vector<std::string> args{"pdfinfo"};
  if (!password.empty()) args.insert(args.end(), {"-upw", password});
  args.insert(args.end(), {"-meta", file.string()});
  return kit::cached_command(args).output;
}

// xmllint leaves with a nonzero code when the XML is not well formed, and --noout keeps it from
// printing the document. The packet is written to packet.xml in the given folder, so a second call
// with the same folder overwrites the first one's file.
bool xmllint_accepts(const std::string& xml, const kit::TempDir& folder) {
  const fs::path file = folder.path() / "packet.xml";
  kit::write_file(file, xml);
  return kit::run_command({"xmllint", "--noout", file.string()}).exit_code == 0;
}

Json qpdf_json(const fs::path& file) {
  const auto shown = kit::cached_command({"qpdf", "--json=2", file.string()});
  EXPECT_TRUE(kit::qpdf_succeeded(shown)) << file;
  return Json::parse(shown.output);
}

// In version 2 of qpdf's JSON the member "qpdf" is a pair: a header, then a map of the objects
// under keys like "obj:4 0 R", together with the trailer. The result refers into the description,
// so the description has to outlive it. A number that is absent makes at() throw.
const Json& object_json(const Json& description, const std::string& reference) {
  return description.at("qpdf").at(1).at("obj:" + reference);
}

std::string catalog_reference(const Json& description) {
  return description.at("qpdf").at(1).at("trailer").at("value").at("/Root");
}

// The catalog's output intents with the objects they refer to put in place, and every
// reference left in them written as R: a rewrite numbers objects anew.
std::string output_intents(const Json& description) {
  // One step of a reference is followed: a string such as "12 0 R" gives way to the value of that
  // object. A stream has no member "value" in this JSON and so yields null.
  const auto follow = [&](const Json& value) -> Json {
    if (value.is_string() && value.get<std::string>().ends_with(" R"))
      return object_json(description, value.get<std::string>()).value("value", Json());
    return value;
  };
  // The array itself may be an indirect object, so it is followed before its items are. A catalog
  // without output intents gives null, which is written as "null" and compares equal to another
  // catalog without them.
  Json intents = follow(object_json(description, catalog_reference(description)).at("value").value("/OutputIntents", Json()));
  if (intents.is_array())
    for (Json& intent : intents) intent = follow(intent);
  static const std::regex reference("[0-9]+ [0-9]+ R");
  // References deeper down, such as the one to a colour profile, are reduced to R: "12 0 R" and "7
  // 0 R" then read alike. The comparison therefore covers the entries of the intents but not the
  // objects these still refer to.
  return std::regex_replace(intents.dump(), reference, "R");
}

// Every shared key written to a document with a packet that fits its padding, one
// whose packet is read-only, and one without a packet; each saved both ways.
TEST(MetadataCorpusTest, EverySharedKeyReachesInfoAndXmpAndTheSavedFiles) {
  // The flag packet tells whether the source has a packet whose length can be compared later. The
  // flag rewritten_whole is the value expected in the change record, which is true here for the
  // read-only packet.
  const struct {
    std::string_view name;
    bool packet;
    bool rewritten_whole;
  } files[] = {
      {"metadata/microtype.pdf", true, false},
      {"xlfd.pdf", true, true},
      {"amsmath.pdf", false, false},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const fs::path source = kit::corpus_file(f.name);
    const std::string base = kit::read_file(source);
    const std::string old_packet = f.packet ? packet_of(source) : "";
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(whole ? "whole" : "incremental");
      // A new session is opened for each way of saving, so the second save does not start from a
      // document that already holds the new metadata.
      Document document = open_file(source);
      const auto written = committed(document, [](cos::ObjectStore& store) {
        return write_metadata_entries(store, every_shared_key(), EntryWriteOptions::set_metadata(false));
      });
      ASSERT_TRUE(written.has_value()) << written.error().message();
      EXPECT_EQ(written->xmp_rewritten_whole, f.rewritten_whole);
      const kit::TempDir folder;
      const fs::path saved =
          kit::expect_saved_file_matches(saved_check(source), saved_file(document, base, whole), folder.path());

      // Info is read from the saved file by pdfinfo, so these checks do not depend on the library
      // reading back its own output.
      const auto info = pdfinfo_fields(saved);
      EXPECT_EQ(info.at("Title"), kTitle);
      EXPECT_EQ(info.at("Author"), "A; B");
      EXPECT_EQ(info.at("Subject"), "Sujet");
      EXPECT_EQ(info.at("Keywords"), "un, deux");
      EXPECT_EQ(info.at("Creator"), "Osmira test");
      EXPECT_EQ(info.at("Producer"), "Osmira producer");
      EXPECT_EQ(info.at("CreationDate"), "2021-01-02T03:04:05+01");
      EXPECT_EQ(info.at("ModDate"), "2024-03-05T07:08:09-05");
      EXPECT_EQ(info.at("Metadata Stream"), "yes");

      // The names differ between the two sources: Author becomes dc:creator, Subject becomes
      // dc:description, and Creator becomes xmp:CreatorTool. exiftool capitalises the tag names
      // and writes dates with colons, as in 2021:01:02.
      const Json xmp = exif_xmp(saved);
      EXPECT_EQ(xmp.value("XMP-dc:Title", Json()), kTitle) << xmp.dump();
      EXPECT_EQ(xmp.value("XMP-dc:Creator", Json()), Json::array({"A", "B"}));
      EXPECT_EQ(xmp.value("XMP-dc:Description", Json()), "Sujet");
      EXPECT_EQ(xmp.value("XMP-pdf:Keywords", Json()), "un, deux");
      EXPECT_EQ(xmp.value("XMP-pdf:Producer", Json()), "Osmira producer");
      EXPECT_EQ(xmp.value("XMP-xmp:CreatorTool", Json()), "Osmira test");
      EXPECT_EQ(xmp.value("XMP-xmp:CreateDate", Json()), "2021:01:02 03:04:05+01:00");
      EXPECT_EQ(xmp.value("XMP-xmp:ModifyDate", Json()), "2024:03:05 07:08:09-05:00");

      const std::string packet = packet_of(saved);
      EXPECT_TRUE(xmllint_accepts(packet, folder));
      // A packet that fits its padding keeps its length (pdfinfo adds a line feed).
      if (f.packet && !f.rewritten_whole) {
        // Both packets were printed by pdfinfo, so the line feed it adds is counted on each side
        // and cancels out.
        EXPECT_EQ(packet.size(), old_packet.size());
      }
    }
  }
}

TEST(MetadataCorpusTest, OnlyTheSetMetadataPresetMakesAPacketFilledFromInfo) {
  const fs::path source = kit::corpus_file("amsmath.pdf");
  const auto original = pdfinfo_fields(source);
  const std::vector<MetadataEntry> title{{MetadataKey::Title, MetadataValue{kTitle}}};
  // The same edit of the title runs under both presets. set_metadata makes a packet where there
  // was none, while set_info changes Info and leaves the document without one.
  for (const bool may_create : {true, false}) {
    SCOPED_TRACE(may_create);
    Document document = open_file(source);
    const auto options = may_create ? EntryWriteOptions::set_metadata(false) : EntryWriteOptions::set_info();
    ASSERT_TRUE(committed(document, [&](cos::ObjectStore& store) {
      return write_metadata_entries(store, title, options);
    }).has_value());
    const kit::TempDir folder;
    // The save is a rewrite, so the base is not used and may be empty.
    const fs::path saved = kit::expect_saved_file_matches(saved_check(source),
                                                          saved_file(document, "", true), folder.path());
    const auto info = pdfinfo_fields(saved);
    EXPECT_EQ(info.at("Title"), kTitle);
    EXPECT_EQ(info.at("Metadata Stream"), may_create ? "yes" : "no");
    if (!may_create) continue;
    const Json xmp = exif_xmp(saved);
    EXPECT_EQ(xmp.value("XMP-dc:Title", Json()), kTitle);
    // These three keys were not part of the edit. They come from the old Info dictionary, which
    // shows that a new packet starts with what Info already held and then takes the edited title.
    EXPECT_EQ(xmp.value("XMP-pdf:Producer", Json()), original.at("Producer"));
    EXPECT_EQ(xmp.value("XMP-xmp:CreatorTool", Json()), original.at("Creator"));
    EXPECT_EQ(xmp.value("XMP-dc:Description", Json()), original.at("Subject"));
  }
}

TEST(MetadataCorpusTest, TheReplacedStreamKeepsItsNumberAndNoFilter) {
  const fs::path source = kit::corpus_file("metadata/l3pdffield-textfield.pdf");
  const Json before = qpdf_json(source);
  // This is the reference text, such as "12 0 R", that the catalog holds before the edit. It can
  // be compared after the save because an incremental update does not renumber objects.
  const std::string metadata = object_json(before, catalog_reference(before)).at("value").at("/Metadata");
  Document document = open_file(source);
  ASSERT_TRUE(committed(document, [](cos::ObjectStore& store) {
    return write_metadata_entries(store, every_shared_key(), EntryWriteOptions::set_metadata(false));
  }).has_value());
  const kit::TempDir folder;
  const fs::path saved = kit::expect_saved_file_matches(saved_check(source),
                                                        saved_file(document, kit::read_file(source), false),
                                                        folder.path());
  const Json after = qpdf_json(saved);
  EXPECT_EQ(object_json(after, catalog_reference(after)).at("value").at("/Metadata"), metadata);
  const Json& dict = object_json(after, metadata).at("stream").at("dict");
  EXPECT_EQ(dict.at("/Type"), "/Metadata");
  EXPECT_EQ(dict.at("/Subtype"), "/XML");
  EXPECT_FALSE(dict.contains("/Filter"));
  const auto xref = kit::run_command({"qpdf", "--show-xref", saved.string()});
  // qpdf lists each object as number/generation. The line feed in front of the number anchors the
  // search, so that 2/0 is not found inside 12/0. "uncompressed" means that the object stands by
  // itself in the file and not within an object stream.
  const std::string number = metadata.substr(0, metadata.find(' '));
  EXPECT_NE(xref.output.find("\n" + number + "/0: uncompressed"), std::string::npos) << xref.output;
}

// An encrypted copy keeps its encryption; the packet is in clear only where the copy
// leaves metadata unencrypted.
TEST(MetadataCorpusTest, AnEncryptedCopyEncryptsThePacketUnlessItsMetadataIsClear) {
  for (const bool cleartext : {false, true}) {
    SCOPED_TRACE(cleartext ? "cleartext metadata" : "encrypted metadata");
    // After --encrypt come the user password, the owner password and the key length in bits. The
    // document is later opened with the user password "u".
    std::vector<std::string> args{"--static-id", "--encrypt", "u", "o", "256"};
    if (cleartext) args.push_back("--cleartext-metadata");
    // qpdf reads everything between --encrypt and this mark as encryption options, so
    // --cleartext-metadata has to be added before it.
    args.push_back("--");
    const auto made = kit::qpdf_copy(kit::corpus_file("metadata/microtype.pdf"), args);
    ASSERT_FALSE(made.path.empty());
    const std::string base = kit::read_file(made.path);
    Document document = open_file(made.path, "u");
    ASSERT_TRUE(committed(document, [](cos::ObjectStore& store) {
      return write_metadata_entries(store, std::vector<MetadataEntry>{{MetadataKey::Title, MetadataValue{kTitle}}},
                                    EntryWriteOptions::set_metadata(false));
    }).has_value());
    const std::string bytes = saved_file(document, base, false);
    const kit::TempDir folder;
    const fs::path saved = kit::expect_saved_file_matches(saved_check(made.path, "u"),
                                                          bytes, folder.path());
    // The search is limited to the appended bytes. The copy made with clear metadata may already
    // hold a readable packet in its base, and that one must not satisfy the check.
    const std::string update = bytes.substr(base.size());
    EXPECT_EQ(update.find("x:xmpmeta") != std::string::npos, cleartext);
    // pdfinfo decrypts a packet left in clear, so qpdf reads that one back.
    std::string packet = packet_of(saved, "u");
    if (cleartext) {
      // An incremental update keeps the numbers the document has in memory.
      const auto root = cos::catalog(document.reader());
      ASSERT_TRUE(root.has_value());
      const syntax::ObjectId* metadata = syntax::dict_get(**root, "Metadata")->as_reference();
      ASSERT_NE(metadata, nullptr);
      // --filtered-stream-data prints the stream's data after its filters have been undone, so the
      // title can be sought as plain UTF-8 text.
      packet = kit::cached_command({"qpdf", "--password=u", "--show-object=" + std::to_string(metadata->number),
                                    "--filtered-stream-data", saved.string()})
                   .output;
    }
    EXPECT_NE(packet.find(kTitle), std::string::npos);
  }
}

TEST(MetadataCorpusTest, APdf20DocumentGetsItsTitleInXmpAloneAndModDateInBoth) {
  const auto made = kit::qpdf_copy(kit::corpus_file("xlfd.pdf"), {"--force-version=2.0"});
  ASSERT_FALSE(made.path.empty());
  // The fields are read from the forced copy, the same file that is then edited, so the later
  // comparison of the title has the right starting point.
  const auto original = pdfinfo_fields(made.path);
  Document document = open_file(made.path);
  ASSERT_TRUE(committed(document, [](cos::ObjectStore& store) {
    return write_metadata_entries(store, every_shared_key(), EntryWriteOptions::set_info());
  }).has_value());
  const kit::TempDir folder;
  const fs::path saved = kit::expect_saved_file_matches(saved_check(made.path),
                                                        saved_file(document, "", true), folder.path());
  const auto info = pdfinfo_fields(saved);
  // Under PDF 2.0 the title goes to XMP and Info keeps its old one, although every shared key was
  // handed in. ModDate is written to both sources.
  EXPECT_EQ(info.at("Title"), original.at("Title"));
  EXPECT_EQ(info.at("ModDate"), "2024-03-05T07:08:09-05");
  const Json xmp = exif_xmp(saved);
  EXPECT_EQ(xmp.value("XMP-dc:Title", Json()), kTitle);
  EXPECT_EQ(xmp.value("XMP-xmp:ModifyDate", Json()), "2024:03:05 07:08:09-05:00");
}

// The save's own stamp: one instant in Info and XMP, the id in XMP alone.
TEST(MetadataCorpusTest, ASavesStampReachesBothSourcesAsOneInstant) {
  // An offset of 90 minutes has to come back as +01:30 in both sources, which shows that the
  // minutes of an offset are kept and not just its hours.
  const syntax::PdfDate stamp{90, 2024, 3, 5, 7, 8, 9};
  const std::array<std::uint8_t, 16> id{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const struct {
    std::string_view name;
    std::optional<syntax::PdfDate> date;
  } cases[] = {
      {"metadata/microtype.pdf", stamp},
      {"metadata/microtype.pdf", std::nullopt},
      {"amsmath.pdf", stamp},
  };
  // The three cases are a packet with a date, a packet without a date, and a dated save of a file
  // that has no packet.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.date ? " dated" : " undated"));
    const fs::path source = kit::corpus_file(c.name);
    const auto original = pdfinfo_fields(source);
    const Json original_xmp = exif_xmp(source);
    Document document = open_file(source);
    // A change of the document's own, which the stamp comes with.
    EXPECT_TRUE(committed(document, [](cos::ObjectStore& store) {
      return model::set_catalog_entry(store, "PageMode", syntax::new_name_object("UseNone"));
    }).has_value());
    SaveChoices request;
    request.metadata_date = c.date;
    request.instance_id = id;
    const kit::TempDir folder;
    const fs::path saved = kit::expect_saved_file_matches(
        saved_check(source), saved_file(document, kit::read_file(source), false, request), folder.path());
    const auto info = pdfinfo_fields(saved);
    const Json xmp = exif_xmp(saved);
    EXPECT_EQ(info.at("ModDate"), c.date ? "2024-03-05T07:08:09+01:30" : original.at("ModDate"));
    // The stamp makes no packet: a file without one keeps "Metadata Stream: no" and is done here,
    // since there is no XMP to read.
    EXPECT_EQ(info.at("Metadata Stream"), original.at("Metadata Stream"));
    if (original.at("Metadata Stream") == "no") continue;
    // Without a date the packet's ModifyDate stays as it was. If the source has none either, both
    // lookups give null and still agree.
    const Json when = c.date ? Json("2024:03:05 07:08:09+01:30") : original_xmp.value("XMP-xmp:ModifyDate", Json());
    EXPECT_EQ(xmp.value("XMP-xmp:ModifyDate", Json()), when);
    if (c.date) {
      EXPECT_EQ(xmp.value("XMP-xmp:MetadataDate", Json()), when);
    }
    // The instance id is written with or without a date, as the undated case shows.
    EXPECT_EQ(xmp.value("XMP-xmpMM:InstanceID", Json()), instance_id_text(id));
  }
}

TEST(MetadataCorpusTest, RemovingThePdfaClaimLeavesIntentsAndSchemasAlone) {
  const fs::path source = kit::corpus_file("metadata/l3pdfmeta.pdf");
  const Json before = qpdf_json(source);
  const Json original_xmp = exif_xmp(source);
  for (const bool pdfa : {true, false}) {
    SCOPED_TRACE(pdfa ? "pdfa" : "pdfua");
    Document document = open_file(source);
    ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
    // The mark is taken after begin and before the operation, so the counts compared below differ
    // only by what the operation itself wrote to the journal.
    const cos::JournalMark mark = document.store().take_mark();
    auto removed = make_op<OpKind::RemoveConformanceClaims>(RemoveConformanceClaims{pdfa, !pdfa})->apply(document);
    ASSERT_TRUE(removed.has_value()) << removed.error().message();
    // Asking for the PDF/UA claim alone succeeds here but adds nothing to the journal, so there is
    // nothing to commit or save in this round.
    if (!pdfa) {
      EXPECT_EQ(document.store().take_mark().count, mark.count);
      continue;
    }
    ASSERT_TRUE(commit(document).has_value());
    // The one committed document is saved both ways, with no further edit in between.
    for (const bool whole : {false, true}) {
      const kit::TempDir folder;
      const fs::path saved = kit::expect_saved_file_matches(
          saved_check(source), saved_file(document, kit::read_file(source), whole), folder.path());
      const Json xmp = exif_xmp(saved);
      for (const auto& [key, value] : original_xmp.items()) {
        if (key.starts_with("XMP-pdfaid:")) {
          EXPECT_FALSE(xmp.contains(key)) << key;
        } else if (key != "SourceFile") {
          // A property that was lost gives null here and fails the comparison, so this loop
          // catches removals as well as changed values.
          EXPECT_EQ(xmp.value(key, Json()), value) << key;
        }
      }
      EXPECT_EQ(output_intents(qpdf_json(saved)), output_intents(before));
    }
  }
}

}  // namespace
}  // namespace osmirapdf::ops
