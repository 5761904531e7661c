#pragma once

// What an update changes of an annotation's own kind: one patch per kind but stamps,
// whose look is fixed once made. Every field may be left out, and then keeps what the
// annotation has; null keeps it too, except for the three-state fields (syntax::Patch),
// where null removes the property. The values are read as the kinds read theirs
// (annot_specs.hpp), without their defaults.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/build/border.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/syntax/patch.hpp"

namespace osmirapdf::build {

using OptionalRectForm = json::NullOr<NormalRectForm>;
using ColourPatchForm = json::PatchOf<ColourComponentsForm>;

namespace annot_patch {

// The areas replace the old ones whole.
struct TextMarkup {
  std::optional<std::vector<Quad>> quads;
  friend bool operator==(const TextMarkup&, const TextMarkup&) = default;
};
constexpr auto json_record(json::Tag<TextMarkup>) {
  return spec_record<TextMarkup>("TextMarkupPatch", json::defaulted("quads", &TextMarkup::quads));
}

struct Note {
  std::optional<NoteIcon> icon;
  std::optional<bool> open;
  friend bool operator==(const Note&, const Note&) = default;
};
constexpr auto json_record(json::Tag<Note>) {
  return spec_record<Note>("NotePatch", json::defaulted("icon", &Note::icon), json::defaulted("open", &Note::open));
}

struct Caret {
  std::optional<WireRect> rect;
  std::optional<CaretSymbol> symbol;
  friend bool operator==(const Caret&, const Caret&) = default;
};
constexpr auto json_record(json::Tag<Caret>) {
  return spec_record<Caret>("CaretPatch", json::defaulted<OptionalRectForm>("rect", &Caret::rect),
                            json::defaulted("symbol", &Caret::symbol));
}

// Either the whole set of strokes, or strokes taken off (by their place in the mark's
// list) and added: whether the two come together is the executor's to refuse. The two
// lists are empty when left out, and refuse null.
struct Ink {
  std::optional<std::vector<InkStroke>> strokes;
  std::vector<std::uint32_t> remove;
  std::vector<InkStroke> add;
  std::optional<double> width;
  std::optional<bool> smoothing;
  friend bool operator==(const Ink&, const Ink&) = default;
};
constexpr auto json_record(json::Tag<Ink>) {
  return spec_record<Ink>("InkPatch", json::defaulted("strokes", &Ink::strokes),
                          json::defaulted("remove", &Ink::remove), json::defaulted("add", &Ink::add),
                          json::defaulted("width", &Ink::width), json::defaulted("smoothing", &Ink::smoothing));
}

struct Shape {
  std::optional<WireRect> rect;
  syntax::Patch<content::Colour> interior;
  std::optional<Border> border;
  friend bool operator==(const Shape&, const Shape&) = default;
};
constexpr auto json_record(json::Tag<Shape>) {
  return spec_record<Shape>("ShapePatch", json::defaulted<OptionalRectForm>("rect", &Shape::rect),
                            json::defaulted<ColourPatchForm>("interior", &Shape::interior),
                            json::defaulted("border", &Shape::border));
}

struct LineMark {
  std::optional<WirePoint> from;
  std::optional<WirePoint> to;
  std::optional<LineEndings> ends;
  syntax::Patch<content::Colour> interior;
  std::optional<Border> border;
  syntax::Patch<Leader> leader;
  friend bool operator==(const LineMark&, const LineMark&) = default;
};
constexpr auto json_record(json::Tag<LineMark>) {
  return spec_record<LineMark>("LinePatch", json::defaulted("from", &LineMark::from),
                               json::defaulted("to", &LineMark::to), json::defaulted("ends", &LineMark::ends),
                               json::defaulted<ColourPatchForm>("interior", &LineMark::interior),
                               json::defaulted("border", &LineMark::border),
                               json::defaulted("leader", &LineMark::leader));
}

struct Poly {
  std::optional<std::vector<Point>> vertices;
  std::optional<LineEndings> ends;
  syntax::Patch<content::Colour> interior;
  std::optional<Border> border;
  friend bool operator==(const Poly&, const Poly&) = default;
};
constexpr auto json_record(json::Tag<Poly>) {
  return spec_record<Poly>("PolyPatch", json::defaulted("vertices", &Poly::vertices),
                           json::defaulted("ends", &Poly::ends),
                           json::defaulted<ColourPatchForm>("interior", &Poly::interior),
                           json::defaulted("border", &Poly::border));
}

// A text box's text is its contents: a new text replaces the whole of it.
struct FreeText {
  std::optional<WireRect> rect;
  std::optional<std::vector<std::vector<TextSpan>>> text;
  std::optional<FontRef> font;
  std::optional<std::vector<BlobId>> fallbacks;
  std::optional<double> size;
  std::optional<TextAlign> align;
  std::optional<FreeTextIntent> intent;
  syntax::Patch<content::Colour> fill;
  std::optional<Border> border;
  std::optional<std::uint16_t> rotation;
  friend bool operator==(const FreeText&, const FreeText&) = default;
};
constexpr auto json_record(json::Tag<FreeText>) {
  return spec_record<FreeText>(
      "FreeTextPatch", json::defaulted<OptionalRectForm>("rect", &FreeText::rect),
      json::defaulted("text", &FreeText::text), json::defaulted<json::NullOr<FontForm>>("font", &FreeText::font),
      json::defaulted<json::NullOr<json::SequenceOf<BlobIdForm>>>("fallbacks", &FreeText::fallbacks),
      json::defaulted("size", &FreeText::size), json::defaulted("align", &FreeText::align),
      json::defaulted("intent", &FreeText::intent), json::defaulted<ColourPatchForm>("fill", &FreeText::fill),
      json::defaulted("border", &FreeText::border), json::defaulted("rotation", &FreeText::rotation));
}

struct FileAttachment {
  std::optional<FileAttachmentIcon> icon;
  std::optional<FileToAttach> file;
  friend bool operator==(const FileAttachment&, const FileAttachment&) = default;
};
constexpr auto json_record(json::Tag<FileAttachment>) {
  return spec_record<FileAttachment>("FileAttachmentPatch", json::defaulted("icon", &FileAttachment::icon),
                                     json::defaulted("file", &FileAttachment::file));
}

// The look of a redaction mark, not the place it covers.
struct Redact {
  std::optional<RgbBytes> fill;
  syntax::Patch<std::string> overlay_text;
  std::optional<bool> repeat;
  friend bool operator==(const Redact&, const Redact&) = default;
};
constexpr auto json_record(json::Tag<Redact>) {
  return spec_record<Redact>("RedactPatch", json::defaulted<json::NullOr<HexColourForm>>("fill", &Redact::fill),
                             json::defaulted("overlayText", &Redact::overlay_text),
                             json::defaulted("repeat", &Redact::repeat));
}

}  // namespace annot_patch

// The kinds of AnnotSpec, in its order, less the stamp.
using AnnotSpecPatch =
    std::variant<annot_patch::TextMarkup, annot_patch::Note, annot_patch::Caret, annot_patch::Ink,
                 annot_patch::Shape, annot_patch::LineMark, annot_patch::Poly, annot_patch::FreeText,
                 annot_patch::FileAttachment, annot_patch::Redact>;

namespace annot_patch {
constexpr auto json_enum(json::Tag<AnnotSpecPatch>) {
  return json::internally_tagged<AnnotSpecPatch>("AnnotSpecPatch", "type",
                                                 {"textMarkup", "note", "caret", "ink", "shape", "line", "poly",
                                                  "freeText", "fileAttachment", "redact"});
}
}  // namespace annot_patch

}  // namespace osmirapdf::build
