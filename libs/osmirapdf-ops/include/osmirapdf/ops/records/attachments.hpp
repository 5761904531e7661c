#pragma once

// The records of the attachment operations. (removeXfa has no fields: no_fields.hpp;
// the removal of conformance claims is the metadata area's: metadata/execute.hpp.)

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/ops/op_kinds.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/id_ref.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/patch.hpp"

namespace osmirapdf::ops {

// What a new attachment is attached to: only the document's embedded files, the
// document as a whole, a page or an annotation.
struct AttachToEmbeddedFiles : json::UnitVariant {};
struct AttachToDocument : json::UnitVariant {};
using AttachTarget =
    std::variant<AttachToEmbeddedFiles, AttachToDocument, json::Newtype<PageRef>, json::Newtype<AnnotRef>>;

constexpr auto json_enum(json::Tag<AttachTarget>) {
  return json::externally_tagged<AttachTarget>("AttachTarget", {"embeddedFiles", "document", "page", "annotation"});
}

// The relationship names in the order of model::AfRelationship.
inline constexpr std::array<std::string_view, 8> kAfRelationshipNames = {
    "source", "data", "alternative", "supplement", "encryptedPayload", "formData", "schema", "unspecified",
};
// A relationship is a plain string, never a one-key object.
[[nodiscard]] std::expected<model::AfRelationship, std::string> af_relationship_from_name(std::string name);
using AfRelationshipForm = json::Mapped<std::string, model::AfRelationship, &af_relationship_from_name>;

struct AttachFile {
  std::string name;
  BlobId file{};
  std::string mime;
  std::optional<std::string> description;
  std::optional<syntax::PdfDate> created;
  std::optional<syntax::PdfDate> modified;
  AttachTarget attach_to;
  model::AfRelationship relationship = model::AfRelationship::Unspecified;
  friend bool operator==(const AttachFile&, const AttachFile&) = default;
};
constexpr auto json_record(json::Tag<AttachFile>) {
  return args_record<AttachFile>(
      "AttachFile", json::required("name", &AttachFile::name), json::required<BlobIdForm>("file", &AttachFile::file),
      json::required("mime", &AttachFile::mime), json::defaulted("description", &AttachFile::description),
      json::defaulted<OptionalDateForm>("created", &AttachFile::created),
      json::defaulted<OptionalDateForm>("modified", &AttachFile::modified),
      json::defaulted("attachTo", &AttachFile::attach_to),
      json::defaulted<AfRelationshipForm>("relationship", &AttachFile::relationship));
}

// A file attached to a page is the page's change, of the document's structure, and
// adds no attachment the document lists; one attached through an annotation updates
// the annotation as well.
constexpr KindFacts change_facts(const AttachFile& args) {
  if (std::holds_alternative<json::Newtype<PageRef>>(args.attach_to)) return KindFact::none;
  if (std::holds_alternative<json::Newtype<AnnotRef>>(args.attach_to))
    return KindFact::attachment_added | KindFact::not_structure | KindFact::annotation_updated;
  return KindFact::attachment_added | KindFact::not_structure;
}

// Each field after `attachment` changes one property; absent (or null, but for the
// description, which null removes) leaves it.
struct UpdateAttachment {
  ElementId attachment;
  std::optional<std::string> name;
  syntax::Patch<std::string> description;
  std::optional<std::string> mime;
  std::optional<model::AfRelationship> relationship;
  friend bool operator==(const UpdateAttachment&, const UpdateAttachment&) = default;
};
constexpr auto json_record(json::Tag<UpdateAttachment>) {
  return args_record<UpdateAttachment>(
      "UpdateAttachment", json::required<AttachmentIdForm>("attachment", &UpdateAttachment::attachment),
      json::defaulted("name", &UpdateAttachment::name), json::defaulted("description", &UpdateAttachment::description),
      json::defaulted("mime", &UpdateAttachment::mime),
      json::defaulted<json::NullOr<AfRelationshipForm>>("relationship", &UpdateAttachment::relationship));
}

struct DeleteAttachment {
  ElementId attachment;
  friend bool operator==(const DeleteAttachment&, const DeleteAttachment&) = default;
};
constexpr auto json_record(json::Tag<DeleteAttachment>) {
  return args_record<DeleteAttachment>(
      "DeleteAttachment", json::required<AttachmentIdForm>("attachment", &DeleteAttachment::attachment));
}

// The attachment the operation takes out, which the signature checks weigh.
inline std::optional<ElementId> deleted_attachment(const DeleteAttachment& args) { return args.attachment; }

}  // namespace osmirapdf::ops
