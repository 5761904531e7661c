/*
 * Walks the document's interactive form tree and records one finding per terminal field in the
 * scan report, scanning the actions met on the way. scan_fields resolves the form from the catalog
 * and runs a depth-first walk over an explicit stack, where each entry carries the name, type and
 * value gathered from its ancestors. At each field the kids decide what happens: named kids are
 * pushed as further fields, while unnamed ones are treated as the field's widgets. The small
 * helpers turn values into text, judge visibility and list kids. A read error ends the scan, but
 * findings already pushed stay in the report.
 */
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/document_scan.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

namespace {

using ScanVoid = std::expected<void, cos::ReadError>;

// A field waiting to be visited, with what its ancestors pass down. The value member is the array
// element as listed, still a reference if it was one, because the walk needs the object number to
// detect repeats.
struct FieldNode {
  std::string name;
  std::optional<std::string> field_type;
  syntax::Object value;
  std::optional<syntax::Object> inherited_value;
  std::uint64_t depth = 0;
};

std::optional<std::string> element_text(const syntax::Object& value) {
  if (const syntax::PdfString* text = value.as_string()) {
    return syntax::decode_text_string(text->bytes());
  }
  if (const syntax::Name* name = value.as_name()) return syntax::utf8_decode_lossy(name->bytes());
  return std::nullopt;
}

}  // namespace

// Joins the text of an array's elements with ", " and skips elements that are neither string nor
// name, so [(a) 3 /b] gives "a, b". An array without any text gives none rather than an empty
// string.
std::optional<std::string> field_value_text(const syntax::Object& value) {
  if (const syntax::Array* array = value.as_array()) {
    std::optional<std::string> joined;
    for (const syntax::Object& element : *array) {
      auto text = element_text(element);
      if (!text) continue;
      joined = joined ? *joined + ", " + *text : *text;
    }
    return joined;
  }
  return element_text(value);
}

// In the PDF annotation flags 2 is Hidden and 32 is NoView; either one hides the widget. F of 4
// gives 4 & 34 = 0, so that widget is shown and the answer is false. A widget without an integer F
// counts as shown. An empty list would give true, so the caller passes at least one dictionary.
bool all_widgets_hidden(const std::vector<const syntax::Dictionary*>& widgets) {
  for (const syntax::Dictionary* widget : widgets) {
    const auto flags = syntax::dict_get_int(*widget, "F");
    if (!flags || (*flags & (2 | 32)) == 0) return false;
  }
  return true;
}

// Pairs each kid's dictionary with the element as listed, so that callers can still tell a
// reference from a direct kid. A missing Kids, or one that is not an array, gives an empty list;
// elements that are not dictionaries are dropped.
std::expected<std::vector<FieldKid>, cos::ReadError> field_kids(const cos::Reader& reader,
                                                                const syntax::Dictionary& dict) {
  std::vector<FieldKid> kids;
  const syntax::Object* kids_value = syntax::dict_get(dict, "Kids");
  if (kids_value == nullptr) return kids;
  auto resolved = cos::resolve_owned(reader, *kids_value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved || !(**resolved)->is_array()) return kids;
  for (const syntax::Object& element : *(**resolved)->as_array()) {
    auto kid = cos::resolve_owned(reader, element);
    if (!kid) return std::unexpected(std::move(kid.error()));
    if (!*kid) continue;
    if (const syntax::Dictionary* kid_dict = dict_of(***kid)) {
      kids.push_back(FieldKid{element, *kid_dict});
    }
  }
  return kids;
}

// A kid with its own T is a field in its own right; one without T is a widget of its parent.
std::vector<FieldKid> kids_with_names(const std::vector<FieldKid>& kids) {
  std::vector<FieldKid> named;
  for (const FieldKid& kid : kids) {
    if (syntax::dict_contains(kid.dict, "T")) named.push_back(kid);
  }
  return named;
}

