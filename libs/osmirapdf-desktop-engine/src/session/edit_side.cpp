/*
 * A thin layer between the edit job and the document's own functions. Each edit request calls the
 * matching document function and turns its error into an engine code and its result into a plain
 * report. The state queries at the end read the document without changing it.
 */
#include "session/edit_side.hpp"

#include <utility>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::engine::session {

namespace {

// Keeps three outcomes apart: a failed step gives a code, nothing to undo or redo gives an empty
// optional, and a step taken gives its report.
Coded<std::optional<records::EditReport>> reversal(
    std::expected<std::optional<EditReportHandle>, DocumentError> step) {
  if (!step) return std::unexpected(error_code(step.error()));
  if (!*step) return std::nullopt;
  // Unwraps the expected, the optional and the handle in turn, then copies the report out.
  return ***step;
}

Coded<void> coded(std::expected<void, DocumentError> done) {
  if (!done) return std::unexpected(error_code(done.error()));
  return {};
}

}  // namespace

Coded<records::EditReport> apply_log(Document& document, syntax::BytesView log) {
  auto applied = apply_ops(document, log);
  if (!applied) return std::unexpected(error_code(applied.error()));
  // The result is a handle, so the report is copied from behind it.
  return **applied;
}

Coded<std::optional<records::EditReport>> undo_step(Document& document) {
  return reversal(undo(document));
}

Coded<std::optional<records::EditReport>> redo_step(Document& document) {
  return reversal(redo(document));
}

Coded<void> drop_pending_protection(Document& document) { return coded(clear_pending(document)); }

Coded<void> drop_pending_rewrite(Document& document) {
  return coded(clear_pending_rewrite(document));
}

Coded<void> authenticate_owner(Document& document, const syntax::SecretBytes& password) {
  // The full name is needed to mean the document's function, as this one has the same name.
  return coded(osmirapdf::authenticate_owner(document, OwnerPassword(password)));
}

Coded<records::EditReport> preview_sanitise(Document& document, syntax::BytesView categories) {
  auto preview = osmirapdf::preview_sanitise(document, categories);
  if (!preview) return std::unexpected(error_code(preview.error()));
  // The preview hands back the report itself, not a handle, so it can be moved.
  return std::move(*preview);
}

std::optional<SecurityState> security_state(const Document& document) {
  const auto& security = document.reader().security();
  if (!security) return std::nullopt;
  return SecurityState{
      .v = security->v,
      .r = security->r,
      .p = security->p,
      .key_bits = security->key_bits,
      .string_method = security->string_method,
      .stream_method = security->stream_method,
      .encrypt_metadata = security->encrypt_metadata,
      .owner = security->owner,
  };
}

PendingProtection pending_protection(const Document& document) {
  const auto& pending = document.pending_protection();
  if (!pending) return PendingProtection::None;
  // Pending protection is either a removal of the encryption or a new setting.
  return pending->removes() ? PendingProtection::Remove : PendingProtection::Set;
}

bool reopen_needs_password(const Document& document) {
  // Opens a second document over the same source, with the same services; it is dropped on return.
  auto reopened = open_document(document.reader().source(), cos::OpenOptions{}, document.services());
  // The order matters: the error may be read only when opening has failed.
  return !reopened && error_code(reopened.error()) == ErrorCode::PasswordRequired;
}

}  // namespace osmirapdf::engine::session
