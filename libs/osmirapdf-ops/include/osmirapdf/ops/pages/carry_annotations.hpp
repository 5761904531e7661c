#pragma once

// The annotations of a copied page made to fit their new home: those that must not
// come along dropped, each pointed at its page, its NM renamed, its destination and
// actions carried so that links work where their target came along.

#include <cstdint>
#include <expected>
#include <set>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/pages/carry.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// One added page. Without the carry flag only widgets stay; the left-out widgets never
// do. A link whose target can't be carried is dropped and its page listed in the
// result, once per link.
[[nodiscard]] std::expected<void, OpError> carry_annotations(cos::ObjectStore& target, syntax::ObjectId page,
                                                             bool carry, const std::set<syntax::ObjectId>& left_out,
                                                             CarryContext& context, CarryResult& result);

// Carries the dictionary's AA, in place: the entries whose action can't be carried go.
[[nodiscard]] std::expected<void, OpError> carry_additional_actions(CarryContext& context,
                                                                    cos::ObjectStore& target,
                                                                    syntax::Dictionary& dict);

// A direct string NM becomes its text, "-" and the number.
void rewrite_annotation_name(syntax::Dictionary& annotation, std::uint32_t number);

}  // namespace osmirapdf::ops
