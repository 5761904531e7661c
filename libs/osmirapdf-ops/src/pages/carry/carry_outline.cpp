/*
 * Rebuilds the source's outline items as new objects in the target and puts them into its outline.
 * carry_outline goes through the source tree from its roots and answers a tree of CarriedItem that
 * holds the new object ids; insert_carried_items then places that tree in the editable outline.
 * The new dictionaries get only their text, look and target here, while the nesting lives in the
 * CarriedItem tree until the insertion. Items whose target cannot be carried are counted as
 * dropped, unless kids of theirs were carried.
 */
#include "osmirapdf/ops/pages/carry_outline.hpp"

#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/ops/pages/carry_destinations.hpp"
#include "osmirapdf/ops/pages/outline_items.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

// The source's value resolved and owned; none when it is missing or broken.
std::expected<std::optional<Object>, OpError> source_value(const CarryContext& context, const Object& value) {
  OSMIRA_TRY(const std::optional<syntax::SharedObject> resolved, cos::resolve_owned(*context.source, value));
  if (!resolved || !*resolved) return std::nullopt;
  return **resolved;
}

void flatten_into(std::span<const CarriedItem> items, std::vector<ObjectId>& out) {
  for (const CarriedItem& item : items) {
    out.push_back(item.object);
    flatten_into(item.children, out);
  }
}

}  // namespace

std::expected<CarriedOutline, OpError> carry_outline(cos::ObjectStore& target, CarryContext& context) {
  CarriedOutline carried;
  OSMIRA_TRY(carried.items, carry_outline_items(target, context, context.outline.roots, carried.dropped));
  return carried;
}

// Children are carried before their parent, because the parent may depend on them: it stays as a
// heading if a kid stayed, and its kids move up if it cannot be copied itself. `dropped` is added
// to and not reset, so it counts over the whole recursion.
std::expected<std::vector<CarriedItem>, OpError> carry_outline_items(cos::ObjectStore& target, CarryContext& context,
                                                                     std::span<const std::size_t> items,
                                                                     std::uint64_t& dropped) {
  std::vector<CarriedItem> carried;
  for (const std::size_t index : items) {
    // Copied before `node` is taken: the model's items are not touched here, but the
    // children list is read from a copy all the same.
    const std::vector<std::size_t> children = context.outline.items[index].children;
    OSMIRA_TRY(std::vector<CarriedItem> kids, carry_outline_items(target, context, children, dropped));
    const model::OutlineNode& node = context.outline.items[index];
    // An item without a whole object id or a dictionary has nothing to copy. Its carried kids take
    // its place at this level, in order, and it is not counted as dropped.
    if (!node.id.whole_object() || !node.dict) {
      carried.insert(carried.end(), std::make_move_iterator(kids.begin()), std::make_move_iterator(kids.end()));
      continue;
    }
    // Held by a handle of its own, so the dictionary stays alive while the calls below work on the
    // context.
    const syntax::SharedDictionary source_item = node.dict;
    Dictionary item;
    for (const char* key : {"Title", "C", "F"})
      if (const Object* value = syntax::dict_get(*source_item, key)) {
        OSMIRA_TRY(std::optional<Object> owned, source_value(context, *value));
        // An entry that does not resolve is left out and the item is carried without it.
        if (owned) syntax::dict_set_object(item, key, std::move(*owned));
      }
    std::optional<Object> target_value;
    bool had_target = false;
    // Dest goes before A: an action is read only when there is no Dest, even if that Dest turns
    // out not to be carried.
    if (const Object* dest = syntax::dict_get(*source_item, "Dest")) {
      had_target = true;
      OSMIRA_TRY(target_value, carry_item_destination(context, target, *dest));
      if (target_value) syntax::dict_set_object(item, "Dest", std::move(*target_value));
    } else if (const Object* action = syntax::dict_get(*source_item, "A")) {
      had_target = true;
      OSMIRA_TRY(target_value, carry_item_action(context, target, *action));
      if (target_value) syntax::dict_set_object(item, "A", std::move(*target_value));
    }
    // Only an item that had a target, lost it and has no kids left is dropped. A heading that had
    // no target from the start stays, and so does one that lost its target but still groups
    // carried kids.
    if (had_target && !syntax::dict_contains(item, "Dest") && !syntax::dict_contains(item, "A") && kids.empty()) {
      ++dropped;
      continue;
    }
    OSMIRA_TRY(const ObjectId object, target.add_object(Object(std::move(item))));
    // Only the sign of Count is used: 3 means open, while -3, 0 or no Count means closed. The
    // number itself counts the source's descendants, some of which may not have come along.
    const std::optional<std::int64_t> count = syntax::dict_get_int(*source_item, "Count");
    carried.push_back(CarriedItem{.object = object, .open = count && *count > 0, .children = std::move(kids)});
  }
  return carried;
}

