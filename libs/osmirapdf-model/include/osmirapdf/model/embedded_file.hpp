#pragma once

// Small writers and tests beside the model's readers: an embedded file with its file
// specification, replacing the value an identifier designates, recognising signature
// dictionaries, splitting qualified field names, and the references an entry lists.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

struct EmbeddedFileSpec {
  std::string name;
  syntax::Bytes data;
  std::string mime;  // empty: none
  std::optional<std::string> description;
  std::optional<syntax::PdfDate> created;
  std::optional<syntax::PdfDate> modified;
  AfRelationship relationship = AfRelationship::Unspecified;
};

// Adds a Flate-compressed embedded file stream and a file specification naming it;
// the caller links the file specification where it belongs. Answers its id.
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> write_embedded_file(cos::ObjectStore& store,
                                                                    const EmbeddedFileSpec& spec);

// Replaces the value at the identifier's path inside its object or the trailer.
// References along the path are not followed; a path that does not lead to a value
// leaves the document unchanged.
[[nodiscard]] std::expected<void, cos::ReadError> set_at_path(cos::ObjectStore& store, const ElementId& id,
                                                syntax::Object value);

bool is_signature_dict(const syntax::Dictionary& dict);

enum class FieldNameError : std::uint8_t {
  Empty,
  EmptyPart,
  ControlCharacter,
};

// The partial names of a qualified name, as slices of the text.
[[nodiscard]] std::expected<std::vector<std::string_view>, FieldNameError> split_field_name(
    std::string_view name);

std::array<std::uint8_t, 16> md5_digest(syntax::BytesView bytes);

// The references an entry lists: those inside the array it resolves to, or, when
// the caller accepts one, the entry's own reference.
[[nodiscard]] std::expected<std::vector<syntax::ObjectId>, cos::ReadError> entry_references(
    const cos::Reader& reader, const syntax::Dictionary& dict, syntax::BytesView key,
    bool accept_single);

}  // namespace osmirapdf::model
