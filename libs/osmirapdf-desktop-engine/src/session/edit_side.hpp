#pragma once

// The document session's edit requests as the edit job calls them: each failure is
// the engine code of the session's error, and each outcome the operations' edit
// report.

#include <expected>
#include <optional>

#include "osmirapdf/engine/edits/permissions.hpp"
#include "osmirapdf/error_code.hpp"
#include "osmirapdf/records/edit_report.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf {
class Document;
}  // namespace osmirapdf

namespace osmirapdf::engine::session {

template <class T>
using Coded = std::expected<T, ErrorCode>;

// The log runs as one transaction: all of it takes effect, or none.
[[nodiscard]] Coded<records::EditReport> apply_log(Document& document, syntax::BytesView log);

// None when there is nothing to undo or redo; a replayed step is marked as a reversal.
[[nodiscard]] Coded<std::optional<records::EditReport>> undo_step(Document& document);
[[nodiscard]] Coded<std::optional<records::EditReport>> redo_step(Document& document);

// Each refused while a transaction is open.
[[nodiscard]] Coded<void> drop_pending_protection(Document& document);
[[nodiscard]] Coded<void> drop_pending_rewrite(Document& document);

[[nodiscard]] Coded<void> authenticate_owner(Document& document,
                                             const syntax::SecretBytes& password);

// The sanitise run over the categories, always rolled back.
[[nodiscard]] Coded<records::EditReport> preview_sanitise(Document& document,
                                                      syntax::BytesView categories);

// None when the document is not encrypted.
[[nodiscard]] std::optional<SecurityState> security_state(const Document& document);
[[nodiscard]] PendingProtection pending_protection(const Document& document);

// Whether the document's present bytes, opened afresh with no password under the
// default limits, ask for one. Any other failure counts as no.
[[nodiscard]] bool reopen_needs_password(const Document& document);

}  // namespace osmirapdf::engine::session
