/*
 * Changes objects in small PDF files, saves them as incremental updates and judges the result by
 * its bytes, by running qpdf on it and by opening it again. The helper save_incremental runs
 * analyse_save and hands the analysis to write_save with a default plan. With skip_base_copy set
 * the sink receives the update alone, so a test puts the base in front of it before reading the
 * whole file. Two further tests call signature_invalidation_edits and base_hash directly.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "osmirapdf/save/base_hash.hpp"
#include "osmirapdf/save/plan.hpp"
#include "osmirapdf/save/write_save.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "support/saves.hpp"

namespace osmirapdf::save {
namespace {

using osmirapdf::testing::cached_command;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;
using syntax::Object;
using syntax::ObjectId;
using testing::open_store;

// Catalog 1, pages 2, Info 3 and object 4 of generation 3; `tail` replaces the final
// line break.
std::string base_file(bool final_newline = true) {
  osmirapdf::testing::PdfFixture pdf;
  // Objects 4 and 5 have high generations on purpose: freeing an object raises its generation by
  // one, which takes 4 from 3 to 4, while 5 already stands at 65535, the highest value there is.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(3, "<< /Title (old) >>")
      .object(4, "(four)", 3)
      .object(5, "(five)", 65535);
  pdf.table("/Size 6 /Root 1 0 R /Info 3 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00>]");
  std::string bytes = pdf.bytes();
  // One byte goes, so the file ends right after its last marker and an update has to supply the
  // line break itself.
  if (!final_newline) bytes.pop_back();
  return bytes;
}

// The sink's bytes are kept beside the result even when the save fails, so a test can check that a
// refusal wrote nothing.
struct Saved {
  std::expected<SaveOutput, SaveError> output;
  std::string bytes;
};

// Analysis and writing share one result: an analysis error comes back in the same place as a
// writing error, with the sink as it was passed in. The sink is a parameter so that a test can
// start with one that already holds bytes.
Saved save_incremental(const cos::ObjectStore& store, SaveOptions options = {},
                       ProtectionChange protection = ProtectionChange::None,
                       std::string sink = {}) {
  AnalysisInput input;
  input.protection = protection;
  auto analysis = analyse_save({&store, false, false}, input);
  if (!analysis) return {std::unexpected(analysis.error()), sink};
  SavePlan plan;  // incremental, nothing invalidated
  // The options reach write_save only and the analysis does not see them, whereas the protection
  // change is given to both steps and must be the same in each.
  auto output = write_save({store, protection, nullptr}, sink, options, *analysis, plan);
  return {std::move(output), std::move(sink)};
}

// Gives qpdf's listing of the entries in force after all sections are merged, one line per object.
// The exit code is not looked at, so a failure shows up as text that lacks the expected line.
std::string qpdf_xref(const std::string& bytes) {
  TempDir dir;
  write_file(dir.path() / "f.pdf", bytes);
  return cached_command({"qpdf", "--show-xref", (dir.path() / "f.pdf").string()}).output;
}

// The password argument is left out when empty. The file has to exist until the command ends,
// which holds because the temporary directory lives to the end of the function.
bool qpdf_checks(const std::string& bytes, const std::string& password = "") {
  TempDir dir;
  write_file(dir.path() / "f.pdf", bytes);
  std::vector<std::string> argv = {"qpdf", "--check"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back((dir.path() / "f.pdf").string());
  return osmirapdf::testing::qpdf_succeeded(cached_command(argv));
}

// The file as qpdf writes it with object streams; empty when qpdf fails.
std::string with_object_streams(const std::string& bytes) {
  TempDir dir;
  write_file(dir.path() / "in.pdf", bytes);
  // The output is read from the folder that cached_files reports, not from the temporary
  // directory, which holds only the input.
  const auto made = osmirapdf::testing::cached_files(
      {"qpdf", "--object-streams=generate", (dir.path() / "in.pdf").string(), "<out>/out.pdf"});
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(made.result));
  return osmirapdf::testing::read_file(made.folder / "out.pdf");
}

// With no changes there is no update section at all: the sink stays empty when the base is skipped
// and holds exactly the base when it is copied.
TEST(WriteSaveTest, UnchangedDocumentWritesNothingOrTheBase) {
  const std::string base = base_file();
  auto store = open_store(base);
  ASSERT_TRUE(store);
  SaveOptions options;
  options.skip_base_copy = true;
  Saved saved = save_incremental(*store, options);
  ASSERT_TRUE(saved.output) << saved.output.error().code();
  EXPECT_EQ(saved.output->len, 0u);
  EXPECT_TRUE(saved.bytes.empty());

  // The default options copy the base into the sink first, and the reported length counts those
  // bytes too.
  saved = save_incremental(*store);
  ASSERT_TRUE(saved.output);
  EXPECT_EQ(saved.bytes, base);
  EXPECT_EQ(saved.output->len, base.size());
}

// One update replaces object 3, frees 4 and 5 and adds 6, over a base with and without a final
// line break. The changed numbers 3 to 6 are consecutive, but 1 and 2 are untouched, so entry 0
// stands in a subsection of its own.
TEST(WriteSaveTest, ClassicUpdateAppendsChangesWithEntryZeroAndFreedGenerations) {
  for (const bool newline : {true, false}) {
    SCOPED_TRACE(newline ? "base ends in LF" : "base ends without a line break");
    const std::string base = base_file(newline);
    auto store = open_store(base);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->put_object({3, 0}, Object(syntax::Dictionary{
                                              {syntax::new_name("Title"),
                                               Object(syntax::PdfString{"new", false})}})));
    // The reference must carry the object's own generation. Freed in this order, the list runs
    // from entry 0 to 4 and from there to 5.
    ASSERT_TRUE(store->delete_object({4, 3}));
    ASSERT_TRUE(store->delete_object({5, 65535}));
    const auto added = store->add_object(Object(std::int64_t{42}));
    ASSERT_TRUE(added);

    SaveOptions options;
    options.skip_base_copy = true;
    const Saved saved = save_incremental(*store, options);
    ASSERT_TRUE(saved.output) << saved.output.error().code();
    EXPECT_TRUE(saved.output->objects_freed);
    // Generation 3 cannot be given back to object 4.
    EXPECT_TRUE(saved.output->freed_past_undo);
    EXPECT_EQ(saved.output->len, saved.bytes.size());
    // The update opens with a line break only when the base lacks one; otherwise its first object
    // starts right at the end of the base.
    EXPECT_EQ(saved.bytes.substr(0, 1) == "\n", !newline);
    const std::string file = base + saved.bytes;
    EXPECT_TRUE(qpdf_checks(file));

    const std::string update = saved.bytes;
    // Entry 0 heads the free list, which runs through the freed numbers.
    EXPECT_NE(update.find("xref\n0 1\n0000000004 65535 f"), std::string::npos) << update;
    EXPECT_NE(update.find(" 00004 f"), std::string::npos) << update;  // generation 3 + 1
    EXPECT_NE(update.find(" 65535 f"), std::string::npos);
    EXPECT_NE(update.find("6 0 obj\n42\nendobj"), std::string::npos);
    // The trailer keeps its order, with the new Size, a new second ID and Prev last.
    const std::regex trailer(R"(trailer\n<<\s*/Size 7\s*/Root 1 0 R\s*/Info 3 0 R\s*/ID \[<00112233445566778899aabbccddeeff>\s*<[0-9a-f]{32}>\]\s*/Prev \d+\s*>>)",
                             std::regex::icase);
    EXPECT_TRUE(std::regex_search(update, trailer)) << update;

    const std::string xref = qpdf_xref(file);
    // Object 3 is the first thing in the update, so its offset is the base's length, plus one when
    // a line break had to be inserted. Offsets count from the start of the whole file even though
    // the sink holds only the update.
    const auto at = std::to_string(base.size() + (newline ? 0 : 1));
    EXPECT_NE(xref.find("3/0: uncompressed; offset = " + at), std::string::npos) << xref;
  }
}

