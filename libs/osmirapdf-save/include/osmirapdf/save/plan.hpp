#pragma once

// The plan of one save, settled before a byte is written: whether it may go ahead,
// incremental update or full rewrite, which signatures it invalidates and whether it
// may also update the document's metadata. The planner reads only the analysis, so
// the same analysis and options always give the same plan.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/records/save.hpp"
#include "osmirapdf/save/options.hpp"
#include "osmirapdf/save/save_analysis.hpp"
#include "osmirapdf/save/signature_impact.hpp"
#include "osmirapdf/save/signature_value.hpp"
#include "osmirapdf/save_error.hpp"

namespace osmirapdf::save {

// What stands behind a "would-invalidate-signatures" refusal.
struct SignatureRefusal {
  std::vector<SignatureSummary> signatures;
  // The reasons that force a rewrite; empty when none do.
  std::vector<RewriteReason> reasons;
  std::vector<Violation> violations;
  bool signatures_malformed = false;
  friend bool operator==(const SignatureRefusal&, const SignatureRefusal&) = default;
};

namespace metadata {
struct Skip {
  friend bool operator==(Skip, Skip) = default;
};
// The update invalidates no signature beyond those the save already invalidates.
struct Apply {
  friend bool operator==(Apply, Apply) = default;
};
// The restrictions a metadata change would break that nothing else of the save breaks.
struct Conflicts {
  std::vector<Violation> violations;
  friend bool operator==(const Conflicts&, const Conflicts&) = default;
};
}  // namespace metadata
using MetadataUpdate = std::variant<metadata::Skip, metadata::Apply, metadata::Conflicts>;

struct SavePlan {
  std::optional<Certification> certification;
  std::vector<SignatureSummary> signatures;
  std::vector<RewriteReason> rewrite_reasons;
  std::vector<Violation> violations;
  bool signatures_malformed = false;
  bool unchanged = false;
  std::vector<SignatureSummary> would_invalidate;
  MetadataUpdate metadata = metadata::Skip{};
  // A full rewrite that drops the encryption.
  bool remove_encryption = false;
  bool pending_rewrite_state = false;
  bool full_rewrite = false;
  friend bool operator==(const SavePlan&, const SavePlan&) = default;
};

[[nodiscard]] std::expected<SavePlan, SaveError> make_save_plan(const SaveAnalysis& analysis,
                                                                const SaveOptions& options);

// The refusal's details, when the error is a signature refusal.
const SignatureRefusal* signature_refusal(const SaveError& error);

// The answer to the Plan job from the analysis and the plan or its refusal;
// `conformance_warnings` are the analysis's findings as the engine's error records.
records::PlanReport make_plan_report(const SaveAnalysis& analysis,
                            const std::expected<SavePlan, SaveError>& plan,
                            std::vector<std::string> conformance_warnings);

}  // namespace osmirapdf::save
