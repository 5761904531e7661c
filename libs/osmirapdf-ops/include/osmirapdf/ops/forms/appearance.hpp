#pragma once

// The normal appearances of a field's widgets, drawn again so that every reader shows
// the field's value without regenerating anything itself. Planning reads everything
// and asks the appearance builder about every widget and state before anything is
// written, so a refusal leaves the document as the operation had it; writing then
// hands each planned state to the builder, sets /AP and keeps the fonts the new
// streams use in the form's default resources.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/build/appearance/annotation.hpp"
#include "osmirapdf/build/appearance/widget.hpp"
#include "osmirapdf/build/border.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/form_script.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/forms/form_fonts.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::build {
class AppearanceBuilder;
}  // namespace osmirapdf::build

namespace osmirapdf::ops {

struct WidgetAppearancePlan {
  syntax::ObjectId widget;
  model::Rect rect;
  std::optional<TextStyle> style;  // the widget's own /DA, in place of the field's
  std::optional<content::Colour> background;
  std::optional<content::Colour> border_colour;
  std::optional<std::string> caption;
  std::optional<char32_t> glyph;  // the caption's first character
  std::optional<std::string> on_state;
  build::Border border;  // never cloudy
  std::int16_t rotation = 0;  // 0, 90, 180 or 270
  friend bool operator==(const WidgetAppearancePlan&, const WidgetAppearancePlan&) = default;
};

struct FieldAppearancePlan {
  model::FieldKind kind = model::FieldKind::Text;
  std::string text;  // the value as the field's format shows it
  std::vector<std::string> options;  // display texts
  std::vector<std::uint32_t> selected;  // ascending
  std::uint32_t top_index = 0;
  TextStyle style;
  bool negative_red = false;
  std::uint8_t quadding = 0;
  std::uint32_t flags = 0;
  std::optional<std::uint32_t> max_len;
  std::vector<WidgetAppearancePlan> widgets;
  // The on state of check-box widgets that have none of their own.
  std::optional<std::string> on_name;
  // Check boxes and radio buttons: each widget gets its on state and Off.
  bool two_state = false;
  std::optional<std::uint8_t> pdfa_part;
  build::ColourModel colour_model = build::ColourModel::Keep;
  friend bool operator==(const FieldAppearancePlan&, const FieldAppearancePlan&) = default;
};

// Why the widgets are drawn, which decides the kinds drawn and the buttons left out.
enum class AppearancePurpose : std::uint8_t {
  // A new value: radio buttons, push buttons and signatures keep their appearances,
  // and so do check-box widgets that have an on state already.
  ValueChange,
  // The field's definition, format or widgets changed: every kind but signatures is
  // drawn for its current value, and buttons without an on state are left out.
  Refresh,
};

// One widget of the field, and the on state it is to be drawn with.
struct WidgetFilter {
  syntax::ObjectId widget;
  std::optional<std::string> on_state;
  friend bool operator==(const WidgetFilter&, const WidgetFilter&) = default;
};

// What the operation lends the drawing: its builder (none: nothing can be drawn) and
// the font files it was sent.
struct AppearanceTools {
  const build::AppearanceBuilder* builder = nullptr;
  std::span<const BlobId> fonts;
};

// The plan, or none when nothing is to be drawn. `value` is what the widgets are to
// show: the new value for a value change, the current one for a refresh.
[[nodiscard]] std::expected<std::optional<FieldAppearancePlan>, OpError> plan_field_appearances(
    const cos::Reader& reader, const model::FieldRecord& field, const std::optional<model::FormScript>& format,
    const model::FieldValue& value, AppearancePurpose purpose, const std::optional<WidgetFilter>& filter,
    AppearanceTools tools);

// The builder's colour model for what the document's conformance allows.
build::ColourModel colour_model_of(model::ContentColourTarget target);

// Appends the font objects a new appearance stream names in its resources, each once.
[[nodiscard]] std::expected<void, OpError> collect_stream_fonts(const cos::ObjectStore& store,
                                                                syntax::ObjectId stream,
                                                                std::vector<syntax::ObjectId>& fonts);

// The builder's request for one widget, and for a two-state widget its on or off
// state; also what field authoring checks before it writes.
build::WidgetAppearanceRequest widget_request(const FieldAppearancePlan& plan, const WidgetAppearancePlan& widget,
                                              bool on, std::span<const BlobId> fonts);

// The builder's answer for every planned state, in plan order, the first refusal as
// its operation error.
[[nodiscard]] std::expected<void, OpError> check_field_appearances(const FieldAppearancePlan& plan,
                                                                   AppearanceTools tools);

// Widgets written before a failure stay written: the caller's transaction rolls back.
[[nodiscard]] std::expected<void, OpError> write_field_appearances(cos::ObjectStore& store,
                                                                   const FieldAppearancePlan& plan,
                                                                   AppearanceTools tools);

// The field's widgets drawn again for its current text or choice after its format
// changed; a field that is gone, or shows nothing, is left alone.
[[nodiscard]] std::expected<void, OpError> refresh_field_appearances(cos::ObjectStore& store,
                                                                     const records::ElementId& field,
                                                                     AppearanceTools tools);

}  // namespace osmirapdf::ops
