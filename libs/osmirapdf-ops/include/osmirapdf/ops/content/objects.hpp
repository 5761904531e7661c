#pragma once

// The content objects of a page as the content operations name them. An operation
// never names operators or offsets: it names an object by its ordinal in the page's
// parsed content and the hash of the object's bytes, so that a log written against
// one state of a page refuses to touch another. Everything here reads; nothing is
// written to the document.

#include <cstdint>
#include <expected>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::ops {

// What an object's hash is taken over: the joined content from the start of its
// first operation's span to the end of its last's (empty when that runs backwards or
// past the content), or, once an edit made any of its operations, its operations
// written out, operands each followed by a space, operations one per line.
syntax::Bytes content_object_bytes(const content::PageContent& content, const content::ContentObject& object);

// 64-bit FNV-1a; the offset basis for no bytes.
std::uint64_t content_object_hash(syntax::BytesView bytes);

// The id of the object the reference names. content-object-stale, carrying the
// ordinal, when the content was loaded for another page, when there is no object at
// the ordinal, or when that object's bytes hash otherwise.
[[nodiscard]] std::expected<std::uint32_t, OpError> resolve_object_ref(const content::PageContent& content,
                                                                     const records::ElementId& page,
                                                                     const ObjectRef& ref);

// Walks the page's content as the content was parsed from it (its own source text,
// so walked and parsed operations meet at the same offsets), filling every object's
// kind, bounds in the page's view frame and state snapshots. The walk's warnings go
// to the document; in strict reading the first one is the failure.
[[nodiscard]] std::expected<void, cos::ReadError> locate_content_objects(const cos::Reader& reader,
                                                                       const model::PageHandle& page,
                                                                       content::PageContent& content,
                                                                       const model::PageGeometry& geometry);

}  // namespace osmirapdf::ops
