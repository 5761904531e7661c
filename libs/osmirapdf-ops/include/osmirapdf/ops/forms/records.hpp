#pragma once

// The form operations' records and their executors: one execute(EditContext&, const
// Record&) per record, reached through the dispatch. Filling, hiding and flattening
// read their arguments by hand, object form only, with texts of their own; the two
// orders are records of the layer. A field value has both readers: the hand one in
// setFieldValue, the layer's adjacently tagged one inside the field records.

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/value.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/no_fields.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

struct EditContext;

using model::FieldValue;

// A list of IDs of one kind: first every element must be a string, then the strings
// are parsed in order, the first that names no such ID ending the reading.
template <IdKind K>
struct IdListForm {
  template <class S>
  [[nodiscard]] static json::ReadResult<void> read(S& source, std::vector<ElementId>& out) {
    std::vector<std::string> texts;
    OSMIRA_TRY_VOID(json::Form<std::vector<std::string>>::read(source, texts));
    out.clear();
    out.reserve(std::min(texts.size(), json::kListReserveBytes / sizeof(ElementId) + 1));
    for (std::string& text : texts) {
      auto id = typed_id<K>(std::move(text));
      if (!id) return std::unexpected(json::ReadError{std::move(id).error()});
      out.push_back(std::move(*id));
    }
    return {};
  }
};
using AnnotIdListForm = IdListForm<IdKind::Annot>;
using FieldIdListForm = IdListForm<IdKind::Field>;

// The readers of the two lists where no record holds them.
[[nodiscard]] std::expected<std::vector<ElementId>, std::string> read_annot_id_list(const json::Value& value);
[[nodiscard]] std::expected<std::vector<ElementId>, std::string> read_field_id_list(const json::Value& value);

struct SetFieldValueArgs {
  ElementId field;
  FieldValue value;
  std::vector<BlobId> fonts;
  bool calculated = false;
  friend bool operator==(const SetFieldValueArgs&, const SetFieldValueArgs&) = default;
};

struct SetFieldHiddenArgs {
  ElementId field;
  bool hidden = false;
  friend bool operator==(const SetFieldHiddenArgs&, const SetFieldHiddenArgs&) = default;
};

enum class FlattenIntent : std::uint8_t { View, Print };
constexpr auto json_enum(json::Tag<FlattenIntent>) {
  return json::plain_enum<FlattenIntent>({{"view", FlattenIntent::View}, {"print", FlattenIntent::Print}});
}

struct FlattenFormArgs {
  std::vector<ElementId> fields;
  FlattenIntent intent = FlattenIntent::View;
  friend bool operator==(const FlattenFormArgs&, const FlattenFormArgs&) = default;
};

// Each reads the parsed `args` and answers the record or the first refusal's text.
[[nodiscard]] std::expected<SetFieldValueArgs, std::string> read_set_field_value_args(const json::Value& args);
[[nodiscard]] std::expected<SetFieldHiddenArgs, std::string> read_set_field_hidden_args(const json::Value& args);
[[nodiscard]] std::expected<FieldValue, std::string> read_field_value(const json::Value& value);
[[nodiscard]] std::expected<FlattenFormArgs, std::string> read_flatten_form_args(const json::Value& args);

namespace tab_order {
// The three plain orders ignore any keys beside the tag.
struct Rows {
  friend bool operator==(const Rows&, const Rows&) = default;
};
struct Columns {
  friend bool operator==(const Columns&, const Columns&) = default;
};
struct Structure {
  friend bool operator==(const Structure&, const Structure&) = default;
};
struct Custom {
  std::vector<ElementId> widgets;  // kind Annot, in tab order
  friend bool operator==(const Custom&, const Custom&) = default;
};
constexpr auto json_record(json::Tag<Custom>) {
  return variant_record<Custom>("TabOrderSpec::Custom", json::required<AnnotIdListForm>("widgets", &Custom::widgets));
}
}  // namespace tab_order

using TabOrderSpec = std::variant<tab_order::Rows, tab_order::Columns, tab_order::Structure, tab_order::Custom>;

