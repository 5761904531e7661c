/*
 * Runs one edit op against a document as an all-or-nothing step on its object store. Op::apply
 * gathers the open transaction, the inputs and the services into an EditContext; apply_op then
 * runs the op under a journal mark and folds its change record into the transaction. A failed op
 * is rolled back to the mark and folds nothing.
 */
#include "osmirapdf/ops/dispatch/apply_op.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "osmirapdf/appearance_service.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/ops/change/fold.hpp"
#include "osmirapdf/ops/forms/recalculate.hpp"

namespace osmirapdf::ops {

OpError unavailable(OpKind kind) {
  return OpError(OpError::Kind::InvalidOp, fmt::format("{} is not available in this engine yet", op_name(kind)));
}

std::expected<EditContext, OpError> edit_context_of(Document& document) {
  EditTransaction* transaction = document.transaction();
  if (transaction == nullptr) return std::unexpected(OpError(OpError::Kind::NoTransaction, "no transaction is open"));
  const EditInputs& inputs = document.edit_inputs();
  // The dynamic_cast below gives null when the appearance service is absent or of another type, so
  // .appearance can be null although a service is set.
  const DocumentServices& services = document.services();
  // The one gate this engine has answers from the document's own signature locks.
  return EditContext{.document = document, .sources = inputs.sources, .blobs = inputs.blobs,
                     .transaction = *transaction,
                     .appearance = dynamic_cast<const build::AppearanceBuilder*>(services.appearance.get()),
                     .images = services.images.get(),
                     .calculations = &signature_lock_gate()};
}

std::expected<ChangeRecordHandle, OpError> apply_op(EditContext& context, const Op& op) {
  cos::ObjectStore& store = context.document.store();
  const cos::JournalMark mark = store.take_mark();
  auto record = op.run(context);
  if (!record) {
    // A failed rollback replaces the op's own error, since the store may then still hold part of
    // the op's writes.
    if (auto rolled_back = store.rollback_to_mark(mark); !rolled_back)
      return std::unexpected(OpError(std::move(rolled_back.error())));
    return std::unexpected(std::move(record.error()));
  }
  // The fold must read the record before the return below moves it away.
  fold(change_sets_of(context.transaction), op, *record);
  // The latest protection change of the batch is the one its commit leaves pending.
  if (record->protection) context.transaction.protection = record->protection;
  return std::make_shared<const OpChangeRecord>(std::move(*record));
}

std::expected<ChangeRecordHandle, OpError> Op::apply(Document& document) const {
  auto context = edit_context_of(document);
  if (!context) return std::unexpected(std::move(context.error()));
  return apply_op(*context, *this);
}

}  // namespace osmirapdf::ops
