#pragma once

// The normal appearance of a form-field widget, drawn in the standard fonts so that no
// font is embedded: its background and border, then the variable text inside a Tx
// marked-content sequence, under the widget's rotation and clipped to the inside of
// its border. The content is a text (a value or a caption, on one line, wrapped, or
// one character per comb cell), the visible rows of a list with their selection, or
// the ZapfDingbats mark of a button in its on state.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/build/appearance/annotation.hpp"
#include "osmirapdf/build/appearance/canvas.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"

namespace osmirapdf::build {

// Declared with the appearance builder, which holds these drawings among its operations.
enum class AppearanceProblem : std::uint8_t;

enum class WidgetContent : std::uint8_t { Text, List, Check };

// What one appearance state of a widget is drawn from; the forms code fills it.
struct WidgetAppearanceRequest {
  std::optional<double> font_size;  // none, zero or not finite: chosen to fit
  std::optional<content::Colour> text_colour;  // none: black
  std::optional<content::Colour> background;
  std::optional<content::Colour> border_colour;
  WidgetContent content = WidgetContent::Text;
  // Text: wrapped into lines. Check: the button is on, so its mark is drawn.
  bool multiline = false;
  bool password = false;
  std::uint32_t check_char = 0;  // a ZapfDingbats code
  std::string text;
  std::uint32_t top_index = 0;
  std::vector<std::string> options;
  std::vector<std::uint32_t> selected;
  bool comb = false;
  std::uint32_t max_len = 0;  // the comb's cells
  CanvasBox rect;
  double border_width = 0;
  // Dash and gap lengths of a dashed border; empty, or one no reader could draw: solid.
  std::vector<double> border_dash;
  std::int16_t rotation = 0;  // 0, 90, 180 or 270; anything else is 0
  StandardFont font_family = StandardFont::Helvetica;
  TextAlign align = TextAlign::Left;
  ColourModel colour_model = ColourModel::Rgb;
  // Only asked about before drawing: the field names a font of its own, and whether
  // that font stands in the way of the standard ones.
  std::optional<std::string> font_entry;
  bool font_flag = false;
};

// The widget's appearance as a new form XObject whose box is the rectangle. Text the
// standard fonts cannot show is left out and everything else drawn, so a widget
// always gets an appearance; the only error is the store's.
[[nodiscard]] std::expected<FinishedCanvas, cos::ReadError> widget_appearance(cos::ObjectStore& store,
                                                                              const WidgetAppearanceRequest& request);

// None when the widget's text can be drawn in the standard fonts. A field with a
// font of its own needs its text drawn with that font when the font is flagged or a
// character is beyond the standard ones; without one, such a character is a glyph
// missing. Never fails.
std::optional<AppearanceProblem> check_widget_appearance(const WidgetAppearanceRequest& request);

// The text as a widget shows it: a password as one bullet per character, a list's
// options one a line.
std::string widget_shown_text(const WidgetAppearanceRequest& request);

// Plain text cut into paragraphs at CR LF, CR and LF; an empty text is one empty
// paragraph.
std::vector<std::string_view> split_paragraphs(std::string_view text);

}  // namespace osmirapdf::build
