#include "osmirapdf/ops/services.hpp"

#include <string_view>
#include <utility>
#include <variant>

#include "osmirapdf/document.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/change/edit_state.hpp"
#include "osmirapdf/ops/change/fold.hpp"
#include "osmirapdf/ops/change/report.hpp"
#include "osmirapdf/ops/change/step_record.hpp"
#include "osmirapdf/ops/change/touched_elements.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/forms/recalculate.hpp"
#include "osmirapdf/ops/history/apply_entry.hpp"
#include "osmirapdf/ops/log.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/pages/assemble_pages.hpp"
#include "osmirapdf/ops/pages/copy_pages.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/ops/records/save_metadata.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::ops {

namespace {

const CommittedChanges* committed(const ChangeRecord* record) {
  return dynamic_cast<const CommittedChanges*>(record);
}

// An undo that took the signature field away takes the signing with it; a form that
// cannot be read leaves it held, since the field may still be there.
void drop_signing_without_field(const Document& document, EditState& state) {
  if (!state.pending_signature) return;
  const auto form = model::read_acroform(document.store().reader());
  if (!form) return;
  if (model::find_field(form->fields, state.pending_signature->field) == nullptr) state.pending_signature.reset();
}

class Services final : public EditServices, public ChangeRecordServices {
 public:
  std::expected<cos::ObjectStore, OpError> new_empty_store(const cos::Limits& limits) const override {
    return new_document_store(std::nullopt, limits);
  }

  // Nothing to install yet: no executor uses a service.
  std::expected<void, OpError> prepare_session(Document&) const override { return {}; }

  std::expected<cos::ObjectStore, OpError> assemble_pages(const Document& source,
                                                          std::span<const records::ElementId> pages) const override {
    return ops::assemble_pages(source.reader(), pages);
  }

  std::expected<std::vector<OpHandle>, OpError> parse_op_log(syntax::BytesView bytes) const override {
    auto log = ops::parse_op_log(std::string_view(bytes.data(), bytes.size()));
    if (!log) return std::unexpected(std::move(log.error()));
    return std::vector<OpHandle>(std::make_move_iterator(log->ops.begin()),
                                 std::make_move_iterator(log->ops.end()));
  }

  std::expected<void, OpError> recalculate_fields(Document& document) const override {
    auto context = edit_context_of(document);
    if (!context) return std::unexpected(std::move(context.error()));
    return ops::recalculate_fields(*context);
  }

  OpHandle save_metadata_op(std::string instance_id,
                            std::optional<syntax::PdfDate> metadata_date) const override {
    return make_op<OpKind::UpdateSaveMetadata>(UpdateSaveMetadata{metadata_date, std::move(instance_id)});
  }

  // The names come as the list a sanitise record holds, and are read the way a log's
  // record is: the same names, the same refusals.
  std::expected<OpHandle, OpError> sanitise_op(syntax::BytesView categories) const override {
    const std::string log =
        R"({"v":1,"ops":[{"op":"sanitise","args":{"categories":)" + std::string(categories) + "}}]}";
    auto read = ops::parse_op_log(log);
    if (!read) return std::unexpected(std::move(read.error()));
    if (read->ops.size() != 1) return std::unexpected(OpError(OpError::Kind::InvalidOp, "one sanitise record"));
    return std::move(read->ops.front());
  }

  std::vector<std::string> touched_elements(const Document&,
                                            std::span<const cos::ObjectChange> changes) const override {
    std::vector<std::string> named;
    for (const records::ElementId& id : touched_element_ids(changes)) named.push_back(model::element_id_text(id));
    return named;
  }

  HeldChanges held_changes(const osmirapdf::ChangeSets& sets) const override {
    const ChangeSets* held = change_sets_in(&sets);
    if (held == nullptr) return {};
    return HeldChanges{.pending_signature = held->signing.has_value(),
                       .sanitise_report = held->sanitise.has_value(),
                       .form_state = false};
  }

  ChangeRecordHandle fold_committed(Document& document, const osmirapdf::ChangeSets* sets) const override {
    EditState& state = document.edit_state<EditState>();
    auto record = std::make_shared<CommittedChanges>();
    // The commit raised the generation just before this call when it changed
    // anything: objects, a protection change, a signature or a sanitise report.
    const std::uint64_t generation = document.history().generation;
    record->changed = generation != state.seen_generation;
    record->next_entry_at_fold = document.history().next_entry_id;
    state.seen_generation = generation;
    if (const ChangeSets* folded = change_sets_in(sets)) record->sets = *folded;
    if (record->changed) {
      if (record->sets.signing) state.pending_signature = record->sets.signing;
      for (const std::uint8_t category : record->sets.sanitise_categories) state.sanitised[category] = true;
      merge_change_sets(state.since_base, record->sets);
    }
    release_transient_state(document);
    return record;
  }

