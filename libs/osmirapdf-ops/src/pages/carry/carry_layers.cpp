/*
 * Takes the optional content groups that came along with copied pages into the target's layer
 * settings. source_layers reads the OCProperties of the source catalog and turns groups, on and
 * off states and the Order tree into target ids; register_layers then hands the result to the
 * model. The objects must be copied first, because a group without a copy in the CopyContext is
 * dropped from every list. When no group was copied, source_layers answers none and there is
 * nothing to register.
 */
#include "osmirapdf/ops/pages/carry_layers.hpp"

#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/ocg_registration.hpp"
#include "osmirapdf/ops/pages/copy_pages.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using syntax::Object;
using syntax::ObjectId;

// The value after one reference; none when it is missing.
std::expected<syntax::SharedObject, OpError> followed(const cos::Reader& document, const Object& value) {
  if (const ObjectId* ref = value.as_reference()) {
    auto loaded = cos::resolve_reference(document, ref->number, ref->generation);
    if (!loaded) return std::unexpected(OpError(std::move(loaded.error())));
    return std::move(*loaded);
  }
  // A direct value is wrapped in a shared object of its own, so callers handle both cases alike.
  return std::make_shared<const Object>(value);
}

// The pointer looks into `object`, so the caller must hold on to that object while it uses the
// dictionary, as source_layers does with its two locals.
const syntax::Dictionary* dictionary_of(const syntax::SharedObject& object) {
  if (!object) return nullptr;
  if (const syntax::Dictionary* dict = object->as_dictionary()) return dict;
  if (const syntax::Stream* stream = object->as_stream()) return &stream->dict();
  return nullptr;
}

// A nested group kept only when it holds something other than labels.
void push_nested(std::vector<Object>& out, std::vector<Object> nested) {
  // ["Plans"] and an empty list give nothing, while ["Plans" 5 0 R] is pushed whole, with its
  // label.
  for (const Object& item : nested)
    if (!item.is_string()) {
      // The list being looped over is moved away here, so the return must follow at once.
      out.emplace_back(std::move(nested));
      return;
    }
}

}  // namespace

// A missing value or one that is no array gives an empty list, so the result of dict_get can be
// passed straight in. Items that are not references are passed over.
std::expected<std::vector<ObjectId>, OpError> refs_in_value(const cos::Reader& document, const Object* value) {
  std::vector<ObjectId> refs;
  if (value == nullptr) return refs;
  OSMIRA_TRY(const syntax::SharedObject shown, followed(document, *value));
  if (const syntax::Array* array = shown ? shown->as_array() : nullptr)
    for (const Object& item : *array)
      if (const ObjectId* ref = item.as_reference()) refs.push_back(*ref);
  return refs;
}

// Keeps the order but not the positions: a reference without a copy is left out, so the result can
// be shorter than `refs`.
std::vector<ObjectId> copied_refs(std::span<const ObjectId> refs, const model::CopyContext& copy) {
  std::vector<ObjectId> copies;
  for (const ObjectId ref : refs)
    if (const auto copied = copied_object(copy, ref)) copies.push_back(*copied);
  return copies;
}

std::set<ObjectId> ref_set(std::span<const ObjectId> refs) { return {refs.begin(), refs.end()}; }

std::set<ObjectId> refs_not_in(std::span<const ObjectId> refs, const std::set<ObjectId>& set) {
  std::set<ObjectId> out;
  for (const ObjectId ref : refs)
    if (!set.contains(ref)) out.insert(ref);
  return out;
}

std::vector<Object> refs_to_array(std::span<const ObjectId> refs) { return {refs.begin(), refs.end()}; }