ScanVoid scan_fields(ScanContext& context, const syntax::Dictionary& catalog) {
  const cos::Reader& reader = context.reader;
  const syntax::Object* form_value = syntax::dict_get(catalog, "AcroForm");
  if (form_value == nullptr) return {};
  auto form = cos::resolve_owned(reader, *form_value);
  if (!form) return std::unexpected(std::move(form.error()));
  if (!*form) return {};
  const syntax::Dictionary* form_dict = dict_of(***form);
  if (form_dict == nullptr) return {};
  // Noted before Fields is looked at, so a form that has XFA but no usable Fields is still
  // reported.
  if (syntax::dict_contains(*form_dict, "XFA")) context.report.has_xfa = true;
  const syntax::Object* fields_value = syntax::dict_get(*form_dict, "Fields");
  if (fields_value == nullptr) return {};
  auto fields = cos::resolve_owned(reader, *fields_value);
  if (!fields) return std::unexpected(std::move(fields.error()));
  if (!*fields || !(**fields)->is_array()) return {};

  std::vector<FieldNode> stack;
  const syntax::Array& top = *(**fields)->as_array();
  // Pushed in reverse so that the first listed field is popped first and findings follow document
  // order.
  for (auto it = top.rbegin(); it != top.rend(); ++it) {
    stack.push_back(FieldNode{{}, std::nullopt, *it, std::nullopt, 0});
  }
  // Object numbers already visited. They stop cycles and repeats among referenced fields; direct
  // entries have no number, so the depth limit is what bounds them.
  std::set<std::uint32_t> met;
  while (!stack.empty()) {
    FieldNode node = std::move(stack.back());
    stack.pop_back();
    if (node.depth > reader.limits().max_tree_depth) continue;
    const syntax::ObjectId* ref = node.value.as_reference();
    if (ref != nullptr && !met.insert(ref->number).second) continue;
    auto resolved = cos::resolve_owned(reader, node.value);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (!*resolved) continue;
    const syntax::Dictionary* dict = dict_of(***resolved);
    if (dict == nullptr) continue;

    auto partial = entry_text(reader, *dict, "T");
    if (!partial) return std::unexpected(std::move(partial.error()));
    // Names are joined with dots: T "city" under "address" becomes "address.city". Without a T the
    // inherited name is kept.
    std::string name = node.name;
    if (*partial) name = name.empty() ? **partial : name + "." + **partial;
    std::optional<std::string> field_type = node.field_type;
    if (const syntax::Object* ft = syntax::dict_get(*dict, "FT"); ft != nullptr && ft->as_name()) {
      field_type = std::string(ft->as_name()->bytes());
    }
    // The nearest V wins over an inherited one. It stays unresolved until a finding needs it, so a
    // value overridden further down is not resolved here.
    std::optional<syntax::Object> value = node.inherited_value;
    if (const syntax::Object* v = syntax::dict_get(*dict, "V")) value = *v;

    auto kids = field_kids(reader, *dict);
    if (!kids) return std::unexpected(std::move(kids.error()));
    const std::vector<FieldKid> named = kids_with_names(*kids);
    // A field with named kids is a branch: it hands down its name, type and value and gets no
    // finding of its own.
    if (!named.empty()) {
      for (auto it = named.rbegin(); it != named.rend(); ++it) {
        stack.push_back(FieldNode{name, field_type, it->listed, value, node.depth + 1});
      }
      continue;
    }

    auto subtype = entry_name(reader, *dict, "Subtype");
    if (!subtype) return std::unexpected(std::move(subtype.error()));
    const bool own_widget = *subtype == "Widget";
    const FieldActionHolder holder{name};
    // A widget reached by reference has none of its actions scanned here. Other fields get their
    // additional actions scanned, and a direct widget also gets its A entry below. The kids follow
    // the same split: referenced ones are passed over, direct ones are scanned.
    if (!(ref != nullptr && own_widget)) {
      if (auto scanned = scan_additional_actions(context, *dict, holder); !scanned) return scanned;
    }
    if (own_widget && ref == nullptr) {
      if (const syntax::Object* a = syntax::dict_get(*dict, "A")) {
        if (auto scanned = scan_action(context, *a, ActivationTrigger{}, holder); !scanned) {
          return scanned;
        }
      }
    }
    for (const FieldKid& kid : *kids) {
      if (kid.listed.is_reference()) continue;
      if (const syntax::Object* a = syntax::dict_get(kid.dict, "A")) {
        if (auto scanned = scan_action(context, *a, ActivationTrigger{}, holder); !scanned) {
          return scanned;
        }
      }
      if (auto scanned = scan_additional_actions(context, kid.dict, holder); !scanned) {
        return scanned;
      }
    }

    // Borrowed pointers into kids and the resolved field, valid for this iteration. A field
    // without kids is judged by its own F, as field and widget are then one dictionary.
    std::vector<const syntax::Dictionary*> widgets;
    for (const FieldKid& kid : *kids) widgets.push_back(&kid.dict);
    if (kids->empty()) widgets.push_back(dict);

    FieldFinding finding{name, field_type, std::nullopt, std::nullopt, all_widgets_hidden(widgets)};
    if (value) {
      auto resolved_value = cos::resolve_owned(reader, *value);
      if (!resolved_value) return std::unexpected(std::move(resolved_value.error()));
      if (*resolved_value) finding.value = field_value_text(***resolved_value);
    }
    if (ref != nullptr) finding.object = ref->number;
    context.report.fields.push_back(std::move(finding));
  }
  return {};
}

}  // namespace osmirapdf::model
