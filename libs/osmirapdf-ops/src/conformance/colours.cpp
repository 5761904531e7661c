/*
 * Decides whether a form, and whatever it draws, paints in device colour spaces other than those a
 * set of flags permits. A walk reads one content stream operator by operator, keeps the fill and
 * stroke spaces in a copyable state, and judges a slot when something is painted with it. Nested
 * forms and coloured tiling patterns lead back into the same walk. One verdict is shared by the
 * whole run and ends the loops once it turns false, while a visited list stops equal visits from
 * being repeated. The functions at the end judge a single space and widen the flags through
 * default colour spaces.
 */
#include "osmirapdf/ops/conformance/colours.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/content/lexer.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

using syntax::Object;

namespace colour_walk {

using content::OperatorKind;

// The target is walked at depth 0 and forms or patterns met at depth 4 are not entered, so no more
// than five streams are open at once.
constexpr unsigned kMaxFormDepth = 4;
// Bounds the steps from a space to the one inside it, as from Indexed to Separation to DeviceCMYK.
// A space array that refers back to itself would otherwise recurse without end.
constexpr unsigned kMaxSpaceDepth = 3;
constexpr std::size_t kMaxSavedStates = 64;

// Takes the full names and the short ones used in inline images. Another name passes, because
// families such as ICCBased or CalRGB do not depend on the output device.
bool device_name_allowed(std::string_view name, const AllowedDeviceSpaces& allowed) {
  if (name == "G" || name == "DeviceGray") return allowed.gray;
  if (name == "RGB" || name == "DeviceRGB") return allowed.rgb;
  if (name == "CMYK" || name == "DeviceCMYK") return allowed.cmyk;
  return true;
}

// Knows the full names alone. Outside an inline image G, RGB and CMYK are ordinary resource names,
// so set_space has to look them up instead of taking them for device spaces.
bool is_device_name(std::string_view name) {
  return name == "DeviceGray" || name == "DeviceRGB" || name == "DeviceCMYK";
}

// What identifies a form or a pattern in the visited list.
struct Identity {
  bool indirect = false;
  syntax::ObjectId id;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// Needs the value as it stands in the dictionary: a resolved object is no longer a reference and
// would yield the empty identity.
Identity identity_of(const Object& value) {
  if (const syntax::ObjectId* reference = value.as_reference()) return {true, *reference};
  return {};
}

struct DeviceSpace {
  syntax::Bytes name;
  friend bool operator==(const DeviceSpace&, const DeviceSpace&) = default;
};
struct PatternSpace {
  friend bool operator==(const PatternSpace&, const PatternSpace&) = default;
};
struct ResourceSpace {
  Object space;  // resolved
  friend bool operator==(const ResourceSpace&, const ResourceSpace&) = default;
};
struct UnresolvedSpace {
  syntax::Bytes name;
  friend bool operator==(const UnresolvedSpace&, const UnresolvedSpace&) = default;
};
using SlotSpace = std::variant<DeviceSpace, PatternSpace, ResourceSpace, UnresolvedSpace>;

struct CurrentPattern {
  Identity identity;
  syntax::SharedObject object;
  friend bool operator==(const CurrentPattern& a, const CurrentPattern& b) {
    // Contents are compared when the pointers differ, because one pattern may have been resolved
    // twice into separate objects; the visited list would otherwise miss the repeat.
    return a.identity == b.identity && (a.object == b.object || (a.object && b.object && *a.object == *b.object));
  }
};

struct Slot {
  // The initial colour space in PDF, so content that paints before selecting a colour is judged as
  // gray and fails where gray is not allowed.
  SlotSpace space = DeviceSpace{"DeviceGray"};
  // Kept apart from the space because a separate operator chooses it; check_slot looks at it when
  // the space is a pattern space.
  std::optional<CurrentPattern> pattern;
  friend bool operator==(const Slot&, const Slot&) = default;
};

struct ColourState {
  Slot fill;
  Slot stroke;
  std::int64_t render_mode = 0;
  friend bool operator==(const ColourState&, const ColourState&) = default;
};

// A form without resources of its own reads names through those in force where it is
// drawn, so what it paints depends on whose they are: the owner is part of its visit.
struct Visit {
  Identity identity;
  Identity resources_owner;  // the form or pattern whose resources are in force; none outside
  // Part of the key because default colour spaces can widen the set on the way down, and a form
  // that fails under one set may pass under a wider one.
  AllowedDeviceSpaces allowed;
  // The state on entry. A form starts with its caller's colours, so drawing it once under
  // DeviceRGB and once under DeviceGray makes two visits.
  ColourState state;
  friend bool operator==(const Visit&, const Visit&) = default;
};

// A value resolved leniently and kept alive; none for what is missing or null.
std::expected<std::optional<syntax::SharedObject>, cos::ReadError> resolved(const cos::Reader& reader,
                                                                            const Object& value) {
  OSMIRA_TRY(auto found, model::resolve_lenient(reader, value));
  if (!found || (*found)->is_null()) return std::nullopt;
  return found->share();
}

// Shadings, patterns and XObjects may be streams or plain dictionaries, and this reads both alike.
// The pointer leads into the object, which the caller has to keep alive.
const syntax::Dictionary* dict_or_stream_dict(const Object& object) {
  if (const auto* dict = object.as_dictionary()) return dict;
  if (const auto* stream = object.as_stream()) return &stream->dict();
  return nullptr;
}

// Holds the verdict and the visited list of one run. Neither is reset, so another target needs a
// new instance. A disallowed colour is reported through conforms_, while the returned errors stand
// for failed reads.
class ColourCheck {
 public:
  explicit ColourCheck(const cos::Reader& reader) : reader_(reader) {}

