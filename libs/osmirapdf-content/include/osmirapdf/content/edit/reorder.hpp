#pragma once

// Changing the painting order of a content object. Its operations move to the new
// place inside q .. Q, after operations that set its own start state afresh with a
// cm that turns the coordinate system there into the one it was drawn in; its
// carried state stays behind at the old place. What operators cannot set again (the
// clip, transparency, blend mode, soft mask, a font chosen through an ExtGState) must
// already agree at the new place, or the move is refused.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "osmirapdf/content/edit/splice.hpp"
#include "osmirapdf/content/graphics_params.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/content/page_content.hpp"

namespace osmirapdf::content {

enum class ReorderTarget : std::uint8_t {
  Front = 0,   // after the last other object: painted over everything
  Back = 1,    // before the first other object
  Before = 2,  // just before a given object
  After = 3,   // just after a given object
};

// Moves the object; `other` names the object of Before and After. Moving an object
// where it already is changes nothing and is done. Afterwards the object keeps its id
// and kind, its start and last state are the state at the new place, and its bounds
// are unknown until it is located again; lookups by id search linearly.
[[nodiscard]] ContentEditResult reorder_object(PageContent& content, std::uint32_t id,
                                               ReorderTarget target,
                                               std::optional<std::uint32_t> other = std::nullopt);

// The object's operations as drawn at a place whose state is `at`, when it was drawn
// in `drawn`: StateMismatch when what operators cannot set differs, Unavailable when
// the CTM there cannot be inverted.
[[nodiscard]] std::expected<std::vector<ContentOp>, ContentEditRefusal> relocation_ops(
    std::span<const ContentOp> ops, const GraphicsParams& drawn, const GraphicsParams& at);

// CS or cs selecting the colour's space, then SCN or scn with its components and
// pattern name when it has any.
std::vector<ContentOp> colour_space_ops(const PaintColour& colour, bool stroke);

// Puts new operations before the operation at `index` (at the end when it is the
// count), written at that operation's source position; objects and marked sequences
// from there on move up, and an object spanning the index grows.
void insert_ops(PageContent& content, std::uint64_t index, std::vector<ContentOp> ops);

struct ObjectIndex {
  bool found = false;
  std::size_t index = 0;  // in `objects`: the match, else where the id would go
  friend bool operator==(const ObjectIndex&, const ObjectIndex&) = default;
};

ObjectIndex object_index(const PageContent& content, std::uint32_t id);

}  // namespace osmirapdf::content
