// Saving through the real engine program over pipes: the plan, the written bytes
// fetched in chunks and written as the desktop program writes them, the adoption of
// the saved file and a second save on top of it, a copy with extra edits, an
// attachment's bytes, signed and protected files, and the refusals of each step. The
// files are checked by qpdf, pdfinfo, pdfsig, exiftool and pdfdetach.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <regex>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/qpdf_streams.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "osmirapdf/testing/signer.hpp"
#include "support/edit_session.hpp"
#include "support/engine_process.hpp"
#include "support/event_log.hpp"
#include "support/protection_tools.hpp"

namespace osmirapdf::engine {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace engine_save {

namespace fs = std::filesystem;
namespace event = protocol::event;
namespace request = protocol::request;
namespace edit = protocol::edit;
namespace save_job = protocol::save_job;
using Kind = protocol::ErrorKind;
using Json = nlohmann::json;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::qpdf_succeeded;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::write_file;
using testing::one_op_log;
using testing::qpdf_encryption;
using testing::secret_text;

// A uint32_t, as the chunk sizes given to fetch_all are: the largest used, 64 * kMiB, is
// 67,108,864 and fits, while a factor of 4096 would wrap to 0.
constexpr std::uint32_t kMiB = 1u << 20;

// The log of one edit that sets how a viewer opens the document. Doubled braces are fmt's escapes
// for single ones, so view_log("outlines") gives
// {"v":1,"ops":[{"op":"setInitialView","args":{"pageMode":"outlines"}}]}. The mode goes in
// unescaped and must hold no quote or backslash. The tests use it as a small edit that shows in
// the saved catalog: "attachments" becomes /UseAttachments, "thumbnails" /UseThumbs and
// "fullScreen" /FullScreen.
std::string view_log(std::string_view mode) {
  return fmt::format(R"({{"v":1,"ops":[{{"op":"setInitialView","args":{{"pageMode":"{}"}}}}]}})", mode);
}

// One page of `width` by `height` points (object 3), with the catalog's extra
// `entries` and `more` objects from 4.
std::string one_page_pdf(double width, double height, const std::string& entries = "",
                         const std::vector<std::string>& more = {}) {
  osmirapdf::testing::PdfFixture fixture;
  fixture.object(1, "<< /Type /Catalog /Pages 2 0 R " + entries + " >>");
  fixture.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  fixture.object(3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] >>", width, height));
  // The objects in `more` are numbered in their order, and `entries` refers to them by those
  // numbers, so reordering `more` breaks the references. With two of them they become 4 and 5 and
  // `number` ends at 6, which is the /Size a trailer needs: the highest object number plus one.
  std::uint32_t number = 4;
  for (const std::string& body : more) fixture.object(number++, body);
  fixture.table(fmt::format("/Size {} /Root 1 0 R", number));
  return fixture.bytes();
}

// Overlapping matches count too, since each search resumes one character after the last match:
// "aa" is found twice in "aaa". The needle must not be empty, as an empty one matches at every
// position. "startxref" cannot overlap itself, so its count is exact.
std::size_t count_of(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

// The catalog as qpdf reads it.
Json catalog_of(const fs::path& file) {
  const std::string catalog = osmirapdf::testing::qpdf_trailer_object(file, "/Root");
  // No text gives a null Json instead of a parse error. On a null, contains() answers false but
  // value() throws, so a test reading /PageMode from a catalog that was not found fails there.
  return catalog.empty() ? Json() : Json::parse(catalog);
}

// The trailer's Info dictionary as qpdf reads it.
Json info_of(const fs::path& file) {
  const std::string info = osmirapdf::testing::qpdf_trailer_object(file, "/Info");
  if (info.empty()) return Json();
  const Json parsed = Json::parse(info);
  // A null Info becomes an empty object, because erase() by key throws on a null and the caller
  // takes /ModDate out of both dictionaries before it compares them.
  return parsed.is_null() ? Json::object() : parsed;
}

// The XMP tags as exiftool lists them, each key led by its group through -G1, as in
// "XMP-xmp:ModifyDate". The answer is an array with one object per file, hence json[0]. That
// object also holds the SourceFile key, so it is not empty for a file without XMP.
Json exiftool_xmp(const fs::path& file) {
  const auto shown = run_command({"exiftool", "-j", "-a", "-G1", "-XMP:all", file.string()});
  // With exceptions off, output that is not JSON gives a discarded value, which is no array. The
  // result is then an empty object, on which value() returns its default and the caller's own
  // check fails with a readable message.
  const Json json = Json::parse(shown.output, nullptr, false);
  return json.is_array() && !json.empty() ? json[0] : Json::object();
}

// The value pdfinfo prints after "key:", or "" when no line has the key or its value is blank. The
// colon must follow the key at once, so "Page" does not match the line "Pages: 1". -isodates makes
// the dates comparable with the ISO text a save request carries.
std::string pdfinfo_line(const fs::path& file, std::string_view key) {
  const auto shown = run_command({"pdfinfo", "-isodates", file.string()});
  for (std::size_t at = 0; at < shown.output.size();) {
    // find() gives npos when the last line has no newline; min() turns that into the end of the
    // text, and `at` then moves past it and ends the loop.
    const std::size_t end = std::min(shown.output.find('\n', at), shown.output.size());
    const std::string_view line(shown.output.data() + at, end - at);
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      std::string_view value = line.substr(key.size() + 1);
      // A value of spaces alone gives npos, and the min() then removes the whole of it, since
      // remove_prefix() must not be given more than the length.
      value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
      return std::string(value);
    }
    at = end + 1;
  }
  return "";
}

class EngineSaveTest : public testing::EngineEditSession {
 protected:
  // Fails the test when the log leaves the document unchanged, so it suits only logs that must
  // change something. The failure does not stop the test.
  void apply(protocol::DocId doc, const std::string& log) {
    EXPECT_TRUE(report(doc, edit::Apply{secret_text(log)}).changed) << log;
  }
  // The Error of a refused save job: its kind and message.
  std::pair<Kind, std::string> refused(protocol::DocId doc, protocol::SaveJob job) {
    const auto answer = save(doc, std::move(job));
    const auto* error = std::get_if<event::Error>(&answer);
    // An answer that is no error comes back as Kind::Invalid with its text. No test expects that
    // kind, so a comparison with the expected pair fails and prints what the engine answered
    // instead. Callers that compare the message alone get the "not refused: " text.
    if (error == nullptr) return {Kind::Invalid, "not refused: " + testing::answer_text(answer)};
    return {error->kind, error->message};
  }
  // Runs a job that must answer Written, whether a save, a copy with edits or an attachment's
  // export, and leaves its output pending to be fetched. On another answer the expectation fails
  // but the test goes on with a default SaveWritten, so the pointer has to be checked again before
  // its use.
  records::SaveWritten write(protocol::DocId doc, protocol::SaveJob job) {
    const auto answer = saved(doc, std::move(job));
    const auto* written = std::get_if<records::answer::Written>(&answer);
    EXPECT_NE(written, nullptr);
    return written != nullptr ? written->written : records::SaveWritten{};
  }
  // Writes the output as the desktop program does, in place of the document's file,
  // and has the engine adopt it.
  fs::path write_and_adopt(protocol::DocId doc, const std::string& file_bytes, const std::string& name) {
    // The order matters: the file is written first, the engine is then served its path, and the
    // adoption comes last, while the save is still pending. `file_bytes` must be the whole file:
    // the old bytes followed by the fetched ones after an incremental save, the fetched ones alone
    // after a full rewrite.
    const fs::path path = dir.path() / name;
    write_file(path, file_bytes);
    engine.serve_file(doc, path.string());
    EXPECT_TRUE(std::holds_alternative<records::answer::Adopted>(saved(doc, save_job::Adopt{})));
    return path;
  }
  fs::path fixture(const std::string& name, const std::string& bytes) {
    const fs::path path = dir.path() / name;
    write_file(path, bytes);
    return path;
  }
  // A copy of asymptote.pdf encrypted by qpdf with AES-256 (revision 6), user password
  // "u", owner "o", with qpdf's further restrictions, opened and unlocked with "u".
  fs::path open_r6(protocol::DocId doc, const std::string& name, const std::vector<std::string>& restrictions = {}) {
    const fs::path path = dir.path() / name;
    // qpdf takes the user password, the owner password and the key length in this order, then the
    // restrictions. "--" closes the encryption options, so a restriction placed after it would not
    // be read as one.
    std::vector<std::string> argv = {"qpdf", "--encrypt", "u", "o", "256"};
    argv.insert(argv.end(), restrictions.begin(), restrictions.end());
    argv.insert(argv.end(), {"--", corpus_file("asymptote.pdf").string(), path.string()});
    EXPECT_TRUE(qpdf_succeeded(run_command(argv)));
    open(doc, path);
    // Unlocked with the user password, the document is held to the restrictions in the file. The
    // test of a copy's refusals needs this; it lifts them later with the owner password "o".
    const auto unlocked = ask(request::Unlock{next_req++, doc, secret_text("u")});
    EXPECT_TRUE(std::holds_alternative<event::Unlocked>(unlocked)) << testing::answer_text(unlocked);
    return path;
  }
  // Asks for a tile of `w` by `h`, leaving the request's other members at their defaults. Each
  // call takes a new request number, so a tile request is to be built anew for each ask().
  request::RenderTile tile(protocol::DocId doc, std::uint32_t w, std::uint32_t h) {
    request::RenderTile tile;
    tile.req = next_req++;
    tile.doc = doc;
    tile.w = w;
    tile.h = h;
    return tile;
  }
};

// The offset has minutes so that a writer that drops or converts them is caught. The tests expect
// the local time kept in each form: D:20240305070809+01'30' in Info and 2024:03:05 07:08:09+01:30
// from exiftool, not the UTC time 05:38:09.
records::SaveRequest dated_request() {
  records::SaveRequest request;
  request.metadata_date = "2024-03-05T07:08:09+01:30";
  return request;
}

TEST_F(EngineSaveTest, AnIncrementalSaveFetchedAdoptedAndSavedAgain) {
  struct Case {
    const char* file;
    bool claims_pdfa;
    bool has_packet;
  };
  // Each file is opened under its own id, which also names its output files, so the rounds of the
  // loop do not overwrite one another.
  protocol::DocId doc = 1;
  // A PDF/A file with a padded packet, one whose packet is read-only, one without.
  for (const Case& file : {Case{"metadata/l3pdfmeta.pdf", true, true}, Case{"xlfd.pdf", false, true},
                           Case{"asymptote.pdf", false, false}}) {
    SCOPED_TRACE(file.file);
    const fs::path original = corpus_file(file.file);
    const std::string original_bytes = read_file(original);
    open(doc, original);
    apply(doc, view_log("attachments"));
    // The claim goes in a log of its own, so for this file a single save has to carry two edits.
    // The loop over the XMP keys further down looks for what is left of the claim.
    if (file.claims_pdfa) {
      apply(doc, R"({"v":1,"ops":[{"op":"removeConformanceClaims","args":{"pdfa":true}}]})");
    }

    // The plan is asked with the same request as the write that follows, so the mode it announces
    // can be held against the mode written. The answer is kept in a variable because get_if
    // returns a pointer into it.
    const auto planned = saved(doc, save_job::Plan{dated_request()});
    const auto* plan = std::get_if<records::answer::Planned>(&planned);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->report.mode, records::SaveMode::Incremental);
    EXPECT_EQ(plan->report.constraint, records::SaveConstraint::Free);
    EXPECT_FALSE(plan->report.refusal.has_value());
    EXPECT_FALSE(plan->report.unchanged);

    const records::SaveWritten written = write(doc, save_job::Write{dated_request()});
    EXPECT_EQ(written.mode, records::SaveMode::Incremental);
    EXPECT_FALSE(written.metadata_not_updated);
    // For an incremental save the output is the update alone, without the bytes it extends. That
    // is why the original bytes are put in front of it before the file is written.
    const std::string tail = fetch_all(doc, written.len, kMiB);
    ASSERT_EQ(tail.size(), written.len);
    // Fetching does not use the output up: a second pass with another chunk size has to give the
    // same bytes.
    EXPECT_EQ(fetch_all(doc, written.len, 64 * kMiB), tail);

    const fs::path path = write_and_adopt(doc, original_bytes + tail, fmt::format("saved{}.pdf", doc));
    testing::expect_update_checks_clean(path, original);
    const Json catalog = catalog_of(path);
    EXPECT_EQ(catalog.value("/PageMode", ""), "/UseAttachments") << catalog.dump();
    EXPECT_EQ(pdfinfo_line(path, "ModDate"), "2024-03-05T07:08:09+01:30");
    const Json xmp = exiftool_xmp(path);
    if (file.has_packet) {
      EXPECT_EQ(xmp.value("XMP-xmp:ModifyDate", ""), "2024:03:05 07:08:09+01:30") << xmp.dump();
      EXPECT_EQ(xmp.value("XMP-xmp:MetadataDate", ""), "2024:03:05 07:08:09+01:30");
      // Derived from the content when the request names none.
      EXPECT_TRUE(std::regex_match(xmp.value("XMP-xmpMM:InstanceID", ""),
                                   std::regex("uuid:[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")))
          << xmp.value("XMP-xmpMM:InstanceID", "");
      // The same content saved again gets the same identifier.
      const records::SaveWritten again = write(doc, save_job::Write{dated_request()});
      // This save extends the adopted file, so its bytes go after those of `path` and not after
      // the original's. It is dropped afterwards instead of adopted, which keeps `path` the base
      // for the rest of the round and lets the next edit start.
      const fs::path repeated = dir.path() / fmt::format("repeated{}.pdf", doc);
      write_file(repeated, read_file(path) + fetch_all(doc, again.len, kMiB));
      // The two defaults differ on purpose: were the identifier missing from both files, "-" and
      // "" would still not be equal and the check would fail.
      EXPECT_EQ(exiftool_xmp(repeated).value("XMP-xmpMM:InstanceID", "-"), xmp.value("XMP-xmpMM:InstanceID", ""));
      (void)saved(doc, save_job::Drop{});
    } else {
      // Without a packet, the save's only trace in Info is the date.
      Json before = info_of(original);
      Json after = info_of(path);
      EXPECT_EQ(after.value("/ModDate", ""), "u:D:20240305070809+01'30'") << after.dump();
      // The date is taken out of both sides, as the source may have one of its own or none;
      // erasing an absent key does nothing. What remains, titles and producer included, has to be
      // equal.
      before.erase("/ModDate");
      after.erase("/ModDate");
      EXPECT_EQ(after, before);
    }
    // Runs for all three files, though it matters most for the one whose claim was removed: its
    // packet is still there, with new dates, and must hold no pdfaid entry.
    for (const auto& [key, value] : xmp.items()) EXPECT_FALSE(key.starts_with("XMP-pdfaid:")) << key;
    // Queries read the adopted file.
    const auto view = ask(request::Query{next_req++, doc, protocol::query::InitialView{}});
    const auto* view_answer = std::get_if<event::Answer>(&view);
    ASSERT_NE(view_answer, nullptr) << testing::answer_text(view);
    EXPECT_EQ(Json::parse(view_answer->json).value("pageMode", ""), "attachments");

    // The adopted file is the base of the next save: one more update on top of it.
    const std::string first = read_file(path);
    apply(doc, view_log("fullScreen"));
    const records::SaveWritten again = write(doc, save_job::Write{{}});
    EXPECT_EQ(again.mode, records::SaveMode::Incremental);
    const std::string second = first + fetch_all(doc, again.len, kMiB);
    const fs::path twice = write_and_adopt(doc, second, fmt::format("twice{}.pdf", doc));
    // One more startxref shows that one section was appended. The count is compared with that of
    // the first save because a source may already hold several.
    EXPECT_EQ(count_of(second, "startxref"), count_of(first, "startxref") + 1);
    testing::expect_update_checks_clean(twice, original);
    EXPECT_EQ(catalog_of(twice).value("/PageMode", ""), "/FullScreen");
    ++doc;
  }
}

// A rewrite gives a whole file, so the fetched bytes are compared with the source by themselves.
// Once it is adopted, later updates extend these bytes and no longer the original's.
TEST_F(EngineSaveTest, AFullRewriteKeepsThePagesAndTheEdit) {
  const fs::path original = corpus_file("asymptote.pdf");
  open(1, original);
  apply(1, view_log("thumbnails"));
  records::SaveRequest request;
  request.rewrite = true;
  const records::SaveWritten written = write(1, save_job::Write{request});
  EXPECT_EQ(written.mode, records::SaveMode::FullRewrite);
  EXPECT_TRUE(written.history_cleared);
  const std::string bytes = fetch_all(1, written.len, 16 * kMiB);
  ASSERT_EQ(bytes.size(), written.len);
  osmirapdf::testing::SavedFileCheck check;
  check.source = original;
  const fs::path path = osmirapdf::testing::expect_saved_file_matches(check, bytes, dir.path());
  EXPECT_EQ(catalog_of(path).value("/PageMode", ""), "/UseThumbs");
  // Adopted, the rewritten file is the document: a tile and a query come from it, and
  // the history went with the old file.
  EXPECT_TRUE(std::holds_alternative<records::answer::Adopted>(saved(1, save_job::Adopt{})));
  // An undo with nothing to take back is answered by a report without a reversal, not by an error.
  // The edit made before the rewrite would be undone here had the history survived.
  EXPECT_FALSE(report(1, edit::Undo{}).reversal.has_value());
  request::RenderTile tile_request;
  tile_request.req = next_req++;
  tile_request.doc = 1;
  tile_request.w = 64;
  tile_request.h = 64;
  const auto tile = ask(tile_request);
  if (!std::holds_alternative<event::Error>(tile)) {
    EXPECT_TRUE(std::holds_alternative<event::Tile>(tile)) << testing::answer_text(tile);
  }
  apply(1, view_log("attachments"));
  const records::SaveWritten next = write(1, save_job::Write{{}});
  EXPECT_EQ(next.mode, records::SaveMode::Incremental);
  const fs::path on_top = dir.path() / "on-top.pdf";
  write_file(on_top, bytes + fetch_all(1, next.len, kMiB));
  // The base given to the check is the rewritten file, since the update was appended to that one.
  testing::expect_update_checks_clean(on_top, path);
  EXPECT_EQ(catalog_of(on_top).value("/PageMode", ""), "/UseAttachments");
}

// One document is taken through the states of a pending save: none, written, replaced by a second,
// holding edits off, dropped, and made stale by an edit. Each step relies on the state the one
// before it left, so steps cannot be moved freely.
TEST_F(EngineSaveTest, FetchDropAndAdoptRefusals) {
  open(1, corpus_file("asymptote.pdf"));
  EXPECT_EQ(refused(1, save_job::Fetch{0, 10}), std::make_pair(Kind::SaveRefused, std::string("no-pending-save")));
  EXPECT_EQ(refused(1, save_job::Adopt{}), std::make_pair(Kind::SaveRefused, std::string("no-pending-save")));
  records::SaveRequest bad_date;
  bad_date.metadata_date = "March 5th";
  EXPECT_EQ(refused(1, save_job::Write{bad_date}), std::make_pair(Kind::SaveRefused, std::string("invalid-argument")));
  // The plan refuses a malformed date as the write does, so a caller learns of it before anything
  // is written.
  EXPECT_EQ(refused(1, save_job::Plan{bad_date}), std::make_pair(Kind::SaveRefused, std::string("invalid-argument")));

  apply(1, view_log("attachments"));
  const records::SaveWritten first = write(1, save_job::Write{{}});
  // Must hold before the chunks below are built: with a length of 0, first.len - 1 would wrap to a
  // huge unsigned offset.
  ASSERT_GT(first.len, 0u);
  struct Chunk {
    std::uint64_t offset;
    std::uint32_t len;
    std::optional<std::uint64_t> got;  // none: refused
  };
  // A length past the end is cut to what is left. For an output of 500 bytes, offset 0 with the
  // largest 32-bit length gives 500, offset 499 with length 10 gives 1, and offset 500 gives an
  // empty chunk. Offset 501 is refused, so the end itself is still a valid offset but nothing
  // beyond it is.
  for (const Chunk& chunk : {Chunk{0, 4'294'967'295u, first.len}, Chunk{first.len, 10, 0}, Chunk{first.len - 1, 10, 1},
                             Chunk{first.len + 1, 10, std::nullopt}, Chunk{0, 0, 0}}) {
    SCOPED_TRACE(chunk.offset);
    if (chunk.got) {
      const auto body = fetch(1, chunk.offset, chunk.len);
      ASSERT_TRUE(body.has_value());
      EXPECT_EQ(body->size(), *chunk.got);
    } else {
      EXPECT_EQ(refused(1, save_job::Fetch{chunk.offset, chunk.len}),
                std::make_pair(Kind::SaveRefused, std::string("invalid-argument")));
    }
  }

  // A second save replaces the first; the chunks come from the second.
  const records::SaveWritten dated = write(1, save_job::Write{dated_request()});
  // The first save asked for no date, so finding this one in the fetched bytes shows they belong
  // to the second.
  EXPECT_NE(fetch_all(1, dated.len, kMiB).find("D:20240305070809+01'30'"), std::string::npos);

  // While the save awaits adoption, no edit, undo or redo starts, and the save stays
  // pending; the security summary is still answered.
  const auto refused_edit = [&](protocol::EditRequest request) {
    const auto answer = ask(request::Edit{next_req++, 1, std::move(request)});
    // Works as refused() does, for edits: an edit that was let through gives Kind::Invalid and the
    // text of its answer, which differs from the pair expected below.
    const auto* error = std::get_if<event::Error>(&answer);
    return error != nullptr ? std::make_pair(error->kind, error->message)
                            : std::make_pair(Kind::Invalid, "not refused: " + testing::answer_text(answer));
  };
  const auto not_rebased = std::make_pair(Kind::EditRefused, std::string("saved-not-rebased"));
  EXPECT_EQ(refused_edit(edit::Apply{secret_text(view_log("fullScreen"))}), not_rebased);
  EXPECT_EQ(refused_edit(edit::Undo{}), not_rebased);
  EXPECT_EQ(refused_edit(edit::Redo{}), not_rebased);
  EXPECT_EQ(refused_edit(edit::CancelRewrite{}), not_rebased);
  EXPECT_FALSE(report(1, edit::Security{}).changed);
  // The refused edits must leave the output as it was, so its full length can still be fetched.
  EXPECT_EQ(fetch_all(1, dated.len, kMiB).size(), dated.len);
  // Dropped, the save no longer holds the edits off.
  EXPECT_TRUE(std::holds_alternative<records::answer::Dropped>(saved(1, save_job::Drop{})));
  apply(1, view_log("fullScreen"));

  // An edit makes a copy's pending output stale.
  (void)write(1, save_job::WriteWithLog{secret_text(view_log("outlines")), {}});
  // A copy's pending output does not hold this edit off as the save's output did above: the edit
  // is applied, and the output is gone when it is asked for next.
  apply(1, view_log("thumbnails"));
  EXPECT_EQ(refused(1, save_job::Fetch{0, 10}), std::make_pair(Kind::SaveRefused, std::string("no-pending-save")));

  (void)write(1, save_job::Write{{}});
  EXPECT_TRUE(std::holds_alternative<records::answer::Dropped>(saved(1, save_job::Drop{})));
  // Dropping with nothing pending is answered as a drop too, so a caller may drop without knowing
  // the state. Fetch and Adopt are refused in that state.
  EXPECT_TRUE(std::holds_alternative<records::answer::Dropped>(saved(1, save_job::Drop{})));
  EXPECT_EQ(refused(1, save_job::Adopt{}), std::make_pair(Kind::SaveRefused, std::string("no-pending-save")));
  // Document 2 is not opened in this test. Even a drop, which needs no pending save, needs a
  // document.
  EXPECT_EQ(refused(2, save_job::Drop{}).second, "no such document");
}

TEST_F(EngineSaveTest, ACopyWithEditsLeavesTheDocumentAndItsRedoAsTheyWere) {
  const fs::path original = corpus_file("asymptote.pdf");
  open(1, original);
  apply(1, view_log("attachments"));
  apply(1, view_log("thumbnails"));
  // Two undos leave the document as opened with two steps to redo. Those steps are what the copy
  // could lose, since a new edit applied to the document itself would normally clear them.
  ASSERT_EQ(report(1, edit::Undo{}).reversal, records::Reversal::Applied);
  ASSERT_EQ(report(1, edit::Undo{}).reversal, records::Reversal::Applied);

  const records::SaveWritten copy = write(1, save_job::WriteWithLog{secret_text(view_log("fullScreen")), {}});
  // No rewrite was asked for; a copy with edits is one by itself. The history stays because the
  // document is not replaced by the copy.
  EXPECT_EQ(copy.mode, records::SaveMode::FullRewrite);
  EXPECT_FALSE(copy.history_cleared);
  const std::string bytes = fetch_all(1, copy.len, kMiB);
  osmirapdf::testing::SavedFileCheck check;
  check.source = original;
  const fs::path path = osmirapdf::testing::expect_saved_file_matches(check, bytes, dir.path(), "copy.pdf");
  EXPECT_EQ(catalog_of(path).value("/PageMode", ""), "/FullScreen");

  // The document has neither the copy's edit nor lost its undone ones.
  (void)write(1, save_job::Write{{}});
  const fs::path plain = dir.path() / "plain.pdf";
  write_file(plain, read_file(original) + fetch_all(1, 64 * kMiB, 64 * kMiB));
  (void)saved(1, save_job::Drop{});
  // A source with a /PageMode of its own passes as well; what must not appear is the copy's.
  // contains() comes first so that an absent key is not looked up.
  EXPECT_FALSE(catalog_of(plain).contains("/PageMode") && catalog_of(plain)["/PageMode"] == "/FullScreen");
  // Possible because the plain save was dropped just before: a save waiting for adoption would
  // refuse the redo with "saved-not-rebased". Two redos succeed and a third finds nothing, so
  // exactly the two undone edits were kept.
  EXPECT_EQ(report(1, edit::Redo{}).reversal, records::Reversal::Applied);
  EXPECT_EQ(report(1, edit::Redo{}).reversal, records::Reversal::Applied);
  EXPECT_FALSE(report(1, edit::Redo{}).reversal.has_value());

  // An empty list of operations is a valid log, refused by the save for changing nothing; "{" is
  // not JSON and is refused as an edit. The two refusals differ in kind as well as in message.
  EXPECT_EQ(refused(1, save_job::WriteWithLog{secret_text(R"({"v":1,"ops":[]})"), {}}),
            std::make_pair(Kind::SaveRefused, std::string("no-change")));
  EXPECT_EQ(refused(1, save_job::WriteWithLog{secret_text("{"), {}}),
            std::make_pair(Kind::EditRefused, std::string("invalid-op-log")));
}

TEST_F(EngineSaveTest, AnAttachmentsBytesAreThoseItHolds) {
  const fs::path file = corpus_file("metadata/microtype-code.pdf");
  open(1, file);
  const auto answer = ask(request::Query{next_req++, 1, protocol::query::Attachments{}});
  const auto* answered = std::get_if<event::Answer>(&answer);
  ASSERT_NE(answered, nullptr) << testing::answer_text(answer);
  const Json attachments = Json::parse(answered->json);
  ASSERT_TRUE(attachments.is_array() && !attachments.empty()) << attachments.dump();
  const Json& first = attachments[0];
  // The export answers as a save does, with a length, and its bytes are fetched in the same way.
  // The id comes from the query's answer, so the query has to run first.
  const records::SaveWritten written = write(1, save_job::ExportAttachment{first["id"].get<std::string>()});
  const std::string bytes = fetch_all(1, written.len, kMiB);
  const fs::path detached = dir.path() / "detached";
  // pdfdetach counts from 1, so its file 1 is compared with attachments[0].
  ASSERT_EQ(run_command({"pdfdetach", "-save", "1", "-o", detached.string(), file.string()}).exit_code, 0);
  EXPECT_EQ(bytes, read_file(detached));
  EXPECT_EQ(refused(1, save_job::ExportAttachment{"p1.0"}), std::make_pair(Kind::SaveRefused, std::string("invalid-argument")));
}

// A file attached to a certified document breaks the certification at any level:
// the save plan refuses to append it, as it would invalidate the signature.
TEST_F(EngineSaveTest, AnAttachmentAddedUnderACertificationWouldInvalidateIt) {
  for (const int level : {1, 3}) {
    SCOPED_TRACE(level);
    osmirapdf::testing::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> "
                  "/Perms << /DocMDP 5 0 R >> >>")
        .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>")
        .object(4, "<< /FT /Sig /T (cert) /V 5 0 R >>")
        .object(5, "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> "
                   "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P " +
                       std::to_string(level) + " /V /1.2 >> >>] >>");
    pdf.table("/Size 6 /Root 1 0 R");
    // The level serves as the document's id, 1 and then 3, which keeps the two documents apart.
    const protocol::DocId doc = static_cast<protocol::DocId>(level);
    open(doc, fixture("certified-" + std::to_string(level) + ".pdf", pdf.bytes()));
    // The bytes travel with the request, so it is sent directly and the next event is read as its
    // answer. The blob's name in that answer is what the log refers to as the file to attach.
    engine.send(request::AddBlob{next_req++, doc}, "notes\n");
    const auto added = engine.next_event();
    ASSERT_TRUE(added.has_value());
    const auto* blob = std::get_if<event::BlobAdded>(&*added);
    ASSERT_NE(blob, nullptr) << testing::answer_text(*added);
    apply(doc, one_op_log("attachFile", R"({"name":"notes.txt","file":")" + blob->blob + R"(","mime":"text/plain"})"));
    const auto planned = saved(doc, save_job::Plan{{}});
    const auto* plan = std::get_if<records::answer::Planned>(&planned);
    ASSERT_NE(plan, nullptr);
    // A plan that cannot be carried out is still answered as Planned, with the reason in its
    // report. A write in the same position is answered by an error with that text.
    EXPECT_EQ(plan->report.refusal, "would-invalidate-signatures");
    EXPECT_EQ(plan->report.constraint, records::SaveConstraint::Conflict);
    ASSERT_EQ(plan->report.signatures.size(), 1u);
    EXPECT_EQ(plan->report.signatures[0].kind, records::SignatureKind::Certification);
  }
}

TEST_F(EngineSaveTest, ASignedFileIsSavedByAppendingOrWithItsSignaturesGiven) {
  const osmirapdf::testing::Signer signer;
  ASSERT_TRUE(signer.ready()) << "openssl, certutil and pk12util are needed";
  const fs::path signed_file = dir.path() / "signed.pdf";
  ASSERT_TRUE(signer.sign(corpus_file("README.pdf"), signed_file));
  // Read before the edit and kept, since a signature covers bytes of the file as it stands: the
  // update has to be placed after these, unchanged.
  const std::string signed_bytes = read_file(signed_file);
  open(1, signed_file);
  apply(1, view_log("attachments"));

  const auto planned = saved(1, save_job::Plan{{}});
  const auto* plan = std::get_if<records::answer::Planned>(&planned);
  ASSERT_NE(plan, nullptr);
  // Without a certification, the signature allows a save as long as its bytes stay in place, hence
  // AppendOnly. The certified document above gives Conflict.
  EXPECT_EQ(plan->report.constraint, records::SaveConstraint::AppendOnly);
  EXPECT_EQ(plan->report.mode, records::SaveMode::Incremental);
  EXPECT_EQ(plan->report.signatures.size(), 1u);

  // A rewrite would drop the signed bytes: refused, and nothing is left pending.
  records::SaveRequest rewrite;
  rewrite.rewrite = true;
  EXPECT_EQ(refused(1, save_job::Write{rewrite}),
            std::make_pair(Kind::SaveRefused, std::string("would-invalidate-signatures")));
  EXPECT_EQ(refused(1, save_job::Fetch{0, 10}), std::make_pair(Kind::SaveRefused, std::string("no-pending-save")));

  const records::SaveWritten appended = write(1, save_job::Write{{}});
  EXPECT_EQ(appended.mode, records::SaveMode::Incremental);
  const fs::path updated = fixture("updated.pdf", signed_bytes + fetch_all(1, appended.len, kMiB));
  testing::expect_update_checks_clean(updated, signed_file);
  // This local hides the fixture's report() for the rest of the test.
  const std::string report = signer.check(updated);
  EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
  EXPECT_EQ(catalog_of(updated).value("/PageMode", ""), "/UseAttachments");

  // Given up, the signature goes with the rewrite.
  rewrite.invalidate_signatures = true;
  // This output replaces the pending update, and it is a whole file, so the signed bytes are not
  // put in front of it.
  const records::SaveWritten whole = write(1, save_job::Write{rewrite});
  EXPECT_EQ(whole.mode, records::SaveMode::FullRewrite);
  const fs::path rewritten = fixture("rewritten.pdf", fetch_all(1, whole.len, kMiB));
  EXPECT_TRUE(qpdf_succeeded(run_command({"qpdf", "--check", rewritten.string()})));
  // The field stays, empty.
  const std::string unsigned_report = signer.check(rewritten);
  // The check tool must still list the field, as one not signed. The second expectation makes sure
  // that no signed range is left in it.
  EXPECT_NE(unsigned_report.find("is not signed"), std::string::npos) << unsigned_report;
  EXPECT_EQ(unsigned_report.find("Signed Ranges"), std::string::npos) << unsigned_report;
  EXPECT_EQ(catalog_of(rewritten).value("/PageMode", ""), "/UseAttachments");
}

// A certification that allows no change (DocMDP level 1) refuses even an appended
// save of one.
TEST_F(EngineSaveTest, ACertificationAllowingNoChangeRefusesTheAppendedSave) {
  const fs::path certified = fixture(
      "certified.pdf",
      one_page_pdf(200, 200, "/AcroForm << /Fields [4 0 R] /SigFlags 3 >> /Perms << /DocMDP 5 0 R >>",
                   {"<< /FT /Sig /T (cert) /V 5 0 R >>",
                    "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> "
                    "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P 1 /V /1.2 >> >>] >>"}));
  open(1, certified);
  apply(1, view_log("attachments"));
  EXPECT_EQ(refused(1, save_job::Write{{}}),
            std::make_pair(Kind::SaveRefused, std::string("would-invalidate-signatures")));
  EXPECT_EQ(refused(1, save_job::Fetch{0, 10}), std::make_pair(Kind::SaveRefused, std::string("no-pending-save")));
  records::SaveRequest given;
  given.invalidate_signatures = true;
  // Only the refusal is lifted here; the test does not fix which mode the engine then chooses.
  EXPECT_GT(write(1, save_job::Write{given}).len, 0u);
}

// The refusals of a copy with edits come in a fixed order: its options, the log's
// text, the file's permissions, a protection already pending, then a log that changes
// nothing.
TEST_F(EngineSaveTest, ACopysRefusalsComeInOrder) {
  open_r6(1, "no-assembly.pdf", {"--assemble=n"});
  // Turning a page is among the changes that the assembly restriction forbids, so this readable
  // log reaches the permission step.
  const std::string rotate = one_op_log("rotatePage", R"({"page":"p1.0","rotate":90})");
  records::SaveRequest bad_date;
  bad_date.metadata_date = "yesterday";
  struct Case {
    protocol::DocId doc;
    std::string log;
    records::SaveRequest options;
    Kind kind;
    const char* message;
  };
  open(2, corpus_file("README.pdf"));
  // A protection waits for the save and is no history step.
  (void)report(2, edit::Apply{secret_text(R"({"v":1,"ops":[{"op":"setEncryption","args":{"user":"","owner":"o"}}]})")});
  const std::string protect = R"({"v":1,"ops":[{"op":"setEncryption","args":{"user":"u","owner":"o"}}]})";
  // The first row has two faults, a bad date and an unreadable log, and the date has to win. The
  // second keeps the log's fault alone, and the third has a readable log the file forbids.
  // Document 2 has a protection pending: a log that sets another is refused for that, while an
  // empty one is refused for changing nothing.
  for (const Case& c : {Case{1, "{", bad_date, Kind::SaveRefused, "invalid-argument"},
                        Case{1, "{", {}, Kind::EditRefused, "invalid-op-log"},
                        Case{1, rotate, {}, Kind::EditRefused, "edit-forbidden"},
                        Case{2, protect, {}, Kind::SaveRefused, "protection-pending"},
                        Case{2, R"({"v":1,"ops":[]})", {}, Kind::SaveRefused, "no-change"}}) {
    SCOPED_TRACE(c.log);
    EXPECT_EQ(refused(c.doc, save_job::WriteWithLog{secret_text(c.log), c.options}),
              std::make_pair(c.kind, std::string(c.message)));
  }
  // The owner password lifts the restriction the copy met.
  ASSERT_FALSE(report(1, edit::AuthenticateOwner{secret_text("o")}).changed);
  // Only the message is compared, and only for being another one: with the restriction lifted, the
  // copy may be written or be refused for some other reason.
  EXPECT_NE(refused(1, save_job::WriteWithLog{secret_text(rotate), {}}).second, "edit-forbidden");
}

// A file protected with AES-256 is rewritten with its protection, and once adopted the
// engine reads and draws it again with the password it was opened with.
TEST_F(EngineSaveTest, AnAes256FileRewrittenAndAdoptedIsReadAgain) {
  const fs::path original = open_r6(1, "r6.pdf");
  apply(1, view_log("thumbnails"));
  records::SaveRequest request;
  request.rewrite = true;
  const records::SaveWritten written = write(1, save_job::Write{request});
  EXPECT_EQ(written.mode, records::SaveMode::FullRewrite);
  const std::string bytes = fetch_all(1, written.len, 16 * kMiB);
  const fs::path path = write_and_adopt(1, bytes, "r6-saved.pdf");
  EXPECT_TRUE(qpdf_succeeded(run_command({"qpdf", "--check", "--password=u", path.string()})));
  const auto encryption = qpdf_encryption(path, "u");
  // count() guards at(), which would throw on a missing key; a file saved without encryption then
  // fails the comparison with "" instead.
  EXPECT_EQ(encryption.count("R") ? encryption.at("R") : "", "6");
  EXPECT_EQ(run_command({"qpdf", "--show-npages", "--password=u", path.string()}).output,
            run_command({"qpdf", "--show-npages", "--password=u", original.string()}).output);

  // No second Unlock is sent after the adoption, so the engine has to open the new file with the
  // password it was given at the start.
  EXPECT_EQ(query_json(1, protocol::query::InitialView{}).value("pageMode", ""), "thumbnails");
  const auto drawn = ask(tile(1, 64, 64));
  EXPECT_TRUE(std::holds_alternative<event::Tile>(drawn)) << testing::answer_text(drawn);
  // The adopted file is the base of an appended save, still under the same password.
  apply(1, view_log("attachments"));
  const records::SaveWritten next = write(1, save_job::Write{{}});
  EXPECT_EQ(next.mode, records::SaveMode::Incremental);
  const fs::path on_top = fixture("r6-on-top.pdf", bytes + fetch_all(1, next.len, kMiB));
  testing::expect_update_checks_clean(on_top, path, "u");
}

// The renderer draws the edited document: after a quarter turn a page's tiles are as
// wide as it was tall.
TEST_F(EngineSaveTest, ATurnedPageIsDrawnTurned) {
  open(1, fixture("letter.pdf", one_page_pdf(612, 792)));
  const auto upright = ask(tile(1, 612, 792));
  ASSERT_TRUE(std::holds_alternative<event::Tile>(upright)) << testing::answer_text(upright);
  // The id is "p" with the object number and generation: the fixture's page is object 3, so
  // "p3.0".
  apply(1, one_op_log("rotatePage", R"({"page":"p3.0","rotate":90})"));
  // A tile of the old size is an error once the page is 792 by 612, so the size asked for tells
  // which way the page stands. After the undo the two answers change places.
  EXPECT_TRUE(std::holds_alternative<event::Error>(ask(tile(1, 612, 792))));
  const auto turned = ask(tile(1, 792, 612));
  EXPECT_TRUE(std::holds_alternative<event::Tile>(turned)) << testing::answer_text(turned);
  // Undone, the page is upright again.
  ASSERT_EQ(report(1, edit::Undo{}).reversal, records::Reversal::Applied);
  EXPECT_TRUE(std::holds_alternative<event::Tile>(ask(tile(1, 612, 792))));
  EXPECT_TRUE(std::holds_alternative<event::Error>(ask(tile(1, 792, 612))));
}

// "a12.0" for qpdf's "obj:12 0 R".
std::string annot_id(const std::string& key) {
  // For "obj:12 0 R" the first space is at 6, so the number is the 2 characters from 4, "12". The
  // next space is at 8, so the generation is the 1 character from 7, "0". The key must start with
  // "obj:", which the caller checks first; "trailer" would give nonsense.
  const std::size_t space = key.find(' ');
  return "a" + key.substr(4, space - 4) + "." + key.substr(space + 1, key.find(' ', space + 1) - space - 1);
}

// An update that frees an object stored in an object stream, a deleted link: qpdf
// reads the saved file without a warning, and the deletion is undone after the
// adoption as any other edit.
TEST_F(EngineSaveTest, AnUpdateFreeingObjectStreamMembersChecksCleanAndKeepsTheHistory) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>")
      .object(4, "<< /Type /Annot /Subtype /Link /Rect [10 10 100 40] /P 3 0 R "
                 "/A << /S /URI /URI (https://example.org) >> >>");
  pdf.table("/Size 5 /Root 1 0 R");
  const fs::path packed = dir.path() / "packed.pdf";
  ASSERT_TRUE(qpdf_succeeded(run_command({"qpdf", "--static-id", "--object-streams=generate",
                                          fixture("plain.pdf", pdf.bytes()).string(), packed.string()})));
  const std::string original = read_file(packed);
  // Without an object stream the deletion would free a plain object and the test would pass
  // without reaching its case.
  ASSERT_NE(original.find("/ObjStm"), std::string::npos);
  // qpdf numbers the objects afresh as it writes them.
  const Json objects = Json::parse(run_command({"qpdf", "--json=2", "--json-key=qpdf", packed.string()}).output)["qpdf"][1];
  // Stays empty when no link is found, which the assertion below catches before the key is cut up.
  // The search skips streams, which have no "value", and expects each value to be a dictionary, as
  // they are in this small file.
  std::string link;
  for (const auto& [key, object] : objects.items())
    if (object.contains("value") && object["value"].value("/Subtype", "") == "/Link") link = key;
  ASSERT_TRUE(link.starts_with("obj:")) << objects.dump();
  open(1, packed);
  apply(1, one_op_log("deleteLink", R"({"link":")" + annot_id(link) + R"("})"));