  std::expected<bool, cos::ReadError> run(const Object& target, AllowedDeviceSpaces allowed,
                                          const syntax::Dictionary* parent) {
    OSMIRA_TRY(const auto stream, resolved(reader_, target));
    if (!stream || !(*stream)->is_stream()) return true;
    // The parent's defaults are applied here because walk looks at the target's own resources in
    // place of the parent's when it has some.
    OSMIRA_TRY(allowed, with_defaults(reader_, allowed, parent));
    OSMIRA_TRY_VOID(walk(**stream, identity_of(target), 0, allowed, parent, Identity{}, ColourState{}));
    return conforms_;
  }

 private:
  // A resource of a category by name, resolved, with the value it was named by.
  struct Resource {
    Identity identity;
    syntax::SharedObject object;
  };

  // Goes from the resources to the category dictionary to the name, resolving on the way. A gap or
  // a wrong type gives none and not an error.
  std::expected<std::optional<Resource>, cos::ReadError> resource(const syntax::Dictionary* resources,
                                                                  std::string_view category,
                                                                  const syntax::Name& name) {
    if (resources == nullptr) return std::nullopt;
    const Object* entry = syntax::dict_get(*resources, category);
    if (entry == nullptr) return std::nullopt;
    OSMIRA_TRY(const auto holder, resolved(reader_, *entry));
    if (!holder) return std::nullopt;
    const syntax::Dictionary* dict = (*holder)->as_dictionary();
    if (dict == nullptr) return std::nullopt;
    const Object* value = syntax::dict_get(*dict, name.bytes());
    if (value == nullptr) return std::nullopt;
    OSMIRA_TRY(auto object, resolved(reader_, *value));
    if (!object) return std::nullopt;
    return Resource{identity_of(*value), std::move(*object)};
  }

  // Can turn the verdict to false but not back to true, so one disallowed space decides the run
  // whatever follows.
  std::expected<void, cos::ReadError> judge_space(const Object& space, const AllowedDeviceSpaces& allowed) {
    OSMIRA_TRY(const bool ok, colour_space_allowed(reader_, space, allowed, 0));
    if (!ok) conforms_ = false;
    return {};
  }

