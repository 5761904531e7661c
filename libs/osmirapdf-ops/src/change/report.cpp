#include "osmirapdf/ops/change/report.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "osmirapdf/diagnostic.hpp"
#include "osmirapdf/finding.hpp"
#include "osmirapdf/model/element_id.hpp"

namespace osmirapdf::ops {
namespace {

template <class Ids>
std::vector<std::string> texts_of(const Ids& ids) {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (const ElementId& id : ids) texts.push_back(model::element_id_text(id));
  return texts;
}

// One warning for every deleted attachment that a file attachment annotation still
// holds, the pairs in the order the deletions found them.
std::vector<std::string> held_attachment_warnings(const std::vector<AttachmentHolding>& holders) {
  if (holders.empty()) return {};
  finding::AttachmentStillHeld held;
  held.attachments.reserve(holders.size());
  for (const AttachmentHolding& holding : holders) {
    held.attachments.push_back(finding::HeldAttachment{model::element_id_text(holding.attachment),
                                                       model::element_id_text(holding.holder)});
  }
  nlohmann::json json = finding_diagnostic(Finding{EditConsequenceFinding{std::move(held)}});
  return {json.dump()};
}

// One warning naming every annotation the edits met, each once, in the order they met
// them: text boxes whose rewrite dropped styles their record cannot hold, annotations
// left unflattened for want of an appearance.
template <class Warning>
std::vector<std::string> annotations_warning(const std::vector<ElementId>& annotations) {
  if (annotations.empty()) return {};
  Warning warning;
  for (const ElementId& id : annotations) {
    std::string text = model::element_id_text(id);
    if (std::ranges::find(warning.annotations, text) == warning.annotations.end())
      warning.annotations.push_back(std::move(text));
  }
  nlohmann::json json = finding_diagnostic(Finding{EditConsequenceFinding{std::move(warning)}});
  return {json.dump()};
}

// One warning holding every field name that a deletion, renaming or split left in
// use, in the order the operations found them.
std::vector<std::string> field_name_warnings(const std::vector<TextPair>& notes) {
  if (notes.empty()) return {};
  finding::FieldNameStillUsed used;
  used.names.reserve(notes.size());
  for (const TextPair& note : notes) used.names.push_back(finding::NameStillUsed{note.first, note.second});
  nlohmann::json json = finding_diagnostic(Finding{EditConsequenceFinding{std::move(used)}});
  return {json.dump()};
}

// One warning naming every (field, trigger key) pair whose script, not a helper
// call the engine writes, a behaviour replaced or cleared; each pair once.
std::vector<std::string> replaced_script_warnings(const std::vector<TextPair>& pairs) {
  if (pairs.empty()) return {};
  finding::FieldScriptReplaced replaced;
  for (const TextPair& pair : pairs) {
    const bool listed = std::ranges::any_of(replaced.scripts, [&](const finding::ReplacedScript& script) {
      return script.field == pair.first && script.trigger == pair.second;
    });
    if (!listed) replaced.scripts.push_back({pair.first, pair.second});
  }
  nlohmann::json json = finding_diagnostic(Finding{EditConsequenceFinding{std::move(replaced)}});
  return {json.dump()};
}

}  // namespace

std::vector<std::string> element_texts(const std::set<ElementId>& ids) { return texts_of(ids); }
std::vector<std::string> element_texts(const std::vector<ElementId>& ids) { return texts_of(ids); }

records::EditReport report_after_log(const ChangeSets* sets, bool changed) {
  records::EditReport report;
  report.changed = changed;
  if (sets == nullptr) return report;
  // The sanitise report is written even when nothing changed, since a strip that
  // found nothing still says what it looked for; so are the warnings, since deleting a file that only an annotation
  // holds writes nothing and still has to say why the file stays.
  report.outline_repaired = sets->outline_repaired;
  report.warnings = held_attachment_warnings(sets->attachment_holders);
  std::ranges::move(annotations_warning<finding::RichTextSimplified>(sets->simplified_annotations),
                    std::back_inserter(report.warnings));
  std::ranges::move(annotations_warning<finding::FlattenNoAppearance>(sets->left_without_appearance),
                    std::back_inserter(report.warnings));
  if (sets->xfa_dropped) {
    nlohmann::json json = finding_diagnostic(Finding{EditConsequenceFinding{finding::XfaRemoved{}}});
    report.warnings.push_back(json.dump());
  }
  std::ranges::move(field_name_warnings(sets->reference_notes), std::back_inserter(report.warnings));
  std::ranges::move(replaced_script_warnings(sets->warnings), std::back_inserter(report.warnings));
  if (sets->sanitise) report.sanitised = write_sanitise_report_json(*sets->sanitise);
  if (!changed) return report;
  report.touched = element_texts(sets->touched);
  if (sets->page_order) report.page_order = element_texts(*sets->page_order);
  report.created_outline_items = element_texts(sets->created_outline_items);
  report.created_annotations = element_texts(sets->created_annotations);
  report.outline_items_left_out = sets->outline_items_left_out;
  return report;
}

records::EditReport report_after_reversal(records::Reversal reversal, std::vector<std::string> touched) {
  records::EditReport report;
  report.changed = reversal != records::Reversal::Skipped;
  report.reversal = reversal;
  report.touched = std::move(touched);
  return report;
}

records::EditReport report_nothing_to_do() { return records::EditReport{}; }

}  // namespace osmirapdf::ops
