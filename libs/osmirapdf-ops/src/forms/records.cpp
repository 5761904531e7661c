/*
 * Turns JSON argument values into the typed records that the form operations take, or into an
 * error text for the first thing that doesn't fit. A reader of an argument object first hands the
 * value and its list of keys to check_argument_object, then looks members up by name with
 * argument_member. A missing member, a wrong JSON type and an unknown variant each get their own
 * message. The order of the checks decides which error a caller sees when several things are
 * wrong.
 */
#include "osmirapdf/ops/forms/records.hpp"

#include <fmt/format.h>

#include <utility>

#include "osmirapdf/json/messages.hpp"
#include "osmirapdf/json/tree_source.hpp"
#include "osmirapdf/ops/records/argument_object.hpp"

namespace osmirapdf::ops {
namespace {

using Refusal = std::unexpected<std::string>;

// The member names passed to check_argument_object for each shape. A member added to a reader
// below belongs in its list too.
constexpr std::string_view kFieldValueArgKeys[] = {"field", "value", "fonts", "calculated"};
constexpr std::string_view kFieldHiddenArgKeys[] = {"field", "hidden"};
constexpr std::string_view kFieldValueKeys[] = {"type", "value"};
constexpr std::string_view kFlattenKeys[] = {"fields", "intent"};

std::expected<ElementId, std::string> field_argument(const json::Object& args) {
  const json::Value* field = argument_member(args, "field");
  if (field == nullptr) return Refusal(json::missing_field("field"));
  const json::Text* text = field->as_text();
  if (text == nullptr) return Refusal(argument_type_error(*field, "a field ID"));
  // Only the JSON type is checked up to here; typed_id decides whether the text is a field ID.
  return typed_id<IdKind::Field>(std::string(text->view()));
}

std::expected<bool, std::string> flag_argument(const json::Value* value) {
  // Dereferences without a check, so callers handle an absent member first.
  const bool* flag = value->as_bool();
  if (flag == nullptr) return Refusal(argument_type_error(*value, "a boolean"));
  return *flag;
}

std::expected<std::vector<std::string>, std::string> texts(const json::Value& value) {
  const json::Array* items = value.as_array();
  if (items == nullptr) return Refusal(argument_type_error(value, "a sequence"));
  std::vector<std::string> out;
  // The size comes from the input, so the reservation is capped at about kListReserveBytes worth
  // of strings. A longer list still reads in full and grows as it goes.
  out.reserve(std::min(items->size(), json::kListReserveBytes / sizeof(std::string) + 1));
  for (const json::Value& item : *items) {
    const json::Text* text = item.as_text();
    if (text == nullptr) return Refusal(argument_type_error(item, "a string"));
    out.emplace_back(text->view());
  }
  return out;
}

// A list read as the layer reads one, for the places no record holds it.
template <class F>
std::expected<std::vector<ElementId>, std::string> id_list(const json::Value& value) {
  // F reads from a source rather than a value, so the value is wrapped first. Of its error only
  // the message is kept.
  json::BufferedSource source(value);
  std::vector<ElementId> ids;
  if (auto read = F::read(source, ids); !read) return Refusal(std::move(read).error().message);
  return ids;
}

// Takes a bare string or an object with one key whose value is null, so "print" and {"print":
// null} both give Print. Both shapes share the one name lookup.
std::expected<FlattenIntent, std::string> read_intent(const json::Value& value) {
  const auto named = [](std::string_view name) -> std::expected<FlattenIntent, std::string> {
    if (name == "view") return FlattenIntent::View;
    if (name == "print") return FlattenIntent::Print;
    return Refusal(fmt::format("unknown variant `{}`, expected `view` or `print`", name));
  };
  if (const json::Text* name = value.as_text()) return named(name->view());
  if (const json::Object* object = value.as_object()) {
    // This also guards front(), which needs a member to be there: an empty object is refused here.
    if (object->size() != 1) return Refusal("invalid value: map, expected map with a single key");
    const json::Member& only = object->front();
    OSMIRA_TRY(const FlattenIntent intent, named(only.key.view()));
    if (!only.value.is_null()) return Refusal(argument_type_error(only.value, "unit"));
    return intent;
  }
  json::BufferedSource source(value);
  return Refusal(json::wrong_type(source, "string or map").message);
}

}  // namespace

std::expected<std::vector<ElementId>, std::string> read_annot_id_list(const json::Value& value) {
  return id_list<AnnotIdListForm>(value);
}

std::expected<std::vector<ElementId>, std::string> read_field_id_list(const json::Value& value) {
  return id_list<FieldIdListForm>(value);
}

std::expected<SetFieldValueArgs, std::string> read_set_field_value_args(const json::Value& args) {
  OSMIRA_TRY(const json::Object* object,
             check_argument_object(args, "the arguments of setFieldValue", kFieldValueArgKeys));
  SetFieldValueArgs out;
  OSMIRA_TRY(out.field, field_argument(*object));
  const json::Value* value = argument_member(*object, "value");
  // The value's presence is checked here but its content is read last. A missing value is
  // therefore reported before a bad font or flag, and a malformed one after them.
  if (value == nullptr) return Refusal(json::missing_field("value"));
  if (const json::Value* fonts = argument_member(*object, "fonts")) {
    const json::Array* list = fonts->as_array();
    if (list == nullptr) return Refusal(argument_type_error(*fonts, "a sequence"));
    // Blobs keep the order of the input, and the first font that fails ends the whole read.
    for (const json::Value& font : *list) {
      OSMIRA_TRY(const BlobId blob, next_font_blob(font));
      out.fonts.push_back(blob);
    }
  }
  // Without this member, out.calculated keeps what a fresh SetFieldValueArgs holds.
  if (const json::Value* calculated = argument_member(*object, "calculated")) {
    OSMIRA_TRY(out.calculated, flag_argument(calculated));
  }
  OSMIRA_TRY(out.value, read_field_value(*value));
  return out;
}

std::expected<SetFieldHiddenArgs, std::string> read_set_field_hidden_args(const json::Value& args) {
  OSMIRA_TRY(const json::Object* object,
             check_argument_object(args, "the arguments of setFieldHidden", kFieldHiddenArgKeys));
  SetFieldHiddenArgs out;
  OSMIRA_TRY(out.field, field_argument(*object));
  const json::Value* hidden = argument_member(*object, "hidden");
  if (hidden == nullptr) return Refusal(json::missing_field("hidden"));
  OSMIRA_TRY(out.hidden, flag_argument(hidden));
  return out;
}

// Reads a tagged value: type picks the alternative and value carries its content. For example
// {"type": "choice", "value": ["a", "b"]} gives a ChoiceValue of two strings.
std::expected<FieldValue, std::string> read_field_value(const json::Value& value) {
  OSMIRA_TRY(const json::Object* object, check_argument_object(value, "a field value", kFieldValueKeys));
  const json::Value* content = argument_member(*object, "value");
  const json::Value* type = argument_member(*object, "type");
  if (type == nullptr) return Refusal(json::missing_field("type"));
  const json::Text* name = type->as_text();
  if (name == nullptr) return Refusal(argument_type_error(*type, "a string"));
  const std::string_view variant = name->view();
  // Settled before the test for a missing value, because clear is the one variant that must not
  // carry one.
  if (variant == "clear") {
    if (content != nullptr) return Refusal("unknown field `value`: a clear value has none");
    return FieldValue(model::ClearValue{});
  }
  // With unknown names refused here, the code below can treat whatever is neither choice nor text
  // as a button.
  if (variant != "text" && variant != "button" && variant != "choice") {
    return Refusal(fmt::format("unknown variant `{}`, expected one of `text`, `button`, `choice`, `clear`", variant));
  }
  if (content == nullptr) return Refusal(json::missing_field("value"));
  // Null is accepted for a button alone, and gives a ButtonValue built without a string.
  if (variant == "button" && content->is_null()) return FieldValue(model::ButtonValue{});
  if (variant == "choice") {
    OSMIRA_TRY(std::vector<std::string> items, texts(*content));
    return FieldValue(model::ChoiceValue{std::move(items)});
  }
  const json::Text* text = content->as_text();
  if (text == nullptr) return Refusal(argument_type_error(*content, "a string"));
  if (variant == "text") return FieldValue(model::TextValue{std::string(text->view())});
  return FieldValue(model::ButtonValue{std::string(text->view())});
}

std::expected<FlattenFormArgs, std::string> read_flatten_form_args(const json::Value& args) {
  OSMIRA_TRY(const json::Object* object, check_argument_object(args, "the arguments of flattenForm", kFlattenKeys));
  FlattenFormArgs out;
  const json::Value* fields = argument_member(*object, "fields");
  if (fields == nullptr) return Refusal(json::missing_field("fields"));
  const json::Array* list = fields->as_array();
  if (list == nullptr) return Refusal(argument_type_error(*fields, "an array of field IDs"));
  // One bad element refuses the whole list. An empty array passes and leaves fields empty, and
  // duplicates are kept.
  for (const json::Value& element : *list) {
    const json::Text* text = element.as_text();
    if (text == nullptr) return Refusal(argument_type_error(element, "a field ID"));
    OSMIRA_TRY(ElementId id, typed_id<IdKind::Field>(std::string(text->view())));
    out.fields.push_back(std::move(id));
  }
  const json::Value* intent = argument_member(*object, "intent");
  if (intent == nullptr) return Refusal(json::missing_field("intent"));
  OSMIRA_TRY(out.intent, read_intent(*intent));
  return out;
}

}  // namespace osmirapdf::ops
