/*
 * Works out what a save would do to a document's signatures and encryption, before anything is
 * written. `analyse_save` surveys the signatures first, because the result decides what else is
 * read: a field lock brings in the form, the field names and a walk over the pages, usage rights
 * bring in the attachments. The pending changes are then held against the survey to collect
 * violations, and the rewrite reasons and encryption flags come from the reader and the input.
 * Form reading and the conformance check go through `AnalysisServices`, so a caller can replace
 * either.
 */
#include "osmirapdf/save/save_analysis.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::save {

using records::SignatureKind;

namespace {

using syntax::Dictionary;
using syntax::Object;

std::expected<std::vector<model::FieldRecord>, cos::ReadError> form_fields(const DocumentView& document) {
  OSMIRA_TRY(model::FormModel form, model::read_acroform(document.store->reader()));
  return std::move(form.fields);
}

// One `FieldMdp` transform on one signature is enough, whatever its action. `analyse_save` reads
// the form and walks the pages only when this holds, so names and locks stay empty otherwise.
bool has_field_lock(const SignatureAnalysis& analysis) {
  return std::any_of(analysis.signatures.begin(), analysis.signatures.end(), [](const auto& entry) {
    return std::any_of(entry.info.transforms.begin(), entry.info.transforms.end(),
                       [](const auto& t) { return std::holds_alternative<FieldMdp>(t); });
  });
}

bool has_usage_rights(const SignatureAnalysis& analysis) {
  return std::any_of(analysis.signatures.begin(), analysis.signatures.end(), [](const auto& entry) {
    return std::any_of(entry.info.transforms.begin(), entry.info.transforms.end(),
                       [](const auto& t) { return std::holds_alternative<Ur>(t); });
  });
}

// Whether the edits may have changed what a signature survey sees, so that the
// survey must read the base file as it was.
bool survey_needs_base(const DocumentView& document, const ChangeState& changes,
                       std::uint64_t next_number) {
  const auto& state = document.store->state();
  const bool store_changes = state.slot_count() > 0 || state.trailer_override() != nullptr;
  // Without edits the store still shows the base, and with an empty source there is no base to
  // reopen. In both cases the store itself can be surveyed.
  if (!store_changes || document.store->reader().source()->source().is_empty()) return false;
  // Records without names are passed over. An object number counts only when the base could
  // already hold it: with `next_number` at 41, a change to object 40 calls for the base survey,
  // while one to the new object 41 does not by its number alone.
  return std::any_of(changes.field_changes.begin(), changes.field_changes.end(), [&](const auto& r) {
    return !r.names.empty() &&
           (r.flagged || r.has_second_value ||
            (r.object_number && *r.object_number < next_number));
  });
}

// Opens the same source a second time, with the password, limits and strictness of the first
// reader, so that it is read under the same conditions. The survey then runs on a new store that
// has none of the edits; the signature scan setting has to be carried over by hand.
std::expected<SignatureAnalysis, SaveError> survey_base(const DocumentView& document) {
  const cos::Reader& reader = document.store->reader();
  cos::OpenOptions options;
  if (reader.password()) options.password = syntax::SecretBytes(reader.password()->view());
  options.limits = reader.limits();
  options.strict = reader.strict();
  OSMIRA_TRY(auto fresh, cos::open_reader(reader.source(), options));
  cos::ObjectStore store(std::move(fresh));
  store.set_signature_scan(document.store->signature_scan());
  return survey_signatures(store);
}

std::expected<FormIndexes, SaveError> page_walk(const cos::Reader& reader) {
  FormIndexes indexes;
  OSMIRA_TRY(const auto tree, model::read_page_tree(reader));
  for (std::size_t index = 0; index < tree.pages.size(); ++index) {
    // Indexing creates the entry before the checks below, so a page without a usable /Annots is
    // still listed, with no annotations.
    auto& annotations = indexes.page_annotations[tree.ids[index]];
    const Object* annots = syntax::dict_get(tree.pages[index].dict, "Annots");
    if (annots == nullptr) continue;
    OSMIRA_TRY(const auto list, cos::resolve(reader, *annots));
    const auto* array = list->as_array();
    if (array == nullptr) continue;
    for (const Object& element : *array) {
      const auto* id = element.as_reference();
      // A direct annotation dictionary has no object id to be indexed under and is skipped.
      if (id == nullptr) continue;
      auto annotation = model::ElementId::of_object(model::IdKind::Annot, *id);
      // The same annotation may be listed more than once, and its name is looked up only the first
      // time. An annotation with no field name is kept under an empty string, so the lookup is not
      // repeated for it.
      if (!indexes.annotation_names.contains(annotation)) {
        OSMIRA_TRY(const auto name, model::field_qualified_name(reader, *id));
        indexes.annotation_names.emplace(annotation, name.value_or(std::string()));
      }
      annotations.insert(std::move(annotation));
    }
  }
  return indexes;
}

// From revision 3 on, the mask also holds fill, accessibility, assemble and high-quality print.
bool needs_owner_password(const cos::Reader& reader) {
  return !cos::permissions_unrestricted(reader.security() ? &*reader.security() : nullptr);
}

}  // namespace

