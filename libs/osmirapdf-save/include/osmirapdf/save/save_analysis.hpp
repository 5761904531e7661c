#pragma once

// What a save must respect, computed fresh before every plan and every write: the
// signatures and what each protects, what the pending changes break, why only a
// full rewrite can save the document, the conformance claims the changes break and
// how the encryption is to be treated. The analysis never changes the document.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/save/document_view.hpp"
#include "osmirapdf/finding.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/save/change_state.hpp"
#include "osmirapdf/save/signature_impact.hpp"
#include "osmirapdf/save/signature_survey.hpp"
#include "osmirapdf/save/signature_value.hpp"
#include "osmirapdf/save_error.hpp"

namespace osmirapdf::save {

// "repairedBase", "encryptionChange", "noBase", "rewriteRequested".
enum class RewriteReason : std::uint8_t {
  RepairedBase,
  EncryptionChange,  // added by the planner, never by the analysis
  NoBase,
  RewriteRequested,
};
std::string_view rewrite_reason_name(RewriteReason reason);

// The document's pending protection change.
enum class ProtectionChange : std::uint8_t { None, RemoveEncryption, SetEncryption };

struct Certification {
  std::optional<std::uint64_t> revision;
  std::optional<std::uint64_t> signed_end;
  std::optional<syntax::ObjectId> value_id;
  std::uint8_t level = 1;  // the DocMDP permission level, 1 to 3
  bool invalid = false;
  friend bool operator==(const Certification&, const Certification&) = default;
};

struct FormIndexes {
  // Page → the annotations its /Annots lists by reference.
  std::map<model::ElementId, std::set<model::ElementId>> page_annotations;
  // Annotation → the fully qualified field name of it and its /Parent chain.
  std::map<model::ElementId, std::string> annotation_names;
  friend bool operator==(const FormIndexes&, const FormIndexes&) = default;
};

struct FieldName {
  std::string name;
  // The transforms the field's /Lock adds.
  std::vector<SignatureTransform> lock;
  friend bool operator==(const FieldName&, const FieldName&) = default;
};

struct SaveAnalysis {
  std::optional<FormIndexes> form_indexes;
  std::optional<Certification> certification;
  std::vector<SignatureSummary> signatures;
  std::vector<RewriteReason> rewrite_reasons;
  std::vector<Violation> violations;
  bool signatures_malformed = false;
  bool unchanged = true;
  SignatureAnalysis signature_analysis;
  std::vector<ConformanceFinding> conformance_findings;
  std::vector<model::ElementId> attachments_a;
  std::vector<model::ElementId> attachments_b;
  std::map<model::ElementId, std::string> widget_names;
  std::map<model::ElementId, FieldName> field_names;
  bool pending_rewrite_state = false;
  bool metadata_edited = false;
  bool keeps_encryption = false;
  bool removes_encryption = false;
  bool needs_owner_password = false;
};

// The services the analysis asks of other subsystems; the defaults stand in until
// the forms and conformance subsystems provide theirs.
struct AnalysisServices {
  std::function<std::expected<std::vector<model::FieldRecord>, cos::ReadError>(const DocumentView&)>
      read_form;
  std::function<std::expected<std::vector<ConformanceFinding>, SaveError>(const DocumentView&,
                                                                          const ChangeState&)>
      check_conformance;
};
// The form from the model's field tree, and a conformance check that finds nothing.
AnalysisServices default_analysis_services();

// What the analysis reads besides the document.
struct AnalysisInput {
  ChangeState changes;
  ProtectionChange protection = ProtectionChange::None;
  // The document-level edited metadata items and their guard flag.
  std::set<std::uint8_t> document_edited_metadata;
  bool metadata_guard = false;
};

[[nodiscard]] std::expected<SaveAnalysis, SaveError> analyse_save(
    const DocumentView& document, const AnalysisInput& input,
    const AnalysisServices& services = default_analysis_services());

}  // namespace osmirapdf::save
