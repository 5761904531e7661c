/*
 * Follows the text, line and colour state through an object's operations, so that an edit can wrap
 * new operations round a piece of text and then give back what was in force. A state is seeded
 * from the object's starting parameters by rewrite_state_from and then advanced one operation at a
 * time by update_rewrite_state, which has to see the operations in stream order. Colours and the
 * font are held as operations or operands instead of values, ready to be written out again. The
 * remaining functions build such operations for a colour or turn a fill operation into its
 * stroking twin.
 */
#include "osmirapdf/content/edit/rewrite_state.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "osmirapdf/content/walk.hpp"

namespace osmirapdf::content {

namespace {

using syntax::Object;

// The first operand as a number, or the fallback.
double first_number(const ContentOp& op, double fallback) {
  if (op.operands.empty()) return fallback;
  return op.operands.front().number().value_or(fallback);
}

// Line moves count from the start of the line, not from where the last glyph ended, so the text
// matrix falls back to the line matrix. Before a BT or Tm the position is unknown and stays so.
void move_line(RewriteTextState& state, double tx, double ty) {
  if (!state.matrix_set) return;
  state.line_matrix = translated(state.line_matrix, tx, ty);
  state.text_matrix = state.line_matrix;
}

std::vector<Object> component_operands(const PaintColour& colour) {
  std::vector<Object> operands;
  operands.reserve(colour.components.size() + 1);
  for (const double component : colour.components) operands.push_back(number_operand(component));
  return operands;
}

// Drops every operation but the colour space selection, then appends the new one.
void set_components(std::vector<ContentOp>& ops, const ContentOp& op, syntax::BytesView space) {
  // After cs, scn, scn the list holds the cs and the latest scn, so it does not grow with each
  // colour change.
  std::erase_if(ops, [&](const ContentOp& kept) { return kept.operator_text != space; });
  ops.push_back(op);
}

}  // namespace

RewriteTextState rewrite_state_from(const GraphicsParams& start) {
  RewriteTextState state;
  // Any other kind of font leaves font_operands unset, and a rewrite that needs the font or its
  // size has to check for that.
  if (const auto* font = std::get_if<font_ref::Resource>(&start.font)) {
    state.font_operands =
        std::vector<Object>{syntax::new_name_object(font->name), number_operand(start.font_size)};
  }
  state.fill_colour_ops = colour_state_ops(start.non_stroking_colour, false);
  state.stroke_colour_ops = colour_state_ops(start.stroking_colour, true);
  state.rise = start.rise;
  state.render_mode = static_cast<double>(start.render_mode);
  state.line_width = start.line_width;
  state.leading = start.leading;
  return state;
}

model::Matrix translated(const model::Matrix& m, double tx, double ty) {
  // The offset goes in front of the matrix, so it is scaled by it: moving {2, 0, 0, 2, 10, 20} by
  // (5, 0) gives an origin of (20, 20).
  return model::matrix_concat(model::Matrix{1, 0, 0, 1, tx, ty}, m);
}

void update_rewrite_state(RewriteTextState& state, const ContentOp& op) {
  const syntax::BytesView text = op.operator_text;
  if (text == "BT") {
    state.matrix_set = true;
    state.text_matrix = model::Matrix{};
    state.line_matrix = model::Matrix{};
  } else if (text == "Tm") {
    std::vector<double> numbers;
    for (const Object& operand : op.operands) {
      if (const auto value = operand.number()) numbers.push_back(*value);
    }
    // Operands that are not numbers were skipped above, so a malformed Tm falls short of six and
    // leaves both matrices as they were.
    if (numbers.size() != 6) return;
    state.matrix_set = true;
    state.text_matrix = model::Matrix{numbers[0], numbers[1], numbers[2],
                                      numbers[3], numbers[4], numbers[5]};
    state.line_matrix = state.text_matrix;
  } else if (text == "Td" || text == "TD") {
    const double tx = operand_number(op.operands, 0);
    const double ty = operand_number(op.operands, 1);
    // TD sets the leading as well as moving: 0 -14 TD leaves a leading of 14, and a later T* then
    // moves by -14.
    if (text == "TD") state.leading = -ty;
    move_line(state, tx, ty);
  } else if (text == "T*") {
    move_line(state, 0, -state.leading);
  } else if (text == "TL") {
    state.leading = first_number(op, 0);
  } else if (text == "Tr") {
    state.render_mode = first_number(op, 0);
  } else if (text == "Ts") {
    state.rise = first_number(op, 0);
  } else if (text == "w") {
    // A missing width falls back to 1, the PDF default, where the other operators here fall back
    // to 0.
    state.line_width = first_number(op, 1);
  } else if (text == "Tf") {
    // The operands are kept unchecked, so there may be fewer than two and the size may not be a
    // number.
    state.font_operands = op.operands;
  } else if (text == "CS" || text == "RG" || text == "G" || text == "K") {
    // These operators choose the colour space and reset the colour in one go, so nothing recorded
    // earlier is needed to repeat them.
    state.stroke_colour_ops = {op};
  } else if (text == "cs" || text == "rg" || text == "g" || text == "k") {
    state.fill_colour_ops = {op};
  } else if (text == "SC" || text == "SCN") {
    set_components(state.stroke_colour_ops, op, "CS");
  } else if (text == "sc" || text == "scn") {
    set_components(state.fill_colour_ops, op, "cs");
  }
}

// Gives the operations that select a colour from scratch. Device spaces need one operation; the
// others need the space first and then its components, since SCN and scn are read in the space in
// force.
std::vector<ContentOp> colour_state_ops(const PaintColour& colour, bool stroking) {
  const auto pick = [&](std::string_view stroke, std::string_view fill) {
    return stroking ? stroke : fill;
  };
  std::vector<ContentOp> ops;
  std::visit(
      [&]<typename Space>(const Space& space) {
        if constexpr (std::is_same_v<Space, colour_space::DeviceGray>) {
          ops.push_back(content_op_from_text(pick("G", "g"), component_operands(colour)));
        } else if constexpr (std::is_same_v<Space, colour_space::DeviceRgb>) {
          ops.push_back(content_op_from_text(pick("RG", "rg"), component_operands(colour)));
        } else if constexpr (std::is_same_v<Space, colour_space::DeviceCmyk>) {
          ops.push_back(content_op_from_text(pick("K", "k"), component_operands(colour)));
        } else if constexpr (std::is_same_v<Space, colour_space::Pattern>) {
          ops.push_back(content_op_from_text(pick("CS", "cs"), {syntax::new_name_object("Pattern")}));
          std::vector<Object> operands = component_operands(colour);
          // The pattern name goes last, after the components that tint an uncoloured pattern, as
          // SCN and scn expect.
          if (colour.pattern) operands.push_back(syntax::new_name_object(*colour.pattern));
          ops.push_back(content_op_from_text(pick("SCN", "scn"), std::move(operands)));
        } else {
          ops.push_back(content_op_from_text(pick("CS", "cs"), {syntax::new_name_object(space.name)}));
          ops.push_back(content_op_from_text(pick("SCN", "scn"), component_operands(colour)));
        }
      },
      colour.space);
  return ops;
}

ContentOp device_fill_op(const Colour& colour) {
  return std::visit(
      [](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, colour::Gray>) {
          return content_op_from_text("g", {number_operand(c.gray)});
        } else if constexpr (std::is_same_v<C, colour::Rgb>) {
          return content_op_from_text("rg", {number_operand(c.r), number_operand(c.g), number_operand(c.b)});
        } else {
          return content_op_from_text("k", {number_operand(c.c), number_operand(c.m), number_operand(c.y),
                                            number_operand(c.k)});
        }
      },
      colour);
}

// The operands carry over unchanged. An operation with no twin in the table, including one that
// already strokes, comes back as it is.
ContentOp to_stroking_op(const ContentOp& op) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTwins = {
      {{"g", "G"}, {"rg", "RG"}, {"k", "K"}, {"cs", "CS"}, {"sc", "SC"}, {"scn", "SCN"}}};
  for (const auto& [fill, stroke] : kTwins) {
    if (op.operator_text == fill) return content_op_from_text(stroke, op.operands);
  }
  return op;
}

}  // namespace osmirapdf::content
