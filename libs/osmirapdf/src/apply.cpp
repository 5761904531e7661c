/*
 * Turns edit batches and saves into all-or-nothing work on a document, and builds new documents
 * out of opened source files. A batch runs inside one transaction that is either committed as a
 * whole or rolled back to its mark. A save uses a transaction differently: metadata and a
 * signature are staged in it for the writer to read, and it is then rolled back, so the document
 * in memory stays as it was. Source files are kept on the target document under the digest of
 * their bytes, and the document builders register those sources before they run their operations.
 */
#include "osmirapdf/apply.hpp"

#include <algorithm>
#include <span>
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
  // When the rollback fails too, its error replaces the original one, because the caller then
  // can't count on the document being back at the transaction's mark.
  if (auto aborted = abort(document); !aborted) return std::move(aborted.error());
  return failure;
}

}  // namespace

DocumentError into_document_error(SaveError error) { return DocumentError(std::move(error)); }

namespace {

std::expected<EditReportHandle, DocumentError> apply_operations(Document& document,
                                                                std::span<const OpHandle> ops) {
  const EditServices& edit = *document.services().edit;
  // The whole batch shares this transaction and passes no merge key. If the third of five
  // operations fails, the first two are undone with it and the last two never run.
  if (auto begun = begin(document, std::nullopt, TagMark::Ordinary); !begun)
    return std::unexpected(std::move(begun.error()));
  // Covers exceptions and the early return after a failed commit. The other failure paths disarm
  // it first and go through after_abort, so that the rollback runs once and its error can be
  // reported instead of being dropped here.
  syntax::ScopeGuard guard([&document] { (void)abort(document); });

  bool sets_field_value = false;
  for (const OpHandle& op : ops) {
    if (auto applied = op->apply(document); !applied) {
      guard.disarm();
      return std::unexpected(after_abort(document, DocumentError(std::move(applied.error()))));
    }
    // Only remembers that some operation set a value. Ten operations of which three set field
    // values lead to a single recalculation, after the last of them, when all the new values are
    // in place.
    sets_field_value = sets_field_value || op->sets_field_value();
  }
  if (sets_field_value) {
    // Runs before the commit, so the recalculated values belong to the same transaction as the
    // operations and are rolled back with them.
    if (auto recalculated = edit.recalculate_fields(document); !recalculated) {
      guard.disarm();
      return std::unexpected(
          after_abort(document, DocumentError(std::move(recalculated.error()))));
    }
  }
  // The report's page list is read before the commit: a batch that leaves the page
  // tree unreadable fails whole instead of answering a failure for a kept change.
  if (auto pages = read_pages_afresh(document, document.transaction()->mark); !pages) {
    guard.disarm();
    return std::unexpected(after_abort(document, std::move(pages.error())));
  }
  // The guard stays armed until the commit succeeded: a commit that fails leaves the
  // transaction open, and only the abort ends it.
  auto committed = commit(document);
  if (!committed) return std::unexpected(std::move(committed.error()));
  // From here on the batch is kept, and an error from the report below no longer undoes it.
  guard.disarm();
  return document.services().changes->report(document, committed->change_record.get());
}

}  // namespace

std::expected<EditReportHandle, DocumentError> apply_ops(Document& document,
                                                         syntax::BytesView op_log) {
  // Parsing comes before any transaction is opened, so a log that can't be parsed is answered
  // without a rollback.
  auto ops = document.services().edit->parse_op_log(op_log);
  if (!ops) return std::unexpected(DocumentError(std::move(ops.error())));
  return apply_operations(document, *ops);
}

namespace {
namespace save_signing {

DocumentError signing_failed(std::string message) {
  return DocumentError(SaveError(SaveError::Signing{SaveError::Signing::Reason::SignerFailed, std::move(message)}));
}

// The signing this save completes, read before anything is staged: none when the
// document holds none or the save is to leave it held.
std::expected<std::optional<records::PendingSignature>, DocumentError> held_signing(const Document& document,
                                                                                    const SaveChoices& request) {
  auto held = document.services().changes->pending_signature(document);
  // Tested before the two refusals: a save that leaves the signing held goes through with or
  // without an identity in the request.
  if (request.leave_signing_held) return std::nullopt;
  // A save without the identity would write the document unsigned while the signing
  // the user asked for stays held: refused, so that nothing is written unnoticed.
  if (held && !request.signing) return std::unexpected(signing_failed("signing needs an identity: use WriteSigned"));
  if (!held && request.signing) return std::unexpected(signing_failed("the document holds no signing to complete"));
  // A held value returned here implies that request.signing is set; handle_save dereferences the
  // identity on the strength of that.
  return held;
}

}  // namespace save_signing
}  // namespace

