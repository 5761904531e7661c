#pragma once

// What the edit handler's answers share: the page identities taken before an edit,
// the report the Edited event carries, and the refusal of an edit. A renderer
// failure becomes its Error through render_refusal (print_bands.hpp), the one
// mapping from the renderer's failures to codes and kinds.

#include <expected>
#include <string>
#include <vector>

#include "osmirapdf/engine/failure.hpp"
#include "osmirapdf/engine/worker.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/records/edit_report.hpp"

namespace osmirapdf::engine {

// The Error of a refused edit: EditRefused, whatever the failure's own kind, with
// the failure's name as its message.
struct EditRefusal {
  protocol::ErrorKind kind = protocol::ErrorKind::EditRefused;
  EngineFailure failure = OwnFailure::Internal;
  friend bool operator==(const EditRefusal&, const EditRefusal&) = default;
};

[[nodiscard]] EditRefusal edit_refusal(EngineFailure failure);

// The element identifiers of the document's pages, in page order.
[[nodiscard]] std::expected<std::vector<std::string>, EditRefusal> page_snapshot(
    const OpenDocument& document);

// The report with `pages` made from the document as it now stands: every page with its
// size narrowed to single precision. A page list that cannot be read refuses with its
// code; the edit itself stays applied.
[[nodiscard]] std::expected<records::EditReport, EditRefusal> build_edit_report(
    const OpenDocument& document, records::EditReport report);

}  // namespace osmirapdf::engine
