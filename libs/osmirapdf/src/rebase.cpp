#include "osmirapdf/rebase.hpp"

#include <utility>

#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/op_error.hpp"

namespace osmirapdf {

std::expected<void, DocumentError> rebase_after_save(Document& document, const SavedFile& saved) {
  if (document.save_pending())
    return std::unexpected(DocumentError(OpError(
        OpError::Kind::SavedNotRebased, "a saved file awaits adoption before the next save")));
  if (document.transaction() != nullptr)
    return std::unexpected(
        DocumentError(OpError(OpError::Kind::NestedTransaction, "an edit transaction is open")));

  cos::OpenOptions options;
  options.limits = document.reader().limits();
  options.strict = document.reader().strict();
  // An update appended to an encrypted base is written under the base's encryption.
  const cos::SecurityHandler* security = saved.security;
  if (security == nullptr && saved.mode == records::SaveMode::Incremental && document.reader().security())
    security = &*document.reader().security();
  auto reader = cos::open_reader(saved.source, options, security);
  if (!reader) {
    document.set_save_pending(records::SavedNotRebased{saved.mode});
    return std::unexpected(DocumentError(std::move(reader.error())));
  }
  // What was noted while reading the file still holds of the document.
  reader->warnings = std::move(document.store().reader().warnings);
  if (const auto& password = document.reader().password()) reader->remember_password(*password);
  document.store() = cos::ObjectStore(std::move(*reader));

  History& history = document.history();
  if (saved.history_cleared) {
    history.undo.clear();
    history.redo.clear();
    history.merge_armed = false;
  }
  mark_saved_here(document);
  // The passwords of a protection change are wiped as it is released.
  document.set_pending_protection(std::nullopt);
  if (saved.mode == records::SaveMode::FullRewrite) document.set_pending_rewrite(std::nullopt);
  if (saved.completes_signing) document.services().changes->signing_completed(document);
  document.services().changes->release_transient_state(document);
  document.invalidate_caches();
  return {};
}

}  // namespace osmirapdf