// A member freed from an object stream: a reader that loads the stream for another
// member must not meet the freed number in it. Over a cross-reference stream the update
// packs the other members into a stream of the same number; under a classic table
// section it writes them on their own.
TEST(WriteSaveTest, AFreedObjectStreamMemberLeavesNoStreamThatHoldsIt) {
  const std::string packed = with_object_streams(base_file());
  ASSERT_NE(packed.find("/ObjStm"), std::string::npos);
  // The word startxref has nine characters, and stoull skips the line break that follows it. The
  // last occurrence is the one that counts in a PDF file.
  const std::uint64_t startxref = std::stoull(packed.substr(packed.rfind("startxref") + 9));
  // A table section with only entry 0 on top of the cross-reference stream, naming the
  // catalog qpdf numbered.
  const std::size_t root = packed.find("/Root ", startxref);
  // Cuts out the whole entry, such as /Root 7 0 R; the 2 takes in the space and the R. The search
  // began at the cross-reference stream, whose dictionary doubles as the trailer and is not
  // compressed.
  const std::string root_entry = packed.substr(root, packed.find(" R", root) + 2 - root);
  const std::string size = std::to_string(std::stoull(packed.substr(packed.find("/Size ", startxref) + 6)));
  // The new table starts exactly where the packed file ends, so that file's size is the new
  // startxref value. Prev leads on to the stream, which still supplies the compressed entries;
  // only the newest section has changed its kind.
  const std::string under_table = packed + "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size " + size + " " +
                                  root_entry + " /Prev " + std::to_string(startxref) + " >>\nstartxref\n" +
                                  std::to_string(packed.size()) + "\n%%EOF\n";
  for (const bool table : {false, true}) {
    SCOPED_TRACE(table ? "under a table section" : "under a cross-reference stream");
    const std::string base = table ? under_table : packed;
    auto store = open_store(base);
    ASSERT_TRUE(store);
    // The kind of the newest section is what sets the two rounds apart, so it is checked before
    // anything is saved.
    ASSERT_EQ(store->reader().xref().newest_stream, !table);
    std::vector<std::uint32_t> members;
    std::uint32_t container = 0;
    for (const auto& [number, entry] : store->reader().entries()) {
      if (const auto* member = std::get_if<cos::XrefCompressed>(&entry)) {
        members.push_back(number);
        // One container number is kept for all members, and the check after reopening relies on
        // their sharing a single object stream.
        container = member->container;
      }
    }
    // Three members leave at least two after the deletion, so there is still something to pack
    // again or to write separately.
    ASSERT_GE(members.size(), 3u);
    const std::uint32_t freed = members.back();
    // Members of an object stream have generation 0 by definition, so no other generation could
    // name one.
    ASSERT_TRUE(store->delete_object({freed, 0}));

    SaveOptions options;
    options.skip_base_copy = true;
    const Saved saved = save_incremental(*store, options);
    ASSERT_TRUE(saved.output) << saved.output.error().code();
    EXPECT_TRUE(saved.output->objects_freed);
    // Here the freed object had generation 0, unlike object 4 of generation 3 in the classic
    // update, and the flag stays false.
    EXPECT_FALSE(saved.output->freed_past_undo);
    const std::string file = base + saved.bytes;
    TempDir dir;
    write_file(dir.path() / "f.pdf", file);
    // Exit code 0 means that qpdf found neither errors nor warnings.
    const auto checked = cached_command({"qpdf", "--check", (dir.path() / "f.pdf").string()});
    EXPECT_EQ(checked.exit_code, 0) << checked.output;

    auto reopened = open_store(file);
    ASSERT_TRUE(reopened);
    ASSERT_NE(reopened->reader().entry(freed), nullptr);
    // The number must still have an entry, and that entry must say free; a missing entry would not
    // hide the older one in the base.
    EXPECT_TRUE(std::holds_alternative<cos::XrefFree>(*reopened->reader().entry(freed)));
    if (!table) {
      const auto* stream = std::get_if<cos::XrefInUse>(reopened->reader().entry(container));
      ASSERT_NE(stream, nullptr);
      // An offset at or past the end of the base proves that the container was written anew in the
      // update, and is not the old stream that still holds the freed member.
      EXPECT_GE(stream->offset, base.size());
    }
    for (const std::uint32_t number : members) {
      if (number == freed) continue;
      const cos::XrefEntry* entry = reopened->reader().entry(number);
      ASSERT_NE(entry, nullptr);
      // Under a table the members must have become ordinary objects with offsets, because a table
      // line cannot describe a member of an object stream.
      if (table) {
        EXPECT_TRUE(std::holds_alternative<cos::XrefInUse>(*entry)) << number;
      } else {
        const auto* member = std::get_if<cos::XrefCompressed>(entry);
        ASSERT_NE(member, nullptr) << number;
        EXPECT_EQ(member->container, container);
      }
      // Moving a member must not alter it, so the value from the edited store is compared with the
      // one read back from the saved file.
      auto before = store->get_object({number, 0});
      auto after = reopened->get_object({number, 0});
      ASSERT_TRUE(before && *before && after && *after) << number;
      EXPECT_EQ(***after, ***before) << number;
    }
  }
}

