#pragma once

// A document's interactive form as read, the names of its fields, and lookups over
// the form model's field records: by identifier, by name, the widget state an option
// selects, the pages and on-states of a field's widgets, and a free name for a
// copied field.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/records/signing.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// One Opt entry: the value a choice stores and the text it shows (the same text
// when the entry gives only one).
struct FieldOption {
  std::string export_value;
  std::string display;
  friend bool operator==(const FieldOption&, const FieldOption&) = default;
};

// A field's value, by the shape its kind stores. A button without a state is Off;
// the clear form asks an edit to remove the value and is never read from a file.
struct TextValue {
  std::string text;
  friend bool operator==(const TextValue&, const TextValue&) = default;
};
struct ButtonValue {
  std::optional<std::string> state;
  friend bool operator==(const ButtonValue&, const ButtonValue&) = default;
};
struct ChoiceValue {
  std::vector<std::string> items;
  friend bool operator==(const ChoiceValue&, const ChoiceValue&) = default;
};
struct ClearValue {
  friend bool operator==(const ClearValue&, const ClearValue&) = default;
};
using FieldValue = std::variant<TextValue, ButtonValue, ChoiceValue, ClearValue>;

// Which fields a signature locks; the same as a signing asks for it.
using records::LockAction;
// "all", "include", "exclude", exactly.
std::optional<LockAction> lock_action_from_name(std::string_view name);
// The PDF /Action names "All", "Include", "Exclude", exactly.
std::optional<LockAction> lock_action_from_pdf_name(std::string_view name);

// A signature field's lock. Read from a file, an /Action of another name leaves the
// action absent and no names are read.
struct LockSpec {
  std::optional<LockAction> action;
  std::vector<std::string> fields;  // include and exclude only
  std::optional<std::uint8_t> permission;  // 1 to 3
  friend bool operator==(const LockSpec&, const LockSpec&) = default;
};

// The entries a signature field's seed values may require, in their order.
enum class SeedEntry : std::uint8_t { Filter, SubFilter, Reasons };

struct SeedValue {
  std::optional<std::string> filter;
  std::vector<std::string> sub_filters;
  std::vector<std::string> reasons;
  std::optional<std::uint8_t> mdp;  // 0 to 3
  std::vector<SeedEntry> required;
  friend bool operator==(const SeedValue&, const SeedValue&) = default;
};

enum class FieldKind : std::uint8_t { Text, CheckBox, RadioButton, PushButton, ComboBox, ListBox, Signature };

// ISO 32000 field flag bits.
inline constexpr std::uint32_t kFieldRadio = 1u << 15;
inline constexpr std::uint32_t kFieldPushbutton = 1u << 16;
inline constexpr std::uint32_t kFieldCombo = 1u << 17;

struct WidgetRecord {
  ElementId id;  // kind Annot
  // The first page, in page order, whose /Annots lists the widget.
  std::optional<ElementId> page;
  std::optional<Rect> rect;
  std::uint32_t flags = 0;  // annotation flags /F
  // The first normal appearance state other than Off.
  std::optional<std::string> on_state;
  std::optional<std::string> state;  // /AS
  friend bool operator==(const WidgetRecord&, const WidgetRecord&) = default;
};

// A widget a page lists that no field of the walk reaches.
struct OrphanWidget {
  // The field the page listing found, absent when that is the widget itself.
  std::optional<ElementId> field;
  ElementId widget;  // kind Annot
  ElementId page;
  friend bool operator==(const OrphanWidget&, const OrphanWidget&) = default;
};

