#pragma once

// What the document description gathers from the session: the document-information
// record, costly to build and kept by the worker between changes, and the members
// read afresh each time (the metadata summary, the XMP packet, the page labels).

#include <string>

#include "osmirapdf/engine/queries/document_info.hpp"
#include "session/edit_side.hpp"

namespace osmirapdf::engine::session {

// The whole document scanned, or the first failing source's code.
[[nodiscard]] Coded<DocumentInfo> document_info(const Document& document);

// An object of "metadata", "xmp" and, when a page has a label, "labels".
[[nodiscard]] Coded<std::string> description_members(const Document& document);

}  // namespace osmirapdf::engine::session