TEST(WriteSaveTest, StreamBasedBaseGetsAStreamUpdateThatListsItself) {
  const std::string base = with_object_streams(base_file());
  auto store = open_store(base);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->reader().xref().newest_stream);
  // After qpdf has renumbered the file, object 3 is whichever object got that number; what counts
  // is that its replacement is found again below.
  ASSERT_TRUE(store->put_object({3, 0}, Object(syntax::Dictionary{})));
  SaveOptions options;
  options.skip_base_copy = true;
  const Saved saved = save_incremental(*store, options);
  ASSERT_TRUE(saved.output) << saved.output.error().code();
  EXPECT_FALSE(saved.output->objects_freed);
  const std::string file = base + saved.bytes;
  EXPECT_TRUE(qpdf_checks(file));
  // The update follows the kind of the base's newest section: it holds a cross-reference stream
  // and no table.
  EXPECT_NE(saved.bytes.find("/Type /XRef"), std::string::npos);
  EXPECT_EQ(saved.bytes.find("\nxref\n"), std::string::npos);

  auto reopened = open_store(file);
  ASSERT_TRUE(reopened);
  const auto size = syntax::dict_get_int(reopened->reader().trailer(), "Size");
  ASSERT_TRUE(size);
  // The stream is object Size - 1 and its own entry is in use.
  const auto own = reopened->reader().entries().find(static_cast<std::uint32_t>(*size - 1));
  ASSERT_NE(own, reopened->reader().entries().end());
  EXPECT_TRUE(std::holds_alternative<cos::XrefInUse>(own->second));
  EXPECT_EQ(**reopened->load_base_object(3), Object(syntax::Dictionary{}));
}

