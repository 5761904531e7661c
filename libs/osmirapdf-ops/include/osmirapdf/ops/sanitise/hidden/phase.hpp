#pragma once

// Hidden content taken out of a whole document in one run: the streams that are not
// pages first (what pages draw through them is then already clean), the pages, the
// annotations, the text pages show through forms, the layers nothing draws any more,
// and the alternate text that described what went. Afterwards the same analyses tell
// how much they would still remove, which a clean run answers with 0.

#include <cstdint>
#include <expected>
#include <set>

#include "osmirapdf/document.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/hidden/form_walk.hpp"
#include "osmirapdf/ops/sanitise/hidden/hidden_annotations.hpp"
#include "osmirapdf/ops/sanitise/hidden/oc_states.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

struct HiddenPhaseOutcome {
  // The run's options, its decoded fonts and followed XObjects with them.
  SanitiseOptions options;
  // Pages the last page pass found nothing to take from, by index; nothing the phase
  // did afterwards wrote page or form content.
  std::set<std::uint64_t> clean_pages;
  // Of those, the pages that pass did not write at all, with what their walk gave the
  // form-text analysis.
  FormPageRecords clean_form_walks;
};

using HiddenAnnotationPass = std::expected<void, OpError> (*)(cos::ObjectStore&, SanitiseOptions&, SanitiseReport&,
                                                               std::set<records::ElementId>&, WorkBudget&);

// The passes the phase runs. Only a check that the closing analysis catches what a
// pass leaves behind replaces one.
struct HiddenPasses {
  HiddenAnnotationPass annotations = &strip_hidden_annotations;
};

// Findings go to the report's hidden content and kept entries; what changed joins
// the touched set, every page once any content was rewritten (a rewritten form
// changes every page that draws it).
[[nodiscard]] std::expected<HiddenPhaseOutcome, OpError> strip_hidden_content(Document& document,
                                                                             SanitiseReport& report,
                                                                             std::set<records::ElementId>& touched,
                                                                             WorkBudget& budget,
                                                                             const HiddenPasses& passes = {});

// What the page finder, the annotation verdicts and the form-text planner would still
// remove. `clean_pages` are not analysed again; the form-text planner takes the pages
// `form_walks` holds from there, and the others from the finder's walk of them
// here, so that no page is walked twice.
[[nodiscard]] std::expected<std::uint64_t, OpError> count_hidden_left(const Document& document,
                                                                    SanitiseOptions& options,
                                                                    const std::set<std::uint64_t>& clean_pages,
                                                                    WorkBudget& budget,
                                                                    FormPageRecords form_walks = {});

}  // namespace osmirapdf::ops
