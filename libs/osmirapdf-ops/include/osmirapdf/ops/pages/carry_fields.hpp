#pragma once

// The form fields of copied widgets joined to the target's form: each copied field
// tree attached once, pruned to the widgets that came along, and a name the target
// already uses settled by renaming the added field or by linking its widgets to the
// target's field of that name. Signature fields are left out or carried unsigned.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/graph_copy.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/pages/carry.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// What a field node's Kids hold: none (no Kids, or Kids is no array), only widgets
// (possibly none), or fields (a kid with T, a kid that is no dictionary, or the node
// itself is none).
enum class FieldShape : std::uint8_t { NoKids, WidgetKids, FieldKids };

// Pairs of source page and new page, the first min of both lengths. `names` holds the
// qualified names in use in the target and gains the names given out. Answers the
// copied widgets of signature fields left out, which must not stay on their pages.
[[nodiscard]] std::expected<std::set<syntax::ObjectId>, OpError> carry_fields(
    cos::ObjectStore& target, const cos::Reader& source, const model::CopyContext& copy,
    std::span<const records::ElementId> source_pages, std::span<const syntax::ObjectId> new_pages,
    FieldMode mode, bool carry_signatures, std::set<std::string>& names, CarryResult& result);

// Appends the field to the AcroForm's Fields (a form made when there is none), or,
// with a parent, to the parent's Kids.
[[nodiscard]] std::expected<void, OpError> add_field_to_form(cos::ObjectStore& target,
                                                             std::optional<syntax::ObjectId> parent,
                                                             syntax::ObjectId field);

// Keeps the widgets not left out and the nodes above them; false when nothing stays.
[[nodiscard]] std::expected<bool, OpError> prune_field_tree(cos::ObjectStore& target, syntax::ObjectId node,
                                                            const std::set<syntax::ObjectId>& left_out,
                                                            std::uint64_t depth);

// Moves the added root's widgets (the root itself when it is a field and widget in
// one) under the existing field.
[[nodiscard]] std::expected<void, OpError> link_fields(cos::ObjectStore& target, syntax::ObjectId added,
                                                       syntax::ObjectId existing);

// The key's value on the node or its nearest ancestor, resolved; null counts as absent.
[[nodiscard]] std::expected<std::optional<syntax::Object>, OpError> inherited_field_value(
    const cos::Reader& reader, syntax::ObjectId node, syntax::BytesView key);

// The nearest FT along Parent is Sig.
[[nodiscard]] std::expected<bool, OpError> is_signature_field(const cos::Reader& reader, syntax::ObjectId node);

[[nodiscard]] std::expected<FieldShape, OpError> field_shape(const cos::Reader& reader, syntax::ObjectId node);

}  // namespace osmirapdf::ops
