// Small edits of every corpus file and of variants made from one with qpdf, saved as
// incremental updates through the session and checked by the trusted tools; and
// signed copies, whose signatures an update keeps and a rewrite removes.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "osmirapdf/save/plan.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "support/session.hpp"
#include "osmirapdf/testing/signer.hpp"

namespace osmirapdf::save {

using records::SaveConstraint;
using records::SaveMode;
using records::save_constraint;
namespace {

using osmirapdf::testing::corpus_file;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;
using syntax::Object;
using testing::SavingSession;
using testing::written_of;

// The tests match this text inside a regular expression without escaping it, so it has to stay
// free of characters that have a meaning there.
const std::string new_title = "Saved incrementally";

// Gives nothing both for an absent key and for a value written directly in the dictionary, so a
// caller cannot tell the two apart.
std::optional<syntax::ObjectId> reference_in(const syntax::Dictionary& dict, const char* key) {
  const Object* value = syntax::dict_get(dict, key);
  return value != nullptr && value->as_reference() ? std::optional(*value->as_reference())
                                                   : std::nullopt;
}

// The result is a copy: a caller may change it, but the change counts once it is put back into the
// store. The condition peels the result layer by layer, so a failed read, an absent object, an
// empty pointer and a value of another type end alike, in nothing.
std::optional<syntax::Dictionary> dictionary_of(const cos::ObjectStore& store, syntax::ObjectId id) {
  auto value = store.get_object(id);
  if (!value || !*value || !**value || !(**value)->as_dictionary()) return std::nullopt;
  return *(**value)->as_dictionary();
}

// The first page's object, following the first kid down the tree.
std::optional<syntax::ObjectId> first_page(const cos::ObjectStore& store) {
  auto root = reference_in(store.trailer(), "Root");
  if (!root) return std::nullopt;
  auto catalog = dictionary_of(store, *root);
  if (!catalog) return std::nullopt;
  auto node = reference_in(*catalog, "Pages");
  // The bound ends the walk on a tree whose first kids lead back to an ancestor: at most 32 nodes
  // are read, and then the search gives up.
  for (int depth = 0; node && depth < 32; ++depth) {
    auto dict = dictionary_of(store, *node);
    if (!dict) return std::nullopt;
    if (syntax::dict_get_name(*dict, "Type") == syntax::BytesView("Page")) return node;
    // The walk has no way back up. Where the first kid leads to a node without kids, the answer is
    // nothing, even if a later sibling holds pages, and edit then turns no page.
    const Object* kids = syntax::dict_get(*dict, "Kids");
    if (kids == nullptr || !kids->as_array() || kids->as_array()->empty() ||
        !kids->as_array()->front().as_reference())
      return std::nullopt;
    node = *kids->as_array()->front().as_reference();
  }
  return std::nullopt;
}

// Carries what edit did to the checks made after the save: info and page must have entries in the
// update, and deleted must be gone. An empty deleted or page switches its checks off.
struct Edits {
  syntax::ObjectId info;
  std::optional<syntax::ObjectId> deleted;  // the Info object the new one replaces
  std::optional<syntax::ObjectId> page;
};

// A new Info with a new title in place of the old one, which is deleted; the first
// page turned by 90 degrees.
Edits edit(cos::ObjectStore& store) {
  Edits edits;
  syntax::Dictionary info;
  // Starting from a copy keeps the old entries beside the title. Without an old Info, or with one
  // that cannot be read as a dictionary, the new one holds the title alone.
  edits.deleted = reference_in(store.trailer(), "Info");
  if (edits.deleted) {
    if (auto old = dictionary_of(store, *edits.deleted)) info = *old;
  }
  syntax::dict_set_object(info, "Title", Object(syntax::PdfString{new_title, false}));
  auto added = store.add_object(Object(std::move(info)));
  EXPECT_TRUE(added);
  edits.info = *added;
  // The trailer is pointed at the new Info before the old one is deleted, so it does not lead to a
  // freed object in between.
  syntax::Dictionary trailer = store.trailer();
  syntax::dict_set_object(trailer, "Info", Object(edits.info));
  store.set_trailer(std::move(trailer));
  // qpdf warns about a free entry whose generation follows that of an object that was
  // stored in an object stream (a valid file), so only stand-alone objects are freed.
  if (edits.deleted) {
    const auto entry = store.reader().entries().find(edits.deleted->number);
    if (entry != store.reader().entries().end() &&
        std::holds_alternative<cos::XrefInUse>(entry->second)) {
      EXPECT_TRUE(store.delete_object(*edits.deleted));
    } else {
      // The old object stays in the file, merely unreferenced by the trailer, so clearing the
      // field keeps the later check from expecting its removal.
      edits.deleted.reset();
    }
  }

  edits.page = first_page(store);
  if (edits.page) {
    // first_page has just read this object as a dictionary, so the copy is used without another
    // test. It goes back under the same id, which keeps the reference in its parent's Kids good.
    auto page = dictionary_of(store, *edits.page);
    syntax::dict_set_object(*page, "Rotate", Object(std::int64_t{90}));
    EXPECT_TRUE(store.put_object(*edits.page, Object(std::move(*page))));
  }
  return edits;
}

// Asking for a range of pages, here just the first, makes pdfinfo print a line for the page's
// rotation, which the caller looks for. An empty password adds no option, so the same call serves
// plain files.
std::string pdfinfo(const std::filesystem::path& file, const std::string& password = "") {
  std::vector<std::string> argv = {"pdfinfo", "-f", "1", "-l", "1"};
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  argv.push_back(file.string());
  return cached_command(argv).output;
}

// Saves the edits of the file, then checks the update and what the tools read.
void check_incremental_save(const std::filesystem::path& source, const std::string& bytes,
                            const std::string& password, const std::string& label) {
  SCOPED_TRACE(label);
  const SavingSession session;
  auto document = session.open(bytes, password);
  ASSERT_TRUE(document) << document.error().message();
  // The update has to continue the base in its own form: a cross-reference stream after a stream,
  // a table after a table. This flag picks which of the two is looked for below.
  const bool stream_base = document->reader().xref().newest_stream;
  const Edits edits = edit(document->store());

  auto written = handle_save(*document, osmirapdf::SaveChoices{});
  ASSERT_TRUE(written) << written.error().message();
  const WrittenSave& save = written_of(*written);
  ASSERT_EQ(save.mode, SaveMode::Incremental);
  const std::string update = *save.bytes;
  if (stream_base) {
    EXPECT_NE(update.find("/Type /XRef"), std::string::npos);
  } else {
    // A table starts with the word xref and then a subsection header. Its first number is 0
    // because object 0 heads the list of free objects.
    EXPECT_NE(update.find("xref\n0 "), std::string::npos);
  }

  TempDir dir;
  // The save hands back just the appended part, so the complete file is the base followed by it.
  const std::string saved = bytes + update;
  const auto file = dir.path() / "saved.pdf";
  // The base stays byte for byte, so what qpdf warns about in it stays too.
  std::vector<std::string> check = {"qpdf", "--check"};
  if (!password.empty()) check.push_back("--password=" + password);
  const auto base_checked = cached_command([&] {
    auto argv = check;
    argv.push_back(source.string());
    return argv;
  }());
  // qpdf exits with 3 when it has warnings, so a base that draws some cannot be asked for a clean
  // 0 after the save. Such a file is written here and judged by qpdf_succeeded; a base that exits
  // with 0 goes through the full comparison.
  if (base_checked.exit_code == 0) {
    osmirapdf::testing::expect_saved_file_matches({source, password, password, false}, saved,
                                                  dir.path());
  } else {
    write_file(file, saved);
    check.push_back(file.string());
    EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(cached_command(check)));
  }
  // On the comparison path nothing here has written this file, so the reads from here on rely on
  // the helper leaving its copy in the folder as saved.pdf.
  const std::string info = pdfinfo(file, password);
  EXPECT_TRUE(std::regex_search(info, std::regex("Title:\\s+" + new_title))) << info;
  if (edits.page) {
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page\s+1 rot:\s+90)"))) << info;
  }

