#pragma once

// Taking fields and widgets out of a form's field tree. Every step works through the
// object store, writes an object only when its value really changes and never
// deletes one: what leaves the tree stays in the file, unreferenced, for the caller
// to deal with. A missing AcroForm, Fields or Kids, or an entry of an unexpected
// kind, is no error: the step does nothing.

#include <cstdint>
#include <expected>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The object leaves its parent's Kids, and a parent left without kids leaves its own
// parent in turn; the first node without a Parent leaves the AcroForm's Fields. The
// climb stops at a parent met before, and after as many steps as the document has
// objects.
[[nodiscard]] std::expected<void, cos::ReadError> detach_field(cos::ObjectStore& store, syntax::ObjectId object);

// Every reference to the child leaves the parent's Kids (an indirect Kids array is
// rewritten in its own object).
[[nodiscard]] std::expected<void, cos::ReadError> remove_kid(cos::ObjectStore& store, syntax::ObjectId parent,
                                                            syntax::ObjectId child);

// Whether the object's Kids, direct or through a reference, is a non-empty array.
[[nodiscard]] std::expected<bool, cos::ReadError> has_kids(cos::ObjectStore& store, std::uint32_t number);

// Every element equal to the reference leaves the indirect array object.
[[nodiscard]] std::expected<void, cos::ReadError> remove_from_array_object(cos::ObjectStore& store,
                                                                          syntax::ObjectId array,
                                                                          syntax::ObjectId reference);

// The reference leaves the Fields of an AcroForm that is an object of its own.
[[nodiscard]] std::expected<void, cos::ReadError> remove_from_acroform_fields(cos::ObjectStore& store,
                                                                             syntax::ObjectId acroform,
                                                                             syntax::ObjectId reference);

}  // namespace osmirapdf::ops
