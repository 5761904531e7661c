/*
 * Opens documents from memory, stages edits in their object stores and saves them through the
 * session's saving services. Some tests call handle_save and look at the written bytes, while
 * others stop at the plan from save_document to see whether it is refused or may go ahead. The
 * last test carries a written save on to take_for_adopt, which needs the output of an earlier save
 * and takes it over only on success. The edit services are stubs, so a test decides what change
 * record the save gets to see.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/save/plan.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "support/session.hpp"

namespace osmirapdf::save {

using records::SaveMode;
using records::SaveWritten;
namespace {

using syntax::Object;
using testing::SavingSession;
using testing::written_of;

// Object 3 is the /Info dictionary, which several tests replace to have something to save. The two
// halves of /ID differ, so a test can tell which one was read.
std::string small_file() {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(3, "<< /Title (old) >>");
  pdf.table("/Size 4 /Root 1 0 R /Info 3 0 R /ID [<0011> <2233>]");
  return pdf.bytes();
}

// A certified file whose certification allows no change at all.
std::string certified_file() {
  osmirapdf::testing::PdfFixture pdf;
  // Object 4 is reached both as the value of field 3 and through /DocMDP in /Perms.
  pdf.object(1,
             "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] /SigFlags 3 >> "
             "/Perms << /DocMDP 4 0 R >> >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(3, "<< /FT /Sig /T (cert) /V 4 0 R >>")
      .object(4,
              "<< /Type /Sig /ByteRange [0 10 20 10] /Contents <00> /Reference [<< "
              "/TransformMethod /DocMDP /TransformParams << /P 1 >> >>] >>");
  pdf.table("/Size 5 /Root 1 0 R");
  return pdf.bytes();
}

TEST(SessionSaveTest, IncrementalSaveThroughTheSession) {
  const SavingSession session;
  const std::string base = small_file();
  auto document = session.open(base);
  ASSERT_TRUE(document) << document.error().message();
  // Replacing the /Info dictionary with an empty one is the change that gives the save something
  // to append.
  ASSERT_TRUE(document->store().put_object({3, 0}, Object(syntax::Dictionary{})));

  auto written = handle_save(*document, osmirapdf::SaveChoices{});
  ASSERT_TRUE(written) << written.error().message();
  const WrittenSave& save = written_of(*written);
  EXPECT_EQ(save.mode, SaveMode::Incremental);
  EXPECT_EQ(save.len, save.bytes->size());
  EXPECT_FALSE(save.history_cleared);
  EXPECT_EQ(save.bytes->find("%PDF"), std::string::npos);  // the base is not copied
  EXPECT_EQ(save.answer(), (SaveWritten{SaveMode::Incremental, save.len, false, false}));

  const auto id = session.save->permanent_id_bytes(document->reader(), document->store().trailer());
  ASSERT_TRUE(id);
  // The permanent id is the first string of /ID, <0011>, and not the second. The explicit length
  // of 2 is needed because the value begins with a zero byte, which would end a plain C string at
  // once.
  EXPECT_EQ(*id, std::optional<syntax::Bytes>(syntax::Bytes("\x00\x11", 2)));
}

TEST(SessionSaveTest, WithoutAChangeRecordChangesCountAgainstEveryProtection) {
  const SavingSession session;
  auto document = session.open(certified_file());
  ASSERT_TRUE(document);
  // The stub's change record is still null here, so the save can't tell what kind of change this
  // is and refuses it.
  ASSERT_TRUE(document->store().put_object({2, 0}, Object(syntax::Dictionary{})));
  const auto plan = session.save->save_document(*document, osmirapdf::SaveChoices{});
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().code(), "would-invalidate-signatures");

  // With the edit layer's record of a change that the certification allows nothing of,
  // the same answer; an empty record lets the signature stand.
  session.edit->changes = std::make_shared<const ChangeState>();
  // The document and its staged edit are the same as before; only the record has changed from null
  // to empty. Null means that nothing is known, while empty means that no change counts against a
  // signature.
  const auto allowed = session.save->save_document(*document, osmirapdf::SaveChoices{});
  ASSERT_TRUE(allowed) << allowed.error().code();
  EXPECT_TRUE(plan_of(**allowed).violations.empty());
}

TEST(SessionSaveTest, MetadataDecisionDecidesWhetherTheSaveStagesIt) {
  const SavingSession session;
  auto document = session.open(small_file());
  ASSERT_TRUE(document);
  ASSERT_TRUE(document->store().put_object({3, 0}, Object(syntax::Dictionary{})));
  osmirapdf::SaveChoices request;
  // Giving an instance id is the only difference between the two rounds, and it decides
  // goes_ahead. Each round makes its own plan, so the check gets the same choices that the plan
  // was made with.
  request.instance_id = std::array<std::uint8_t, 16>{};
  auto plan = session.save->save_document(*document, request);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(session.save->check_save_plan(*plan, request)->goes_ahead);
  plan = session.save->save_document(*document, osmirapdf::SaveChoices{});
  ASSERT_TRUE(plan);
  EXPECT_FALSE(session.save->check_save_plan(*plan, {})->goes_ahead);
}

// Nothing is staged here: the request alone forces the rewrite. The output is a complete file with
// its own header, unlike an incremental save, and the history is reported as cleared.
TEST(SessionSaveTest, FullRewriteWhenAsked) {
  const SavingSession session;
  auto document = session.open(small_file());
  ASSERT_TRUE(document);
  osmirapdf::SaveChoices request;
  request.full_rewrite = true;
  auto written = handle_save(*document, request);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(written_of(*written).mode, SaveMode::FullRewrite);
  EXPECT_TRUE(written_of(*written).history_cleared);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(written_of(*written).bytes->rfind("%PDF-", 0), 0u);
}

TEST(SessionSaveTest, AdoptChecksBeforeTakingTheOutput) {
  const SavingSession session;
  const std::string base = small_file();
  auto document = session.open(base);
  ASSERT_TRUE(document);
  ASSERT_TRUE(document->store().put_object({3, 0}, Object(syntax::Dictionary{})));
  auto written = handle_save(*document, osmirapdf::SaveChoices{});
  ASSERT_TRUE(written);
  // A second owner of the output. Adopting empties this pointer, while written keeps the bytes for
  // the comparison further down.
  std::shared_ptr<const WrittenSave> pending = written_save(*written);

  // With a full rewrite marked as pending on the document, adopting is refused. The mark has to be
  // cleared before the same output can be taken.
  document->set_save_pending({records::SaveMode::FullRewrite});
  auto refused = take_for_adopt(*document, pending);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "saved-not-rebased");
  EXPECT_NE(pending, nullptr);  // the output stays for a later adopt
  document->clear_save_pending();

  auto adopted = take_for_adopt(*document, pending);
  ASSERT_TRUE(adopted) << adopted.error().code();
  EXPECT_EQ(pending, nullptr);
  // The base is read where it is, followed by the update, not copied.
  const cos::ByteSource& source = adopted->source->source();
  EXPECT_FALSE(source.whole_contents());
  // The buffer spans the base and the update, so this one read has to cross the seam between the
  // two pieces.
  std::string whole(source.length(), '\0');
  const cos::ReadAnswer read = source.read_at(0, whole);
  ASSERT_TRUE(std::holds_alternative<std::size_t>(read));
  EXPECT_EQ(std::get<std::size_t>(read), whole.size());
  EXPECT_EQ(whole, base + *written_of(*written).bytes);

  // The earlier adopt left the pointer null, and a null pointer is answered with an error of its
  // own.
  auto again = take_for_adopt(*document, pending);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), "no-pending-save");
}

}  // namespace
}  // namespace osmirapdf::save
