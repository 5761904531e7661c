/*
 * Strips the requested categories of data from a document in place, then checks the result and
 * fails the operation if anything of them is still found. The execute overloads lead to
 * apply_sanitise, which builds one SanitiseRun and passes its store, budget and report from step
 * to step: trailer entries, active content, attachments, annotations, hidden content, then
 * metadata. The steps record what they take out in the report. The closing check has to follow
 * them all, since it judges the state they leave, and only a run that passes it yields history
 * items, a rewrite request and a change record.
 */
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/pdfa_claim.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/sanitise/active_content.hpp"
#include "osmirapdf/ops/sanitise/annotations.hpp"
#include "osmirapdf/ops/sanitise/attachments.hpp"
#include "osmirapdf/ops/sanitise/execute.hpp"
#include "osmirapdf/ops/sanitise/hidden/phase.hpp"
#include "osmirapdf/ops/sanitise/leftover.hpp"
#include "osmirapdf/ops/sanitise/metadata.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {
namespace {

// What one run holds from start to end; none of it outlives the run.
struct SanitiseRun {
  // The document's own store, edited directly: a step that fails later does not undo here what
  // earlier steps changed.
  cos::ObjectStore& store;
  // Shared by the removal steps and the closing check, so what one step spends is no longer there
  // for the next.
  WorkBudget budget;
  SanitiseReport report;
  // The outside-reference tests of actions, shared by the phase and the closing check.
  model::FileWalkBudget inspection{};
  // The annotations removed and the pages whose content was rewritten.
  std::set<records::ElementId> touched{};
  // What the hidden-content step hands to the closing check.
  std::optional<HiddenPhaseOutcome> hidden{};
};

// The object number of an indirect reference, or nothing for a value written in place. Report
// items use it to name an object only where there is one.
std::optional<std::uint32_t> referenced_number(const syntax::Object& value) {
  if (const syntax::ObjectId* reference = value.as_reference()) return reference->number;
  return std::nullopt;
}

// Every entry outside the kept set goes, each reported under its key as text.
void strip_trailer_entries(SanitiseRun& run) {
  const syntax::Dictionary& trailer = run.store.trailer();
  // The result points at entries of this very trailer, so the loop matches by address and not by
  // key. The trailer must therefore stay unchanged until the loop ends, which is why the kept
  // entries are gathered apart and set afterwards.
  const auto removable = removable_trailer_entries(trailer);
  if (removable.empty()) return;
  syntax::Dictionary kept;
  for (const syntax::DictEntry& entry : trailer) {
    if (std::ranges::find(removable, &entry) == removable.end()) {
      kept.push_back(entry);
      continue;
    }
    run.report.history.push_back(SanitiseItem{SanitiseItemKind::TrailerEntry, referenced_number(entry.value),
                                              std::nullopt, std::nullopt, syntax::utf8_decode_lossy(entry.key.bytes()),
                                              std::nullopt});
  }
  run.store.set_trailer(std::move(kept));
}

// The claims a removed packet made, which the user should know are gone with it. A
// packet that cannot be read claims nothing.
std::expected<void, OpError> note_conformance_claims(SanitiseRun& run) {
  OSMIRA_TRY(const model::XmpReading reading, model::read_xmp_metadata(run.store.reader()));
  const auto* packet = std::get_if<model::ParsedPacket>(&reading);
  if (packet == nullptr) return {};
  const auto pdfa = model::read_pdfa_part(packet->properties);
  const auto pdfua = model::read_pdfua_part(packet->properties);
  // One warning carries both parts, and either of them may be empty. A packet that claims neither
  // adds no warning.
  if (pdfa || pdfua) run.report.warnings.push_back(ConformanceClaimRemoved{pdfa, pdfua});
  return {};
}

// Totals the references held by the trailer and by the stored objects. Later steps subtract the
// removed references from these totals instead of counting again, so this must run before the
// first metadata entry goes: a reference already gone would be missing from the total and still be
// subtracted.
std::expected<ReferenceCounts, OpError> count_every_reference(SanitiseRun& run) {
  ReferenceCounts counts;
  for (const syntax::DictEntry& entry : run.store.trailer())
    OSMIRA_TRY_VOID(count_references(entry.value, 0, run.budget, counts));
  OSMIRA_TRY(const auto objects, load_all_objects(run.store, run.budget));
  for (const auto& [number, object] : objects) {
    // A number can be listed without an object, and such an entry holds no references.
    if (object != nullptr) OSMIRA_TRY_VOID(count_references(*object, 0, run.budget, counts));
  }
  return counts;
}

// A removed reference: counted, and its target tested for deletion once every
// metadata entry is gone.
void note_removed(MetadataRemoval& removal, std::uint32_t target, CandidateMode mode) {
  // The count starts at zero for a new target, so two entries naming object 9 leave 2 here and put
  // 9 in the deletion list twice.
  ++removal.removed[target];
  removal.deletions.emplace_back(target, mode);
}

// Works on a copy of the trailer and sets it back only when there was an Info entry. An Info
// dictionary written directly in the trailer goes with the entry; a referenced one becomes a
// deletion candidate, since something else may still use it.
void strip_info(SanitiseRun& run, MetadataRemoval& removal) {
  syntax::Dictionary trailer = run.store.trailer();
  const std::optional<syntax::Object> info = syntax::dict_remove(trailer, "Info");
  if (!info) return;
  run.store.set_trailer(std::move(trailer));
  const auto object = referenced_number(*info);
  run.report.metadata.push_back(SanitiseItem{SanitiseItemKind::Info, object, {}, {}, {}, {}});
  if (object) note_removed(removal, *object, CandidateMode::PlainDictionary);
}

std::expected<void, OpError> strip_catalog_packet(SanitiseRun& run, MetadataRemoval& removal) {
  auto catalog = cos::catalog(run.store.reader());
  if (!catalog) {
    // A hard read failure says nothing about whether a packet exists, so it ends the run instead
    // of passing for a missing catalog.
    if (is_hard_read_failure(catalog.error())) return std::unexpected(OpError(std::move(catalog.error())));
    return {};  // no catalog to hold a packet
  }
  const syntax::Object* metadata = syntax::dict_get(**catalog, "Metadata");
  if (metadata == nullptr) return {};
  // The number is read before the entry is removed, because the pointer leads into the catalog as
  // it was loaded.
  const auto object = referenced_number(*metadata);
  OSMIRA_TRY_VOID(model::set_catalog_entry(run.store, "Metadata", std::nullopt));
  const syntax::Object* root = syntax::dict_get(run.store.trailer(), "Root");
  const auto holder = root != nullptr ? referenced_number(*root) : std::nullopt;
  run.report.metadata.push_back(SanitiseItem{SanitiseItemKind::Xmp, object, holder, {}, {}, {}});
  if (object) {
    // The packet is remembered here as well as in the deletion list, because the leftover check at
    // the end of strip_metadata takes this set.
    removal.candidates.insert(*object);
    note_removed(removal, *object, CandidateMode::MetadataStream);
  }
  return {};
}

std::expected<void, OpError> strip_metadata(SanitiseRun& run) {
  // The claims are read while the packet is still attached to the catalog; after
  // strip_catalog_packet there would be none to find.
  OSMIRA_TRY_VOID(note_conformance_claims(run));
  OSMIRA_TRY(const ReferenceCounts counts, count_every_reference(run));
  MetadataRemoval removal;
  strip_info(run, removal);
  OSMIRA_TRY_VOID(strip_catalog_packet(run, removal));
  // Both the report and the removal tally grow during this pass. It has to finish before any
  // target is judged, since a target named by two entries would still seem in use after the first
  // was removed.
  OSMIRA_TRY_VOID(rewrite_all_objects(run.store, run.budget, strip_metadata_entries(removal, run.report.metadata)));

  // What lost every reference goes with them, when it is of the kind they named: a
  // thumbnail the page also draws stays.
  std::set<std::uint32_t> doomed;
  for (const auto& [number, mode] : removal.deletions) {
    // An object counted twice with one reference removed has one left and stays. A number already
    // doomed is skipped, but one that failed under one mode is tried again if it is listed under
    // another.
    if (doomed.contains(number) || remaining_references(counts, removal.removed, number) != 0) continue;
    OSMIRA_TRY(const bool fits, classify_candidate(run.store, number, mode));
    if (fits) doomed.insert(number);
  }
  for (const std::uint32_t number : doomed) OSMIRA_TRY_VOID(delete_if_present(run.store, number));

  // Metadata streams nothing points at any more, or ever did.
  OSMIRA_TRY(const auto objects, load_all_objects(run.store, run.budget));
  for (const auto& [number, object] : objects) {
    if (object == nullptr || remaining_references(counts, removal.removed, number) != 0) continue;
    OSMIRA_TRY(const bool orphan, classify_candidate(run.store, number, CandidateMode::MetadataStream));
    if (!orphan) continue;
    run.report.metadata.push_back(SanitiseItem{SanitiseItemKind::MetadataStream, number, {}, {}, {}, {}});
    OSMIRA_TRY_VOID(delete_if_present(run.store, number));
  }
  return check_leftover_metadata(run.store, removal.candidates, counts, removal.removed, run.budget);
}

// The closing check: anything of the categories still found fails the run.
std::expected<model::ScanReport, OpError> verify_removed(const Document& document, SanitiseRun& run) {
  std::uint64_t left = 0;
  // Set only when the hidden-content step ran, so other runs skip this part.
  if (run.hidden) {
    // The recorded form walks are moved into the count, so this check can be made once per run.
    OSMIRA_TRY(left, count_hidden_left(document, run.hidden->options, run.hidden->clean_pages, run.budget,
                                         std::move(run.hidden->clean_form_walks)));
  }
  OSMIRA_TRY(model::ScanReport scan, model::scan_document(run.store.reader()));
  const std::span<const SanitiseCategory> categories = run.report.categories;
  left += leftover_count_from_scan(categories, run.store, scan);
  // Counted whatever the categories are, to match strip_trailer_entries, which also runs for each
  // request.
  left += count_extra_trailer_entries(run.store.trailer());
  OSMIRA_TRY(const std::uint64_t reachable, count_reachable_removable(run.store, categories, run.inspection, run.budget));
  left += reachable;
  // The sum adds up separate tests; a single remaining thing is enough to fail, and the number
  // goes into the error.
  if (left > 0) return std::unexpected(sanitise_incomplete(left));
  return scan;
}

// The earlier revisions, which the full rewrite of the next save drops, then the
// objects nothing uses. A linearized file's first-page section is no revision.
void complete_history(SanitiseRun& run, const model::ScanReport& scan) {
  std::size_t sections = run.store.reader().xref().section_offsets.size();
  // The test for zero keeps the unsigned count from wrapping round.
  if (scan.linearization && sections > 0) --sections;
  // The last section is the current state and is not listed. Three sections give revisions 0 and
  // 1; in a linearized file the same three count as two and give revision 0 alone. Adding to the
  // index, not subtracting from the count, keeps zero sections harmless.
  for (std::size_t index = 0; index + 1 < sections; ++index) {
    run.report.history.push_back(
        SanitiseItem{SanitiseItemKind::Revision, {}, {}, static_cast<std::uint32_t>(index), {}, {}});
  }
  // These numbers come from the closing scan, so they describe the document after the removals.
  // They are reported here, not deleted.
  for (const std::uint32_t number : scan.unreferenced)
    run.report.history.push_back(SanitiseItem{SanitiseItemKind::UnreferencedObject, number, {}, {}, {}, {}});
}

}  // namespace

