// The batch as the session drives it over the operation library's services: what a
// log leaves in the history, the revision counter and the store, and the faults a
// commit or a page list can meet, with operations that misbehave on purpose.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/ops/change/edit_state.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::ops {
namespace {

using osmirapdf::testing::closure_op;

// The model, except that the page list fails while object 9 is the name /Broken
// and the failure is switched on.
struct FlakyPages final : ModelServices {
  // Calls that are not made to fail go on to the real model, so a document behaves normally until
  // object 9 is changed.
  std::shared_ptr<const ModelServices> model = model::model_services();
  // The failure is on from the start. With object 9 as /Fine it has no effect, and a test switches
  // it off to get /Broken committed in the first place.
  mutable bool fail = true;
  std::expected<PageListing, DocumentError> page_listing(const Document& document) const override {
    auto nine = document.store().get_object(syntax::ObjectId{9, 0});
    // Object 9 is read from the store on each call, so the page list fails as soon as a running
    // transaction has written /Broken and works again once that write is rolled back.
    if (fail && nine && *nine && **nine && syntax::object_to_bytes(***nine) == "/Broken")
      return std::unexpected(DocumentError(cos::ReadError::missing_root()));
    return model->page_listing(document);
  }
  std::expected<std::optional<syntax::SharedObject>, cos::ReadError> find_attachment(
      const Document& document, const records::ElementId& id) const override {
    return model->find_attachment(document, id);
  }
  std::expected<XmpReading, cos::ReadError> read_xmp(const Document& document) const override {
    return model->read_xmp(document);
  }
  std::expected<std::optional<std::string>, cos::ReadError> catalog_version(const Document& document) const override {
    return model->catalog_version(document);
  }
};

// The library's services, but for logs naming "write9 X", which write X into object
// 9, and "steal", which takes the journal's records behind the transaction's back.
struct ScriptedLogs final : EditServices {
  // Everything but the parsing of logs is passed on unchanged.
  std::shared_ptr<const EditServices> edit = edit_services();
  std::expected<cos::ObjectStore, OpError> new_empty_store(const cos::Limits& limits) const override {
    return edit->new_empty_store(limits);
  }
  std::expected<void, OpError> prepare_session(Document& document) const override {
    return edit->prepare_session(document);
  }
  std::expected<cos::ObjectStore, OpError> assemble_pages(const Document& source,
                                                          std::span<const records::ElementId> pages) const override {
    return edit->assemble_pages(source, pages);
  }
  std::expected<std::vector<OpHandle>, OpError> parse_op_log(syntax::BytesView bytes) const override {
    const std::string text(bytes);
    // The scripted logs are plain text and not JSON, so they are recognised before the real parser
    // sees them. The prefix is 7 characters long, which leaves "/Broken" from "write9 /Broken".
    if (text.starts_with("write9 ")) {
      const std::string value = text.substr(7);
      // The value is captured by copy because the operation runs after this function has returned
      // and its local strings are gone.
      return std::vector{closure_op([value](Document& document) -> std::expected<void, OpError> {
        auto put = document.store().put_object(syntax::ObjectId{9, 0}, ::osmirapdf::testing::parse(value));
        if (!put) return std::unexpected(OpError(put.error()));
        return {};
      })};
    }
    if (text == "steal") {
      return std::vector{closure_op([](Document& document) -> std::expected<void, OpError> {
        auto put = document.store().put_object(syntax::ObjectId{9, 0}, ::osmirapdf::testing::parse("/Stolen"));
        if (!put) return std::unexpected(OpError(put.error()));
        // Everything the journal holds, the records before the transaction's mark too.
        auto taken = document.store().take_since_mark(cos::JournalMark{});
        if (!taken) return std::unexpected(OpError(taken.error()));
        return {};
      })};
    }
    // Logs in the normal JSON form reach the library's parser, so scripted and real batches can be
    // run on the same document.
    return edit->parse_op_log(bytes);
  }
  std::expected<void, OpError> recalculate_fields(Document& document) const override {
    return edit->recalculate_fields(document);
  }
  OpHandle save_metadata_op(std::string id, std::optional<syntax::PdfDate> date) const override {
    return edit->save_metadata_op(std::move(id), date);
  }
  std::expected<OpHandle, OpError> sanitise_op(syntax::BytesView arguments) const override {
    return edit->sanitise_op(arguments);
  }
  std::vector<std::string> touched_elements(const Document& document,
                                            std::span<const cos::ObjectChange> changes) const override {
    return edit->touched_elements(document, changes);
  }
};

struct ScriptedSession {
  // This is the same object that the document's services hold, so changing its switch takes effect
  // on a document that is already open.
  std::shared_ptr<FlakyPages> model = std::make_shared<FlakyPages>();
  Document document;
};

// The argument is the body of object 9 in the file itself, which decides whether the document's
// base state is the readable one or the broken one.
std::unique_ptr<ScriptedSession> scripted_session(std::string_view nine = "/Fine") {
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
      .object(9, std::string(nine));
  pdf.table("/Size 10 /Root 1 0 R");
  auto model = std::make_shared<FlakyPages>();
  auto opened = ::osmirapdf::testing::open_session(
      pdf.bytes(), DocumentServices{model, std::make_shared<ScriptedLogs>(), change_record_services(), nullptr});
  EXPECT_TRUE(opened.has_value());
  return std::make_unique<ScriptedSession>(ScriptedSession{model, std::move(*opened)});
}

std::string run(Document& document, std::string_view log) {
  auto applied = apply_ops(document, syntax::BytesView(log.data(), log.size()));
  return applied ? std::string() : std::string(applied.error().code());
}

// Wraps operations in the short form, a pair of name and arguments such as
// ["setInitialView",{"pageMode":"none"}]. Several are given as one string with their commas
// already in place.
std::string view_log(std::string_view ops) { return R"({"v":1,"ops":[)" + std::string(ops) + "]}"; }

std::string catalog_bytes(const Document& document) {
  auto catalog = cos::catalog(document.reader());
  return catalog ? syntax::object_to_bytes(syntax::Object(**catalog)) : "unreadable";
}

// Tells whether a write to object 9 held or was taken back, which the rollback tests check after
// each refused step.
std::string object_nine(const Document& document) {
  auto value = document.store().get_object(syntax::ObjectId{9, 0});
  return value && *value ? syntax::object_to_bytes(***value) : "none";
}

TEST(EditBatchTest, AnEmptyLogCommitsNoStep) {
  auto session = scripted_session();
  Document& document = session->document;
  ASSERT_EQ(run(document, R"({"v":1,"ops":[]})"), "");
  // An empty log is accepted but adds no undo step, leaves the counter at 0 and must not leave its
  // transaction open.
  EXPECT_TRUE(document.history().undo.empty());
  EXPECT_EQ(document.history().generation, 0u);
  EXPECT_EQ(document.transaction(), nullptr);
}

TEST(EditBatchTest, AFailingThirdOperationLeavesEverythingAsBefore) {
  auto session = scripted_session();
  Document& document = session->document;
  const std::string before = catalog_bytes(document);
  // The first two operations are valid and have already run when the third names a page that does
  // not exist, so their changes to the catalog have to be undone as well.
  EXPECT_EQ(run(document, view_log(R"(["setInitialView",{"pageMode":"none"}],)"
                                   R"(["setInitialView",{"pageLayout":"oneColumn"}],)"
                                   R"(["setInitialView",{"open":{"page":"p40.0"}}],)"
                                   R"(["setInitialView",{"pageLayout":"singlePage"}])")),
            "unknown-page");
  EXPECT_EQ(catalog_bytes(document), before);
  EXPECT_TRUE(document.history().undo.empty());
  EXPECT_EQ(document.history().generation, 0u);
  // No slots in the store means that the rollback removed the changed objects themselves, instead
  // of writing the old values over them.
  EXPECT_EQ(document.store().state().slot_count(), 0u);
  // An operation refused after an earlier one ran leaves the document as it was.
  EXPECT_EQ(run(document, view_log(R"(["setInitialView",{"pageMode":"none"}],["removeXfa",{}])")), "invalid-op");
  EXPECT_EQ(catalog_bytes(document), before);
}

TEST(EditBatchTest, TheHistoryKeepsFiveHundredStepsAndACommitClearsTheRedoList) {
  auto session = scripted_session();
  Document& document = session->document;
  // Marks the saved position before the first step, so it lies at the very start of the history,
  // the place that is lost when the oldest step is dropped.
  mark_saved_here(document);
  // One step more than the history keeps. The two modes alternate so that neighbouring steps
  // differ.
  for (int step = 0; step < 501; ++step) {
    const std::string_view mode = step % 2 == 0 ? "outlines" : "thumbnails";
    ASSERT_EQ(run(document, view_log(R"(["setInitialView",{"pageMode":")" + std::string(mode) + R"("}])")), "");
  }
  EXPECT_EQ(document.history().undo.size(), 500u);
  // The first of the 501 steps has been dropped, so undoing can no longer get back to the saved
  // position. The generation still counts all 501 commits.
  EXPECT_EQ(document.history().saved.kind, SavedPosition::Kind::Unreachable);
  EXPECT_EQ(document.history().generation, 501u);

  ASSERT_TRUE(undo(document).has_value());
  ASSERT_TRUE(undo(document).has_value());
  EXPECT_EQ(document.history().redo.size(), 2u);
  // The two undone steps could be redone until now; a new commit starts from an earlier state, so
  // they no longer apply and are cleared.
  ASSERT_EQ(run(document, view_log(R"(["setInitialView",{"pageLayout":"oneColumn"}])")), "");
  EXPECT_TRUE(document.history().redo.empty());
}

TEST(EditBatchTest, ASecondBatchIsRefusedWhileOneIsOpen) {
  auto session = scripted_session();
  Document& document = session->document;
  // Opens a transaction and leaves it open. The batch must be refused without disturbing it, which
  // is why abort still succeeds and the same log then runs.
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
  EXPECT_EQ(run(document, view_log(R"(["setInitialView",{"pageMode":"none"}])")), "nested-transaction");
  ASSERT_TRUE(abort(document).has_value());
  EXPECT_EQ(run(document, view_log(R"(["setInitialView",{"pageMode":"none"}])")), "");
}

TEST(EditBatchTest, ACommitWhoseRecordsWereTakenDoesNotBlockTheNextBatch) {
  auto session = scripted_session();
  Document& document = session->document;
  // A write outside any batch leaves a record before the batch's mark.
  ASSERT_TRUE(document.store().put_object(syntax::ObjectId{9, 0}, ::osmirapdf::testing::parse("/Before")));
  // The operation itself succeeds; it is the commit that fails, because the journal no longer
  // reaches back to the transaction's mark.
  EXPECT_EQ(run(document, "steal"), "invalid-structure");
  // The failed commit must still close the transaction, or the next batch would be refused as
  // nested.
  EXPECT_EQ(document.transaction(), nullptr);
  EXPECT_EQ(run(document, view_log(R"(["setInitialView",{"pageMode":"none"}])")), "");
  // Just the second batch counts: the one whose commit failed left no step in the history.
  EXPECT_EQ(document.history().undo.size(), 1u);
}

TEST(EditBatchTest, AnUnreadablePageTreeFailsTheStepThatLeftIt) {
  auto session = scripted_session();
  Document& document = session->document;
  // An apply is rolled back.
  EXPECT_EQ(run(document, "write9 /Broken"), "missing-root");
  EXPECT_EQ(object_nine(document), "/Fine");
  EXPECT_TRUE(document.history().undo.empty());

  // A redo that would break the page list keeps its entry.
  session->model->fail = false;
  ASSERT_EQ(run(document, "write9 /Broken"), "");
  ASSERT_TRUE(undo(document).has_value());
  session->model->fail = true;
  const auto redone = redo(document);
  ASSERT_FALSE(redone.has_value());
  // The refused redo is rolled back completely: the object keeps the undone value, and the step
  // stays on the redo list and is not moved to the undo list.
  EXPECT_EQ(object_nine(document), "/Fine");
  EXPECT_EQ(document.history().redo.size(), 1u);
  EXPECT_TRUE(document.history().undo.empty());

  // So does an undo.
  auto broken = scripted_session("/Broken");
  session->model->fail = false;
  broken->model->fail = false;
  ASSERT_EQ(run(broken->document, "write9 /Fine"), "");
  broken->model->fail = true;
  EXPECT_FALSE(undo(broken->document).has_value());
  EXPECT_EQ(object_nine(broken->document), "/Fine");
  // The step remains undoable and nothing appears on the redo list, so the same undo can be tried
  // again later.
  EXPECT_EQ(broken->document.history().undo.size(), 1u);
  EXPECT_TRUE(broken->document.history().redo.empty());
}

TEST(EditBatchTest, TheChangesSinceTheBaseAreForgottenBackAtTheBase) {
  auto session = scripted_session();
  Document& document = session->document;
  ASSERT_EQ(run(document, view_log(R"(["setInitialView",{"pageMode":"none"}])")), "");
  // The pointer is fetched once and read again after the undo and the redo, so the state has to be
  // updated in place for the later checks to see the change.
  const EditState* state = document.find_edit_state<EditState>();
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->since_base.categories.contains(ChangeCategory::structure));
  auto changes = change_record_services()->save_change_state(document);
  ASSERT_NE(changes, nullptr);
  // The saving side gets the categories as plain numbers, so the enumerator is converted before it
  // is looked up.
  EXPECT_TRUE(changes->classes.contains(static_cast<std::uint8_t>(ChangeCategory::structure)));

  ASSERT_TRUE(undo(document).has_value());
  // Undoing the one step brings the document back to its base, so the category is forgotten here
  // and in what a save would be told. The redo moves away from the base and brings it back.
  EXPECT_TRUE(state->since_base.categories.empty());
  EXPECT_TRUE(change_record_services()->save_change_state(document)->classes.empty());
  ASSERT_TRUE(redo(document).has_value());
  EXPECT_FALSE(state->since_base.categories.empty());
}

}  // namespace
}  // namespace osmirapdf::ops