// Checks that a save may start, reads the signing key, plans the save, stages metadata and
// signature, has the bytes written, then rolls the staging back. The order matters: the refusals
// and the key reading come before staging, so those failures have nothing to roll back.
std::expected<std::shared_ptr<const WrittenOutput>, DocumentError> handle_save(
    Document& document, const SaveChoices& request) {
  if (!document.services().save)
    return std::unexpected(failed_op(OpError::Kind::InvalidOp, "saving is not available for this document"));
  if (document.save_pending())
    return std::unexpected(failed_op(OpError::Kind::SavedNotRebased,
                                      "a saved file awaits adoption before the next save"));
  // The clean-up further down aborts whichever transaction is open, so starting a save inside a
  // caller's transaction would discard the caller's edits.
  if (document.transaction() != nullptr)
    return std::unexpected(
        failed_op(OpError::Kind::NestedTransaction, "an edit transaction is open"));

  // A copy, because the request is const and the full rewrite may have to be forced. Every later
  // step must use this copy, or planning and writing could disagree.
  SaveChoices effective = request;
  // Removing the encryption leaves no section that could be appended to the base.
  if (const auto& protection = document.pending_protection(); protection && protection->removes())
    effective.full_rewrite = true;

  const SaveServices& save = *document.services().save;
  auto held = save_signing::held_signing(document, effective);
  if (!held) return std::unexpected(std::move(held.error()));
  std::shared_ptr<const SigningKey> key;
  if (*held) {
    auto read = save.read_signing_key(*effective.signing);
    if (!read) return std::unexpected(into_document_error(std::move(read.error())));
    key = std::move(*read);
  }

  auto plan = save.save_document(document, effective);
  if (!plan) return std::unexpected(into_document_error(std::move(plan.error())));
  auto checked = save.check_save_plan(std::move(*plan), effective);
  if (!checked) return std::unexpected(into_document_error(std::move(checked.error())));

  // Tells both the signing step and the writer whether a staging transaction is open. It stays
  // false when the checked plan does not go ahead and no signature is held.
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
  std::optional<StagedSignature> signature;
  if (*held) {
    if (!staged) {
      // Opened only when the metadata staging left no transaction. Otherwise the signature joins
      // the existing one, and a single abort removes both.
      if (auto begun = begin(document, std::nullopt, TagMark::SaveMetadata); !begun)
        return std::unexpected(std::move(begun.error()));
      staged = true;
    }
    // A reserve given with the held signing wins; otherwise it is derived from the length of the
    // key's certificates. The key is set here, since it was read under the same condition. The
    // same number goes to the staging and to the writer through StagedSignature, and the two have
    // to agree.
    const std::size_t reserve =
        (*held)->params.reserve ? std::size_t{*(*held)->params.reserve} : default_signature_reserve(key->certificates_der_length());
    auto value = stage_signature(document, **held, reserve);
    if (!value) {
      unstage.disarm();
      return std::unexpected(after_abort(document, into_document_error(std::move(value.error()))));
    }
    signature = StagedSignature{key, **held, *value, reserve};
  }
  // The writer gets a pointer to the local signature, or null when nothing is signed; it is valid
  // only during this call. The call has to come before the abort, while the staged objects are
  // still in the store.
  auto answer = save.write_saved_bytes(document, *checked->plan, effective, staged, signature ? &*signature : nullptr);
  // The normal path aborts by hand so that a failed rollback can be reported, which the guard
  // would swallow.
  unstage.disarm();
  if (document.transaction() != nullptr) {
    auto aborted = abort(document);
    // A rollback error is answered only if the write succeeded. When both fail, the write's error
    // is the one returned below.
    if (!aborted && answer) return std::unexpected(std::move(aborted.error()));
  }
  if (!answer) return std::unexpected(into_document_error(std::move(answer.error())));
  return std::move(*answer);
}

// The SHA-256 digest of the content, so two files with equal bytes get the same id whatever their
// origin. BlobId must have room for all 32 digest bytes, as the transform doesn't check. The cast
// keeps the bit pattern: a char of -1 becomes 255.
BlobId blob_id(syntax::BytesView bytes) {
  const auto digest = syntax::sha256_parts({bytes});
  BlobId id{};
  std::transform(digest.view().begin(), digest.view().end(), id.begin(),
                 [](char byte) { return static_cast<std::uint8_t>(byte); });
  return id;
}

namespace {

std::expected<std::shared_ptr<Document>, DocumentError> open_source(
    syntax::Bytes bytes, const Document& target,
    const std::optional<syntax::SecretBytes>& password) {
  cos::OpenOptions options;
  // A source is read under the limits of the document it is opened for, not under the defaults.
  options.limits = target.reader().limits();
  if (password) options.password = syntax::SecretBytes(password->view());
  auto source = cos::share_source(std::make_shared<const cos::MemoryByteSource>(std::move(bytes)));
  auto opened = open_document(std::move(source), std::move(options), target.services());
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::make_shared<Document>(std::move(*opened));
}

// Whether the source kept under the digest serves a request with this password as it
// is: a password that gives no more rights asks for the file to be opened with it.
std::expected<bool, DocumentError> keeps_source(Document& known,
                                                const std::optional<syntax::SecretBytes>& password) {
  if (!password) return true;
  cos::SecurityHandler* security = known.store().security();
  // A document that is already unrestricted gains nothing from a password, so the answer is false
  // and the caller opens the file with it. That way the password is still put to the test.
  if (cos::permissions_unrestricted(security)) return false;
  auto owner = cos::check_owner_password(security, password->view());
  if (owner) return true;
  // Not an error yet: a password that isn't the owner's may still open the file, and the new
  // opening decides that. Other read errors are passed on.
  if (owner.error().kind() == cos::ReadError::Kind::WrongPassword) return false;
  return std::unexpected(DocumentError(std::move(owner.error())));
}

}  // namespace

