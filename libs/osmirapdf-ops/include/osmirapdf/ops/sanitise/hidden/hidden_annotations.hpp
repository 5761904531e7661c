#pragma once

// Annotations a reader cannot see although they are on a page: their layer is off,
// their normal appearance sits in a hidden layer, their flags hide them, or they lie
// where the page does not show them. Such annotations go, with their pop-ups; fields,
// undecidable layers, annotations near the page edge and redaction marks stay and
// are counted instead.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/model/off_page.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/hidden/oc_states.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

enum class HiddenAnnotationVerdict : std::uint8_t { Keep, Remove, KeepAsFormField, KeepAsUndecidedLayer, KeepAsNearPageEdge };

// Annotation to whether something of it still reaches the page: absent, where it lies
// does not hide it; false, it does; true, it only lies near the page edge.
using AnnotationPlacementVerdicts = model::OffPageMap;

// The layer state of an appearance ("N", "R" or "D") picked by AS; none when the
// annotation has no such appearance.
[[nodiscard]] std::expected<std::optional<OcState>, OpError> appearance_oc_state(
    const cos::ObjectStore& store, const syntax::Dictionary* appearances, const std::optional<syntax::Bytes>& state,
    syntax::BytesView key, SanitiseOptions& options, WorkBudget& budget);

// Whether the rollover or the down appearance exists and is not hidden.
bool any_alternate_appearance_may_show(std::optional<OcState> rollover, std::optional<OcState> down);

[[nodiscard]] std::expected<HiddenAnnotationVerdict, OpError> annotation_hidden_verdict(
    const cos::ObjectStore& store, const model::AnnotRecord& record, const AnnotationPlacementVerdicts& placements,
    SanitiseOptions& options, WorkBudget& budget);

struct HiddenAnnotationRemoval {
  std::vector<SanitiseItem> items;
  std::set<records::ElementId> changed;
};

// The annotations, their pop-ups with them; replies that stay lose a thread that went.
[[nodiscard]] std::expected<HiddenAnnotationRemoval, OpError> remove_hidden_annotations(
    cos::ObjectStore& store, const std::set<records::ElementId>& hidden, WorkBudget& budget);

// Every annotation of every page judged; the hidden ones removed into the report's
// hidden content and the touched set, the ones that stay counted as kept.
[[nodiscard]] std::expected<void, OpError> strip_hidden_annotations(cos::ObjectStore& store, SanitiseOptions& options,
                                                                  SanitiseReport& report,
                                                                  std::set<records::ElementId>& touched,
                                                                  WorkBudget& budget);

}  // namespace osmirapdf::ops
