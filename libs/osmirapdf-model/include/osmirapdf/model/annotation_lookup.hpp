#pragma once

// Where an annotation's dictionary lives, for the operations that change it given
// only its identifier.

#include <expected>
#include <optional>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/element_id.hpp"

namespace osmirapdf::model {

using AnnotationPosition = ValuePosition;

// An identifier of an object with no path is answered at once, unread. Otherwise the
// pages' Annots arrays are searched; none when no page holds the annotation.
[[nodiscard]] std::expected<std::optional<AnnotationPosition>, cos::ReadError> locate_annotation(
    const cos::Reader& reader, const ElementId& id);

}  // namespace osmirapdf::model