  std::vector<std::string> argv = {"qpdf", "--show-xref"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back(file.string());
  const std::string xref = cached_command(argv).output;
  // The pattern asks for an uncompressed entry, since that kind carries a byte offset; an object
  // kept inside an object stream is listed by stream and index instead.
  const auto offset_of = [&](syntax::ObjectId id) -> std::optional<std::uint64_t> {
    std::smatch match;
    const std::regex line(std::to_string(id.number) + "/" + std::to_string(id.generation) +
                          R"(: uncompressed; offset = (\d+))");
    if (!std::regex_search(xref, match, line)) return std::nullopt;
    return std::stoull(match[1].str());
  };
  // The Info id is wrapped in an optional so that it can share the loop with the page, which may
  // be absent.
  for (const auto& changed : {std::optional(edits.info), edits.page}) {
    if (!changed) continue;
    const auto at = offset_of(*changed);
    ASSERT_TRUE(at) << "object " << changed->number << " in\n" << xref;
    // The base fills the offsets from 0 to its size less one. With a base of 1000 bytes, an offset
    // of 999 would still point into it, while 1000 is the first byte of the update.
    EXPECT_GE(*at, bytes.size());
  }

  auto reopened = session.open(saved, password);
  ASSERT_TRUE(reopened) << reopened.error().message();
  // Reading the right objects is not enough: a reader that had to repair the file could find them
  // too, so the flag shows whether the update's cross-reference data was usable as written.
  EXPECT_FALSE(reopened->reader().repaired());
  if (edits.deleted) {
    auto gone = reopened->store().get_object(*edits.deleted);
    // The two tests differ: the lookup itself must succeed, and what it yields must be empty. An
    // error would not prove the deletion.
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
  }
}

// Serves both as the number of tests and as the step through the files, so the shards cover the
// list without overlap: shard 1 takes files 1, 5, 9 and so on.
constexpr std::size_t update_shards = 4;
class IncrementalCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(IncrementalCorpusTest, SmallEditsOfEveryFileAppendedToTheBase) {
  const auto files = corpus_files();
  // With no files the loop would run zero times and the test would pass without having checked
  // anything.
  ASSERT_FALSE(files.empty());
  for (std::size_t i = GetParam(); i < files.size(); i += update_shards)
    check_incremental_save(files[i], read_file(files[i]), "", files[i].filename().string());
}

INSTANTIATE_TEST_SUITE_P(Shards, IncrementalCorpusTest, ::testing::Range<std::size_t>(0, update_shards));

TEST(IncrementalVariantsTest, ObjectStreamsAndEncryptedBases) {
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty());
  const auto source = files.front();
  TempDir dir;
  struct Variant {
    std::string name;
    std::vector<std::string> qpdf;
  };
  // These options go between the program name and the two file names, and the closing -- ends the
  // encryption group, so that the source path is not taken for one of its options.
  const std::vector<Variant> variants = {
      {"object streams", {"--object-streams=generate"}},
      {"aes-128", {"--encrypt", "user", "owner", "128", "--use-aes=y", "--"}},
      {"aes-256", {"--encrypt", "user", "owner", "256", "--"}},
      {"rc4", {"--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=n", "--"}},
  };
  for (const Variant& variant : variants) {
    // The name decides whether a password is used and whether the copy may come from the cache, so
    // renaming the first variant would change its path through the loop.
    const bool encrypted = variant.name != "object streams";
    std::vector<std::string> argv = {"qpdf"};
    argv.insert(argv.end(), variant.qpdf.begin(), variant.qpdf.end());
    // Encryption draws a fresh salt and key each time, so its copies are made anew.
    auto made = dir.path() / (variant.name + ".pdf");
    argv.insert(argv.end(), {source.string(), encrypted ? made.string() : "<out>/" + made.filename().string()});
    if (encrypted) {
      ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(run_command(argv))) << variant.name;
    } else {
      // The copy lands in the cache's folder, not in dir, so made is pointed there before it is
      // read; just the file name carries over.
      const auto copy = osmirapdf::testing::cached_files(argv);
      ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(copy.result)) << variant.name;
      made = copy.folder / made.filename();
    }
    const std::string bytes = read_file(made);
    check_incremental_save(made, bytes, encrypted ? "user" : "", variant.name);
    if (!encrypted) continue;

    // Both passwords open the saved file.
    const SavingSession session;
    // check_incremental_save worked with the user password. This round saves the untouched base
    // again with the owner password, and that update must open with either one.
    auto document = session.open(bytes, "owner");
    ASSERT_TRUE(document);
    edit(document->store());
    auto written = handle_save(*document, osmirapdf::SaveChoices{});
    ASSERT_TRUE(written) << written.error().message();
    const auto saved = dir.path() / ("saved-" + variant.name + ".pdf");
    write_file(saved, bytes + *written_of(*written).bytes);
    for (const char* password : {"user", "owner"}) {
      EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(cached_command(
          {"qpdf", "--check", std::string("--password=") + password, saved.string()})))
          << variant.name << " " << password;
    }
  }
}

