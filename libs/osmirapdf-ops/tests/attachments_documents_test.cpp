// Files attached to real documents, saved whole and incrementally, as pdfdetach and
// qpdf list and extract them; then deleted again. A few named documents, not the whole
// corpus: they do the same in both builds, so they run sanitised only.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/model/embedded_file.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/session.hpp"

namespace osmirapdf::ops::attachment_document_tests {
namespace {

namespace t = ::osmirapdf::testing;

// Applies attachment operations to real PDF documents, saves the results and lets the command-line
// tools pdfdetach and qpdf judge them. A test opens a document with open_corpus, edits it through
// run or apply, which wrap JSON operations into one log, and writes it out with save, which also
// runs qpdf's own check. The edits build up in one open session, so each save shows everything
// applied so far. This helper turns a digest into the lowercase hex that is searched for in qpdf's
// output.
std::string hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) text += fmt::format("{:02x}", byte);
  return text;
}

// Stores the file's bytes under their blob id before the log is applied, because an attachFile
// operation names its content only by that id. Callers that attach nothing still pass a string,
// which is stored all the same.
std::expected<EditReportHandle, DocumentError> run(Document& document, const std::string& file,
                                                   const std::vector<std::string>& ops) {
  document.edit_inputs().blobs[blob_id(file)] = std::make_shared<const syntax::Bytes>(file);
  std::string log = R"({"v":1,"ops":[)";
  // Joins the operations with commas, so two of them become {"v":1,"ops":[a,b]} and go through a
  // single apply_ops call.
  for (std::size_t i = 0; i < ops.size(); ++i) log += (i == 0 ? "" : ",") + ops[i];
  log += "]}";
  // The view points into the local string, which lives until the call has returned.
  return apply_ops(document, syntax::BytesView(log.data(), log.size()));
}

// Reduces the result to a string that is empty on success. Comparing it with "" therefore prints
// the error message when a log is refused.
std::string apply(Document& document, const std::string& file, const std::vector<std::string>& ops) {
  auto applied = run(document, file, ops);
  return applied ? std::string() : applied.error().message();
}

std::expected<Document, DocumentError> open_corpus(const std::filesystem::path& source) {
  return t::open_session(t::read_file(source),
                         DocumentServices{model::model_services(), edit_services(), change_record_services(),
                                          std::make_shared<save::SessionSaveServices>()});
}

// An incremental save's section follows the bytes the document was opened from.
std::filesystem::path save(Document& document, bool full, const std::filesystem::path& to,
                           const std::string& base = "") {
  SaveChoices request;
  request.full_rewrite = full;
  auto written = handle_save(document, request);
  EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message());
  // EXPECT_TRUE records a failure but does not stop, so this return keeps the lines below from
  // dereferencing an error. The path then comes back without a file having been written.
  if (!written) return to;
  // A full save is a complete file, while an incremental one holds only the added section and has
  // to follow the original bytes: 1000 bytes of source and 300 of section make a file of 1300. The
  // base defaults to empty, so an incremental caller must pass the source. The cast is to a
  // reference and throws if the result is of another type.
  t::write_file(to, (full ? "" : base) + *dynamic_cast<const save::WrittenSave&>(**written).bytes);
  EXPECT_TRUE(t::qpdf_succeeded(t::run_command({"qpdf", "--check", to.string()}))) << to;
  return to;
}

