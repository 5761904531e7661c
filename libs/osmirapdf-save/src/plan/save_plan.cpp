/*
 * Decides whether a save appends to the file or rewrites it whole, and which signatures either
 * choice costs. make_save_plan copies the analysis into a plan, adds an encryption reason where
 * the options demand one, and asks choose_full_rewrite for the mode or a refusal. The list of
 * invalidated signatures follows from that mode, and the metadata decision comes after both
 * because it reads them. A refusal travels inside SaveError behind a base class, and
 * signature_refusal casts it back. make_plan_report condenses the analysis and the outcome,
 * whether plan or error, into a report.
 */
#include <algorithm>
#include <memory>
#include <utility>

#include "osmirapdf/save/plan.hpp"

namespace osmirapdf::save {

using records::PlanReport;
using records::PlanSignature;
using records::SaveMode;
using records::save_constraint;

namespace {

bool holds(const std::vector<RewriteReason>& reasons, RewriteReason reason) {
  return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

bool listed(const std::vector<SignatureSummary>& list, const SignatureSummary& signature) {
  return std::find(list.begin(), list.end(), signature) != list.end();
}

// The refusal as the save error carries it.
struct HeldRefusal final : RefusalDetails {
  explicit HeldRefusal(SignatureRefusal held) : refusal(std::move(held)) {}
  SignatureRefusal refusal;
};

// The signatures and violations are copied out of the plan, since the error outlives it. The
// reasons come separately so that a rewrite that was merely preferred can be refused with an empty
// list.
SaveError would_invalidate(const SavePlan& plan, std::vector<RewriteReason> reasons) {
  auto refusal = std::make_shared<const HeldRefusal>(SignatureRefusal{
      plan.signatures, std::move(reasons), plan.violations, plan.signatures_malformed});
  return SaveError(SaveError::WouldInvalidateSignatures{std::move(refusal)});
}

SaveError requires_rewrite(const std::vector<RewriteReason>& reasons) {
  SaveError::RequiresRewrite error;
  for (const RewriteReason reason : reasons) error.reasons.push_back(static_cast<std::uint8_t>(reason));
  return SaveError(std::move(error));
}

// The mode, or the refusal, by whether the document is signed and what forces a rewrite.
std::expected<bool, SaveError> choose_full_rewrite(const SavePlan& plan,
                                                   const SaveOptions& options) {
  // Malformed signatures count as signed even when the list of readable ones is empty.
  const bool signed_document = !plan.signatures.empty() || plan.signatures_malformed;
  const bool reasons = !plan.rewrite_reasons.empty();
  const ModePreference preference = options.mode_preference;
  if (signed_document && (reasons || !plan.violations.empty())) {
    // Tested before the mode preference, so a signed document that needs a rewrite under
    // IncrementalOnly reports its signatures first and RequiresRewrite only once invalidation is
    // allowed.
    if (!options.invalidate_signatures)
      return std::unexpected(would_invalidate(plan, plan.rewrite_reasons));
    if (preference == ModePreference::FullRewrite) return true;
    // Violations alone do not stop IncrementalOnly: an update can still be appended, it just
    // breaks the signatures, and false is returned below.
    if (preference == ModePreference::IncrementalOnly && reasons)
      return std::unexpected(requires_rewrite(plan.rewrite_reasons));
    // With invalidation allowed and no preference that decides it, only a rewrite reason forces
    // the full rewrite. One violation and no reasons gives false, an incremental save.
    return reasons;
  }
  if (signed_document) {
    if (preference != ModePreference::FullRewrite) return false;
    // A full rewrite invalidates every signature.
    if (!options.invalidate_signatures) return std::unexpected(would_invalidate(plan, {}));
    return true;
  }
  if (reasons) {
    if (preference == ModePreference::IncrementalOnly)
      return std::unexpected(requires_rewrite(plan.rewrite_reasons));
    return true;
  }
  return preference == ModePreference::FullRewrite;
}

// Signatures broken by an appended update, in the order their violations appear; a signature with
// two violations is listed once.
std::vector<SignatureSummary> invalidated_by_update(const SavePlan& plan,
                                                    const SignatureAnalysis& analysis) {
  std::vector<SignatureSummary> out;
  for (const Violation& violation : plan.violations)
    if (!listed(out, violation.signature)) out.push_back(violation.signature);
  // Once one signature breaks, every signature that restricts changes breaks with it.
  if (!out.empty()) {
    for (const SignatureEntry& entry : analysis.signatures) {
      const SignatureSummary summary = entry.info.summary();
      // A signature without transforms gets on the list only through a violation of its own.
      if (!entry.info.transforms.empty() && !listed(out, summary)) out.push_back(summary);
    }
  }
  return out;
}

MetadataUpdate metadata_update(const SavePlan& plan, const SaveAnalysis& analysis,
                               const SaveOptions& options) {
  // An unchanged document gets no metadata update even when a full rewrite was asked for, and
  // metadata the user has edited is left as edited.
  if ((!options.metadata_date && !options.instance_id) || plan.unchanged ||
      analysis.metadata_edited)
    return metadata::Skip{};
  std::vector<Violation> caused;
  // Works out what touching the metadata would break by itself, apart from the edits already
  // analysed.
  class_violations(analysis.signature_analysis.signatures, ChangeClass::Metadata, false, caused);
  std::vector<Violation> left;
  for (Violation& violation : caused) {
    // Damage the plan already accepts is no new conflict: neither the same violation, nor, below,
    // another violation of a signature that is lost anyway.
    if (std::find(plan.violations.begin(), plan.violations.end(), violation) !=
        plan.violations.end())
      continue;
    if (listed(plan.would_invalidate, violation.signature)) continue;
    left.push_back(std::move(violation));
  }
  if (left.empty()) return metadata::Apply{};
  return metadata::Conflicts{std::move(left)};
}

}  // namespace

std::expected<SavePlan, SaveError> make_save_plan(const SaveAnalysis& analysis,
                                                  const SaveOptions& options) {
  const bool changes_encryption = analysis.removes_encryption || options.remove_encryption;
  // The password can be missing only when the existing encryption is kept and nothing asks for its
  // removal.
  if (analysis.needs_owner_password && !(analysis.keeps_encryption && !changes_encryption))
    return std::unexpected(SaveError(OpError(OpError::Kind::OwnerPasswordRequired,
                                             "the owner password is needed to change the encryption")));

  SavePlan plan;
  plan.certification = analysis.certification;
  plan.signatures = analysis.signatures;
  plan.rewrite_reasons = analysis.rewrite_reasons;
  plan.violations = analysis.violations;
  plan.signatures_malformed = analysis.signatures_malformed;
  plan.unchanged = analysis.unchanged;
  // This reason comes from the options, so it is added before the mode is chosen; otherwise an
  // incremental save could be picked for a change of encryption.
  if (analysis.keeps_encryption && changes_encryption)
    plan.rewrite_reasons.push_back(RewriteReason::EncryptionChange);
  const std::vector<RewriteReason>& reasons = plan.rewrite_reasons;

  // An unchanged document skips the choice of mode, so even a signed one is not refused here. A
  // preferred full rewrite, a missing base or a requested removal of encryption still counts as
  // something to write.
  const bool nothing_to_write =
      plan.unchanged && options.mode_preference != ModePreference::FullRewrite &&
      !holds(reasons, RewriteReason::NoBase) &&
      !(options.remove_encryption && holds(reasons, RewriteReason::EncryptionChange));
  if (!nothing_to_write) {
    auto full = choose_full_rewrite(plan, options);
    if (!full) return std::unexpected(std::move(full.error()));
    plan.full_rewrite = *full;
    // A full rewrite costs every listed signature, an update just those its violations lead to.
    plan.would_invalidate = plan.full_rewrite
                                ? plan.signatures
                                : invalidated_by_update(plan, analysis.signature_analysis);
  }
  // Both parts matter: the reason can be present while the plan stays incremental or has nothing
  // to write.
  plan.remove_encryption = plan.full_rewrite && holds(reasons, RewriteReason::EncryptionChange);
  plan.metadata = metadata_update(plan, analysis, options);
  plan.pending_rewrite_state = analysis.pending_rewrite_state;
  return plan;
}

// Returns null for any other error and for details of another type. The pointer is borrowed from
// the error's shared details, so it must not outlive them.
const SignatureRefusal* signature_refusal(const SaveError& error) {
  const auto* refusal = error.get_if<SaveError::WouldInvalidateSignatures>();
  const auto* held =
      refusal != nullptr ? dynamic_cast<const HeldRefusal*>(refusal->refusal.get()) : nullptr;
  return held != nullptr ? &held->refusal : nullptr;
}

PlanReport make_plan_report(const SaveAnalysis& analysis,
                            const std::expected<SavePlan, SaveError>& plan,
                            std::vector<std::string> conformance_warnings) {
  const auto reported = [](const SignatureSummary& signature) {
    return PlanSignature{signature.kind, std::nullopt};
  };
  PlanReport report;
  if (plan) {
    report.mode = plan->full_rewrite ? SaveMode::FullRewrite : SaveMode::Incremental;
    std::transform(plan->would_invalidate.begin(), plan->would_invalidate.end(),
                   std::back_inserter(report.would_invalidate), reported);
  } else {
    report.refusal = std::string(plan.error().code());
  }
  // The constraint is taken from the analysis, not the plan, so it is reported after a refusal too
  // and leaves out an encryption reason that came from the options.
  report.constraint = save_constraint(!analysis.signatures.empty(),
                                      !analysis.rewrite_reasons.empty(),
                                      !analysis.violations.empty(), analysis.signatures_malformed);
  std::transform(analysis.signatures.begin(), analysis.signatures.end(),
                 std::back_inserter(report.signatures), reported);
  report.conformance_warnings = std::move(conformance_warnings);
  report.unchanged = analysis.unchanged;
  return report;
}

}  // namespace osmirapdf::save
