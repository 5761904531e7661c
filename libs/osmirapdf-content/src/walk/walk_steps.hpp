#pragma once

// The steps of the walk that look resources up or draw forms, shared by the operator
// loop (walk.cpp) and the resource operators (resource_steps.cpp, form.cpp).

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content::walk_steps {

using Status = std::expected<void, cos::ReadError>;

// Shows the warning to the visitor, then records it; strict mode makes it the error.
Status raise(WalkContext& context, const cos::Warning& warning);

template <cos::WarningCode C>
Status raise_in_content(WalkContext& context, const GraphicsState& state, std::uint64_t offset) {
  return raise(context, cos::warning::InContent<C>{state.location.object, offset});
}

// content-resource-missing for a category at an operator's keyword.
Status warn_missing(WalkContext& context, const GraphicsState& state, std::string_view category,
                    std::uint64_t offset);

// The resource operators, each given the operands that matched its signature and the
// keyword offset.
Status apply_ext_gstate(WalkContext& context, GraphicsState& state,
                        std::span<const syntax::Object> operands, std::uint64_t offset);
Status select_font(WalkContext& context, GraphicsState& state,
                   std::span<const syntax::Object> operands, std::uint64_t offset);
Status select_colour_space(WalkContext& context, GraphicsState& state, PaintColour& colour,
                           std::span<const syntax::Object> operands, std::uint64_t offset);
Status set_colour(WalkContext& context, const GraphicsState& state, PaintColour& colour,
                  std::span<const syntax::Object> operands, std::uint64_t offset);
Status paint_shading(WalkContext& context, const GraphicsState& state,
                     std::span<const syntax::Object> operands, std::uint64_t offset);
Status draw_xobject(WalkContext& context, const GraphicsState& state,
                    std::span<const syntax::Object> operands, std::uint64_t offset);
// BMC, BDC (begin is true) and MP, DP.
Status marked_content(WalkContext& context, GraphicsState& state,
                      std::span<const syntax::Object> operands, std::uint64_t offset, bool begin);

// Draws a form XObject reached through a reference, from the parent's state.
Status draw_form(WalkContext& context, const GraphicsState& parent, std::uint64_t do_offset,
                 syntax::BytesView name, syntax::ObjectId id, const syntax::Stream& form);

}  // namespace osmirapdf::content::walk_steps