// A dictionary is an ordered list of pairs and can hold a key twice. The writer puts out /A 1 and
// drops /A 2, so the file has one entry for the key.
TEST(WriteSaveTest, RepeatedKeysKeepTheirFirstValue) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.table("/Size 3 /Root 1 0 R");
  auto store = open_store(pdf.bytes());
  ASSERT_TRUE(store);
  syntax::Dictionary twice;
  twice.push_back({syntax::new_name("A"), Object(std::int64_t{1})});
  twice.push_back({syntax::new_name("A"), Object(std::int64_t{2})});
  ASSERT_TRUE(store->add_object(Object(std::move(twice))));
  SaveOptions options;
  options.skip_base_copy = true;
  const Saved saved = save_incremental(*store, options);
  ASSERT_TRUE(saved.output);
  EXPECT_NE(saved.bytes.find("<< /A 1 >>"), std::string::npos) << saved.bytes;
}

// Covers three refusals: a sink that already holds bytes, a pending protection change, and a base
// that had to be repaired. The store has a real change each time, so there is something to write.
TEST(WriteSaveTest, RefusalsLeaveTheSinkAsItWas) {
  const std::string base = base_file();
  auto store = open_store(base);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->put_object({3, 0}, Object(syntax::Dictionary{})));

  // Bytes ahead of the base would shift every offset in the file. The single x must still be there
  // afterwards, neither cleared nor added to.
  Saved saved = save_incremental(*store, {}, ProtectionChange::None, "x");
  ASSERT_FALSE(saved.output);
  EXPECT_EQ(saved.output.error().code(), "sink-not-empty");
  EXPECT_EQ(saved.bytes, "x");

  // A pending protection change of either kind cannot ride on an update.
  for (const auto protection : {ProtectionChange::SetEncryption, ProtectionChange::RemoveEncryption}) {
    saved = save_incremental(*store, {}, protection);
    ASSERT_FALSE(saved.output);
    EXPECT_EQ(saved.output.error().code(), "requires-rewrite");
    EXPECT_TRUE(saved.bytes.empty());
  }

  osmirapdf::testing::PdfFixture broken;
  broken.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  // The file ends in a bare trailer without a cross-reference table, so the reader has to rebuild
  // the entries. There is then no section in the base that an update could name as its
  // predecessor.
  broken.raw("trailer\n<< /Root 1 0 R >>\n");
  broken.end(7);
  auto repaired = open_store(broken.bytes());
  ASSERT_TRUE(repaired);
  ASSERT_TRUE(repaired->reader().repaired());
  ASSERT_TRUE(repaired->put_object({2, 0}, Object(syntax::Dictionary{})));
  saved = save_incremental(*repaired);
  ASSERT_FALSE(saved.output);
  EXPECT_EQ(saved.output.error().code(), "repaired-base");
  EXPECT_TRUE(saved.bytes.empty());
}

