// Which restrictions of the document's signatures an operation log would break. Each
// operation is checked on its own against the document as it stands: nothing runs,
// so the checks see what the signatures protect now, not what earlier operations of
// the log would have left.

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/document.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/ops/change/category.hpp"
#include "osmirapdf/ops/change/fold.hpp"
#include "osmirapdf/ops/dispatch/reads.hpp"
#include "osmirapdf/ops/log.hpp"
#include "osmirapdf/save/document_view.hpp"
#include "osmirapdf/save/save_analysis.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "queries/query_kinds.hpp"

namespace osmirapdf::engine::queries {

namespace {

using save::ChangeClass;
using save::Restriction;
using save::Violation;

// The change classes count in the order of the operations' change categories.
static_assert(static_cast<int>(ops::ChangeCategory::structure) == static_cast<int>(ChangeClass::Document));
// operation_findings casts an operation's category straight to a ChangeClass, so the two enums
// have to number alike. A class added to one enum alone would file findings under the wrong class;
// these checks stop the build if either pair they name drifts apart.
static_assert(static_cast<int>(ops::ChangeCategory::pages) == static_cast<int>(ChangeClass::PageStructure));

// Looks the id up among the fields first and among the widgets second, so an id in both tables
// gets the field's name. An id in neither gives nullopt, and the lock check then has only the id
// to go by. The result is a view, so the analysis has to outlive it.
std::optional<std::string_view> field_name(const save::SaveAnalysis& state, const model::ElementId& field) {
  if (const auto named = state.field_names.find(field); named != state.field_names.end()) {
    return named->second.name;
  }
  if (const auto named = state.widget_names.find(field); named != state.widget_names.end()) {
    return named->second;
  }
  return std::nullopt;
}

bool lists_id(std::span<const model::ElementId> ids, const model::ElementId& id) {
  return std::ranges::find(ids, id) != ids.end();
}

// True as soon as one transform of the signature is a usage-rights one; a signature without
// transforms gives false.
bool carries_usage_rights(const save::SignatureEntry& entry) {
  return std::ranges::any_of(entry.info.transforms, [](const save::SignatureTransform& transform) {
    return std::holds_alternative<save::Ur>(transform);
  });
}

// A finding of one whole signature, about no field.
void per_signature(save::Signatures signatures, ChangeClass change, Restriction restriction,
                   std::vector<Violation>& out, bool (*applies)(const save::SignatureEntry&) = nullptr) {
  // A null predicate takes in every signature. The element stays empty, so write_finding leaves
  // out the "field" key for these findings.
  for (const save::SignatureEntry& entry : signatures) {
    if (applies == nullptr || applies(entry)) out.push_back({entry.info.summary(), std::nullopt, change, restriction});
  }
}

// The operation's findings in the order the checks give them, each once.
std::vector<Violation> operation_findings(const ops::Op& op, const save::SaveAnalysis& state) {
  const save::Signatures signatures = state.signature_analysis.signatures;
  const ops::OpFacts facts = ops::op_facts(op);
  const auto change = static_cast<ChangeClass>(facts.category);
  std::vector<Violation> found;

  // Attachments and the form's structure; every other operation by its class, then
  // the fields it names against their locks.
  const auto attachment = ops::attachment_change(facts);
  // Exactly one of the three branches runs. An attachment change gets the DocMDP and
  // attachment-right checks in place of class_violations, and the fields the operation names
  // aren't looked at in this branch.
  if (attachment) {
    save::docmdp_violations(signatures, change, found);
    save::attachment_right_violations(signatures, {*attachment}, found);
  } else if (ops::changes_form_structure(op)) {
    save::class_violations(signatures, change, true, found);
  } else {
    // Fields the operation names are checked one by one below, not as a class.
    const std::vector<model::ElementId> named = ops::fields_named(op);
    // The flag is true only when the operation has no targets and names no field. With a single
    // target, for example, it is false, and the loop over the targets further down checks that
    // target against the locks instead.
    save::class_violations(signatures, change, facts.targets.empty() && named.empty(), found);
    for (const model::ElementId& field : named) {
      save::field_lock_violations(signatures, change, field_name(state, field), field, found);
    }
  }

  // From here on the checks add to whichever branch ran above, so one operation can collect
  // findings of several kinds, and the same finding twice.
  if (const auto annotation = ops::annotation_change(facts)) {
    save::annotation_right_violations(signatures, *annotation, found);
  }
  if (facts.facts.has(ops::KindFact::field_created))
    save::form_right_violations(signatures, records::FieldChange::Created, found);
  if (facts.facts.has(ops::KindFact::field_deleted))
    save::form_right_violations(signatures, records::FieldChange::Deleted, found);

  // A target's own name wins over the one looked up by its field id, and only the first of several
  // names is used. A target with neither names nor a field goes on without a name.
  for (const ops::OpTarget& target : facts.targets) {
    std::optional<std::string_view> name;
    if (!target.names.empty()) {
      name = target.names.front();
    } else if (target.field) {
      name = field_name(state, *target.field);
    }
    // The class comes from the target's category, not the operation's, since the two can differ.
    // The field's id is preferred, and the widget's id stands in when the target has no field.
    save::field_lock_violations(signatures, static_cast<ChangeClass>(target.category), name,
                                target.field ? target.field : target.widget, found);
  }

  // Deleting an attachment depends on which of the analysis's two lists holds its id. An id in
  // attachments_a alone gives a usage-rights finding for each signature with such a transform; an
  // id in attachments_b gives that and also runs the annotation check, as an update. An id in
  // neither adds nothing here.
  if (const auto deleted = ops::deleted_attachment(op)) {
    if (lists_id(state.attachments_a, *deleted) || lists_id(state.attachments_b, *deleted)) {
      per_signature(signatures, ChangeClass::Document, Restriction::UsageRights, found, carries_usage_rights);
    }
    if (lists_id(state.attachments_b, *deleted)) {
      save::annotation_right_violations(signatures, records::ElementChange::Updated, found);
    }
  }
  if (ops::certifies(op)) per_signature(signatures, change, Restriction::CertifyNotFirst, found);
  if (ops::protects_or_sanitises(facts)) per_signature(signatures, change, Restriction::SignedBytes, found);

  // Keeps the first of equal findings and the order they were found in: A, B, A becomes A, B. Each
  // finding is compared before it is moved, and found isn't read again afterwards.
  std::vector<Violation> once;
  for (Violation& violation : found) {
    if (std::ranges::find(once, violation) == once.end()) once.push_back(std::move(violation));
  }
  return once;
}

// The names are picked by the enum's numeric value, so their order has to match SignatureKind, and
// a new kind needs its name at the same position.
std::string_view signature_kind_name(records::SignatureKind kind) {
  static constexpr std::string_view kNames[] = {"approval", "certification", "docTimeStamp", "usageRights"};
  return kNames[static_cast<std::size_t>(kind)];
}

// The signature a finding names, found by its summary among the state's entries.
void write_signature(json::Writer& out, const save::SaveAnalysis& state, const save::SignatureSummary& summary) {
  out.begin_object();
  out.key("kind");
  out.string(signature_kind_name(summary.kind));
  const auto& entries = state.signature_analysis.signatures;
  // A finding carries only the signature's summary, while the field is kept in the analysed entry,
  // so the entry is found again by comparing summaries; the first match counts. Without a match,
  // or for an entry without a field, the "field" key is left out.
  const auto entry = std::ranges::find_if(
      entries, [&](const save::SignatureEntry& candidate) { return candidate.info.summary() == summary; });
  if (entry != entries.end() && entry->field) {
    out.key("field");
    out.string(model::element_id_text(model::ElementId{model::IdKind::Field, entry->field->holder, entry->field->steps}));
  }
  // A revision beyond 32 bits is left out rather than cut down to a wrong number.
  if (summary.revision && *summary.revision <= std::numeric_limits<std::uint32_t>::max()) {
    out.key("revision");
    out.number(*summary.revision);
  }
  out.end_object();
}

void write_finding(json::Writer& out, const save::SaveAnalysis& state, const Violation& finding) {
  out.begin_object();
  out.key("class");
  out.string(save::change_class_name(finding.change));
  out.key("restriction");
  out.string(save::restriction_name(finding.restriction));
  // Relies on the DocMDP restrictions coming first in the enum, in the order of their permission
  // numbers: value 0 is written as permission 1, value 1 as permission 2. Inserting another
  // restriction among them would shift the numbers the reader of the answer gets. Restrictions
  // after DocMdpAnnotations have no permission key.
  if (finding.restriction <= Restriction::DocMdpAnnotations) {
    out.key("permission");
    out.number(static_cast<std::uint64_t>(finding.restriction) + 1);
  }
  out.key("signature");
  write_signature(out, state, finding.signature);
  if (finding.element) {
    out.key("field");
    out.string(model::element_id_text(*finding.element));
  }
  out.end_object();
}

}  // namespace

// Answers one flat JSON array, with the findings in the log's order and nothing that marks which
// operation each belongs to. A log that can't be parsed, or an analysis that fails, fails the
// whole query; no partial array is returned.
QueryAnswer would_violate(const Document& document, std::string_view log) {
  auto read = ops::parse_op_log(log);
  if (!read) return failed(read.error());
  std::vector<std::vector<Violation>> findings;
  std::optional<save::SaveAnalysis> state;
  for (const ops::OpPtr& op : read->ops) {
    // Read once: nothing the query does changes what the signatures protect.
    if (!state) {
      // Done at the first operation, so an empty log answers an empty array without paying for the
      // analysis or failing with it.
      auto analysed = save::analyse_save(save::view_of(document), save::analysis_input_for(document));
      if (!analysed) return failed(analysed.error());
      state = std::move(*analysed);
    }
    findings.push_back(operation_findings(*op, *state));
  }
  json::Writer out;
  out.begin_array();
  for (const auto& operation : findings) {
    // Reading the state is valid here: a finding exists only if the loop above ran, and that loop
    // sets the state before it checks anything.
    for (const Violation& finding : operation) write_finding(out, *state, finding);
  }
  out.end_array();
  return std::move(out).take();
}

}  // namespace osmirapdf::engine::queries
