#include "osmirapdf/apply.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/save_staging.hpp"
#include "osmirapdf/syntax/ciphers.hpp"
#include "osmirapdf/syntax/scope_guard.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf {

namespace {

DocumentError failed_op(OpError::Kind kind, std::string message) {
  return DocumentError(OpError(kind, std::move(message)));
}

// Rolls the open transaction back after a failure; a failed rollback is the answer.
DocumentError after_abort(Document& document, DocumentError failure) {
  if (auto aborted = abort(document); !aborted) return std::move(aborted.error());
  return failure;
}

}  // namespace

DocumentError into_document_error(SaveError error) { return DocumentError(std::move(error)); }

std::expected<EditReportHandle, DocumentError> apply_ops(Document& document,
                                                         syntax::BytesView op_log) {
  const EditServices& edit = *document.services().edit;
  auto ops = edit.parse_op_log(op_log);
  if (!ops) return std::unexpected(DocumentError(std::move(ops.error())));

  if (auto begun = begin(document, std::nullopt, TagMark::Ordinary); !begun)
    return std::unexpected(std::move(begun.error()));
  syntax::ScopeGuard guard([&document] { (void)abort(document); });

  bool sets_field_value = false;
  for (const OpHandle& op : *ops) {
    if (auto applied = op->apply(document); !applied) {
      guard.disarm();
      return std::unexpected(after_abort(document, DocumentError(std::move(applied.error()))));
    }
    sets_field_value = sets_field_value || op->sets_field_value();
  }
  if (sets_field_value) {
    if (auto recalculated = edit.recalculate_fields(document); !recalculated) {
      guard.disarm();
      return std::unexpected(
          after_abort(document, DocumentError(std::move(recalculated.error()))));
    }
  }
  auto committed = commit(document);
  if (!committed) return std::unexpected(std::move(committed.error()));
  guard.disarm();
  if (committed->changed) document.invalidate_caches();
  return document.services().changes->report(document, committed->change_record.get());
}

std::expected<std::shared_ptr<const WrittenOutput>, DocumentError> handle_save(
    Document& document, const SaveRequest& request) {
  if (!document.services().save)
    return std::unexpected(failed_op(OpError::Kind::InvalidOp, "saving is not available for this document"));
  if (document.save_pending())
    return std::unexpected(failed_op(OpError::Kind::SavedNotRebased,
                                      "a saved file awaits adoption before the next save"));
  if (document.transaction() != nullptr)
    return std::unexpected(
        failed_op(OpError::Kind::NestedTransaction, "an edit transaction is open"));

  SaveRequest effective = request;
  // Removing the encryption leaves no section that could be appended to the base.
  if (const auto& protection = document.pending_protection(); protection && protection->removes())
    effective.full_rewrite = true;

  const SaveServices& save = *document.services().save;
  auto plan = save.save_document(document, effective);
  if (!plan) return std::unexpected(into_document_error(std::move(plan.error())));
  auto checked = save.check_save_plan(std::move(*plan), effective);
  if (!checked) return std::unexpected(into_document_error(std::move(checked.error())));

  bool staged = false;
  if (checked->goes_ahead) {
    auto staging = commit_saved_changes(document, effective);
    if (!staging) return std::unexpected(into_document_error(std::move(staging.error())));
    staged = *staging;
  }
  // The bytes carry the new metadata; the document in memory keeps the old until the
  // saved file is adopted, whatever the writer answers (an unwind included).
  syntax::ScopeGuard unstage([&document] {
    if (document.transaction() != nullptr) (void)abort(document);
  });
  auto answer = save.write_saved_bytes(document, *checked->plan, effective, staged);
  unstage.disarm();
  if (document.transaction() != nullptr) {
    auto aborted = abort(document);
    if (!aborted && answer) return std::unexpected(std::move(aborted.error()));
  }
  if (!answer) return std::unexpected(into_document_error(std::move(answer.error())));
  return std::move(*answer);
}

BlobId blob_id(syntax::BytesView bytes) {
  const auto digest = syntax::sha256_parts({bytes});
  BlobId id{};
  std::transform(digest.view().begin(), digest.view().end(), id.begin(),
                 [](char byte) { return static_cast<std::uint8_t>(byte); });
  return id;
}

namespace {

std::expected<std::shared_ptr<Document>, DocumentError> open_source(
    const syntax::Bytes& bytes, const std::optional<syntax::SecretBytes>& password,
    const DocumentServices& services) {
  cos::OpenOptions options;
  if (password) options.password = syntax::SecretBytes(password->view());
  auto source = cos::share_source(std::make_shared<const cos::MemoryByteSource>(bytes));
  auto opened = open_document(std::move(source), std::move(options), services);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::make_shared<Document>(std::move(*opened));
}

}  // namespace

std::expected<void, DocumentError> register_sources(SourceRegistry& registry,
                                                    std::vector<SourceDocument> sources,
                                                    const DocumentServices& services) {
  for (SourceDocument& source : sources) {
    const BlobId id = blob_id(source.bytes);
    const auto known = registry.find(id);
    if (known == registry.end()) {
      auto opened = open_source(source.bytes, source.password, services);
      if (!opened) return std::unexpected(std::move(opened.error()));
      registry.emplace(id, std::move(*opened));
      continue;
    }
    if (!source.password) continue;
    cos::SecurityHandler* security = known->second->store().security();
    if (cos::permissions_unrestricted(security)) continue;
    auto owner = cos::check_owner_password(security, source.password->view());
    if (owner) continue;
    if (owner.error().kind() != cos::ReadError::Kind::WrongPassword)
      return std::unexpected(DocumentError(std::move(owner.error())));
    auto reopened = open_source(source.bytes, source.password, services);
    if (!reopened) return std::unexpected(std::move(reopened.error()));
    known->second = std::move(*reopened);
  }
  return {};
}

std::expected<Document, DocumentError> document_from_sources(std::vector<SourceDocument> sources,
                                                             syntax::BytesView op_log,
                                                             std::uint8_t outline_choice,
                                                             std::uint8_t field_choice,
                                                             DocumentServices services) {
  auto store = services.edit->new_empty_store(cos::Limits{});
  if (!store) return std::unexpected(DocumentError(std::move(store.error())));
  Document document(std::move(*store), services);
  if (auto prepared = services.edit->prepare_session(document); !prepared)
    return std::unexpected(DocumentError(std::move(prepared.error())));

  auto inputs = std::make_shared<AssemblyInputs>();
  inputs->outline_choice = outline_choice;
  inputs->field_choice = field_choice;
  if (auto registered = register_sources(inputs->sources, std::move(sources), services);
      !registered)
    return std::unexpected(std::move(registered.error()));
  document.set_assembly(std::move(inputs));
  if (auto applied = apply_ops(document, op_log); !applied)
    return std::unexpected(std::move(applied.error()));
  return document;
}

}  // namespace osmirapdf
