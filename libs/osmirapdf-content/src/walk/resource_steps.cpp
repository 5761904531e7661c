// What gs, Tf, CS/cs, SCN/scn, sh, Do and the marked-content operators do with the
// resources they name. A missing or unusable resource is a warning, never the end of
// the walk.

#include <utility>

#include "osmirapdf/content/resource_lookup.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "walk_steps.hpp"

namespace osmirapdf::content::walk_steps {

namespace {

using syntax::Object;

const syntax::Name* first_name(std::span<const Object> operands) {
  return operands.empty() ? nullptr : operands.front().as_name();
}

// Searches the resources of the content being walked, which inside a form may be the form's own.
LenientRead<FoundResource> lookup(WalkContext& context, const GraphicsState& state,
                                  std::string_view category, syntax::BytesView name) {
  return lookup_resource(*context.reader, state.resources.get(), category, name);
}

// A found resource that is a dictionary or a stream.
const syntax::Dictionary* found_dict(const std::optional<FoundResource>& found) {
  return found ? model::dict_of(*found->object) : nullptr;
}

// One ExtGState entry's effect; the Font entry is done by the caller.
void apply_entry(GraphicsParams& params, syntax::BytesView key, const Object& value) {
  // None for a value that is not a number, in which case the numeric keys below leave their
  // parameter unchanged.
  const std::optional<double> number = value.number();
  if (key == "D") {
    if (const syntax::Array* dash = value.as_array()) set_dash(params, *dash);
  } else if (key == "BM") {
    params.blend_mode = blend_mode(value);
  } else if (key == "SMask") {
    const syntax::Name* name = value.as_name();
    // Anything but the name None switches the mask on, including a dictionary; the mask itself is
    // not read here.
    params.soft_mask_active = name == nullptr || name->bytes() != "None";
  } else if (key == "RI") {
    if (const syntax::Name* name = value.as_name()) params.rendering_intent = name->to_bytes();
  } else if (number) {
    if (key == "CA") params.stroking_alpha = *number;
    else if (key == "ca") params.non_stroking_alpha = *number;
    else if (key == "FL") params.flatness = *number;
    else if (key == "LW") params.line_width = *number;
    else if (key == "ML") params.miter_limit = *number;
    else if (key == "LC") params.line_cap = operand_integer(value);
    else if (key == "LJ") params.line_join = operand_integer(value);
  }
}

// Expects an array of exactly two elements, font and size, which apply_ext_gstate has checked.
// Both are resolved before the state is touched, so a read error leaves the old font and size in
// place.
Status apply_font_entry(WalkContext& context, GraphicsState& state, const syntax::Array& font,
                        std::uint64_t offset) {
  OSMIRA_TRY(const auto size, resolve_number(*context.reader, font[1]));
  OSMIRA_TRY(auto object, resolve_resource_object(*context.reader, font[0]));
  font_ref::FromExtGState set;
  if (object && model::dict_of(**object) != nullptr) {
    set.font = std::move(*object);
  } else {
    OSMIRA_TRY_VOID(warn_missing(context, state, category::kFont, offset));
  }
  // Kept even when the font itself was unusable, so the selection still tells which object was
  // meant.
  if (const syntax::ObjectId* id = font[0].as_reference()) set.reference = *id;
  state.params.font = std::move(set);
  // An unreadable size becomes 0 instead of keeping the size of the previous font.
  state.params.font_size = size.value_or(0);
  return {};
}

}  // namespace

// The visitor hears of the warning first, then the reader. The status from the reader is returned,
// so callers must pass it on: an error there ends the walk.
Status raise(WalkContext& context, const cos::Warning& warning) {
  context.visitor->on_warning(warning);
  return cos::warn(*context.reader, warning);
}

// The location names the object whose content is being walked, so a warning from inside a form
// points to that form.
Status warn_missing(WalkContext& context, const GraphicsState& state, std::string_view category,
                    std::uint64_t offset) {
  return raise(context, cos::warning::ContentResourceMissing{state.location.object, category, offset});
}

// Applies the entries in dictionary order, straight to the state. If a later entry fails with a
// read error, the earlier ones have already taken effect.
Status apply_ext_gstate(WalkContext& context, GraphicsState& state,
                        std::span<const Object> operands, std::uint64_t offset) {
  const syntax::Name* name = first_name(operands);
  if (name == nullptr) return {};
  OSMIRA_TRY(const auto found, lookup(context, state, category::kExtGState, name->bytes()));
  const syntax::Dictionary* dict = found_dict(found);
  if (dict == nullptr) return warn_missing(context, state, category::kExtGState, offset);
  for (const syntax::DictEntry& entry : *dict) {
    // Resolved here so that apply_entry sees the value itself and not a reference. A null or
    // missing value leaves its parameter as it was.
    OSMIRA_TRY(const auto value, resolve_resource_object(*context.reader, entry.value));
    if (!value) continue;
    if (entry.key.bytes() == "Font") {
      const syntax::Array* font = (*value)->as_array();
      // A Font entry of any other shape is passed over without a warning.
      if (font != nullptr && font->size() == 2) {
        OSMIRA_TRY_VOID(apply_font_entry(context, state, *font, offset));
      }
      continue;
    }
    apply_entry(state.params, entry.key.bytes(), **value);
  }
  // Sent after the loop, so the visitor sees the state with all the entries applied.
  context.visitor->ext_gstate_applied(
      ExtGStateEvent{name->bytes(), *dict, state, found->reference});
  return {};
}

// Needs exactly a name and a size; with other operands the current font stays. A font that cannot
// be found still replaces the old one, under its name but without an object, so later text is not
// credited to the previous font.
Status select_font(WalkContext& context, GraphicsState& state, std::span<const Object> operands,
                   std::uint64_t offset) {
  const syntax::Name* name = first_name(operands);
  if (operands.size() != 2 || name == nullptr) return {};
  const double size = operand_number(operands, 1);
  OSMIRA_TRY(auto found, lookup(context, state, category::kFont, name->bytes()));
  font_ref::Resource selected{name->to_bytes(), nullptr, std::nullopt};
  if (found_dict(found) != nullptr) {
    // The object is moved out of found, which is why the dictionary test has to come first.
    selected.font = std::move(found->object);
    selected.reference = found->reference;
  } else {
    OSMIRA_TRY_VOID(warn_missing(context, state, category::kFont, offset));
  }
  state.params.font = std::move(selected);
  state.params.font_size = size;
  return {};
}

// The three device names and Pattern are handled without a look at the resources, so an entry of
// the same name there has no effect. Other names are looked up, and their initial components come
// from read_colour_space.
Status select_colour_space(WalkContext& context, GraphicsState& state, PaintColour& colour,
                           std::span<const Object> operands, std::uint64_t offset) {
  const syntax::Name* name = first_name(operands);
  if (name == nullptr) return {};
  const syntax::BytesView space = name->bytes();
  if (space == "DeviceGray") {
    colour = initial_colour(colour_space::DeviceGray{});
  } else if (space == "DeviceRGB") {
    colour = initial_colour(colour_space::DeviceRgb{});
  } else if (space == "DeviceCMYK") {
    colour = initial_colour(colour_space::DeviceCmyk{});
  } else if (space == "Pattern") {
    colour = initial_colour(colour_space::Pattern{});
  } else {
    OSMIRA_TRY(const auto found, lookup(context, state, category::kColorSpace, space));
    std::optional<std::vector<double>> components;
    if (found) {
      OSMIRA_TRY(components, read_colour_space(*context.reader, *found->object));
    }
    // Set after the reads, so an error leaves the old colour untouched. For a missing or unusable
    // space the colour still takes the new name, with no components, before the warning is raised.
    colour = initial_colour(colour_space::Named{name->to_bytes()});
    if (components) {
      colour.components = std::move(*components);
    } else {
      return warn_missing(context, state, category::kColorSpace, offset);
    }
  }
  return {};
}

Status set_colour(WalkContext& context, const GraphicsState& state, PaintColour& colour,
                  std::span<const Object> operands, std::uint64_t offset) {
  std::span<const Object> numbers = operands;
  // Cleared first, so that a purely numeric colour does not keep the pattern set before it.
  colour.pattern.reset();
  if (!operands.empty() && operands.back().is_name()) {
    const syntax::Name& pattern = *operands.back().as_name();
    numbers = operands.first(operands.size() - 1);
    OSMIRA_TRY(const auto found, lookup(context, state, category::kPattern, pattern.bytes()));
    if (found_dict(found) == nullptr) {
      OSMIRA_TRY_VOID(warn_missing(context, state, category::kPattern, offset));
    }
    // Recorded even after the warning, so the colour still shows which pattern was asked for.
    colour.pattern = pattern.to_bytes();
  }
  colour.components.clear();
  for (std::size_t i = 0; i < numbers.size(); ++i) colour.components.push_back(operand_number(numbers, i));
  return {};
}

// The shading is looked up to make sure it exists as a dictionary or stream; interpreting it is
// left to the visitor.
Status paint_shading(WalkContext& context, const GraphicsState& state,
                     std::span<const Object> operands, std::uint64_t offset) {
  const syntax::Name* name = first_name(operands);
  if (name == nullptr) return {};
  OSMIRA_TRY(const auto found, lookup(context, state, category::kShading, name->bytes()));
  if (found_dict(found) == nullptr) return warn_missing(context, state, category::kShading, offset);
  context.visitor->shading_painted(
      ShadingEvent{name->bytes(), *found->object, state, found->reference});
  return {};
}

// Chooses by Subtype: a form is walked at once, an image is reported to the visitor, and PS is
// passed over silently. A missing or different Subtype gets the same warning as a missing
// resource.
Status draw_xobject(WalkContext& context, const GraphicsState& state,
                    std::span<const Object> operands, std::uint64_t offset) {
  const syntax::Name* name = first_name(operands);
  if (name == nullptr) return {};
  OSMIRA_TRY(const auto found, lookup(context, state, category::kXObject, name->bytes()));
  // An XObject is a stream object of its own, so a direct one is as good as missing.
  const syntax::Stream* stream = found && found->reference ? found->object->as_stream() : nullptr;
  if (stream == nullptr) return warn_missing(context, state, category::kXObject, offset);
  const auto subtype = syntax::dict_get_name(stream->dict(), "Subtype");
  if (subtype == "PS") return {};
  if (subtype == "Form") {
    // The reference is known to be set, because stream is null without it. The local found keeps
    // the stream alive for the whole nested walk.
    return draw_form(context, state, offset, name->bytes(), *found->reference, *stream);
  }
  if (subtype == "Image") {
    context.visitor->image_placed(ImagePlacement{
        XObjectImage{*found->reference, name->bytes(), *stream}, state, state.resources});
    return {};
  }
  return warn_missing(context, state, category::kXObject, offset);
}

// Serves both the operators that open a sequence and those that mark a point, told apart by begin.
// Properties are given either as a name to look up or as a dictionary in place: /Span with a
// dictionary holding MCID 3 gives mcid 3.
Status marked_content(WalkContext& context, GraphicsState& state,
                      std::span<const Object> operands, std::uint64_t offset, bool begin) {
  const syntax::Name* tag = first_name(operands);
  if (tag == nullptr) return {};
  MarkedContentEvent event{std::nullopt, tag->bytes(), nullptr, std::nullopt, context.form_stack.size()};
  // Declared out here because event.properties points into the object it holds, which must live
  // until the visitor has been called.
  std::optional<FoundResource> found;
  if (operands.size() > 1) {
    const Object& properties = operands[1];
    if (const syntax::Name* name = properties.as_name()) {
      event.properties_name = name->bytes();
      OSMIRA_TRY(found, lookup(context, state, category::kProperties, name->bytes()));
      event.properties = found_dict(found);
      // The event is still sent, with the name but without properties, so a sequence whose
      // properties are missing opens all the same.
      if (event.properties == nullptr) {
        OSMIRA_TRY_VOID(warn_missing(context, state, category::kProperties, offset));
      }
    } else {
      event.properties = properties.as_dictionary();
    }
  }
  if (event.properties != nullptr) event.mcid = syntax::dict_get_int(*event.properties, "MCID");
  if (begin) {
    // A point opens nothing, so marked_depth grows only for a begin.
    ++state.marked_depth;
    context.visitor->begin_marked_content(event);
  } else {
    context.visitor->marked_content_point(event);
  }
  return {};
}

}  // namespace osmirapdf::content::walk_steps