  // Judges what the pattern itself paints. A shading pattern is settled by its shading's colour
  // space; a coloured tiling pattern is a content stream and is walked like a form.
  std::expected<void, cos::ReadError> check_pattern(const std::optional<CurrentPattern>& pattern,
                                                    unsigned depth, const AllowedDeviceSpaces& allowed) {
    if (!pattern || !pattern->object) return {};
    const Object& object = *pattern->object;
    const syntax::Dictionary* dict = dict_or_stream_dict(object);
    if (dict == nullptr) return {};
    const Object* type = syntax::dict_get(*dict, "PatternType");
    if (type != nullptr && type->as_integer() != nullptr && *type->as_integer() == 2) {
      const Object* shading = syntax::dict_get(*dict, "Shading");
      if (shading == nullptr) return {};
      OSMIRA_TRY(const auto shading_object, resolved(reader_, *shading));
      if (!shading_object) return {};
      const syntax::Dictionary* shading_dict = dict_or_stream_dict(**shading_object);
      if (shading_dict == nullptr) return {};
      if (const Object* space = syntax::dict_get(*shading_dict, "ColorSpace")) return judge_space(*space, allowed);
      return {};
    }
    if (!object.is_stream() || depth >= kMaxFormDepth) return {};
    const Object* paint = syntax::dict_get(*dict, "PaintType");
    // PaintType 2 is an uncoloured tiling pattern, which takes its colour from the space beneath
    // Pattern. For a resource such as [/Pattern /DeviceCMYK], check_slot has already judged that
    // base.
    if (paint != nullptr && paint->as_integer() != nullptr && *paint->as_integer() == 2) return {};
    // A pattern cell starts from default colours and its own resources, whatever the content
    // around it has set. The key therefore carries a fresh state and names the pattern as its own
    // owner, and the walk below gets no parent resources. Filling many shapes with one pattern
    // walks its cell once per allowed set.
    if (!enter({pattern->identity, pattern->identity, allowed, ColourState{}})) return {};
    return walk(object, pattern->identity, depth + 1, allowed, nullptr, Identity{}, ColourState{});
  }

  // Called at the point of painting, so a disallowed space that is selected but not painted with
  // passes. An unresolved name falls through to the end without a verdict.
  std::expected<void, cos::ReadError> check_slot(const Slot& slot, unsigned depth,
                                                 const AllowedDeviceSpaces& allowed) {
    if (const auto* device = std::get_if<DeviceSpace>(&slot.space)) {
      if (!device_name_allowed(device->name, allowed)) conforms_ = false;
      return {};
    }
    if (std::holds_alternative<PatternSpace>(slot.space)) return check_pattern(slot.pattern, depth, allowed);
    if (const auto* space = std::get_if<ResourceSpace>(&slot.space)) {
      OSMIRA_TRY_VOID(judge_space(space->space, allowed));
      // In a resource such as [/Pattern /DeviceRGB] judge_space covers the base only. The pattern
      // chosen in the slot still has to be looked at, since a coloured one brings its own colours.
      const syntax::Array* array = space->space.as_array();
      if (array != nullptr && !array->empty()) {
        OSMIRA_TRY(const auto first, resolved(reader_, (*array)[0]));
        if (first && (*first)->as_name() != nullptr && *(*first)->as_name() == "Pattern")
          return check_pattern(slot.pattern, depth, allowed);
      }
    }
    return {};
  }

  // Adds the entry unless an equal one is there; answers whether it was new.
  bool enter(Visit visit) {
    for (const Visit& seen : visited_)
      if (seen == visit) return false;
    visited_.push_back(std::move(visit));
    return true;
  }

  // Pattern and the device names are recognised before the resources are asked, so a resource of
  // the same name does not replace them. An operand that is missing or not a name leaves the slot
  // as it was.
  std::expected<void, cos::ReadError> set_space(Slot& slot, const std::vector<Object>& operands,
                                                const syntax::Dictionary* resources) {
    if (operands.empty() || operands[0].as_name() == nullptr) return {};
    const syntax::Name& name = *operands[0].as_name();
    if (name == "Pattern") {
      slot.space = PatternSpace{};
    } else if (is_device_name(name.bytes())) {
      slot.space = DeviceSpace{name.to_bytes()};
    } else {
      OSMIRA_TRY(const auto found, resource(resources, "ColorSpace", name));
      if (found) {
        slot.space = ResourceSpace{*found->object};
      } else {
        slot.space = UnresolvedSpace{name.to_bytes()};
      }
    }
    return {};
  }