  const records::SaveWritten written = write(1, save_job::Write{{}});
  EXPECT_EQ(written.mode, records::SaveMode::Incremental);
  EXPECT_FALSE(written.history_cleared);
  const std::string saved = original + fetch_all(1, written.len, kMiB);
  const fs::path path = write_and_adopt(1, saved, "deleted.pdf");
  const auto checked = run_command({"qpdf", "--check", path.string()});
  // qpdf exits with 3 when it has warnings alone, so asking for 0 rejects those as well as errors.
  EXPECT_EQ(checked.exit_code, 0) << checked.output;

  ASSERT_EQ(report(1, edit::Undo{}).reversal, records::Reversal::Applied);
  const records::SaveWritten again = write(1, save_job::Write{{}});
  EXPECT_EQ(again.mode, records::SaveMode::Incremental);
  const fs::path restored = write_and_adopt(1, saved + fetch_all(1, again.len, kMiB), "restored.pdf");
  const auto rechecked = run_command({"qpdf", "--check", restored.string()});
  EXPECT_EQ(rechecked.exit_code, 0) << rechecked.output;
  // For "obj:12 0 R" this shows object 12: the undo has to bring the link back under the number it
  // was freed from.
  EXPECT_NE(run_command({"qpdf", "--show-object=" + link.substr(4, link.find(' ') - 4), restored.string()})
                .output.find("/Link"),
            std::string::npos);
}

