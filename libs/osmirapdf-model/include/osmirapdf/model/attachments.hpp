#pragma once

// Every attached file of a document: the file specifications reached from the
// EmbeddedFiles name tree, the associated-file arrays of the catalog, pages and
// annotations, and file-attachment annotations. A file specification is listed
// once with every place that leads to it. Reading only; no warnings.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// The order is the value's index in query answers.
enum class AfRelationship : std::uint8_t {
  Source,
  Data,
  Alternative,
  Supplement,
  EncryptedPayload,
  FormData,
  Schema,
  Unspecified,
};

std::string_view af_relationship_name(AfRelationship relationship);
std::optional<AfRelationship> parse_af_relationship(syntax::BytesView name);

struct EmbeddedFilesHolder {
  friend bool operator==(const EmbeddedFilesHolder&, const EmbeddedFilesHolder&) = default;
};
struct DocumentHolder {
  friend bool operator==(const DocumentHolder&, const DocumentHolder&) = default;
};
struct PageHolder {
  ElementId page;
  friend bool operator==(const PageHolder&, const PageHolder&) = default;
};
struct AnnotationHolder {
  ElementId page;
  ElementId annotation;
  friend bool operator==(const AnnotationHolder&, const AnnotationHolder&) = default;
};
struct FileAttachmentHolder {
  ElementId page;
  ElementId annotation;
  friend bool operator==(const FileAttachmentHolder&, const FileAttachmentHolder&) = default;
};
struct ObjectHolder {
  std::uint32_t number = 0;
  friend bool operator==(const ObjectHolder&, const ObjectHolder&) = default;
};
using AttachmentHolder = std::variant<EmbeddedFilesHolder, DocumentHolder, PageHolder,
                                      AnnotationHolder, FileAttachmentHolder, ObjectHolder>;

// "embeddedFiles", "document", "page", "annotation", "fileAttachment", "object".
std::string_view attachment_holder_kind(const AttachmentHolder& holder);

struct AttachmentRecord {
  ElementId id;  // kind Attachment
  std::optional<std::string> key;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> mime;
  std::optional<std::uint64_t> size;
  std::optional<syntax::PdfDate> created;
  std::optional<syntax::PdfDate> modified;
  std::optional<std::array<std::uint8_t, 16>> checksum;
  std::optional<AfRelationship> relationship;
  bool embedded = false;
  std::vector<AttachmentHolder> holders;
  friend bool operator==(const AttachmentRecord&, const AttachmentRecord&) = default;
};

// An indirect file specification, or a direct one at a position.
using FilespecLocation = std::variant<syntax::ObjectId, ValuePosition>;

struct AttachmentEntry {
  AttachmentRecord record;
  syntax::Dictionary filespec;
  FilespecLocation location;
};

struct AttachmentInventory {
  std::vector<AttachmentEntry> entries;
  // Indirect file specifications by number (the generation is not compared).
  std::map<std::uint32_t, std::size_t> by_number;
  // Catalog, page and annotation objects already looked at.
  std::set<std::uint32_t> inspected;
};

template <class T>
using AttachResult = std::expected<T, cos::ReadError>;

[[nodiscard]] AttachResult<void> collect_attachments(const cos::Reader& reader, AttachmentInventory& inventory);
[[nodiscard]] AttachResult<std::vector<AttachmentEntry>> attachment_entries(const cos::Reader& reader);
[[nodiscard]] AttachResult<std::vector<AttachmentRecord>> list_attachments(const cos::Reader& reader);
[[nodiscard]] AttachResult<std::optional<AttachmentEntry>> find_attachment(const cos::Reader& reader,
                                                             const ElementId& id);

struct AttachmentLocation {
  FilespecLocation location;
  syntax::Dictionary filespec;
};
[[nodiscard]] AttachResult<std::optional<AttachmentLocation>> attachment_by_id(const cos::Reader& reader,
                                                                 const ElementId& id);

// A copy of the value an identifier designates; references along the path are not
// followed.
[[nodiscard]] AttachResult<std::optional<syntax::Object>> element_value(const cos::Reader& reader,
                                                          const ElementId& id);

[[nodiscard]] AttachResult<AttachmentRecord> read_filespec(const cos::Reader& reader, ElementId id,
                                             const syntax::Dictionary& filespec);

// Adds the elements of the holder's AF array, each with a copy of the template.
[[nodiscard]] AttachResult<void> read_associated_files(const cos::Reader& reader,
                                         AttachmentInventory& inventory,
                                         const syntax::Dictionary& holder_dict,
                                         const ValuePosition& holder_position,
                                         const AttachmentHolder& holder);

// A reference already listed only gains the holder (and the key when it had none);
// a direct value needs a position to be listed.
[[nodiscard]] AttachResult<void> add_attachment(const cos::Reader& reader, AttachmentInventory& inventory,
                                  const syntax::Object& value,
                                  const std::optional<ValuePosition>& position,
                                  const AttachmentHolder& holder,
                                  std::optional<std::string> key);

// EF/UF, else EF/F, resolved; none when EF is not a dictionary or has neither key.
[[nodiscard]] AttachResult<std::optional<syntax::SharedObject>> embedded_file_stream(
    const cos::Reader& reader, const syntax::Dictionary& filespec);

}  // namespace osmirapdf::model