ExecuteResult apply_sanitise(EditContext& context, std::span<const SanitiseCategory> categories, std::uint64_t budget,
                             const HiddenPasses& hidden_passes) {
  SanitiseRun run{context.document.store(), WorkBudget(budget), new_sanitise_report(categories)};
  // Runs even for a request that names a single category.
  strip_trailer_entries(run);
  if (covers(run.report, SanitiseCategory::ActiveContent))
    OSMIRA_TRY_VOID(strip_active_content(run.store, run.budget, run.inspection, run.report));
  if (covers(run.report, SanitiseCategory::Attachments))
    OSMIRA_TRY_VOID(strip_attachments(run.store, run.budget, run.report, run.touched));
  if (covers(run.report, SanitiseCategory::Annotations))
    OSMIRA_TRY_VOID(strip_annotations(run.store, run.budget, run.report, run.touched));
  if (covers(run.report, SanitiseCategory::HiddenContent)) {
    OSMIRA_TRY(run.hidden, strip_hidden_content(context.document, run.report, run.touched, run.budget, hidden_passes));
  }
  // The last removal, so that its reference counts describe the document as the other steps leave
  // it.
  if (covers(run.report, SanitiseCategory::Metadata)) OSMIRA_TRY_VOID(strip_metadata(run));
  OSMIRA_TRY(const model::ScanReport scan, verify_removed(context.document, run));
  complete_history(run, scan);

  records::RewriteRequest rewrite;
  for (const SanitiseCategory category : run.report.categories)
    rewrite.sanitised.emplace(kSanitiseCategories.name(category));
  // An earlier operation of the same transaction may have asked for a rewrite already. Merging
  // keeps that request, where assigning would drop it.
  if (context.transaction.rewrite)
    context.transaction.rewrite->merge(rewrite);
  else
    context.transaction.rewrite = std::move(rewrite);

  OpChangeRecord record;
  record.touched.assign(run.touched.begin(), run.touched.end());
  // Moved only now, because the loop that names the sanitised categories still reads the report.
  record.sanitise = std::move(run.report);
  record.removes_data = true;
  record.touches_structure = true;
  return record;
}

