/*
 * Checks how an operation is dispatched onto a document with an open transaction: what stays in
 * the store and in the change sets after success, after failure, and after a failed rollback. A
 * document with one spare object is opened and a transaction begun on it; closures then stand in
 * for real executors, so a test decides what is written and which result comes back. The edit
 * context passed to those closures is taken from the same document, so writes made through it are
 * read back from the document's store. The last tests call the executor wrapper directly, to show
 * how the two result types of an executor come out as one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/change/category.hpp"
#include "osmirapdf/ops/change/change_sets.hpp"
#include "osmirapdf/ops/dispatch/apply_op.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/records/args.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::ops {
namespace {

// An operation of a kind whose executor is the closure.
class ScriptedOp final : public Op {
 public:
  using Script = std::function<ExecuteResult(EditContext&)>;
  // The kind is the only thing that sets the facts and the change category, since both are looked
  // up from it; the script affects just what happens on a run. Choosing SetInfo is thus what makes
  // a run count as metadata.
  ScriptedOp(OpKind kind, Script script) : Op(kind), script_(std::move(script)) {}
  ExecuteResult run(EditContext& context) const override { return script_(context); }
  KindFacts change_facts() const override { return op_kind_info(kind()).facts; }
  ChangeCategory change_category() const override { return category_of_rule(op_kind_info(kind()).change); }
  std::vector<OpTarget> change_targets() const override { return {}; }

 private:
  // std::function offers no equality between two callables, so the argument is ignored and the
  // answer is always true.
  bool same_args(const Op&) const override { return true; }
  Script script_;
};

// Stands in for the model layer: each query succeeds with an empty answer, so opening a session
// depends on no real page, attachment or XMP reading.
struct NoPages final : ModelServices {
  std::expected<PageListing, DocumentError> page_listing(const Document&) const override {
    return PageListing{};
  }
  std::expected<std::optional<syntax::SharedObject>, cos::ReadError> find_attachment(
      const Document&, const records::ElementId&) const override {
    return std::nullopt;
  }
  std::expected<XmpReading, cos::ReadError> read_xmp(const Document&) const override { return XmpReading{}; }
  std::expected<std::optional<std::string>, cos::ReadError> catalog_version(const Document&) const override {
    return std::nullopt;
  }
};

// Object 4 is the scratch value of these tests. The page tree does not refer to it, so overwriting
// it leaves catalog and pages as they were. /Size is 5 because it must be one more than the
// highest object number, 4.
Document open_in_transaction() {
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(4, "<< /V 1 >>");
  pdf.table("/Size 5 /Root 1 0 R");
  auto edits = std::make_shared<::osmirapdf::testing::TestEdits>();
  // The same TestEdits object fills two service slots, so both roles share one state.
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), DocumentServices{std::make_shared<NoPages>(), edits, edits, nullptr});
  EXPECT_TRUE(document.has_value());
  EXPECT_TRUE(begin(*document, std::nullopt, TagMark::Ordinary).has_value());
  return std::move(*document);
}

// Gives the serialised object 4. Two layers are checked before the value is reached, so a failed
// lookup and an absent object both come back as "none" and a comparison fails instead of crashing.
std::string value_of_4(const Document& document) {
  auto value = document.store().get_object(syntax::ObjectId{4, 0});
  return value && *value ? syntax::object_to_bytes(***value) : "none";
}

// Builds a script that puts `<< /V value >>` into object 4. The write comes before the failure
// check on purpose: with then_fail set, the store has already changed when the error is returned,
// which gives the rollback something to undo. The parameters are captured by copy because the
// closure outlives this call.
ScriptedOp::Script writing(std::int64_t value, bool then_fail) {
  return [=](EditContext& context) -> ExecuteResult {
    syntax::Dictionary dict{{syntax::Name(syntax::Bytes("V")), syntax::Object(value)}};
    if (auto put = context.document.store().put_object(syntax::ObjectId{4, 0}, syntax::Object(dict)); !put)
      return std::unexpected(OpError(put.error()));
    if (then_fail) return std::unexpected(OpError(OpError::Kind::InvalidOp, "failed after writing"));
    OpChangeRecord record;
    // The page number depends on the value, so separate runs can be told apart: 2 touches page
    // object 7, while 3 would touch 9.
    record.touched = {ElementId::of_object(records::IdKind::Page, {value > 2 ? 9u : 7u, 0})};
    return record;
  };
}

// The first operation writes 2, the second writes 3 and then fails. Reading 2 afterwards shows
// that the rollback goes to the failed operation's own mark: a return to the start of the
// transaction would give the fixture's 1, and no rollback would give 3.
TEST(ApplyOpTest, AFailingExecutorLeavesTheStoreAtItsMarkAndTheEarlierOperationsKept) {
  Document document = open_in_transaction();
  auto context = edit_context_of(document);
  ASSERT_TRUE(context.has_value());
  ASSERT_TRUE(apply_op(*context, ScriptedOp(OpKind::SetInfo, writing(2, false))).has_value());
  auto failed = apply_op(*context, ScriptedOp(OpKind::RotatePage, writing(3, true)));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "failed after writing");
  EXPECT_EQ(value_of_4(document), "<< /V 2 >>");
  const ChangeSets* sets = change_sets_in(document.transaction()->change_sets.get());
  ASSERT_NE(sets, nullptr);
  EXPECT_EQ(sets->touched.size(), 1u) << "nothing of the failed operation folded";
  EXPECT_EQ(sets->categories, std::set{ChangeCategory::metadata});
}

// When the store cannot be returned to its mark, that error matters more than the executor's,
// because the document's state is then in question. The reported kind is therefore Read and not
// the script's InvalidOp.
TEST(ApplyOpTest, AFailedRollbackAnswersInPlaceOfTheExecutor) {
  Document document = open_in_transaction();
  auto context = edit_context_of(document);
  ASSERT_TRUE(apply_op(*context, ScriptedOp(OpKind::SetInfo, writing(2, false))).has_value());
  // Takes the journal's records behind the dispatch's back, so that its mark is gone.
  auto thief = [](EditContext& inner) -> ExecuteResult {
    (void)inner.document.store().take_since_mark(inner.transaction.mark);
    return std::unexpected(OpError(OpError::Kind::InvalidOp, "executor"));
  };
  auto failed = apply_op(*context, ScriptedOp(OpKind::SetInfo, thief));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), OpError::Kind::Read);
  EXPECT_NE(failed.error().message(), "executor");
}

// Goes through the operation's own apply on the document, without an edit context made beforehand,
// so the missing transaction has to be noticed inside that call.
TEST(ApplyOpTest, NeedsAnOpenTransaction) {
  Document document = open_in_transaction();
  ASSERT_TRUE(abort(document).has_value());
  auto refused = make_op<OpKind::SetInfo>({})->apply(document);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "no-transaction");
}

}  // namespace
}  // namespace osmirapdf::ops

namespace osmirapdf::ops_dispatch_test {

struct PlainRecord {
  bool fail = false;
};
struct FullRecord {};

// Reports success or failure only. The wrapper finds this overload by argument-dependent lookup
// through the record's namespace, so it has to stay beside PlainRecord.
ops::PlainResult execute(ops::EditContext&, const PlainRecord& record) {
  if (record.fail) return std::unexpected(OpError(OpError::Kind::InvalidOp, "plain failure"));
  return {};
}
ops::ExecuteResult execute(ops::EditContext&, const FullRecord&) {
  ops::OpChangeRecord record;
  // Set to a value other than the default, so the test can tell this record from an empty one.
  record.removes_data = true;
  return record;
}
TEST(ApplyOpTest, APlainResultBecomesTheEmptyRecord) {
  // The helper sits in an unnamed namespace inside ops; qualified lookup still reaches it within
  // the same translation unit.
  Document document = ops::open_in_transaction();
  auto context = ops::edit_context_of(document);
  ASSERT_TRUE(context.has_value());
  auto plain = ops::run_executor(*context, PlainRecord{});
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(plain->touched.empty());
  EXPECT_FALSE(plain->removes_data);
  // Only success is turned into a record; an error passes through with its message unchanged.
  auto failed = ops::run_executor(*context, PlainRecord{true});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "plain failure");
  auto full = ops::run_executor(*context, FullRecord{});
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(full->removes_data);
}

}  // namespace osmirapdf::ops_dispatch_test