  // Reads the last operand because the colour components of an uncoloured pattern come before its
  // name, as in 0.2 0.5 0.1 /P1. Plain numbers leave the slot unchanged, whereas a name that is
  // not found clears the pattern.
  std::expected<void, cos::ReadError> set_pattern(Slot& slot, const std::vector<Object>& operands,
                                                  const syntax::Dictionary* resources) {
    if (operands.empty() || operands.back().as_name() == nullptr) return {};
    OSMIRA_TRY(const auto found, resource(resources, "Pattern", *operands.back().as_name()));
    slot.pattern = found ? std::optional(CurrentPattern{found->identity, found->object}) : std::nullopt;
    return {};
  }

  std::expected<void, cos::ReadError> inline_image(const syntax::Dictionary& dict, const ColourState& state,
                                                   unsigned depth, const AllowedDeviceSpaces& allowed,
                                                   const syntax::Dictionary* resources) {
    const Object* mask = syntax::dict_get(dict, "IM");
    if (mask == nullptr) mask = syntax::dict_get(dict, "ImageMask");
    // An image mask has no colours of its own and is painted with the current fill colour, so the
    // fill slot decides, including its pattern.
    if (mask != nullptr && mask->as_bool() != nullptr && *mask->as_bool()) return check_slot(state.fill, depth, allowed);
    const Object* space = syntax::dict_get(dict, "CS");
    if (space == nullptr) space = syntax::dict_get(dict, "ColorSpace");
    if (space == nullptr) return {};
    const syntax::Name* name = space->as_name();
    // Device names in either form and spaces written in place, such as [/I /RGB 1 ...], can be
    // judged directly. Another name has to be looked up first, since judge_space would pass an
    // unknown name as allowed.
    if (name == nullptr || is_device_name(name->bytes()) || *name == "G" || *name == "RGB" || *name == "CMYK")
      return judge_space(*space, allowed);
    OSMIRA_TRY(const auto found, resource(resources, "ColorSpace", *name));
    if (found) return judge_space(*found->object, allowed);
    return {};
  }

  std::expected<void, cos::ReadError> paint_xobject(const std::vector<Object>& operands, const ColourState& state,
                                                    unsigned depth, const AllowedDeviceSpaces& allowed,
                                                    const syntax::Dictionary* resources, const Identity& owner) {
    if (operands.empty() || operands[0].as_name() == nullptr) return {};
    OSMIRA_TRY(const auto found, resource(resources, "XObject", *operands[0].as_name()));
    if (!found) return {};
    const syntax::Dictionary* dict = dict_or_stream_dict(*found->object);
    if (dict == nullptr) return {};
    const Object* subtype = syntax::dict_get(*dict, "Subtype");
    if (subtype != nullptr && subtype->as_name() != nullptr && *subtype->as_name() == "Image") {
      const Object* mask = syntax::dict_get(*dict, "ImageMask");
      if (mask != nullptr && mask->as_bool() != nullptr && *mask->as_bool()) return check_slot(state.fill, depth, allowed);
      if (const Object* space = syntax::dict_get(*dict, "ColorSpace")) return judge_space(*space, allowed);
      return {};
    }
    if (depth >= kMaxFormDepth || !found->object->is_stream()) return {};
    // Every form is walked once per entry state, those without resources of their own
    // too: one that draws itself many times would otherwise be walked that many times
    // to the power of the nesting limit.
    const bool own_resources = syntax::dict_get(*dict, "Resources") != nullptr;
    // Entered before the walk, so a form that draws itself with an unchanged state is stopped at
    // the repeat and not first at the depth limit.
    if (!enter({found->identity, own_resources ? found->identity : owner, allowed, state})) return {};
    // The state goes in by value: PDF restores the graphics state after a form, so colours set
    // inside it must not reach the caller.
    return walk(*found->object, found->identity, depth + 1, allowed, resources, owner, state);
  }

