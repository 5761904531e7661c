/*
 * Checks how a finished analysis becomes a decision: make_save_plan takes a SaveAnalysis and
 * SaveOptions and gives a plan or a refusal with a code, and make_plan_report describes either
 * outcome. The analyses are filled in by hand, with no document behind them, so a case sets just
 * the facts it is about. Small builders give the usual starting points, and a table of cases runs
 * through one loop for mode, refusal and invalidated signatures. The tests after it look closer at
 * the refusal's contents, encryption, the metadata update and the report.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/records/save.hpp"
#include "osmirapdf/save/plan.hpp"

namespace osmirapdf::save {

using records::PlanReport;
using records::PlanSignature;
using records::SaveConstraint;
using records::SaveMode;
using records::SignatureKind;
namespace {

// The end doubles as the object number, so signatures with different ends also differ in their
// value id: signature(100) points at object 100 0.
SignatureSummary signature(std::uint64_t end, SignatureKind kind = SignatureKind::Approval) {
  return {1, end, syntax::ObjectId{static_cast<std::uint32_t>(end), 0}, kind};
}

// Repeats the summary's data in the fuller form, so that the two signature lists of an analysis
// describe the same signatures. The transforms are what a summary lacks.
SignatureEntry entry(const SignatureSummary& summary, std::vector<SignatureTransform> transforms) {
  SignatureEntry out;
  out.info.revision = summary.revision;
  out.info.signed_end = summary.signed_end;
  out.info.value_id = summary.value_id;
  out.info.kind = summary.kind;
  out.info.transforms = std::move(transforms);
  return out;
}

const SignatureSummary approval = signature(100);
const SignatureSummary certification = signature(200, SignatureKind::Certification);

// Signed by an approval signature and a certification allowing form filling.
SaveAnalysis signed_analysis() {
  SaveAnalysis analysis;
  analysis.unchanged = false;
  analysis.signatures = {approval, certification};
  // Same signatures and order as in the summaries above. The approval has no transform and so sets
  // no limits on later changes; the certification does.
  analysis.signature_analysis.signatures = {entry(approval, {}),
                                            entry(certification, {DocMdp{1, false}})};
  return analysis;
}

// The unsigned starting point. A default SaveAnalysis counts as unchanged, so the flag has to be
// cleared before there is anything to save.
SaveAnalysis changed_analysis() {
  SaveAnalysis analysis;
  analysis.unchanged = false;
  return analysis;
}

// The second argument is the consent to break signatures. It is off unless a case passes true, so
// no case gives it by accident.
SaveOptions options_with(ModePreference preference, bool invalidate = false) {
  SaveOptions options;
  options.mode_preference = preference;
  options.invalidate_signatures = invalidate;
  return options;
}

// Copies approval when the program starts. Globals in one source file are initialised from top to
// bottom, so this has to stay below it.
const Violation approval_broken{approval, std::nullopt, ChangeClass::Content,
                                Restriction::SignedBytes};

// Expects either a refusal or a plan: once a refusal code is given, the loop ignores the last two
// members. The defaults describe an appended save that breaks nothing, so a case spells out just
// where it departs from that.
struct PlanCase {
  PlanCase(std::string name_, SaveAnalysis analysis_, SaveOptions options_,
           std::string refusal_ = "", bool full_rewrite_ = false,
           std::vector<SignatureSummary> would_invalidate_ = {})
      : name(std::move(name_)),
        analysis(std::move(analysis_)),
        options(std::move(options_)),
        refusal(std::move(refusal_)),
        full_rewrite(full_rewrite_),
        would_invalidate(std::move(would_invalidate_)) {}
  std::string name;
  SaveAnalysis analysis;
  SaveOptions options;
  // The refusal's code, or the mode and what is invalidated.
  std::string refusal;
  bool full_rewrite = false;
  std::vector<SignatureSummary> would_invalidate;
};

TEST(SavePlanTest, DecidesModeRefusalAndInvalidatedSignatures) {
  std::vector<PlanCase> cases;
  {
    // The default analysis has nothing to save, and this still gives an incremental plan instead
    // of a refusal.
    SaveAnalysis unchanged;
    cases.push_back(PlanCase{"unchanged document", unchanged, options_with(ModePreference::Automatic)});
  }
  {
    // Nothing has changed here either, but with no base there is nothing to append to, so the plan
    // must be a rewrite.
    SaveAnalysis no_base;
    no_base.rewrite_reasons = {RewriteReason::NoBase};
    cases.push_back(PlanCase{"unchanged without a base", no_base, options_with(ModePreference::Automatic),
                     "", true});
  }
  {
    // One analysis, two preferences: a reason to rewrite is an error when only an update is
    // accepted, while the automatic mode moves on to the rewrite.
    SaveAnalysis repaired = changed_analysis();
    repaired.rewrite_reasons = {RewriteReason::RepairedBase};
    cases.push_back(PlanCase{"repaired, incremental only", repaired,
                     options_with(ModePreference::IncrementalOnly), "requires-rewrite"});
    cases.push_back(PlanCase{"repaired, automatic", repaired, options_with(ModePreference::Automatic), "",
                     true});
  }
  // The analysis holds no reason to rewrite; the preference alone decides.
  cases.push_back(PlanCase{"unsigned, full rewrite asked", changed_analysis(),
                   options_with(ModePreference::FullRewrite), "", true});
  {
    // The violation stops the save until consent is given. Consent does not change the mode, so
    // the automatic case still appends, and the list of broken signatures is the same for the
    // update and the rewrite.
    SaveAnalysis violated = signed_analysis();
    violated.violations = {approval_broken};
    cases.push_back(PlanCase{"violation without consent", violated,
                     options_with(ModePreference::Automatic), "would-invalidate-signatures"});
    // The approval breaks, and with it every signature that restricts changes.
    cases.push_back(PlanCase{"violation with consent", violated,
                     options_with(ModePreference::Automatic, true), "", false,
                     {approval, certification}});
    cases.push_back(PlanCase{"violation with consent, full rewrite", violated,
                     options_with(ModePreference::FullRewrite, true), "", true,
                     {approval, certification}});
  }
  // No violation is recorded in this case or the next. The rewrite alone costs both signatures,
  // because the bytes they cover are not kept.
  cases.push_back(PlanCase{"signed, full rewrite without consent", signed_analysis(),
                   options_with(ModePreference::FullRewrite), "would-invalidate-signatures"});
  cases.push_back(PlanCase{"signed, full rewrite with consent", signed_analysis(),
                   options_with(ModePreference::FullRewrite, true), "", true,
                   {approval, certification}});
  // Being signed is no obstacle in itself: the update is appended and no signature is listed as
  // lost.
  cases.push_back(PlanCase{"signed, nothing broken", signed_analysis(),
                   options_with(ModePreference::Automatic)});
  {
    // Consent covers the signatures, not the mode. With it given, what remains in the way is that
    // a repaired base cannot be appended to, and the code says so.
    SaveAnalysis repaired = signed_analysis();
    repaired.rewrite_reasons = {RewriteReason::RepairedBase};
    cases.push_back(PlanCase{"signed and repaired, incremental only with consent", repaired,
                     options_with(ModePreference::IncrementalOnly, true), "requires-rewrite"});
  }
  {
    // The signature list is empty here, so a test of the list alone would let the rewrite through.
    // The malformed flag has to protect the document by itself.
    SaveAnalysis malformed = changed_analysis();
    malformed.signatures_malformed = true;
    malformed.rewrite_reasons = {RewriteReason::RewriteRequested};
    cases.push_back(PlanCase{"malformed signature data counts as signed", malformed,
                     options_with(ModePreference::Automatic), "would-invalidate-signatures"});
  }
  {
    // The same analysis is used twice with one flag changed. Needing the owner password matters
    // when the encryption is removed and is no obstacle when it is kept.
    SaveAnalysis locked = changed_analysis();
    locked.needs_owner_password = true;
    locked.keeps_encryption = true;
    locked.removes_encryption = true;
    cases.push_back(PlanCase{"removing restricted encryption", locked,
                     options_with(ModePreference::Automatic), "owner-password-required"});
    locked.removes_encryption = false;
    cases.push_back(PlanCase{"keeping restricted encryption", locked,
                     options_with(ModePreference::Automatic)});
  }

  for (const PlanCase& c : cases) {
    // A failed ASSERT leaves the whole test, so the cases after it do not run; the trace names the
    // one that stopped it.
    SCOPED_TRACE(c.name);
    const auto plan = make_save_plan(c.analysis, c.options);
    // A refused case has no plan to compare, so the loop goes on to the next one after checking
    // the code.
    if (!c.refusal.empty()) {
      ASSERT_FALSE(plan.has_value());
      EXPECT_EQ(plan.error().code(), c.refusal);
      continue;
    }
    ASSERT_TRUE(plan.has_value()) << plan.error().code();
    EXPECT_EQ(plan->full_rewrite, c.full_rewrite);
    EXPECT_EQ(plan->would_invalidate, c.would_invalidate);
  }
}

TEST(SavePlanTest, SignatureRefusalCarriesEverySignature) {
  SaveAnalysis analysis = signed_analysis();
  analysis.violations = {approval_broken};
  const auto plan = make_save_plan(analysis, options_with(ModePreference::Automatic));
  ASSERT_FALSE(plan.has_value());
  const SignatureRefusal* refusal = signature_refusal(plan.error());
  ASSERT_NE(refusal, nullptr);
  // Just the approval is broken, yet the certification is listed as well, in the analysis's order.
  // The violations still hold the single one recorded, and there are no reasons because nothing
  // called for a rewrite.
  EXPECT_EQ(refusal->signatures, (std::vector<SignatureSummary>{approval, certification}));
  EXPECT_EQ(refusal->violations, analysis.violations);
  EXPECT_TRUE(refusal->reasons.empty());
}

TEST(SavePlanTest, EncryptionChangeForcesARewriteThatDropsTheEncryption) {
  SaveAnalysis analysis = changed_analysis();
  analysis.keeps_encryption = true;
  SaveOptions options = options_with(ModePreference::Automatic);
  // The analysis lists no reason to rewrite, so the one expected below has to be added by the plan
  // itself. Appending cannot take the encryption off the bytes already in the base, which rules
  // out an update.
  options.remove_encryption = true;
  const auto plan = make_save_plan(analysis, options);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->rewrite_reasons, std::vector<RewriteReason>{RewriteReason::EncryptionChange});
  EXPECT_TRUE(plan->full_rewrite);
  EXPECT_TRUE(plan->remove_encryption);
}

TEST(SavePlanTest, MetadataUpdateConflictsWithACertificationNothingElseBreaks) {
  SaveAnalysis analysis = signed_analysis();
  SaveOptions options = options_with(ModePreference::Automatic);
  options.metadata_date = "2024-03-05T07:08:09Z";
  auto plan = make_save_plan(analysis, options);
  ASSERT_TRUE(plan.has_value());
  // The conflict is part of a plan that succeeded, so the date alone does not get the save
  // refused. It names the certification but not the approval, which has no transform to limit the
  // update.
  const auto* conflicts = std::get_if<metadata::Conflicts>(&plan->metadata);
  ASSERT_NE(conflicts, nullptr);
  ASSERT_EQ(conflicts->violations.size(), 1u);
  EXPECT_EQ(conflicts->violations[0].signature, certification);
  EXPECT_EQ(conflicts->violations[0].restriction, Restriction::DocMdpFormFill);

  // Once the certification is invalidated anyway, the update costs nothing more.
  analysis.violations = {approval_broken};
  options.invalidate_signatures = true;
  // Assigning the new plan replaces the one that conflicts points into, so that pointer must not
  // be used from here on.
  plan = make_save_plan(analysis, options);
  ASSERT_TRUE(plan.has_value());
  EXPECT_TRUE(std::holds_alternative<metadata::Apply>(plan->metadata));

  // Nothing to save: no update, whatever the options carry.
  plan = make_save_plan(SaveAnalysis{}, options);
  ASSERT_TRUE(plan.has_value());
  EXPECT_TRUE(std::holds_alternative<metadata::Skip>(plan->metadata));
}

TEST(SavePlanTest, ReportOfAnUnchangedDocumentAndOfARefusal) {
  const SaveAnalysis unchanged;
  const auto plan = make_save_plan(unchanged, options_with(ModePreference::Automatic));
  // The report takes the outcome as it is, plan or error, so the same call serves the refusal
  // further down.
  PlanReport report = make_plan_report(unchanged, plan, {});
  EXPECT_EQ(report.mode, SaveMode::Incremental);
  EXPECT_FALSE(report.refusal);
  EXPECT_TRUE(report.unchanged);
  EXPECT_TRUE(report.would_invalidate.empty());
  EXPECT_EQ(report.constraint, SaveConstraint::Free);

  SaveAnalysis violated = signed_analysis();
  violated.violations = {approval_broken};
  // Default options carry no consent, so the recorded violation makes this a refusal. The report
  // then has a code in place of a mode, but still lists both signatures.
  report = make_plan_report(violated, make_save_plan(violated, SaveOptions{}), {"{}"});
  EXPECT_FALSE(report.mode);
  EXPECT_EQ(report.refusal, "would-invalidate-signatures");
  EXPECT_EQ(report.constraint, SaveConstraint::Conflict);
  EXPECT_EQ(report.signatures,
            (std::vector<PlanSignature>{{SignatureKind::Approval, std::nullopt},
                                        {SignatureKind::Certification, std::nullopt}}));
  // The warning is handed in by the caller and must come out of the report unaltered, even though
  // the save was refused.
  EXPECT_EQ(report.conformance_warnings, std::vector<std::string>{"{}"});
}

}  // namespace
}  // namespace osmirapdf::save