// One edited document goes through three saves: an update, a rewrite without consent, and a
// rewrite with it. The refusal in the middle must leave the document fit to be saved again.
TEST(IncrementalSignedTest, UpdateKeepsTheSignatureAndRewriteRemovesIt) {
  const osmirapdf::testing::Signer signer;
  ASSERT_TRUE(signer.ready()) << "openssl, certutil and pk12util are needed";
  const auto source = corpus_file("reportlab-userguide.pdf");
  const auto signed_copy = signer.dir() / "signed.pdf";
  ASSERT_TRUE(signer.sign(source, signed_copy));
  const std::string bytes = read_file(signed_copy);

  const SavingSession session;
  auto document = session.open(bytes);
  ASSERT_TRUE(document);
  edit(document->store());

  auto plan = session.save->save_document(*document, osmirapdf::SaveChoices{});
  ASSERT_TRUE(plan) << plan.error().code();
  EXPECT_FALSE(plan_of(**plan).full_rewrite);
  // The four arguments are whether there are signatures, reasons to rewrite, violations and
  // malformed signature data. AppendOnly means that the file is bound by its signature and that
  // these edits can still be added after it.
  EXPECT_EQ(save_constraint(!plan_of(**plan).signatures.empty(), !plan_of(**plan).rewrite_reasons.empty(),
                            !plan_of(**plan).violations.empty(), plan_of(**plan).signatures_malformed),
            SaveConstraint::AppendOnly);

  auto written = handle_save(*document, osmirapdf::SaveChoices{});
  ASSERT_TRUE(written) << written.error().message();
  const auto updated = signer.dir() / "updated.pdf";
  write_file(updated, bytes + *written_of(*written).bytes);
  const std::string report = signer.check(updated);
  EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
  // Validity alone would also hold for a file without an update. This message shows that bytes
  // follow the signed range, as they must after an append.
  EXPECT_NE(report.find("Not total document signed"), std::string::npos) << report;

  // A rewrite replaces the signed bytes, so without consent it is refused, although the edits
  // themselves broke nothing.
  osmirapdf::SaveChoices rewrite;
  rewrite.full_rewrite = true;
  auto refused = handle_save(*document, rewrite);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "would-invalidate-signatures");

  // Consent is the one difference from the request just refused.
  rewrite.invalidate_signatures = true;
  written = handle_save(*document, rewrite);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(written_of(*written).mode, SaveMode::FullRewrite);
  TempDir dir;
  const auto rewritten = osmirapdf::testing::expect_saved_file_matches(
      {signed_copy, "", "", false}, *written_of(*written).bytes, dir.path());
  // The field stays, without a value.
  const std::string after = signer.check(rewritten);
  EXPECT_EQ(after.find("Signed Ranges"), std::string::npos) << after;
  EXPECT_EQ(after.find("Signature is Valid"), std::string::npos) << after;
}

}  // namespace
}  // namespace osmirapdf::save