// Pages copied in from another file, saved as an update and adopted: the copy is
// undone from the adopted file back to the pages opened, and saved again it checks
// clean. The copy hands out object numbers it gives back before it ends, which the
// update must still list for the undo to fill them.
TEST_F(EngineSaveTest, PagesInsertedFromAnotherFileAreUndoneAfterTheAdoption) {
  const fs::path original = corpus_file("why3-doc-pdf-manual.pdf");
  open(1, original);
  open(2, corpus_file("clsguide.pdf"));
  std::vector<std::string> ids;
  // Nothing has been edited yet, so this undo takes nothing back; it is sent for its report, which
  // lists the pages with their ids.
  for (const auto& page : report(1, edit::Undo{}).pages) ids.push_back(page.id);
  ASSERT_GE(ids.size(), 2u);
  const auto added = ask(request::AddSource{next_req++, 1, 2, std::nullopt});
  const auto* source = std::get_if<event::SourceAdded>(&added);
  ASSERT_NE(source, nullptr) << testing::answer_text(added);
  ASSERT_GE(source->pages.size(), 3u);
  // Three pages are inserted after the second one, so they become pages 3 to 5 of the document.
  apply(1, one_op_log("insertPagesFrom", R"({"source":")" + source->source_id + R"(","pages":[")" +
                                             source->pages[0] + R"(",")" + source->pages[1] + R"(",")" +
                                             source->pages[2] + R"("],"at":{"after":")" + ids[1] + R"("}})"));

  const std::string original_bytes = read_file(original);
  const records::SaveWritten written = write(1, save_job::Write{{}});
  // The undo after the adoption needs the history, so the test stops here if the save cleared it.
  ASSERT_FALSE(written.history_cleared);
  // Either mode is accepted, and the mode decides what the output is: an update to put after the
  // original bytes, or a whole file that stands alone.
  const std::string saved = (written.mode == records::SaveMode::Incremental ? original_bytes : std::string()) +
                            fetch_all(1, written.len, kMiB);
  const fs::path inserted = write_and_adopt(1, saved, "inserted.pdf");
  testing::expect_update_checks_clean(inserted, original);
  EXPECT_EQ(osmirapdf::testing::qpdf_page_count(inserted), static_cast<int>(ids.size()) + 3);

  const records::EditReport undone = report(1, edit::Undo{});
  ASSERT_EQ(undone.reversal, records::Reversal::Applied);
  EXPECT_EQ(undone.pages.size(), ids.size());
  const records::SaveWritten again = write(1, save_job::Write{{}});
  // The base is now the file saved with the inserted pages, as that was the one adopted. Putting
  // this update after the original bytes would give a broken file.
  const std::string restored_bytes =
      (again.mode == records::SaveMode::Incremental ? saved : std::string()) + fetch_all(1, again.len, kMiB);
  const fs::path restored = write_and_adopt(1, restored_bytes, "restored.pdf");
  testing::expect_update_checks_clean(restored, original);
  EXPECT_EQ(osmirapdf::testing::qpdf_page_count(restored), static_cast<int>(ids.size()));
}

}  // namespace engine_save
}  // namespace
}  // namespace osmirapdf::engine