TEST(AttachmentsInDocumentsTest, AttachedFilesReadBackThroughPdfdetachAndQpdf) {
  std::string file;
  for (int i = 0; i < 200; ++i) file += fmt::format("line {} of the notes attached to the document\n", i);
  // Computed from the bytes in memory, so that the checksum qpdf reports from the saved file has
  // something independent of that file to match.
  const std::string md5 = hex(model::md5_digest(file));
  for (const char* name : {"dps.pdf", "lbxalg.pdf", "appgroup.pdf"}) {
    SCOPED_TRACE(name);
    const auto source = t::corpus_file(name);
    auto opened = open_corpus(source);
    ASSERT_TRUE(opened.has_value());
    Document& document = *opened;
    // The first page's id is read from the document itself, since object numbers differ from one
    // document to the next.
    auto tree = model::read_page_tree(document.reader());
    ASSERT_TRUE(tree && !tree->ids.empty());
    const std::string page = model::element_id_text(tree->ids[0]);
    // The argument is pasted in as a JSON value, so a caller supplies the quotes or braces itself,
    // as with "document" in quotes.
    const auto attach = [&file](const std::string& attach_to) {
      return R"({"op":"attachFile","args":{"name":"notes.txt","file":")" + blob_id_hex(blob_id(file)) +
             R"(","mime":"text/plain","description":"the notes","created":"D:20240102030405Z",)"
             R"("modified":"D:20240607080910Z","attachTo":)" + attach_to + "}}";
    };
    // Two files of the same name are attached in one log, one to the page and one to the document.
    // This is what makes the qpdf listing below show "notes.txt" and "notes.txt (2)".
    ASSERT_EQ(apply(document, file, {attach(R"({"page":")" + page + R"("})"), attach(R"("document")")}), "");
    const t::TempDir folder;
    // Both saves come from the same session, the incremental one first, so the full save also
    // shows that saving does not use up the edits.
    for (const bool full : {false, true}) {
      SCOPED_TRACE(full ? "full" : "incremental");
      const auto saved = save(document, full, folder.path() / (full ? "full.pdf" : "incremental.pdf"),
                              t::read_file(source));
      const auto listed = t::run_command({"pdfdetach", "-list", saved.string()});
      EXPECT_EQ(listed.exit_code, 0);
      // pdfdetach shows the plain file name for both entries; the "(2)" appears only in the keys
      // that qpdf lists.
      EXPECT_NE(listed.output.find("1: notes.txt"), std::string::npos) << listed.output;
      EXPECT_NE(listed.output.find("2: notes.txt"), std::string::npos) << listed.output;
      const auto out = folder.path() / "out.txt";
      EXPECT_EQ(t::run_command({"pdfdetach", "-save", "1", "-o", out.string(), saved.string()}).exit_code, 0);
      // Comparing the content matters as well as the listing, since a listed name says nothing
      // about whether the stream can be read back whole.
      EXPECT_EQ(t::read_file(out), file);
      const auto verbose = t::run_command({"qpdf", "--list-attachments", "--verbose", saved.string()});
      EXPECT_TRUE(t::qpdf_succeeded(verbose));
      for (const std::string& expected :
           {std::string("notes.txt -> "), std::string("notes.txt (2) -> "), std::string("mime type: text/plain"),
            std::string("description: the notes"), std::string("creation date: D:20240102030405Z"),
            std::string("modification date: D:20240607080910Z"), std::string("checksum: ") + md5})
        EXPECT_NE(verbose.output.find(expected), std::string::npos) << expected << "\n" << verbose.output;
    }

    // The list is read from the open session, not from a saved file, and supplies the ids for the
    // next operations.
    const auto added = model::list_attachments(document.reader());
    ASSERT_TRUE(added && added->size() == 2);
    // Only the first attachment is changed. The empty mime is a value to write, which qpdf then
    // prints as nothing after the colon, while the null description removes the text. No file is
    // given, so the content must stay as it was.
    ASSERT_EQ(apply(document, file, {R"({"op":"updateAttachment","args":{"attachment":")" +
                                         model::element_id_text(added->at(0).id) +
                                         R"(","name":"renamed.txt","mime":"","description":null}})"}),
              "");
    const auto renamed = save(document, true, folder.path() / "renamed.pdf");
    const auto verbose = t::run_command({"qpdf", "--list-attachments", "--verbose", renamed.string()});
    EXPECT_NE(verbose.output.find("renamed.txt -> "), std::string::npos) << verbose.output;
    EXPECT_NE(verbose.output.find("mime type: \n"), std::string::npos) << verbose.output;
    const auto out = folder.path() / "renamed.txt";
    // The file is asked for by name, because its position in the list may shift once it is
    // renamed.
    EXPECT_EQ(t::run_command({"pdfdetach", "-savefile", "renamed.txt", "-o", out.string(), renamed.string()}).exit_code, 0);
    EXPECT_EQ(t::read_file(out), file);

    // The list is read again after the update and every deletion is collected before any is
    // applied, so the ids all come from one state of the document.
    std::vector<std::string> deletions;
    const auto renamed_list = model::list_attachments(document.reader());
    ASSERT_TRUE(renamed_list);
    for (const auto& record : *renamed_list)
      deletions.push_back(R"({"op":"deleteAttachment","args":{"attachment":")" + model::element_id_text(record.id) +
                          R"("}})");
    ASSERT_EQ(apply(document, file, deletions), "");
    const auto emptied = save(document, true, folder.path() / "emptied.pdf");
    const auto none = t::run_command({"qpdf", "--list-attachments", emptied.string()});
    EXPECT_NE(none.output.find("has no embedded files"), std::string::npos) << none.output;
  }
}