// Rebuilds an Order array with target ids: labels stay, groups are mapped or dropped, nested
// arrays are converted in turn. If 5 was copied to 12 and 6 was not copied, ["A" 5 0 R [6 0 R]]
// becomes ["A" 12 0 R], since the inner list ends up empty.
std::expected<std::vector<Object>, OpError> convert_order(const cos::Reader& document, const Object& value,
                                                          const model::CopyContext& copy, std::size_t depth) {
  std::vector<Object> out;
  const syntax::Array* items = value.as_array();
  // The depth test also ends the recursion when an array refers back to itself. The empty result
  // is then dropped by push_nested.
  if (items == nullptr || depth > kMaxOrderDepth) return out;
  for (const Object& item : *items) {
    if (item.is_string()) {
      out.push_back(item);
    } else if (item.is_array()) {
      OSMIRA_TRY(std::vector<Object> nested, convert_order(document, item, copy, depth + 1));
      push_nested(out, std::move(nested));
    } else if (const ObjectId* ref = item.as_reference()) {
      // Loaded before it is mapped, because a reference may stand for a nested array as well as
      // for a group.
      OSMIRA_TRY(const syntax::SharedObject target, followed(document, item));
      if (target && target->is_array()) {
        OSMIRA_TRY(std::vector<Object> nested, convert_order(document, *target, copy, depth + 1));
        push_nested(out, std::move(nested));
      } else if (const auto copied = copied_object(copy, *ref)) {
        out.emplace_back(*copied);
      }
    }
  }
  return out;
}

std::expected<std::optional<LayerCarry>, OpError> source_layers(const cos::Reader& source,
                                                                const model::CopyContext& copy) {
  auto catalog = cos::catalog(source);
  if (!catalog) return std::unexpected(OpError(std::move(catalog.error())));
  const Object* entry = syntax::dict_get(**catalog, "OCProperties");
  if (entry == nullptr) return std::nullopt;
  OSMIRA_TRY(const syntax::SharedObject properties_object, followed(source, *entry));
  const syntax::Dictionary* properties = dictionary_of(properties_object);
  if (properties == nullptr) return std::nullopt;

  OSMIRA_TRY(const std::vector<ObjectId> groups, refs_in_value(source, syntax::dict_get(*properties, "OCGs")));
  LayerCarry carry;
  carry.groups = copied_refs(groups, copy);
  if (carry.groups.empty()) return std::nullopt;

  syntax::SharedObject config_object;
  if (const Object* d = syntax::dict_get(*properties, "D")) {
    OSMIRA_TRY(config_object, followed(source, *d));
  }
  // Stands in for a missing D. With no BaseState, OFF or Order, every copied group comes out on
  // and the order is the plain list of groups.
  static const syntax::Dictionary kEmpty;
  const syntax::Dictionary* config = dictionary_of(config_object);
  if (config == nullptr) config = &kEmpty;

  std::set<ObjectId> off;
  // With a base of OFF the ON list names the exceptions: groups 1, 2 and 3 with ON [2] give off
  // {1, 3}. Otherwise the OFF list is taken as it stands. Both results are in source ids.
  if (syntax::dict_get_name(*config, "BaseState") == std::optional<syntax::BytesView>("OFF")) {
    OSMIRA_TRY(const std::vector<ObjectId> on, refs_in_value(source, syntax::dict_get(*config, "ON")));
    off = refs_not_in(groups, ref_set(on));
  } else {
    OSMIRA_TRY(const std::vector<ObjectId> listed, refs_in_value(source, syntax::dict_get(*config, "OFF")));
    off = ref_set(listed);
  }
  // The state is looked up by source id but the copy's id is stored, and each copied group goes
  // into just one of the two lists.
  for (const ObjectId group : groups)
    if (const auto copied = copied_object(copy, group)) (off.contains(group) ? carry.off : carry.on).push_back(*copied);

  if (const Object* order = syntax::dict_get(*config, "Order")) {
    OSMIRA_TRY(const syntax::SharedObject shown, followed(source, *order));
    if (shown) {
      OSMIRA_TRY(carry.order, convert_order(source, *shown, copy, 0));
    }
  } else {
    // Used only when there is no Order at all. An Order that is there but has nothing left after
    // the conversion leaves carry.order empty.
    carry.order = refs_to_array(carry.groups);
  }
  return carry;
}

// Expects target ids throughout, as source_layers gives them; the source is no longer needed at
// this point.
std::expected<void, OpError> register_layers(cos::ObjectStore& target, const LayerCarry& layers) {
  const model::OcgRegistration registration{.groups = layers.groups, .on = layers.on, .off = layers.off,
                                            .order = layers.order};
  if (auto registered = model::ensure_ocg_registered(target, registration); !registered)
    return std::unexpected(OpError(std::move(registered.error())));
  return {};
}

}  // namespace osmirapdf::ops