  // Applies one stream's operators until it ends, a read fails or the verdict turns false. The
  // object must be a stream, which run, check_pattern and paint_xobject test beforehand.
  std::expected<void, cos::ReadError> walk(const Object& object, const Identity& self, unsigned depth,
                                           AllowedDeviceSpaces allowed, const syntax::Dictionary* parent,
                                           const Identity& parent_owner, ColourState state) {
    const syntax::Stream& stream = *object.as_stream();
    const syntax::Dictionary& dict = stream.dict();
    // Keeps the resolved resources alive during the loop, as the pointer below leads into them.
    syntax::SharedObject own_resources;
    const syntax::Dictionary* resources = parent;
    Identity owner = parent_owner;
    // Without a Resources dictionary of its own the stream keeps the parent's, and owner stays
    // with whoever supplied them. Pointer and owner must change together, because nested visits
    // are keyed by owner.
    if (const Object* entry = syntax::dict_get(dict, "Resources")) {
      OSMIRA_TRY(auto found, resolved(reader_, *entry));
      if (found && (*found)->as_dictionary() != nullptr) {
        own_resources = std::move(*found);
        resources = own_resources->as_dictionary();
        owner = self;
      }
    }
    // Adds the defaults of the resources now in force. The set is a copy in which flags are only
    // turned on, so the wider set reaches forms drawn from here but not the caller.
    OSMIRA_TRY(allowed, with_defaults(reader_, allowed, resources));
    // The colour space of a transparency group is judged even if nothing is painted, since
    // blending takes place in it.
    if (const Object* group = syntax::dict_get(dict, "Group")) {
      OSMIRA_TRY(const auto group_object, resolved(reader_, *group));
      const syntax::Dictionary* group_dict = group_object ? (*group_object)->as_dictionary() : nullptr;
      if (group_dict != nullptr)
        if (const Object* space = syntax::dict_get(*group_dict, "CS")) OSMIRA_TRY_VOID(judge_space(*space, allowed));
      if (!conforms_) return {};
    }
    auto data = cos::decode_stream(reader_, stream, std::nullopt);
    if (!data) {
      // A stream that cannot be decoded counts as painting nothing, but a hard read failure is
      // passed up so that it does not end as a verdict.
      if (is_hard_read_failure(data.error())) return std::unexpected(std::move(data.error()));
      return {};
    }
    const cos::Limits limits{};
    content::ContentLexer lexer(*data, limits);
    // Local to this stream, so an unmatched restore inside a form cannot take a state that belongs
    // to its caller.
    std::vector<ColourState> saved;
    // The test also ends the enclosing walks: once a nested one has turned the verdict false,
    // their loops stop after the current operator.
    while (conforms_) {
      content::LexItem item = lexer.read_next_op();
      if (std::holds_alternative<content::lex::End>(item)) break;
      if (auto* failed = std::get_if<content::lex::Failed>(&item)) {
        if (is_hard_read_failure(failed->error)) return std::unexpected(std::move(failed->error));
        break;
      }
      auto* op = std::get_if<content::lex::Operation>(&item);
      if (op == nullptr) continue;
      OSMIRA_TRY_VOID(apply(*op, state, saved, depth, allowed, resources, owner));
    }
    return {};
  }