// Both files of this document live only in file attachment annotations, with direct
// file specifications and no name tree.
TEST(AttachmentsInDocumentsTest, FilesOnlyAnnotationsHold) {
  const auto source = t::corpus_file("microtype-code.pdf");
  auto opened = open_corpus(source);
  ASSERT_TRUE(opened.has_value());
  Document& document = *opened;
  const auto listed = model::list_attachments(document.reader());
  ASSERT_TRUE(listed && listed->size() == 2);
  // The name is optional in the record, so the search compares against an optional, and an
  // attachment without a name simply does not match.
  const auto logo = std::ranges::find(*listed, std::optional<std::string>("microtype-logo.dtx"),
                                      &model::AttachmentRecord::name);
  ASSERT_NE(logo, listed->end());
  ASSERT_EQ(logo->holders.size(), 1u);
  // get_if gives null when the holder is of another kind. The pointer leads into the list read
  // above, which stays alive and unchanged to the end of the test, so it can still be used after
  // the document has been edited.
  const auto* holder = std::get_if<model::FileAttachmentHolder>(&logo->holders[0]);
  ASSERT_NE(holder, nullptr);
  const std::string id = model::element_id_text(logo->id);

  const t::TempDir folder;
  const auto original = folder.path() / "original.dtx";
  // The reference content is taken from the untouched source by the same tool that later reads the
  // saved files.
  ASSERT_EQ(t::run_command({"pdfdetach", "-savefile", "microtype-logo.dtx", "-o", original.string(),
                            source.string()})
                .exit_code,
            0);
  const std::string bytes = t::read_file(original);
  // Without this, an extraction that produced nothing on both sides would compare equal and pass.
  ASSERT_FALSE(bytes.empty());

  ASSERT_EQ(apply(document, "", {R"({"op":"updateAttachment","args":{"attachment":")" + id +
                                 R"(","name":"renamed.dtx"}})"}),
            "");
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "incremental");
    const auto saved =
        save(document, full, folder.path() / (full ? "full.pdf" : "incremental.pdf"), t::read_file(source));
    const auto names = t::run_command({"pdfdetach", "-list", saved.string()});
    EXPECT_EQ(names.exit_code, 0);
    EXPECT_NE(names.output.find("2 embedded files"), std::string::npos) << names.output;
    // The colon before the name and the line break after it make the match cover the whole name.
    // The old name must be gone too, which shows that the entry was renamed and not added beside
    // the first.
    EXPECT_NE(names.output.find(": renamed.dtx\n"), std::string::npos) << names.output;
    EXPECT_NE(names.output.find(": microtype-lssample.dtx\n"), std::string::npos) << names.output;
    EXPECT_EQ(names.output.find("microtype-logo.dtx"), std::string::npos) << names.output;
    const auto out = folder.path() / "renamed.dtx";
    EXPECT_EQ(t::run_command({"pdfdetach", "-savefile", "renamed.dtx", "-o", out.string(), saved.string()}).exit_code,
              0);
    EXPECT_EQ(t::read_file(out), bytes);
    // The rename wrote no name tree: the file is still only the annotation's.
    const auto tree = t::run_command({"qpdf", "--list-attachments", saved.string()});
    EXPECT_NE(tree.output.find("has no embedded files"), std::string::npos) << tree.output;
  }

  // Calls run and not apply, because the report's warnings are needed and apply keeps only an
  // error message.
  const auto deleted = run(document, "", {R"({"op":"deleteAttachment","args":{"attachment":")" + id + R"("}})"});
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
  // Deleting a file that an annotation holds succeeds, but with a single warning naming the
  // annotation and the attachment, because the file remains.
  ASSERT_EQ((*deleted)->warnings.size(), 1u);
  const auto warning = nlohmann::json::parse((*deleted)->warnings[0]);
  EXPECT_EQ(warning.at("code"), "attachment-still-held");
  // Both sides are compared as dumped text. The JSON library keeps object keys sorted by default,
  // so the order in which they were written does not matter.
  EXPECT_EQ(warning.at("data").dump(),
            nlohmann::json({{"attachments", {{{"annotation", model::element_id_text(holder->annotation)},
                                              {"attachment", id}}}}})
                .dump());
  const auto kept = save(document, true, folder.path() / "kept.pdf");
  const auto names = t::run_command({"pdfdetach", "-list", kept.string()});
  // The saved file still lists both attachments, the renamed one included, which agrees with the
  // warning.
  EXPECT_NE(names.output.find("2 embedded files"), std::string::npos) << names.output;
  EXPECT_NE(names.output.find(": renamed.dtx\n"), std::string::npos) << names.output;
}

}  // namespace
}  // namespace osmirapdf::ops::attachment_document_tests
