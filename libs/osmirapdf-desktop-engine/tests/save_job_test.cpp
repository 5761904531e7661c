// The save handler over the real document session and saving services, with a record
// of changes that says what the operations would: the one kind of change a
// certification allows among those the engine cannot make yet, a filled form.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/worker/worker.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/records/change_state.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/save/signature_impact.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "support/event_log.hpp"

namespace osmirapdf::engine {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace save_job_test {

namespace save_job = protocol::save_job;

// Stands in for the edit services and reports a filled form whatever the document holds, so the
// save meets that class of change without an operation having run.
struct FormFilled final : osmirapdf::testing::TestEdits {
  std::shared_ptr<const records::ChangeState> save_change_state(const Document&) const override {
    auto state = std::make_shared<records::ChangeState>();
    state->classes = {static_cast<std::uint8_t>(save::ChangeClass::FormFill)};
    return state;
  }
};

// Certified at level 2 (form filling allowed): field 4, signature value 5.
std::string certified_pdf() {
  // Object 5 serves as both the field's value and the /DocMDP entry of /Perms, which makes the
  // signature a certification. Object 6 is the information dictionary that the test changes later.
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> "
                "/Perms << /DocMDP 5 0 R >> >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
      .object(4, "<< /FT /Sig /T (cert) /V 5 0 R >>")
      .object(5, "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> "
                 "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P 2 >> >>] >>")
      .object(6, "<< /Title (first) >>");
  pdf.table("/Size 7 /Root 1 0 R /Info 6 0 R");
  return pdf.bytes();
}

TEST(SaveJobTest, ACertificationThatAllowsTheChangeButNotTheDatesSavesWithoutThem) {
  auto edits = std::make_shared<const FormFilled>();
  // The same `edits` object fills two of the service places; the saving services are the real
  // ones.
  auto opened = open_document(osmirapdf::testing::memory_source(certified_pdf()), cos::OpenOptions{},
                              DocumentServices{model::model_services(), edits, edits,
                                               std::make_shared<save::SessionSaveServices>()});
  ASSERT_TRUE(opened.has_value());
  auto open = std::make_unique<OpenDocument>();
  open->document = std::make_shared<Document>(std::move(*opened));
  open->page_count = 1;
  // A real change to object 6, so that the save has something to append and the test can find it
  // in the output.
  ASSERT_TRUE(open->document->store().put_object({6, 0}, osmirapdf::testing::parse("<< /Title (filled) >>")));
  // Taken before `open` is moved into the context. Moving the unique_ptr leaves the document where
  // it is, so the reference stays valid.
  OpenDocument& document = *open;
  testing::EventLog log;
  WorkerContext context{log.sink, std::make_shared<ReadRegistry>(log.sink), nullptr, nullptr, {}};
  context.documents.emplace(1, std::move(open));

  records::SaveRequest dated;
  // Asks for new dates, which the certification doesn't allow; the save must leave them out and
  // still succeed.
  dated.metadata_date = "2024-03-05T07:08:09Z";
  // The second 1 is the document's ID and must match the key under which it was placed in the
  // context.
  TakenJob write{protocol::request::Save{1, 1, save_job::Write{dated}}, std::make_shared<std::atomic<bool>>(false)};
  run_job(context, write);
  // run_job reports through the log's sink, and its answer is the last event there.
  const protocol::EngineEvent answer = log.events().back();
  const auto* saved = std::get_if<protocol::event::Saved>(&answer);
  ASSERT_NE(saved, nullptr) << testing::answer_text(answer);
  const auto* written = std::get_if<records::answer::Written>(&saved->answer);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->written.mode, records::SaveMode::Incremental);
  // The only sign to the caller that the requested date was not written.
  EXPECT_TRUE(written->written.metadata_not_updated);
  ASSERT_TRUE(document.pending_output);
  // An incremental save leaves only the appended section here, so the original "(first)" title
  // plays no part in the search.
  const std::string tail(document.pending_output->bytes->begin(), document.pending_output->bytes->end());
  EXPECT_NE(tail.find("(filled)"), std::string::npos);
  // This is how the requested date would begin in PDF form; its absence shows that the date was
  // left out and not just reported so.
  EXPECT_EQ(tail.find("D:20240305"), std::string::npos);
}

}  // namespace save_job_test
}  // namespace
}  // namespace osmirapdf::engine