  std::expected<void, cos::ReadError> apply(const content::lex::Operation& op, ColourState& state,
                                            std::vector<ColourState>& saved, unsigned depth,
                                            const AllowedDeviceSpaces& allowed,
                                            const syntax::Dictionary* resources, const Identity& owner) {
    const auto& operands = op.operands;
    switch (op.op.kind) {
      case OperatorKind::Save:
        if (saved.size() < kMaxSavedStates) saved.push_back(state);
        return {};
      case OperatorKind::Restore:
        if (!saved.empty()) {
          state = std::move(saved.back());
          saved.pop_back();
        }
        return {};
      case OperatorKind::Stroke:
      case OperatorKind::CloseStroke:
        return check_slot(state.stroke, depth, allowed);
      case OperatorKind::Fill:
      case OperatorKind::FillObsolete:
      case OperatorKind::FillEvenOdd:
        return check_slot(state.fill, depth, allowed);
      case OperatorKind::FillStroke:
      case OperatorKind::FillStrokeEvenOdd:
      case OperatorKind::CloseFillStroke:
      case OperatorKind::CloseFillStrokeEvenOdd:
        OSMIRA_TRY_VOID(check_slot(state.fill, depth, allowed));
        return check_slot(state.stroke, depth, allowed);
      case OperatorKind::RenderMode:
        state.render_mode = !operands.empty() && operands[0].as_integer() != nullptr ? *operands[0].as_integer() : 0;
        return {};
      case OperatorKind::ShowText:
      case OperatorKind::ShowTextArray:
      case OperatorKind::NextLineShowText:
      case OperatorKind::NextLineSpacingShowText: {
        const std::int64_t mode = state.render_mode;
        // Modes 0, 2, 4 and 6 fill and modes 1, 2, 5 and 6 stroke. Modes 3 and 7 put no paint
        // down, so invisible text passes whatever colour is set.
        if (mode == 0 || mode == 2 || mode == 4 || mode == 6) OSMIRA_TRY_VOID(check_slot(state.fill, depth, allowed));
        if (mode == 1 || mode == 2 || mode == 5 || mode == 6) OSMIRA_TRY_VOID(check_slot(state.stroke, depth, allowed));
        return {};
      }
      case OperatorKind::StrokeColorSpace:
        return set_space(state.stroke, operands, resources);
      case OperatorKind::FillColorSpace:
        return set_space(state.fill, operands, resources);
      case OperatorKind::StrokeColorN:
        return set_pattern(state.stroke, operands, resources);
      case OperatorKind::FillColorN:
        return set_pattern(state.fill, operands, resources);
      case OperatorKind::StrokeGray:
        // The gray, RGB and CMYK operators select a space along with the colour. A pattern chosen
        // earlier stays in the slot but is not looked at under a device space.
        state.stroke.space = DeviceSpace{"DeviceGray"};
        return {};
      case OperatorKind::StrokeRgb:
        state.stroke.space = DeviceSpace{"DeviceRGB"};
        return {};
      case OperatorKind::StrokeCmyk:
        state.stroke.space = DeviceSpace{"DeviceCMYK"};
        return {};
      case OperatorKind::FillGray:
        state.fill.space = DeviceSpace{"DeviceGray"};
        return {};
      case OperatorKind::FillRgb:
        state.fill.space = DeviceSpace{"DeviceRGB"};
        return {};
      case OperatorKind::FillCmyk:
        state.fill.space = DeviceSpace{"DeviceCMYK"};
        return {};
      // This operator paints with the shading's own colour space and ignores the current colours,
      // so neither slot is consulted.
      case OperatorKind::Shade: {
        if (operands.empty() || operands[0].as_name() == nullptr) return {};
        OSMIRA_TRY(const auto found, resource(resources, "Shading", *operands[0].as_name()));
        if (!found) return {};
        const syntax::Dictionary* dict = dict_or_stream_dict(*found->object);
        if (dict == nullptr) return {};
        if (const Object* space = syntax::dict_get(*dict, "ColorSpace")) return judge_space(*space, allowed);
        return {};
      }
      case OperatorKind::BeginInlineImage:
        if (op.inline_image) return inline_image(op.inline_image->dict, state, depth, allowed, resources);
        return {};
      case OperatorKind::PaintXObject:
        return paint_xobject(operands, state, depth, allowed, resources, owner);
      default:
        return {};
    }
  }