TEST(WriteSaveTest, ObjectNumbersExhaustedInAStreamUpdate) {
  cos::Limits limits;
  // Numbers up to 9 may be used. Once new objects have taken them all, the cross-reference stream
  // would need number 10, since it is an object itself; a table would need no number.
  limits.max_object_number = 9;
  auto store = open_store(with_object_streams(base_file()), "", limits);
  ASSERT_TRUE(store);
  // The base must fit under the limit first, so that the failure comes from the added objects and
  // not from the file itself.
  ASSERT_LE(store->base_size(), 9u);
  // New objects up to the limit leave no number for the stream itself.
  for (int i = 0; i < 20 && store->add_object(Object(std::int64_t{1})); ++i) {
  }
  // Adding an object has already failed by now, but the store is still usable; it is the save that
  // reports the lack of a number.
  const Saved saved = save_incremental(*store);
  ASSERT_FALSE(saved.output);
  EXPECT_EQ(saved.output.error().code(), "invalid-structure");
  EXPECT_NE(saved.output.error().message().find("object numbers exhausted"), std::string::npos);
}

TEST(WriteSaveTest, EncryptedBaseNeedsEntropyOnlyWithChanges) {
  TempDir dir;
  write_file(dir.path() / "in.pdf", base_file());
  // The arguments are the user password, the owner password and the key length in bits.
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(
      run_command({"qpdf", "--encrypt", "user", "owner", "256", "--",
                   (dir.path() / "in.pdf").string(), (dir.path() / "out.pdf").string()})));
  const std::string base = osmirapdf::testing::read_file(dir.path() / "out.pdf");
  auto store = open_store(base, "owner");
  ASSERT_TRUE(store);
  SaveOptions options;
  options.skip_base_copy = true;
  // Nothing is encrypted when nothing changed, so the missing entropy does no harm here.
  EXPECT_TRUE(save_incremental(*store, options).output);

  // Removing the encryption needs a rewrite, even with nothing changed.
  SaveOptions removing = options;
  // The base's bytes stay encrypted under an update, which can only add to them.
  removing.remove_encryption = true;
  const Saved refused = save_incremental(*store, removing);
  ASSERT_FALSE(refused.output);
  EXPECT_EQ(refused.output.error().code(), "requires-rewrite");

  ASSERT_TRUE(store->put_object({3, 0}, Object(syntax::Dictionary{
                                            {syntax::new_name("Title"),
                                             Object(syntax::PdfString{"secret", false})}})));
  // The new title has to be encrypted, and that takes random bytes; without them the save is
  // refused rather than written in the clear.
  const Saved without = save_incremental(*store, options);
  ASSERT_FALSE(without.output);
  EXPECT_EQ(without.output.error().code(), "encryption-no-entropy");

  options.entropy = testing::test_entropy();
  const Saved saved = save_incremental(*store, options);
  ASSERT_TRUE(saved.output) << saved.output.error().code();
  EXPECT_TRUE(saved.output->encrypted);
  EXPECT_NE(saved.output->encryption, nullptr);
  // The plain word must not appear in the update, which shows that the string was encrypted before
  // it was written.
  EXPECT_EQ(saved.bytes.find("secret"), std::string::npos);
  const std::string file = base + saved.bytes;
  // The update leaves the base's encryption in force, so both the user and the owner password must
  // still open the combined file.
  EXPECT_TRUE(qpdf_checks(file, "user"));
  EXPECT_TRUE(qpdf_checks(file, "owner"));
  auto reopened = open_store(file, "user");
  ASSERT_TRUE(reopened);
  const auto title = (*reopened->load_base_object(3))->as_dictionary();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(syntax::dict_get(*title, "Title")->as_string()->bytes(), "secret");
}

