/*
 * Draws a planned field's appearance streams into the object store and points each widget's /AP at
 * them. write_field_appearances expects a plan from plan_field_appearances, draws its widgets one
 * by one and finally hands the fonts it gathered to the form. refresh_field_appearances does the
 * planning and the writing in one go for a field that already holds a text or choice value.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/model/document_scripts.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/forms/appearance.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;
using syntax::ObjectId;

// Draws one state and returns the id of its stream. The builder is used without a null check,
// which the caller must have made.
std::expected<ObjectId, OpError> build_state(cos::ObjectStore& store, const FieldAppearancePlan& plan,
                                             const WidgetAppearancePlan& widget, bool on, AppearanceTools tools) {
  OSMIRA_TRY(const build::FinishedCanvas drawn,
             tools.builder->widget_appearance(store, widget_request(plan, widget, on, tools.fonts)));
  return drawn.id;
}

// A button value gives false, so refresh_field_appearances passes over fields that hold one.
bool has_text_value(const model::FieldValue& value) {
  if (const auto* text = std::get_if<model::TextValue>(&value)) return !text->text.empty();
  if (const auto* choice = std::get_if<model::ChoiceValue>(&value)) return !choice->items.empty();
  return false;
}

}  // namespace

// Adds the fonts a stream refers to, skipping ids already in the list, so one list can serve
// several calls. /Resources and /Font are looked at only where they are held directly, and a font
// that isn't a reference is skipped. A stream without fonts is no error.
std::expected<void, OpError> collect_stream_fonts(const cos::ObjectStore& store, syntax::ObjectId stream,
                                                  std::vector<syntax::ObjectId>& fonts) {
  OSMIRA_TRY(const auto object, store.get_object(stream));
  const syntax::Dictionary* dict = object && *object ? model::dict_of(**object) : nullptr;
  if (dict == nullptr) return {};
  const syntax::Object* resources = syntax::dict_get(*dict, "Resources");
  const syntax::Dictionary* held = resources != nullptr ? resources->as_dictionary() : nullptr;
  const syntax::Object* font_entry = held != nullptr ? syntax::dict_get(*held, "Font") : nullptr;
  const syntax::Dictionary* font_dict = font_entry != nullptr ? font_entry->as_dictionary() : nullptr;
  if (font_dict == nullptr) return {};
  for (const syntax::DictEntry& entry : font_dict->entries()) {
    const syntax::ObjectId* id = entry.value.as_reference();
    if (id != nullptr && std::ranges::find(fonts, *id) == fonts.end()) fonts.push_back(*id);
  }
  return {};
}

std::expected<void, OpError> write_field_appearances(cos::ObjectStore& store, const FieldAppearancePlan& plan,
                                                     AppearanceTools tools) {
  if (tools.builder == nullptr) return std::unexpected(OpError(OpError::Kind::AppearanceUnavailable, "no appearance builder"));
  std::vector<ObjectId> fonts;
  for (const WidgetAppearancePlan& widget : plan.widgets) {
    OSMIRA_TRY(auto dict, model::load_object_dict(store.reader(), widget.widget));
    if (!dict) {
      return std::unexpected(OpError(OpError::Kind::UnknownAnnotation, "the widget is no longer in the document",
                                     model::ElementId::of_object(model::IdKind::Annot, widget.widget)));
    }
    syntax::Dictionary normal_states;
    Object normal;
    if (plan.two_state) {
      // The widget's own state name comes before the field's. With neither there is no key to
      // store the on drawing under, so the widget is skipped before anything is drawn.
      const auto on_name = widget.on_state ? widget.on_state : plan.on_name;
      if (!on_name) continue;
      OSMIRA_TRY(const ObjectId on, build_state(store, plan, widget, true, tools));
      OSMIRA_TRY(const ObjectId off, build_state(store, plan, widget, false, tools));
      normal_states.push_back({syntax::Name(*on_name), Object(on)});
      // Off is the name PDF reserves for the unselected state. Which state shows is chosen by the
      // widget's /AS, which isn't set here.
      normal_states.push_back({syntax::Name("Off"), Object(off)});
      normal = Object(std::move(normal_states));
    } else {
      OSMIRA_TRY(const ObjectId drawn, build_state(store, plan, widget, true, tools));
      // Only single drawings have their fonts gathered; the streams of two-state buttons are left
      // out of the form's fonts.
      OSMIRA_TRY_VOID(collect_stream_fonts(store, drawn, fonts));
      normal = Object(drawn);
    }
    syntax::Dictionary appearance;
    // Only /N is built. Viewers fall back to it for the rollover and down appearances.
    appearance.push_back({syntax::Name("N"), std::move(normal)});
    syntax::dict_set_dict(*dict, "AP", std::move(appearance));
    OSMIRA_TRY_VOID(store.put_object(widget.widget, Object(std::move(*dict))));
  }
  // Called once after the loop, so a font shared by several widgets is handed over a single time.
  return register_form_fonts(store, fonts);
}

std::expected<void, OpError> refresh_field_appearances(cos::ObjectStore& store, const records::ElementId& field,
                                                       AppearanceTools tools) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(reader));
  const model::FieldRecord* record = model::find_field(form.fields, field);
  // An unknown field, or one with no value or an empty one, is left as it is and counts as
  // success.
  if (record == nullptr || !record->value || !has_text_value(*record->value)) return {};
  OSMIRA_TRY(const model::FieldScripts scripts, model::field_scripts(reader, *record));
  OSMIRA_TRY(const auto plan, plan_field_appearances(reader, *record, scripts.format, *record->value,
                                                     AppearancePurpose::Refresh, std::nullopt, tools));
  if (!plan) return {};
  return write_field_appearances(store, *plan, tools);
}

}  // namespace osmirapdf::ops
