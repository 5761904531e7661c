#pragma once

// Taking fields and widgets out of a form's field tree. Every step works through the
// object store and writes an object only when its value really changes; only a
// detaching asked to deletes the groups it empties: anything else that leaves the
// tree stays in the file, unreferenced, for the caller to deal with. A missing AcroForm, Fields or Kids, or an entry of an unexpected
// kind, is no error: the step does nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// What a detaching does with a group it leaves without kids: a page operation keeps
// it in the file, unreferenced; deleting or moving a field deletes it.
enum class EmptiedGroups : std::uint8_t { Keep, Delete };

// The node's /Parent when that is a reference; none for a node at the top level or
// an object that is missing or no dictionary.
[[nodiscard]] std::expected<std::optional<syntax::ObjectId>, cos::ReadError> field_parent_ref(
    const cos::ObjectStore& store, syntax::ObjectId node);

// The object leaves the Kids of the parent given (the caller reads it, as the object
// may already be gone or hang under a new parent), or without one the AcroForm's
// Fields. A parent whose Kids array that leaves empty goes the same way from its own
// parent, and so on up; an emptied Fields stays. The climb stops at a parent met
// before, and after as many steps as the document has objects.
[[nodiscard]] std::expected<void, cos::ReadError> detach_field(cos::ObjectStore& store, syntax::ObjectId object,
                                                              std::optional<syntax::ObjectId> parent,
                                                              EmptiedGroups groups);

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

// Every element that is a reference to an object of the set leaves the list; the
// rest keep their order.
void remove_references_in_set(syntax::Array& list, const std::set<syntax::ObjectId>& removed);

// The objects of the set leave an indirect /CO array object, or the /CO of an AcroForm
// that is an object of its own.
[[nodiscard]] std::expected<void, cos::ReadError> filter_co_array_object(cos::ObjectStore& store,
                                                                        syntax::ObjectId array,
                                                                        const std::set<syntax::ObjectId>& removed);
[[nodiscard]] std::expected<void, cos::ReadError> filter_acroform_co(cos::ObjectStore& store,
                                                                    syntax::ObjectId acroform,
                                                                    const std::set<syntax::ObjectId>& removed);

// After fields were flattened away: the removed objects leave /CO wherever it lives;
// /XFA goes, since it describes the form as it was; when only signature fields (or
// none) remain, /NeedAppearances and /CO go too. The AcroForm itself stays, its Fields
// empty or not. Answers whether an XFA part was dropped from a form that still has
// fields to fill.
[[nodiscard]] std::expected<bool, cos::ReadError> tidy_acroform(cos::ObjectStore& store,
                                                               const std::set<syntax::ObjectId>& removed);

}  // namespace osmirapdf::ops