// Field 3 holds signature 4, which the catalog also names under /Perms as the certification.
// Dropping it must clear both references, or the catalog would go on pointing at a certification
// that no field holds.
TEST(WriteSaveTest, InvalidatingTheOnlyCertificationDropsDocMdpAndPerms) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1,
             "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] /SigFlags 3 >> "
             "/Perms << /DocMDP 4 0 R >> >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(3, "<< /FT /Sig /T (cert) /V 4 0 R >>")
      .object(4,
              "<< /Type /Sig /ByteRange [0 10 20 10] /Contents <00> /Reference [<< "
              "/TransformMethod /DocMDP /TransformParams << /P 2 >> >>] >>");
  pdf.table("/Size 5 /Root 1 0 R");
  auto store = open_store(pdf.bytes());
  ASSERT_TRUE(store);
  const auto analysis = analyse_save({&*store, false, false}, {});
  ASSERT_TRUE(analysis);
  ASSERT_EQ(analysis->signatures.size(), 1u);
  const auto edits =
      signature_invalidation_edits(*store, analysis->signature_analysis, analysis->signatures);
  ASSERT_TRUE(edits) << edits.error().code();
  // Just the field and the catalog are rewritten. The signature dictionary, object 4, gets no edit
  // of its own; it is only no longer referred to from those two places.
  ASSERT_EQ(edits->objects.size(), 2u);
  const auto& field = *edits->objects.at(3).as_dictionary();
  EXPECT_FALSE(syntax::dict_contains(field, "V"));
  const auto& catalog = *edits->objects.at(1).as_dictionary();
  EXPECT_FALSE(syntax::dict_contains(catalog, "Perms"));
  // The form and its field stay, as only the value is taken away, and the trailer needs no change
  // because the catalog keeps its number.
  EXPECT_TRUE(syntax::dict_contains(catalog, "AcroForm"));
  EXPECT_FALSE(edits->trailer);
}

// The cache belongs to the source object and not to the content: a second call on the same source
// is answered from it, while equal bytes behind a new source are hashed again.
TEST(BaseHashTest, SecondSaveOfOneBaseTakesTheCachedState) {
  const std::string base = base_file();
  auto source = osmirapdf::testing::memory_source(base);
  auto first = base_hash(source);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->cached);
  auto second = base_hash(source);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->cached);
  EXPECT_EQ(second->state.digest(), first->state.digest());
  // Hashing the same bytes directly shows that the state covers the whole base and nothing
  // besides.
  Sha256State direct;
  direct.update(base);
  EXPECT_EQ(first->state.digest(), direct.digest());
  // Another source of the same bytes is another base.
  auto other = osmirapdf::testing::memory_source(base);
  EXPECT_FALSE(base_hash(other)->cached);
}

}  // namespace
}  // namespace osmirapdf::save
