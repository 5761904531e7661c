#pragma once

// Which signatures the pending changes break, and why. A signed file stays valid
// after an incremental update only when what is appended is what its signers allowed.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/save/change_state.hpp"
#include "osmirapdf/save/signature_survey.hpp"
#include "osmirapdf/save_error.hpp"

namespace osmirapdf::save {

// "metadata", "formFill", "annotation", "signature", "pageStructure", "content",
// "document".
enum class ChangeClass : std::uint8_t {
  Metadata,
  FormFill,
  Annotation,
  Signature,
  PageStructure,
  Content,
  Document,
};
std::string_view change_class_name(ChangeClass change);

// Codes 0 to 2 are the DocMDP levels 1 to 3; all three are named "docMdp".
enum class Restriction : std::uint8_t {
  DocMdpNoChanges,
  DocMdpFormFill,
  DocMdpAnnotations,
  FieldMdp,
  UsageRights,
  SignedBytes,
  SignedWidget,
  CertifyNotFirst,
};
std::string_view restriction_name(Restriction restriction);

struct Violation {
  SignatureSummary signature;
  // The changed field or annotation; absent for findings about a whole class.
  std::optional<model::ElementId> element;
  ChangeClass change = ChangeClass::Metadata;
  Restriction restriction = Restriction::DocMdpNoChanges;
  friend bool operator==(const Violation&, const Violation&) = default;
};

using Signatures = std::span<const SignatureEntry>;

void class_violations(Signatures signatures, ChangeClass change, bool strict,
                      std::vector<Violation>& out);
void field_lock_violations(Signatures signatures, ChangeClass change,
                           std::optional<std::string_view> field_name,
                           const std::optional<model::ElementId>& element,
                           std::vector<Violation>& out);
void annotation_right_violations(Signatures signatures, records::ElementChange operation,
                                 std::vector<Violation>& out);
void form_right_violations(Signatures signatures, records::FieldChange operation,
                           std::vector<Violation>& out);
void attachment_right_violations(Signatures signatures, const std::set<records::ElementChange>& operations,
                                 std::vector<Violation>& out);
// Each signature's DocMDP finding for a change of the class, without the class's
// other restrictions.
void docmdp_violations(Signatures signatures, ChangeClass change, std::vector<Violation>& out);

// The field name of a field object, for the changed field objects of the state.
using FieldNameOf = std::function<std::expected<std::optional<std::string>, SaveError>(
    syntax::ObjectId)>;

// Walks the change state in its fixed order and appends what is not yet listed.
// `element_names` gives the field name of each widget and field element read.
// `field_name_of` is given when the form was read; without it the changed field
// objects are not examined.
[[nodiscard]] std::expected<void, SaveError> change_violations(
    Signatures signatures, const ChangeState& changes,
    const std::map<model::ElementId, std::string>& element_names,
    const FieldNameOf* field_name_of, std::vector<Violation>& out);

}  // namespace osmirapdf::save
