/*
 * Fills a form field with a value, or hides and shows its widgets. For a fill, the field's scripts
 * check the text, plan_value turns the value into dictionary changes, button states and the value
 * to draw, and the handler then writes these to the field, its namesakes and its widgets. Checking
 * and planning are finished before the first write, so a refused value leaves the store as it was.
 * Hiding works on the widgets alone and changes one bit of their flags. Both handlers look the
 * field up through named_field and so refuse signature fields.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/model/document_scripts.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/forms/appearance.hpp"
#include "osmirapdf/ops/forms/field_values.hpp"
#include "osmirapdf/ops/forms/records.hpp"
#include "osmirapdf/ops/forms/value_checks.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using model::FieldKind;
using syntax::Object;
using syntax::ObjectId;

// Bits of the field's /Ff entry. PDF counts flag positions from 1, so position 19 is a shift by
// 18.
constexpr std::uint32_t kEdit = 1U << 18;
constexpr std::uint32_t kMultiSelect = 1U << 21;
// Tested against the /F entry of a widget annotation, not against the field flags that the two
// constants above belong to.
constexpr std::uint32_t kWidgetHidden = 2;

OpError value_refused(std::string_view reason) { return OpError(OpError::Kind::FieldValueInvalid, std::string(reason)); }

// The field the operation names, as the form reads now; signatures take their value
// only from signing.
std::expected<const model::FieldRecord*, OpError> named_field(const model::FormModel& form, const ElementId& id) {
  const model::FieldRecord* field = model::find_field(form.fields, id);
  if (field == nullptr) return std::unexpected(OpError(OpError::Kind::UnknownField, "no field has this id", id));
  if (field->kind == FieldKind::Signature) {
    return std::unexpected(OpError(OpError::Kind::FieldIsSignature, "a signature field is set only by signing", id));
  }
  return field;
}

// A copy of the object's dictionary; none when it cannot be followed or holds no
// plain dictionary, which the write then skips.
std::expected<std::optional<syntax::Dictionary>, OpError> stored_dict(const cos::Reader& reader, ObjectId id) {
  OSMIRA_TRY(const auto resolved, model::resolve_lenient(reader, Object(id)));
  if (!resolved) return std::nullopt;
  const syntax::Dictionary* dict = resolved->get().as_dictionary();
  if (dict == nullptr) return std::nullopt;
  return *dict;
}

// Counts code points by skipping UTF-8 continuation bytes, which have the form 10xxxxxx. "é" is
// the bytes C3 A9: C3 masked with C0 gives C0 and counts, A9 gives 80 and does not, so the result
// is 1.
std::size_t character_count(std::string_view utf8) {
  return static_cast<std::size_t>(std::ranges::count_if(utf8, [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
  }));
}

Object field_text_object(std::string_view text) { return Object(syntax::pdf_text_string(text)); }

// What the field and its namesakes get; absent members are left as they are.
struct FieldWrite {
  // The outer optional says whether the entry changes at all, the inner one whether it is set or
  // removed. An empty outer leaves the entry alone, a set outer with an empty inner removes it,
  // and both set stores the object.
  std::optional<std::optional<Object>> value;  // set, or removed when empty
  std::optional<std::optional<Object>> selection;
  bool drop_rich_text = false;
};

void change_entry(syntax::Dictionary& dict, std::string_view key, const std::optional<std::optional<Object>>& change) {
  if (!change) return;
  if (*change)
    syntax::dict_set_object(dict, key, **change);
  else
    syntax::dict_remove(dict, key);
}

// Stores the changed copy only when it differs from what was read.
template <class Change>
std::expected<void, OpError> rewrite_object(cos::ObjectStore& store, ObjectId id, Change&& change) {
  OSMIRA_TRY(auto dict, stored_dict(store.reader(), id));
  if (!dict) return {};
  syntax::Dictionary changed = *dict;
  change(changed);
  if (changed == *dict) return {};
  return store.put_object(id, Object(std::move(changed)));
}

// The state a button value turns on: none for Off, else an on state of the field's
// widgets, or the one an option's export value stands for.
std::expected<std::optional<std::string>, OpError> resolve_state(const model::FieldRecord& field,
                                                                 const std::optional<std::string>& given) {
  if (!given) return std::nullopt;
  // Switching off is asked for by giving no state, so the literal name "Off" is refused.
  if (*given == "Off") return std::unexpected(value_refused("state"));
  const std::vector<std::string_view> on_states = model::widget_on_states(field.widgets);
  // A check box whose widgets offer no on state has nothing to compare with, so it takes the given
  // name as it is. A radio button in that condition does not.
  const bool stateless_box = field.kind == FieldKind::CheckBox && on_states.empty();
  if (stateless_box || std::ranges::find(on_states, std::string_view(*given)) != on_states.end()) return given;
  // Options pair with widgets by position, and the shorter list sets the bound. With export values
  // "Red" and "Blue" on widgets whose on states are "0" and "1", a given "Blue" is no on state
  // itself but matches at k = 1 and yields "1". A literal on state, tried above, wins over an
  // export value.
  const std::size_t shared = std::min(field.options.size(), field.widgets.size());
  for (std::size_t k = 0; k < shared; ++k) {
    if (field.options[k].export_value == *given && field.widgets[k].on_state) return field.widgets[k].on_state;
  }
  return std::unexpected(value_refused("state"));
}

// The field's widget pages, each once, in widget order.
std::vector<ElementId> widget_pages(const model::FieldRecord& field) {
  std::vector<ElementId> pages;
  for (const model::WidgetRecord& widget : field.widgets) {
    if (widget.page && std::ranges::find(pages, *widget.page) == pages.end()) pages.push_back(*widget.page);
  }
  return pages;
}

// A calculated value goes through the validate script alone, other text through keystroke and
// validate. The returned text replaces the caller's, so later steps must use the result and not
// the input.
std::expected<std::string, OpError> checked_text(const model::FieldScripts& scripts, std::string_view text,
                                                 bool calculated) {
  auto checked = calculated ? check_field_value(scripts.validate, text)
                            : apply_value_checks(scripts.keystroke, scripts.validate, text);
  if (!checked) return std::unexpected(value_refused(checked.error().reason_word()));
  return std::move(*checked);
}

struct PlannedValue {
  // May differ from the requested value: for a button it carries the resolved on state instead of
  // the export value that was given.
  model::FieldValue shown;  // what the widgets are drawn with
  FieldWrite write;
  std::vector<WidgetStateChange> states;
};

// Only plans: it takes no store and returns either a complete plan or a refusal. Each kind of
// value is matched against the field's kind before anything is derived from it.
std::expected<PlannedValue, OpError> plan_value(const model::FieldRecord& field, const model::FieldValue& value) {
  const FieldKind kind = field.kind;
  const bool button = kind == FieldKind::CheckBox || kind == FieldKind::RadioButton;
  const bool choice = kind == FieldKind::ComboBox || kind == FieldKind::ListBox;
  PlannedValue planned{.shown = value, .write = {}, .states = {}};

  if (kind == FieldKind::PushButton) return std::unexpected(value_refused("kind"));
  if (std::holds_alternative<model::ClearValue>(value)) {
    // Assigning an empty inner optional sets the outer one, which change_entry reads as "remove".
    // Assigning std::nullopt would clear the outer one and leave the old /V in place.
    planned.write.value = std::optional<Object>();
    if (kind == FieldKind::ListBox) planned.write.selection = std::optional<Object>();
    planned.write.drop_rich_text = kind == FieldKind::Text;
    planned.states = widget_states_for_value(field, std::nullopt);
    return planned;
  }
  if (const auto* text = std::get_if<model::TextValue>(&value)) {
    if (kind != FieldKind::Text) return std::unexpected(value_refused("kind"));
    // The limit is compared with characters, not bytes, and with the text the scripts returned,
    // since the handler runs them before planning.
    if (field.max_len && character_count(text->text) > *field.max_len) return std::unexpected(value_refused("max-len"));
    planned.write.value = std::optional<Object>(field_text_object(text->text));
    // /RV holds a rich text form of the value, which would still carry the old text after /V
    // changes.
    planned.write.drop_rich_text = true;
    return planned;
  }
  if (const auto* pressed = std::get_if<model::ButtonValue>(&value)) {
    if (!button) return std::unexpected(value_refused("kind"));
    OSMIRA_TRY(const std::optional<std::string> state, resolve_state(field, pressed->state));
    // A button's /V is a name, not a text string, and no state is written as Off.
    planned.write.value = std::optional<Object>(Object(syntax::Name(state.value_or("Off"))));
    planned.states = widget_states_for_value(field, state);
    planned.shown = model::ButtonValue{state};
    return planned;
  }
  // The other alternatives have returned by now, so the value must be a list of choices here.
  const auto& chosen = std::get<model::ChoiceValue>(value).items;
  if (!choice) return std::unexpected(value_refused("kind"));
  // A list box without the multi-select flag takes no item or one; a combo box takes exactly one,
  // so it is emptied by a clear and not by an empty list.
  if (kind == FieldKind::ListBox && chosen.size() >= 2 && (field.flags & kMultiSelect) == 0)
    return std::unexpected(value_refused("count"));
  if (kind == FieldKind::ComboBox && chosen.size() != 1) return std::unexpected(value_refused("count"));
  const bool free_text = kind == FieldKind::ComboBox && (field.flags & kEdit) != 0;
  // Items are matched by export value, not by the text an option displays. Unknown items pass just
  // for an editable combo box.
  for (const std::string& item : chosen) {
    const bool known = std::ranges::any_of(field.options, [&](const model::FieldOption& option) {
      return option.export_value == item;
    });
    if (!known && !free_text) return std::unexpected(value_refused("option"));
  }
  // The shape of /V follows the number of items: none removes the entry, one is a plain text
  // string, and two or more become an array of text strings.
  if (chosen.empty()) {
    planned.write.value = std::optional<Object>();
  } else if (chosen.size() == 1) {
    planned.write.value = std::optional<Object>(field_text_object(chosen.front()));
  } else {
    syntax::Array texts;
    texts.reserve(chosen.size());
    for (const std::string& item : chosen) texts.push_back(field_text_object(item));
    planned.write.value = std::optional<Object>(Object(std::move(texts)));
  }
  if (kind == FieldKind::ListBox) {
    const std::vector<std::uint32_t> positions = matching_option_indices(field, chosen, 0, field.options.size());
    // /I is written just for a multi-select list with matching options. Otherwise it is removed,
    // so that indices of an earlier choice do not stay beside the new value.
    if ((field.flags & kMultiSelect) != 0 && !positions.empty()) {
      const std::vector<std::uint64_t> wide(positions.begin(), positions.end());
      planned.write.selection = std::optional<Object>(Object(index_array(wide)));
    } else {
      planned.write.selection = std::optional<Object>();
    }
  }
  return planned;
}

}  // namespace

ExecuteResult execute(EditContext& context, const SetFieldValueArgs& args) {
  cos::ObjectStore& store = context.document.store();
  const cos::Reader& reader = store.reader();
  // Kept between fills: a log of many fills would otherwise walk the whole form once
  // per fill.
  OSMIRA_TRY(const auto form, model::kept_acroform(reader));
  OSMIRA_TRY(const model::FieldRecord* field, named_field(*form, args.field));
  OSMIRA_TRY(const model::FieldScripts scripts, model::field_scripts(reader, *field));

  // A copy, because the checked text is written back into it while the arguments are constant.
  model::FieldValue value = args.value;
  if (auto* text = std::get_if<model::TextValue>(&value);
      text != nullptr && (field->kind == FieldKind::Text || field->kind == FieldKind::ComboBox)) {
    OSMIRA_TRY(text->text, checked_text(scripts, text->text, args.calculated));
  }
  OSMIRA_TRY(PlannedValue planned, plan_value(*field, value));

  for (const BlobId& font : args.fonts) {
    if (!context.blobs.contains(font))
      return std::unexpected(OpError(OpError::Kind::UnknownBlob, "no blob of this edit is the font", font));
  }

  // Clearing is a change only if the field had a value. When nothing changes, no appearance is
  // planned, but the dictionary entries below are still brought in line where they differ.
  const bool changed = std::holds_alternative<model::ClearValue>(value) ? field->value.has_value()
                                                                        : !same_field_value(field->value, value);
  const AppearanceTools tools{.builder = context.appearance, .fonts = args.fonts};
  std::optional<FieldAppearancePlan> redraw;
  // Planned before the writes so that a failure here leaves the store unchanged; the plan is
  // carried out after /V and /AS are in place.
  if (changed) {
    OSMIRA_TRY(redraw, plan_field_appearances(reader, *field, scripts.format, planned.shown,
                                              AppearancePurpose::ValueChange, std::nullopt, tools));
  }

  const FieldWrite& write = planned.write;
  const auto change_field = [&write](syntax::Dictionary& dict) {
    change_entry(dict, "V", write.value);
    change_entry(dict, "I", write.selection);
    if (write.drop_rich_text) syntax::dict_remove(dict, "RV");
  };
  // The field and its namesakes get the same change, so they cannot disagree on the value.
  for (const ObjectId object : direct_object_ids(field->id, field->merged_ids))
    OSMIRA_TRY_VOID(rewrite_object(store, object, change_field));
  for (const WidgetStateChange& state : planned.states) {
    const auto widget = state.widget.whole_object();
    if (!widget) continue;
    // A widget can be the same object as its field. The rewrite reads the object again, so the /V
    // stored by the loop above is kept.
    OSMIRA_TRY_VOID(rewrite_object(store, *widget, [&state](syntax::Dictionary& dict) {
      syntax::dict_set_name(dict, "AS", state.state);
    }));
  }
  if (redraw) OSMIRA_TRY_VOID(write_field_appearances(store, *redraw, tools));

  OpChangeRecord record;
  record.touched = widget_pages(*field);
  return record;
}

ExecuteResult execute(EditContext& context, const SetFieldHiddenArgs& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const auto form, model::kept_acroform(store.reader()));
  OSMIRA_TRY(const model::FieldRecord* field, named_field(*form, args.field));

  OpChangeRecord record;
  for (const model::WidgetRecord& widget : field->widgets) {
    const auto object = widget.id.whole_object();
    if (!object) continue;
    OSMIRA_TRY(auto dict, stored_dict(store.reader(), *object));
    if (!dict) continue;
    // Stays 0 when /F is absent, cannot be followed or is not an integer. The entry may be a
    // reference, hence the resolving below.
    std::int64_t flags = 0;
    if (const Object* entry = syntax::dict_get(*dict, "F")) {
      OSMIRA_TRY(const auto resolved, model::resolve_lenient(store.reader(), *entry));
      if (resolved) {
        if (const std::int64_t* number = resolved->get().as_integer()) flags = *number;
      }
    }
    // The bit is cleared first and then set if asked, which leaves the other flags alone: 4
    // becomes 6 when hiding, and 6 becomes 4 when showing.
    const std::int64_t wanted = (flags & ~static_cast<std::int64_t>(kWidgetHidden)) | (args.hidden ? kWidgetHidden : 0);
    if (wanted != flags) {
      syntax::dict_set_object(*dict, "F", Object(wanted));
      OSMIRA_TRY_VOID(store.put_object(*object, Object(std::move(*dict))));
    }
    // The page is reported even if the flag already had the wanted value and nothing was stored.
    if (widget.page && std::ranges::find(record.touched, *widget.page) == record.touched.end())
      record.touched.push_back(*widget.page);
  }
  return record;
}

}  // namespace osmirapdf::ops