std::string_view rewrite_reason_name(RewriteReason reason) {
  // The enumerator's value is the index here, so the names must stay in the order of
  // `RewriteReason`. A value past the last name throws from `at`.
  static constexpr std::array<std::string_view, 4> names = {
      "repairedBase", "encryptionChange", "noBase", "rewriteRequested"};
  return names.at(static_cast<std::size_t>(reason));
}

AnalysisServices default_analysis_services() {
  return {form_fields,
          [](const DocumentView&, const ChangeState&)
              -> std::expected<std::vector<ConformanceFinding>, SaveError> { return {}; }};
}

std::expected<SaveAnalysis, SaveError> analyse_save(const DocumentView& document,
                                                    const AnalysisInput& input,
                                                    const AnalysisServices& services) {
  if (document.transaction_open) {
    return std::unexpected(
        SaveError(OpError(OpError::Kind::NestedTransaction, "an edit transaction is open")));
  }
  const cos::Reader& reader = document.store->reader();
  const ChangeState& changes = input.changes;
  SaveAnalysis analysis;

  // The first number the base leaves free: one above its highest object, or /Size when that is
  // larger. A highest number of 12 with /Size 20 gives 20. The value is widened before the
  // addition so that it cannot wrap at 32 bits, and /Size is tested for being positive before the
  // cast, which would turn a negative one into a huge number.
  std::uint64_t next_number = reader.highest_number() ? std::uint64_t{*reader.highest_number()} + 1 : 0;
  if (const auto size = syntax::dict_get_int(reader.trailer(), "Size"); size && *size > 0) {
    next_number = std::max(next_number, static_cast<std::uint64_t>(*size));
  }

  if (survey_needs_base(document, changes, next_number)) {
    OSMIRA_TRY(analysis.signature_analysis, survey_base(document));
  } else {
    OSMIRA_TRY(analysis.signature_analysis, survey_signatures(*document.store));
  }
  const auto& entries = analysis.signature_analysis.signatures;

  const auto& state = document.store->state();
  // A pending rewrite, signature or protection change counts as a change even when no object was
  // edited. The violation checks, the conformance check and the requested rewrite below all depend
  // on this flag.
  const bool holds_changes = state.slot_count() > 0 || state.trailer_override() != nullptr ||
                             document.pending_rewrite || document.pending_signature ||
                             input.protection != ProtectionChange::None;
  analysis.unchanged = !holds_changes;

  if (reader.source()->source().is_empty()) analysis.rewrite_reasons.push_back(RewriteReason::NoBase);
  if (reader.repaired()) analysis.rewrite_reasons.push_back(RewriteReason::RepairedBase);
  // A requested rewrite is a reason only when there is something to save. The two reasons above
  // come from the base alone and are listed even for an unchanged document.
  if (holds_changes && (changes.rewrite || document.pending_rewrite)) {
    analysis.rewrite_reasons.push_back(RewriteReason::RewriteRequested);
  }

  const bool read_form = has_field_lock(analysis.signature_analysis);
  if (read_form) {
    OSMIRA_TRY(const auto fields, services.read_form(document));
    for (const auto& field : fields) {
      // Every dictionary folded into the field carries its name; each keeps its own
      // lock, read as the signature checks read one.
      std::vector<model::ElementId> ids{field.id};
      ids.insert(ids.end(), field.merged_ids.begin(), field.merged_ids.end());
      for (const model::ElementId& id : ids) {
        FieldName named{field.name, {}};
        // Only a holder that is an object id can be resolved to a dictionary. Otherwise the name
        // is still recorded, with an empty lock.
        if (const auto* object_id = std::get_if<syntax::ObjectId>(&id.holder)) {
          OSMIRA_TRY(const auto object, cos::resolve_reference(reader, object_id->number, object_id->generation));
          if (const auto* dict = object->as_dictionary()) {
            OSMIRA_TRY(named.lock, read_field_lock(reader, *dict));
          }
        }
        analysis.field_names.insert_or_assign(id, std::move(named));
      }
      for (const auto& widget : field.widgets) {
        analysis.widget_names.insert_or_assign(widget.id, field.name);
      }
    }
  }

  if (holds_changes) {
    const FieldNameOf name_of = [&reader](syntax::ObjectId id)
        -> std::expected<std::optional<std::string>, SaveError> {
      OSMIRA_TRY(const auto name, model::field_qualified_name(reader, id));
      return name;
    };
    // A fill is recorded against its field, an annotation change against its widget:
    // both are named, so that a lock passes over the fields it does not cover.
    std::map<model::ElementId, std::string> element_names = analysis.widget_names;
    // `emplace` does not overwrite, so an id that is already present as a widget keeps the
    // widget's name.
    for (const auto& [id, named] : analysis.field_names) element_names.emplace(id, named.name);
    // Without a field lock the name lookup is passed as null and `element_names` is empty, since
    // both name maps are filled only when the form was read.
    OSMIRA_TRY_VOID(change_violations(entries, changes, element_names, read_form ? &name_of : nullptr,
                                      analysis.violations));
    // Signing a field changes it as a form fill would: a lock of another signature
    // that covers it holds. The signature the signing itself stages is passed over.
    if (read_form && document.signing_field) {
      const model::ElementId& field = *document.signing_field;
      std::vector<SignatureEntry> others;
      for (const SignatureEntry& entry : entries) {
        // Holder and steps must both match for an entry to be the signed field's own. An entry
        // whose field is unknown stays among the others, so its lock is still checked.
        if (!entry.field || entry.field->holder != field.holder || entry.field->steps != field.path)
          others.push_back(entry);
      }
      // A signing field missing from the map goes in as nullopt, not as an empty name:
      // `lock_covers_field` counts a field with no known name as covered.
      const auto named = element_names.find(field);
      field_lock_violations(others, ChangeClass::Signature,
                            named != element_names.end() ? std::optional<std::string_view>(named->second)
                                                         : std::nullopt,
                            field, analysis.violations);
    }
  }

  if (read_form) {
    OSMIRA_TRY(analysis.form_indexes, page_walk(reader));
  }

  for (const auto& entry : entries) {
    analysis.signatures.push_back(entry.info.summary());
    // The first certification with a `DocMdp` transform is the one reported. A certification
    // without that transform does not end the search, so a later one can still be taken.
    if (analysis.certification || entry.info.kind != SignatureKind::Certification) continue;
    for (const auto& transform : entry.info.transforms) {
      if (const auto* docmdp = std::get_if<DocMdp>(&transform)) {
        // `DocMdp` holds the level less one, so a stored permission of 1 is reported as level 2.
        analysis.certification = Certification{entry.info.revision, entry.info.signed_end,
                                               entry.info.value_id,
                                               static_cast<std::uint8_t>(docmdp->permission + 1),
                                               docmdp->invalid};
        break;
      }
    }
  }
  analysis.signatures_malformed = analysis.signature_analysis.malformed;

  if (holds_changes) {
    // An error from this check is dropped and leaves the findings empty, whereas a failed read
    // elsewhere ends the analysis.
    if (auto findings = services.check_conformance(document, changes)) {
      analysis.conformance_findings = std::move(*findings);
    }
  }

  if (has_usage_rights(analysis.signature_analysis)) {
    OSMIRA_TRY(const auto attachments, model::list_attachments(reader));
    for (const auto& attachment : attachments) {
      // `kind` is the position of an alternative in the holder variant, so reordering that variant
      // would change what the two lists collect. An attachment held in both ways goes into both
      // lists.
      const auto held_as = [&](std::size_t kind) {
        return std::any_of(attachment.holders.begin(), attachment.holders.end(),
                           [kind](const auto& holder) { return holder.index() == kind; });
      };
      if (held_as(2)) analysis.attachments_a.push_back(attachment.id);
      if (held_as(3)) analysis.attachments_b.push_back(attachment.id);
    }
  }

  analysis.pending_rewrite_state = holds_changes && changes.second_rewrite;
  // The set in `changes` counts by itself; the set kept for the whole document counts only while
  // `metadata_guard` is on.
  analysis.metadata_edited = changes.edited_metadata.contains(1) ||
                             (input.metadata_guard && input.document_edited_metadata.contains(1));
  const bool encrypted = reader.security().has_value();
  analysis.keeps_encryption = encrypted && input.protection != ProtectionChange::SetEncryption;
  analysis.removes_encryption = input.protection == ProtectionChange::RemoveEncryption;
  // Describes the base as it was opened, whether or not this save touches the protection.
  analysis.needs_owner_password = needs_owner_password(reader);
  return analysis;
}

}  // namespace osmirapdf::save
