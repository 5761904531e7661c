#pragma once

// How a field's text looks, as its default appearance string says, and the fonts
// the engine's own widget appearances use, kept in the form's default resources
// under names of the engine's own so that a later write can replace them whole.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The families of the standard fonts that form text is drawn with, or none of them.
enum class FontClass : std::uint8_t { Helvetica, Times, Courier, Other };

// A default appearance string as written: nothing here has been looked up.
struct DefaultAppearance {
  // The last Tf's font operand without its leading slashes; none without a Tf.
  std::optional<std::string> font_name;
  FontClass font_class = FontClass::Other;
  double size = 0;
  // The last Tf's size is a finite number above 0.
  bool size_usable = false;
  // The last colour operator's, when it gave a usable colour.
  std::optional<content::Colour> colour;

  friend bool operator==(const DefaultAppearance&, const DefaultAppearance&) = default;
};

// What a default appearance string means once its font has been looked up: never of
// class Other.
struct TextStyle {
  std::optional<std::string> font_name;
  FontClass font_class = FontClass::Helvetica;
  double size = 0;  // 0: the drawing fits the text
  std::optional<content::Colour> colour;

  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// Never fails: what cannot be used is ignored, and later operators win.
DefaultAppearance parse_default_appearance(std::string_view text);

// Four-letter resource names (Helv, TiRo, Cour) and the family prefixes of base font
// names; a subset tag or an unknown family gives Other.
FontClass font_class_of_name(std::string_view name);

// The style of a field's or widget's /DA (none reads as empty). A font name that says
// nothing is looked up in the form's /DR /Font by its /BaseFont; only the read errors
// that always reach the caller fail it.
[[nodiscard]] std::expected<TextStyle, OpError> resolve_text_style(const cos::Reader& reader,
                                                                   std::optional<std::string_view> text);

// The prefix of the engine's own /DR /Font keys.
inline constexpr std::string_view kFormFontPrefix = "OsmrFont";

// Replaces every engine-named entry of /DR /Font with the given fonts, in order, named
// from OsmrFont1 on; a font the dictionary already names under another key is not
// named again. A document without a form dictionary is left alone.
[[nodiscard]] std::expected<void, OpError> register_form_fonts(cos::ObjectStore& store,
                                                               std::span<const syntax::ObjectId> fonts);

// Makes sure the form's /DR /Font holds the standard font a resource name stands for
// (Helv, TiRo, Cour, ZaDb; any other name Helvetica), as a new plain Type 1 font when
// missing; a document without a form gets one, with Helv and ZaDb. A name already
// present is kept whatever it holds.
[[nodiscard]] std::expected<void, OpError> ensure_form_fonts(cos::ObjectStore& store,
                                                             std::optional<std::string_view> resource);

// The widget's own /DA removed, so that it shows its field's.
[[nodiscard]] std::expected<void, OpError> remove_widget_da(cos::ObjectStore& store, syntax::ObjectId widget);

}  // namespace osmirapdf::ops