  // Undo and redo keep what later steps changed: each object goes back by a
  // three-way merge.
  std::expected<ReplayedEntry, DocumentError> apply_history_entry(Document& document,
                                                                  const HistoryEntry& entry) const override {
    return replay_history_entry(document, entry);
  }

  void fold_replayed(Document& document, const ChangeRecord* record, StepDirection direction) const override {
    EditState& state = document.edit_state<EditState>();
    if (direction == StepDirection::Undo) drop_signing_without_field(document, state);
    // The session raises the generation after the fold; the next commit compares
    // against the raised one.
    state.seen_generation = document.history().generation + 1;
    // The session releases what a document back at its base no longer needs once the
    // replay has settled.
    if (const CommittedChanges* replayed = committed(record)) merge_change_sets(state.since_base, replayed->sets);
  }

  ChangeRecordHandle combine(const ChangeRecord* older, const ChangeRecord* newer) const override {
    auto record = std::make_shared<CommittedChanges>();
    if (const CommittedChanges* first = committed(older)) *record = *first;
    if (const CommittedChanges* second = committed(newer)) {
      merge_change_sets(record->sets, second->sets);
      record->changed = record->changed || second->changed;
    }
    return record;
  }

  ChangeRecordHandle mirror(const ChangeRecord* record) const override {
    auto mirrored = std::make_shared<CommittedChanges>();
    if (const CommittedChanges* original = committed(record)) *mirrored = *original;
    mirrored->sets = mirror_change_sets(std::move(mirrored->sets));
    return mirrored;
  }

  bool changes_nothing(const ChangeRecord* record) const override {
    const CommittedChanges* changes = committed(record);
    return changes == nullptr || !changes->changed;
  }

  EditReportHandle report(const Document& document, const ChangeRecord* record) const override {
    const CommittedChanges* changes = committed(record);
    if (changes == nullptr) {
      // A run never committed (a preview) still says what its sanitise step found.
      records::EditReport uncommitted = report_after_log(nullptr, false);
      if (const auto* run = dynamic_cast<const OpChangeRecord*>(record); run != nullptr && run->sanitise)
        uncommitted.sanitised = write_sanitise_report_json(*run->sanitise);
      return std::make_shared<const records::EditReport>(std::move(uncommitted));
    }
    // The report's changed tells of objects written, which is a step of the history: a
    // protection change alone is pending for the save, and changes no object.
    const bool stepped = document.history().next_entry_id != changes->next_entry_at_fold;
    return std::make_shared<const records::EditReport>(
        report_after_log(&changes->sets, changes->changed && stepped));
  }

  void release_transient_state(Document& document) const override {
    const cos::StoreState& store = document.store().state();
    EditState& state = document.edit_state<EditState>();
    if (store.slot_count() != 0 || store.trailer_override() != nullptr) return;
    if (document.pending_protection() || state.pending_signature || document.pending_rewrite()) return;
    state.since_base = ChangeSets{};
    state.sanitised.clear();
  }

  std::optional<records::PendingSignature> pending_signature(const Document& document) const override {
    const EditState* state = document.find_edit_state<EditState>();
    if (state == nullptr) return std::nullopt;
    return state->pending_signature;
  }

  void signing_completed(Document& document) const override {
    if (document.find_edit_state<EditState>() != nullptr) document.edit_state<EditState>().pending_signature.reset();
  }

  std::shared_ptr<const records::ChangeState> save_change_state(const Document& document) const override {
    auto changes = std::make_shared<records::ChangeState>();
    const EditState* state = document.find_edit_state<EditState>();
    if (state != nullptr) {
      const ChangeSets& since = state->since_base;
      // The change categories are listed in the order of the saving code's classes.
      for (const ChangeCategory category : since.categories) changes->classes.insert(static_cast<std::uint8_t>(category));
      changes->annotation_operations = since.annotation_changes;
      changes->attachment_operations = since.attachment_changes;
      changes->field_operations = since.field_changes;
      changes->form_filled = since.fields_with_values;
    }
    // What reached the store by other ways than the operations (a repaired file's
    // recovered pages, for one) counts as a change of the document.
    const cos::StoreState& store = document.store().state();
    if (changes->classes.empty() && (store.slot_count() != 0 || store.trailer_override() != nullptr))
      changes->classes.insert(static_cast<std::uint8_t>(ChangeCategory::structure));
    changes->rewrite = document.pending_protection().has_value();
    return changes;
  }
};

const std::shared_ptr<const Services>& services() {
  static const auto made = std::make_shared<const Services>();
  return made;
}

}  // namespace

std::shared_ptr<const EditServices> edit_services() { return services(); }
std::shared_ptr<const ChangeRecordServices> change_record_services() { return services(); }

}  // namespace osmirapdf::ops