// One terminal field, folded with the later terminal fields of the same name.
struct FieldRecord {
  ElementId id;  // kind Field
  std::string name;  // fully qualified
  FieldKind kind = FieldKind::Text;
  std::uint32_t flags = 0;
  std::optional<FieldValue> value;
  std::optional<FieldValue> default_value;
  std::optional<std::string> da;
  std::uint8_t quadding = 0;
  std::optional<std::uint32_t> max_len;
  std::optional<std::string> tooltip;
  std::vector<FieldOption> options;
  std::vector<WidgetRecord> widgets;
  std::vector<ElementId> merged_ids;  // kind Field
  bool is_signed = false;  // a signature field holding a signature dictionary
  std::optional<LockSpec> lock;
  std::optional<SeedValue> seed;
  friend bool operator==(const FieldRecord&, const FieldRecord&) = default;
};

// A document's interactive form as read: a copy that refers to nothing in the
// document, read afresh by every caller.
struct FormModel {
  std::vector<FieldRecord> fields;  // walk order
  std::vector<OrphanWidget> orphan_widgets;  // page order, then /Annots order
  std::vector<ElementId> unplaced_fields;  // no widget on any page
  std::vector<ElementId> stray_kids;  // /Parent does not point back
  std::vector<ElementId> untyped_fields;  // not in `fields`
  bool need_appearances = false;
  bool has_xfa = false;
  friend bool operator==(const FormModel&, const FormModel&) = default;
};

// The catalog's /AcroForm and the pages' widgets, leniently: only the read errors
// that always reach the caller (and a text value in a stream that cannot be decoded
// within the limits) fail the read.
[[nodiscard]] std::expected<FormModel, cos::ReadError> read_acroform(const cos::Reader& reader);

// The form as read_acroform reads it from the document as the store holds it now. It is
// kept with the reader and read again only after an edit changed an object it was read
// from; where the edits since changed no more than the values of fields and the states,
// flags and appearances of widgets, those are read again from the objects changed.
[[nodiscard]] std::expected<std::shared_ptr<const FormModel>, cos::ReadError> kept_acroform(
    const cos::Reader& reader);

// Widget object number to the first page that lists it.
using WidgetPages = std::map<std::uint32_t, ElementId>;

[[nodiscard]] std::expected<WidgetRecord, cos::ReadError> read_widget(const cos::Reader& reader, syntax::ObjectId id,
                                                                      const syntax::Dictionary& dict,
                                                                      const WidgetPages& pages);

// What the field walk counts as a widget: a direct /Subtype name Widget, or, without
// a direct name /Subtype, a /Rect.
bool is_widget_dict(const syntax::Dictionary& dict);
// A node that makes its parent no terminal field.
bool is_field_node(const syntax::Dictionary& dict);

// Qualified name to the field object that first carries it in document order.
using FieldNameMap = std::map<std::string, syntax::ObjectId>;

[[nodiscard]] std::expected<FieldNameMap, cos::ReadError> read_field_tree(const cos::Reader& reader);

// The partial names of the object and its ancestors joined with "."; none when a T
// is not a string, an object is missing or the parent chain loops or runs too deep.
[[nodiscard]] std::expected<std::optional<std::string>, cos::ReadError> field_qualified_name(
    const cos::Reader& reader, syntax::ObjectId field);

// The first record that is the field, has it among its merged fields or lists it
// among its widgets.
const FieldRecord* find_field(std::span<const FieldRecord> fields, const ElementId& id);
const FieldRecord* find_field_by_name(std::span<const FieldRecord> fields, std::string_view name);

// The on-state of the widget the option with that export value selects.
std::optional<std::string> option_on_state(const FieldRecord& field, std::string_view value);

// Each once, in order of first appearance; widgets without one are skipped.
std::vector<ElementId> widget_pages(std::span<const WidgetRecord> widgets);
std::vector<std::string_view> widget_on_states(std::span<const WidgetRecord> widgets);

// A partial name "base#n" (n from 2) whose qualified name is not taken; the
// qualified name joins the taken names.
std::string free_partial_name(std::set<std::string>& taken,
                              std::optional<std::string_view> parent_name,
                              std::string_view partial_name);

}  // namespace osmirapdf::model
