#pragma once

// The operations that rewrite text already on a page: one run given new text, many
// runs at once as a find-and-replace gives them, and runs restyled. New text keeps
// the run's font, size and place and draws what the font lacks with the fallbacks
// named; the records check form only, what an edit may ask for is the executor's to
// say.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/record.hpp"

namespace osmirapdf::ops {

struct EditContext;

struct EditText {
  ElementId page;
  TextRunRef run;
  std::string text;
  std::vector<FontRef> fonts;
  friend bool operator==(const EditText&, const EditText&) = default;
};
constexpr auto json_record(json::Tag<EditText>) {
  return args_record<EditText>("EditText", json::required<PageIdForm>("page", &EditText::page),
                               json::required("run", &EditText::run), json::required("text", &EditText::text),
                               json::defaulted<build::FontsForm>("fonts", &EditText::fonts));
}

struct TextReplacement {
  ElementId page;
  TextRunRef run;
  std::string text;
  friend bool operator==(const TextReplacement&, const TextReplacement&) = default;
};
constexpr auto json_record(json::Tag<TextReplacement>) {
  return args_record<TextReplacement>("TextReplacement", json::required<PageIdForm>("page", &TextReplacement::page),
                                      json::required("run", &TextReplacement::run),
                                      json::required("text", &TextReplacement::text));
}

struct ReplaceText {
  std::vector<TextReplacement> edits;
  std::vector<FontRef> fonts;
  friend bool operator==(const ReplaceText&, const ReplaceText&) = default;
};
constexpr auto json_record(json::Tag<ReplaceText>) {
  return args_record<ReplaceText>("ReplaceText", json::required("edits", &ReplaceText::edits),
                                  json::defaulted<build::FontsForm>("fonts", &ReplaceText::fonts));
}

// Where restyled text sits: on its line, raised or lowered.
struct BaselineNormal : json::UnitVariant {};
struct BaselineSuper : json::UnitVariant {};
struct BaselineSub : json::UnitVariant {};
using Baseline = std::variant<BaselineNormal, BaselineSuper, BaselineSub>;
constexpr auto json_enum(json::Tag<Baseline>) {
  return json::externally_tagged<Baseline>("Baseline", {"normal", "super", "sub"});
}

// What to change of the runs; a style left absent stays as it is.
struct SetTextStyle {
  ElementId page;
  std::vector<TextRunRef> runs;
  std::optional<FontRef> font;
  std::optional<double> size;
  std::optional<content::Colour> color;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> underline;
  std::optional<Baseline> baseline;
  std::optional<build::TextAlign> align;
  std::optional<double> line_spacing;
  friend bool operator==(const SetTextStyle&, const SetTextStyle&) = default;
};
constexpr auto json_record(json::Tag<SetTextStyle>) {
  return args_record<SetTextStyle>(
      "SetTextStyle", json::required<PageIdForm>("page", &SetTextStyle::page),
      json::required("runs", &SetTextStyle::runs), json::defaulted<json::NullOr<FontForm>>("font", &SetTextStyle::font),
      json::defaulted("size", &SetTextStyle::size),
      json::defaulted<json::NullOr<build::ColourComponentsForm>>("color", &SetTextStyle::color),
      json::defaulted("bold", &SetTextStyle::bold), json::defaulted("italic", &SetTextStyle::italic),
      json::defaulted("underline", &SetTextStyle::underline), json::defaulted("baseline", &SetTextStyle::baseline),
      json::defaulted("align", &SetTextStyle::align), json::defaulted("lineSpacing", &SetTextStyle::line_spacing));
}

// The run's glyphs replaced by the text, the object found by its ordinal and the
// hash of its bytes. Refused before anything is written for a stale object, a run
// that is not one show of one font or that can't be rewritten (with its reason), a
// character no font can show and a fallback that is missing or no font. An emptied
// object leaves the content, and marked content left painting nothing leaves the
// structure tree; a structure element's description of the old text follows the new
// one. The page is touched; the old text is out of use.
[[nodiscard]] ExecuteResult execute(EditContext& context, const EditText& args);

// The replacements applied from the last run of the last page first, so the runs
// still to come keep their glyph indexes: only the first replacement of an object
// checks its hash, since it changes the object's bytes for the ones after it. Refused
// before anything is written when there is none or two overlap in one object.
[[nodiscard]] ExecuteResult execute(EditContext& context, const ReplaceText& args);

// The runs restyled from the last run of the last object first, each against the
// page as the one before left it, then the lines they start on aligned and spaced.
// Refused before the document is read for no runs, nothing to change, an underline
// taken off or set with align or line spacing, and numbers out of range; then for
// stale objects and overlapping runs. A face a font given by its bytes or a font
// without standard faces can't take is refused; a font without a bold or italic
// face of its own is filled and stroked, or slanted. The page is touched.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetTextStyle& args);

}  // namespace osmirapdf::ops
