// Signed copies of corpus files, made at test time with a self-signed certificate,
// against what pdfsig reports of them; and unsigned corpus files, whose save
// analysis must find nothing to respect.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/save/save_analysis.hpp"
#include "osmirapdf/save/signature_survey.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "support/signatures.hpp"
#include "osmirapdf/testing/signer.hpp"

namespace osmirapdf::save {

using records::SignatureKind;
namespace {

using osmirapdf::testing::Signer;

namespace fs = std::filesystem;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;

// The file's own startxref values, each once.
std::set<std::uint64_t> startxref_values(const std::string& bytes) {
  std::set<std::uint64_t> values;
  const std::string keyword = "startxref";
  for (auto at = bytes.find(keyword); at != std::string::npos; at = bytes.find(keyword, at + 1)) {
    auto digits = bytes.find_first_not_of(" \t\r\n", at + keyword.size());
    // The keyword may end the file or be followed by something other than a number, and such a
    // match is passed over. The cast is needed because isdigit is undefined for negative char
    // values.
    if (digits == std::string::npos || !std::isdigit(static_cast<unsigned char>(bytes[digits]))) {
      continue;
    }
    // Twenty characters hold the longest 64-bit number, and stoull stops at the first character
    // that is not a digit.
    values.insert(std::stoull(bytes.substr(digits, 20)));
  }
  return values;
}

// The partial name of the field whose dictionary the path names.
std::string field_name(const cos::ObjectStore& store, const ElementPath& path) {
  const auto* id = std::get_if<syntax::ObjectId>(&path.holder);
  // A path with steps leads to something inside the object, not to the object's own dictionary, so
  // it names no field here.
  if (id == nullptr || !path.steps.empty()) return {};
  const auto field = cos::resolve_reference(store.reader(), id->number, id->generation);
  if (!field || !(*field)->as_dictionary()) return {};
  const auto* name = syntax::dict_get(*(*field)->as_dictionary(), "T");
  return name && name->as_string() ? name->as_string()->to_bytes() : std::string();
}

TEST(SignaturesCorpusTest, SignedCopiesMatchPdfsig) {
  const Signer signer;
  // Signing relies on external tools, so a machine without them fails at this point with a clear
  // message and not in a later comparison.
  ASSERT_TRUE(signer.ready()) << "openssl, certutil and pk12util are needed";
  // One file signed twice: signing and checking cost seconds under the sanitizers.
  const std::vector<std::string> names = {"reportlab-userguide.pdf"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const auto source = corpus_file(name);
    const auto one = signer.dir() / ("one-" + name);
    const auto two = signer.dir() / ("two-" + name);
    ASSERT_TRUE(signer.sign(source, one));
    // Signs the signed copy again, so the second file holds both signatures and the first one no
    // longer reaches to the end of the file.
    ASSERT_TRUE(signer.sign(one, two, "Second"));

    for (const auto& file : {one, two}) {
      SCOPED_TRACE(file.filename().string());
      const auto bytes = read_file(file);
      const auto reported = signer.report(file);
      const auto store = sigtest::open_store(bytes);
      const auto analysis = survey_signatures(store);
      ASSERT_TRUE(analysis.has_value()) << analysis.error().message();
      EXPECT_FALSE(analysis->malformed);
      // Has to stop the test on a mismatch, as the loop below indexes both lists by the same
      // position. It also relies on both giving the signatures in the same order.
      ASSERT_EQ(analysis->signatures.size(), reported.size());
      const auto starts = startxref_values(bytes);
      for (std::size_t i = 0; i < reported.size(); ++i) {
        const auto& entry = analysis->signatures[i];
        EXPECT_EQ(entry.info.kind, SignatureKind::Approval);
        ASSERT_TRUE(entry.field);
        EXPECT_EQ(field_name(store, *entry.field), reported[i].field);
        EXPECT_EQ(entry.info.signed_end, reported[i].signed_end);
        // Works out the revision from the raw bytes, apart from the store: it is the number of
        // distinct startxref offsets that lie below the signed end.
        const auto before = static_cast<std::uint64_t>(std::count_if(
            starts.begin(), starts.end(), [&](std::uint64_t at) { return at < reported[i].signed_end; }));
        EXPECT_EQ(entry.info.revision, before);
        if (name == "reportlab-userguide.pdf" && file == two) {
          // The unsigned source counts as revision 1 and each signing appends one more, so
          // signature 0 belongs to revision 2 and signature 1 to revision 3.
          EXPECT_EQ(entry.info.revision, i + 2);
        }
      }
    }
  }
}

TEST(SignaturesCorpusTest, RepairedSignedCopyNeedsARewriteAndScansForValues) {
  const Signer signer;
  ASSERT_TRUE(signer.ready());
  const auto source = corpus_file("reportlab-userguide.pdf");
  const auto one = signer.dir() / "one.pdf";
  ASSERT_TRUE(signer.sign(source, one));

  // A stray signature value that no field names, numbered at the old /Size, then a
  // startxref that points nowhere.
  std::string bytes = read_file(one);
  const auto trailer = bytes.rfind("trailer");
  ASSERT_NE(trailer, std::string::npos);
  std::smatch size;
  const std::string tail = bytes.substr(trailer);
  ASSERT_TRUE(std::regex_search(tail, size, std::regex(R"(/Size (\d+))")));
  // /Size is one more than the highest object number in use, so the old value is a free number for
  // the stray object.
  const std::uint32_t stray = static_cast<std::uint32_t>(std::stoul(size[1].str()));
  const std::string object = std::to_string(stray) +
                             " 0 obj\n<< /Type /Sig /ByteRange [0 1 2 3] /Contents <00> >>\nendobj\n";
  // Raises /Size by one to keep the stray number within the range the trailer declares.
  std::string new_tail = std::regex_replace(tail, std::regex(R"(/Size \d+)"),
                                            "/Size " + std::to_string(stray + 1));
  // Offset 12 holds no cross-reference section, so opening the file has to fall back on repair.
  // The assertion on repaired() below depends on this.
  new_tail = new_tail.substr(0, new_tail.find("startxref")) + "startxref\n12\n%%EOF\n";
  // The object goes in just before the last trailer and gets no cross-reference entry, so it can
  // be found only by scanning the file.
  bytes = bytes.substr(0, trailer) + object + new_tail;

  const auto store = sigtest::open_store(bytes);
  ASSERT_TRUE(store.reader().repaired());
  const auto analysis = analyse_save({&store, false, false}, {});
  ASSERT_TRUE(analysis.has_value()) << analysis.error().message();
  // Damage to the base must be the sole reason for a rewrite; the signatures must not add one of
  // their own.
  EXPECT_EQ(analysis->rewrite_reasons, std::vector<RewriteReason>{RewriteReason::RepairedBase});
  const auto& entries = analysis->signature_analysis.signatures;
  // The signature its field names comes first. The stray one follows with no field and is known
  // just by its reference.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].field);
  EXPECT_FALSE(entries[1].field);
  EXPECT_EQ(entries[1].value, syntax::Object(syntax::ObjectId{stray, 0}));
}

TEST(SignaturesCorpusTest, UnsignedFilesHaveNothingToRespect) {
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty());
  int form_reads = 0;
  AnalysisServices services = default_analysis_services();
  // Replaces the form reader with one that counts its calls, so the test can show that no form is
  // read when there are no signatures to respect.
  services.read_form = [&](const DocumentView&)
      -> std::expected<std::vector<model::FieldRecord>, cos::ReadError> {
    ++form_reads;
    return std::vector<model::FieldRecord>{};
  };
  // Every fourth file keeps the run short; the files are unrelated, so a sample says
  // as much as the whole.
  for (std::size_t index = 0; index < files.size(); index += 4) {
    SCOPED_TRACE(files[index].filename().string());
    const auto store = sigtest::open_store(read_file(files[index]));
    const auto analysis = analyse_save({&store, false, false}, {}, services);
    ASSERT_TRUE(analysis.has_value()) << analysis.error().message();
    // A repaired file may have a reason to be rewritten without any signature, so just the intact
    // ones must have none. The checks after this hold for both.
    if (!store.reader().repaired()) {
      EXPECT_TRUE(analysis->rewrite_reasons.empty());
    }
    EXPECT_TRUE(analysis->signatures.empty());
    EXPECT_FALSE(analysis->signature_analysis.perms);
    EXPECT_FALSE(analysis->signatures_malformed);
    EXPECT_TRUE(analysis->violations.empty());
    EXPECT_TRUE(analysis->unchanged);
    EXPECT_TRUE(analysis->attachments_a.empty() && analysis->attachments_b.empty());
    EXPECT_FALSE(analysis->form_indexes);
  }
  // Checked after the loop, so a single form read in any of the sampled files fails the test.
  EXPECT_EQ(form_reads, 0);
}

}  // namespace
}  // namespace osmirapdf::save
