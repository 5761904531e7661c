#pragma once

// What the edit and save handlers' answers share: the page identities taken before an
// edit, the report the Edited event carries, and the refusal of a request. A renderer
// failure becomes its Error through render_refusal (print_bands.hpp), the one
// mapping from the renderer's failures to codes and kinds.

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "osmirapdf/engine/worker/failure.hpp"
#include "osmirapdf/engine/worker/worker.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/records/edit_report.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::engine {

// The Error of a refused request: its kind, and the failure whose name is its message.
struct Refusal {
  protocol::ErrorKind kind = protocol::ErrorKind::EditRefused;
  EngineFailure failure = OwnFailure::Internal;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// EditRefused or SaveRefused, whatever the failure's own kind.
[[nodiscard]] Refusal edit_refused_from_error(EngineFailure failure);
[[nodiscard]] Refusal save_refused_from_error(EngineFailure failure);
// An argument of the request that does not read: EditRefused "invalid-argument", the
// reader's own text dropped.
[[nodiscard]] Refusal invalid_argument_refusal();
// The document no longer matches its history: EditDiverged "diverged".
[[nodiscard]] Refusal diverged_refusal();

// The texts of element identifiers, in their order, as answers carry them.
[[nodiscard]] std::vector<std::string> element_id_texts(std::span<const records::ElementId> ids);

// The element identifiers of the document's pages, in page order.
[[nodiscard]] std::expected<std::vector<std::string>, Refusal> page_snapshot(
    const OpenDocument& document);

// The report with `pages` made from the document as it now stands: every page with its
// size narrowed to single precision. A page list that cannot be read refuses with its
// code; the edit itself stays applied.
[[nodiscard]] std::expected<records::EditReport, Refusal> build_edit_report(
    const OpenDocument& document, records::EditReport report);

}  // namespace osmirapdf::engine