namespace tab_order {
constexpr auto json_enum(json::Tag<TabOrderSpec>) {
  return json::internally_tagged<TabOrderSpec>("TabOrderSpec", "type", {"rows", "columns", "structure", "custom"});
}
}  // namespace tab_order

struct SetTabOrder {
  ElementId page;
  TabOrderSpec order;
  friend bool operator==(const SetTabOrder&, const SetTabOrder&) = default;
};
constexpr auto json_record(json::Tag<SetTabOrder>) {
  return args_record<SetTabOrder>("SetTabOrder", json::required<PageIdForm>("page", &SetTabOrder::page),
                                  json::required("order", &SetTabOrder::order));
}

struct SetCalculationOrder {
  std::vector<ElementId> fields;
  friend bool operator==(const SetCalculationOrder&, const SetCalculationOrder&) = default;
};
constexpr auto json_record(json::Tag<SetCalculationOrder>) {
  return args_record<SetCalculationOrder>("SetCalculationOrder",
                                          json::required<FieldIdListForm>("fields", &SetCalculationOrder::fields));
}

// Writes the value a field's kind, options, flags and scripts accept, sets the
// button widgets' states and draws the widgets again when the value changed;
// touches the pages of the field's widgets.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetFieldValueArgs& args);
// Sets or clears the Hidden flag of every widget of the field.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetFieldHiddenArgs& args);

// Drops the form's XFA part and the catalog's /NeedsRendering, so that every reader
// shows the fields; the XFA streams themselves stay. invalid-op without an XFA part.
[[nodiscard]] ExecuteResult execute(EditContext& context, const RemoveXfa& args);

}  // namespace osmirapdf::ops

// The generic field value: {"type": "text", "value": "x"} or ["text", "x"]; on the
// buffered path the type may be given by its index.
namespace osmirapdf::model {
inline constexpr std::string_view kFieldValueVariants[] = {"FieldValue::Text", "FieldValue::Button",
                                                           "FieldValue::Choice", "FieldValue::Clear"};
constexpr auto json_enum(json::Tag<FieldValue>) {
  return json::adjacently_tagged<FieldValue>("FieldValue", "type", "value", {"text", "button", "choice", "clear"},
                                             {.array_form = true,
                                              .unknown_keys = json::AdjacentOptions::UnknownKeys::refuse,
                                              .tag = json::AdjacentOptions::TagForm::plain_name,
                                              .variant_names = kFieldValueVariants});
}
}  // namespace osmirapdf::model

namespace osmirapdf::json {

template <>
struct Form<model::TextValue> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, model::TextValue& out) {
    return Form<std::string>::read(source, out.text);
  }
};

// Null, or absent, is the Off state.
template <>
struct Form<model::ButtonValue> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, model::ButtonValue& out) {
    OSMIRA_TRY(const Kind kind, source.peek());
    if (kind == Kind::null) {
      out.state.reset();
      return source.read_null();
    }
    std::string state;
    OSMIRA_TRY_VOID(Form<std::string>::read(source, state));
    out.state = std::move(state);
    return {};
  }
};
template <>
inline constexpr bool kContentMayBeAbsent<model::ButtonValue> = true;

template <>
struct Form<model::ChoiceValue> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, model::ChoiceValue& out) {
    return Form<std::vector<std::string>>::read(source, out.items);
  }
};

// The hand-read arguments: captured whole, then read by their reader; no array form.
template <class T, auto Reader>
struct HandReadForm {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, T& out) {
    OSMIRA_TRY(const Value args, source.capture());
    auto read = Reader(args);
    if (!read) return std::unexpected(ReadError{std::move(read).error()});
    out = std::move(*read);
    return {};
  }
};
template <>
struct Form<ops::SetFieldValueArgs> : HandReadForm<ops::SetFieldValueArgs, &ops::read_set_field_value_args> {};
template <>
struct Form<ops::SetFieldHiddenArgs> : HandReadForm<ops::SetFieldHiddenArgs, &ops::read_set_field_hidden_args> {};
template <>
struct Form<ops::FlattenFormArgs> : HandReadForm<ops::FlattenFormArgs, &ops::read_flatten_form_args> {};

}  // namespace osmirapdf::json