  const cos::Reader& reader_;
  bool conforms_ = true;
  std::vector<Visit> visited_;
};

}  // namespace colour_walk

// Gray counts as covered by an RGB or CMYK intent as well, while those two exclude one another. A
// document without an intent gets a set with no device space in it; an unknown intent gets no set,
// and check_page_marks then skips the colour check.
std::optional<AllowedDeviceSpaces> allowed_device_spaces(model::IntentColour intent, bool honour_defaults) {
  switch (intent) {
    case model::IntentColour::None:
      return AllowedDeviceSpaces{false, false, false, honour_defaults};
    case model::IntentColour::Gray:
      return AllowedDeviceSpaces{true, false, false, honour_defaults};
    case model::IntentColour::Rgb:
      return AllowedDeviceSpaces{true, true, false, honour_defaults};
    case model::IntentColour::Cmyk:
      return AllowedDeviceSpaces{true, false, true, honour_defaults};
    case model::IntentColour::Unknown:
      break;
  }
  return std::nullopt;
}

// Follows a space down to the one it rests on. Something missing, malformed or nested too deeply
// yields true, so false means that a disallowed device space was actually found.
std::expected<bool, cos::ReadError> colour_space_allowed(const cos::Reader& reader, const Object& space,
                                                         const AllowedDeviceSpaces& allowed, unsigned depth) {
  OSMIRA_TRY(const auto object, colour_walk::resolved(reader, space));
  if (!object) return true;
  if (const syntax::Name* name = (*object)->as_name()) return colour_walk::device_name_allowed(name->bytes(), allowed);
  const syntax::Array* array = (*object)->as_array();
  if (array == nullptr || array->empty()) return true;
  OSMIRA_TRY(const auto first, colour_walk::resolved(reader, (*array)[0]));
  if (!first || (*first)->as_name() == nullptr) return true;
  const syntax::Name& family = *(*first)->as_name();
  std::size_t element = 0;
  if (family == "Separation" || family == "DeviceN") {
    // The alternate space is the third element: [/Separation /Spot /DeviceCMYK f] is judged as
    // DeviceCMYK.
    element = 2;
  } else if (family == "Indexed" || family == "I" || family == "Pattern") {
    // The base space is the second element. For [/Indexed [/Separation /Spot /DeviceCMYK f] 255 t]
    // the calls reach the Separation at depth 1 and the name at depth 2, where the cmyk flag
    // decides.
    element = 1;
  } else {
    return colour_walk::device_name_allowed(family.bytes(), allowed);
  }
  // A bare [/Pattern] has size 1 and no base, so it ends here as allowed. The size test also
  // guards the access below.
  if (depth >= colour_walk::kMaxSpaceDepth || array->size() <= element) return true;
  return colour_space_allowed(reader, (*array)[element], allowed, depth + 1);
}

// A default colour space in the resources stands in for its device space, so an allowed DefaultRGB
// makes DeviceRGB acceptable. The set comes back unchanged when defaults are not honoured or there
// are no resources.
std::expected<AllowedDeviceSpaces, cos::ReadError> with_defaults(const cos::Reader& reader,
                                                                 AllowedDeviceSpaces allowed,
                                                                 const syntax::Dictionary* resources) {
  if (!allowed.honour_defaults || resources == nullptr) return allowed;
  const Object* entry = syntax::dict_get(*resources, "ColorSpace");
  if (entry == nullptr) return allowed;
  OSMIRA_TRY(const auto spaces, colour_walk::resolved(reader, *entry));
  const syntax::Dictionary* dict = spaces ? (*spaces)->as_dictionary() : nullptr;
  if (dict == nullptr) return allowed;
  // Judging against the flags on entry makes the order of the table irrelevant within a call. With
  // nothing allowed, an ICCBased DefaultGray turns gray on, yet a DefaultRGB of DeviceGray is
  // still judged with gray off. Likewise a DefaultRGB of DeviceRGB does not justify itself.
  const AllowedDeviceSpaces on_entry = allowed;
  const std::array<std::pair<std::string_view, bool AllowedDeviceSpaces::*>, 3> defaults = {{
      {"DefaultGray", &AllowedDeviceSpaces::gray},
      {"DefaultRGB", &AllowedDeviceSpaces::rgb},
      {"DefaultCMYK", &AllowedDeviceSpaces::cmyk},
  }};
  for (const auto& [key, flag] : defaults) {
    if (on_entry.*flag) continue;
    const Object* space = syntax::dict_get(*dict, key);
    if (space == nullptr) continue;
    OSMIRA_TRY(const bool ok, colour_space_allowed(reader, *space, on_entry, 0));
    if (ok) allowed.*flag = true;
  }
  return allowed;
}

// The parent resources may be null; names then resolve only through resources the content brings
// along, and no defaults come from outside.
std::expected<bool, cos::ReadError> check_content_colours(const cos::Reader& reader, const Object& target,
                                                          const AllowedDeviceSpaces& allowed,
                                                          const syntax::Dictionary* parent_resources) {
  colour_walk::ColourCheck check(reader);
  return check.run(target, allowed, parent_resources);
}

}  // namespace osmirapdf::ops