std::expected<std::shared_ptr<Document>, DocumentError> register_source(
    Document& target, syntax::Bytes bytes, const std::optional<syntax::SecretBytes>& password) {
  auto& sources = target.edit_inputs().sources;
  // Must be computed before the bytes are moved into open_source below.
  const BlobId id = blob_id(bytes);
  if (const auto known = sources.find(id); known != sources.end()) {
    auto kept = keeps_source(*known->second, password);
    if (!kept) return std::unexpected(std::move(kept.error()));
    if (*kept) return known->second;
  }
  auto opened = open_source(std::move(bytes), target, password);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // Reached only after a successful opening, so a failed one leaves the earlier entry in place.
  // Replacing an entry doesn't invalidate it for others, who share ownership of the old document.
  sources.insert_or_assign(id, *opened);
  return std::move(*opened);
}

namespace {

// An empty document under the default limits, the sources registered in list order,
// then `apply` run on it.
template <class Apply>
std::expected<Document, DocumentError> built_from(std::vector<OpenedSource> opened,
                                                  std::vector<SourceDocument> sources,
                                                  DocumentServices services, Apply apply) {
  auto store = services.edit->new_empty_store(cos::Limits{});
  if (!store) return std::unexpected(DocumentError(std::move(store.error())));
  Document document(std::move(*store), services);
  if (auto prepared = services.edit->prepare_session(document); !prepared)
    return std::unexpected(DocumentError(std::move(prepared.error())));

  // The ids are taken as given, and register_source finds these documents only if each id equals
  // blob_id of the file's bytes. They go in first so that a file listed again in `sources` can
  // reuse the opened document.
  for (OpenedSource& source : opened) document.edit_inputs().sources.insert_or_assign(source.id, std::move(source.document));
  for (SourceDocument& source : sources) {
    auto registered = register_source(document, std::move(source.bytes), source.password);
    if (!registered) return std::unexpected(std::move(registered.error()));
  }
  // On failure the half-built document is destroyed with this frame, so the caller gets either a
  // finished document or an error.
  if (auto applied = apply(document); !applied) return std::unexpected(std::move(applied.error()));
  return document;
}

}  // namespace

std::expected<Document, DocumentError> document_from_sources(std::vector<SourceDocument> sources,
                                                             syntax::BytesView op_log,
                                                             DocumentServices services) {
  return document_from_sources({}, std::move(sources), op_log, std::move(services));
}

// The log is captured as a view, so its bytes must stay alive until this returns. It is parsed
// only after the sources are registered, so a source that fails to open is reported ahead of a
// malformed log.
std::expected<Document, DocumentError> document_from_sources(std::vector<OpenedSource> opened,
                                                             std::vector<SourceDocument> sources,
                                                             syntax::BytesView op_log,
                                                             DocumentServices services) {
  return built_from(std::move(opened), std::move(sources), std::move(services),
                    [op_log](Document& document) { return apply_ops(document, op_log); });
}

std::expected<Document, DocumentError> document_from_sources(std::vector<OpenedSource> opened,
                                                             std::vector<SourceDocument> sources,
                                                             std::vector<OpHandle> ops,
                                                             DocumentServices services) {
  // Capturing `ops` by reference works because built_from runs the lambda before it returns, while
  // the parameter still exists.
  return built_from(std::move(opened), std::move(sources), std::move(services),
                    [&ops](Document& document) { return apply_operations(document, ops); });
}

std::expected<Document, DocumentError> import_from_source(const Document& source,
                                                          std::span<const records::ElementId> pages) {
  if (pages.empty()) return std::unexpected(failed_op(OpError::Kind::NoPagesLeft, "no page to copy"));
  const cos::Reader& reader = source.reader();
  // A source without a security handler is passed on as null. The check precedes the assembly, so
  // no page is copied from a document that forbids it.
  if (!cos::copy_permitted(reader.security() ? &*reader.security() : nullptr))
    return std::unexpected(failed_op(OpError::Kind::OwnerPasswordRequired,
                                     "the document's restrictions forbid copying: it needs its owner password"));
  const DocumentServices& services = source.services();
  auto store = services.edit->assemble_pages(source, pages);
  if (!store) return std::unexpected(DocumentError(std::move(store.error())));
  // The new document works with the same services as the source, and its session is prepared
  // before it is handed out.
  Document document(std::move(*store), services);
  if (auto prepared = services.edit->prepare_session(document); !prepared)
    return std::unexpected(DocumentError(std::move(prepared.error())));
  return document;
}

}  // namespace osmirapdf