ExecuteResult apply_sanitise(EditContext& context, std::span<const SanitiseCategory> categories, std::uint64_t budget) {
  return apply_sanitise(context, categories, budget, HiddenPasses{});
}

// The single-category operations differ from Sanitise only in the list they pass, so they too
// strip trailer entries, go through the closing check and ask for a rewrite.
ExecuteResult execute(EditContext& context, const StripMetadata&) {
  const SanitiseCategory metadata[] = {SanitiseCategory::Metadata};
  return apply_sanitise(context, metadata);
}

ExecuteResult execute(EditContext& context, const StripAttachments&) {
  const SanitiseCategory attachments[] = {SanitiseCategory::Attachments};
  return apply_sanitise(context, attachments);
}

ExecuteResult execute(EditContext& context, const StripAnnotations&) {
  const SanitiseCategory annotations[] = {SanitiseCategory::Annotations};
  return apply_sanitise(context, annotations);
}

ExecuteResult execute(EditContext& context, const StripActiveContent&) {
  const SanitiseCategory active_content[] = {SanitiseCategory::ActiveContent};
  return apply_sanitise(context, active_content);
}

ExecuteResult execute(EditContext& context, const StripHiddenContent&) {
  const SanitiseCategory hidden_content[] = {SanitiseCategory::HiddenContent};
  return apply_sanitise(context, hidden_content);
}

// The order of the categories in the list does not matter to the order of the steps, which
// apply_sanitise fixes.
ExecuteResult execute(EditContext& context, const Sanitise& args) { return apply_sanitise(context, args.categories); }

}  // namespace osmirapdf::ops