// Answers a destination fit for the target, or none when it cannot be carried. A string or a name
// is taken as a named destination, and both come out as a string, so a name in the source does not
// stay a name. An array is converted, and a dictionary stands for its D.
std::expected<std::optional<Object>, OpError> carry_item_destination(CarryContext& context,
                                                                     const cos::ObjectStore& target,
                                                                     const Object& destination) {
  OSMIRA_TRY(const std::optional<Object> value, source_value(context, destination));
  if (!value) return std::nullopt;
  if (const syntax::PdfString* text = value->as_string()) {
    OSMIRA_TRY(const std::optional<syntax::Bytes> name, carry_named_destination(context, target, text->bytes()));
    if (!name) return std::nullopt;
    return Object(syntax::PdfString{*name});
  }
  if (const syntax::Name* name = value->as_name()) {
    OSMIRA_TRY(const std::optional<syntax::Bytes> carried,
               carry_named_destination(context, target, syntax::Bytes(name->bytes())));
    if (!carried) return std::nullopt;
    return Object(syntax::PdfString{*carried});
  }
  if (const syntax::Array* array = value->as_array()) {
    OSMIRA_TRY(std::optional<syntax::Array> converted, converted_destination(context, *array));
    if (!converted) return std::nullopt;
    return Object(std::move(*converted));
  }
  if (const Dictionary* dict = value->as_dictionary()) {
    const Object* d = syntax::dict_get(*dict, "D");
    if (d == nullptr) return std::nullopt;
    // D can again be any of the forms handled above, so it goes through the same function.
    return carry_item_destination(context, target, *d);
  }
  return std::nullopt;
}

// Carries URI and GoTo actions and answers none for other types. The new dictionary is built from
// the needed keys instead of copying the old one, so further entries such as Next do not come
// along with their references into the source.
std::expected<std::optional<Object>, OpError> carry_item_action(CarryContext& context,
                                                                const cos::ObjectStore& target,
                                                                const Object& action) {
  OSMIRA_TRY(const std::optional<Object> value, source_value(context, action));
  const Dictionary* dict = value ? value->as_dictionary() : nullptr;
  if (dict == nullptr) return std::nullopt;
  const auto type = syntax::dict_get_name(*dict, "S");
  if (type == std::optional<syntax::BytesView>("URI")) {
    const Object* uri = syntax::dict_get(*dict, "URI");
    if (uri == nullptr) return std::nullopt;
    // Resolved first, since a reference here would name an object of the source document.
    OSMIRA_TRY(std::optional<Object> owned, source_value(context, *uri));
    if (!owned) return std::nullopt;
    Dictionary carried;
    syntax::dict_set_name(carried, "S", syntax::BytesView("URI"));
    syntax::dict_set_object(carried, "URI", std::move(*owned));
    return Object(std::move(carried));
  }
  if (type == std::optional<syntax::BytesView>("GoTo")) {
    const Object* d = syntax::dict_get(*dict, "D");
    if (d == nullptr) return std::nullopt;
    OSMIRA_TRY(std::optional<Object> destination, carry_item_destination(context, target, *d));
    // A GoTo whose destination is lost goes as a whole; an action without its D would lead
    // nowhere.
    if (!destination) return std::nullopt;
    Dictionary carried;
    syntax::dict_set_name(carried, "S", syntax::BytesView("GoTo"));
    syntax::dict_set_object(carried, "D", std::move(*destination));
    return Object(std::move(carried));
  }
  return std::nullopt;
}

// Each item is added as the last one under `parent`, so the carried order is kept behind whatever
// stands there already. An error ends the insertion at that item, and those placed before it stay
// in `outline`.
std::expected<void, OpError> insert_carried_items(model::EditableOutline& outline,
                                                  const std::optional<records::ElementId>& parent,
                                                  std::span<const CarriedItem> items) {
  for (const CarriedItem& item : items) {
    auto inserted = model::insert_outline_node(outline, item.object.number, item.object.generation, parent,
                                               model::OutlinePosition::last());
    if (!inserted) return std::unexpected(outline_position_error(inserted.error()));
    // The id just answered is the parent for the next level, so an item must be in place before
    // its children.
    OSMIRA_TRY_VOID(insert_carried_items(outline, *inserted, item.children));
    if (item.open)
      if (auto opened = model::set_outline_item_flag(outline.nodes, *inserted, true); !opened)
        return std::unexpected(outline_position_error(opened.error()));
  }
  return {};
}

// Lists each item before its children: A with children B and C, followed by D, gives A, B, C, D.
std::vector<ObjectId> flatten_carried_items(std::span<const CarriedItem> items) {
  std::vector<ObjectId> out;
  flatten_into(items, out);
  return out;
}

}  // namespace osmirapdf::ops
