#pragma once

// The records of adding an image, a shape, a page of another PDF or a block of text
// to a page. They check forms only: whether the identifier is free on the page,
// whether the numbers can be drawn and whether the blobs were sent is the
// executor's to say.

#include <cstdint>
#include <optional>
#include <vector>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/added/item_record.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/ops/structure/added_tags.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/patch.hpp"

namespace osmirapdf::ops {

// Over or under what the page already draws.
enum class ContentLayer : std::uint8_t { Front, Behind };
constexpr auto json_enum(json::Tag<ContentLayer>) {
  return json::plain_enum<ContentLayer>({{"front", ContentLayer::Front}, {"behind", ContentLayer::Behind}});
}

constexpr auto json_enum(json::Tag<TextTag>) {
  return json::plain_enum<TextTag>({{"paragraph", TextTag::Paragraph}, {"artifact", TextTag::Artifact}});
}

// Every spec reads here, text too: the executor refuses text, which addText lays out.
struct AddContentObject {
  ContentId id;
  ElementId page;
  build::ContentObjectSpec object;
  model::Matrix matrix;  // the object's own space onto the page's layout space
  double opacity = 1;
  ContentLayer layer = ContentLayer::Front;
  std::optional<AltChoice> alt;
  syntax::PdfDate modified;
  friend bool operator==(const AddContentObject&, const AddContentObject&) = default;
};
constexpr auto json_record(json::Tag<AddContentObject>) {
  return args_record<AddContentObject>(
      "AddContentObject", json::required<ContentIdForm>("id", &AddContentObject::id),
      json::required<PageIdForm>("page", &AddContentObject::page),
      json::required("object", &AddContentObject::object),
      json::required<MatrixForm>("matrix", &AddContentObject::matrix),
      json::defaulted<build::OpacityForm>("opacity", &AddContentObject::opacity),
      json::defaulted("layer", &AddContentObject::layer), json::defaulted("alt", &AddContentObject::alt),
      json::required<PdfDateForm>("modified", &AddContentObject::modified));
}

// A block of text laid out in a box of the page's layout space, least corner first.
struct AddText {
  ContentId id;
  ElementId page;
  model::Rect rect;
  std::vector<build::TextSpan> runs;
  build::TextAlign align = build::TextAlign::Left;
  std::vector<build::FontRef> fonts;
  double size = 12;
  std::optional<content::Colour> color;
  std::optional<TextTag> tag;  // a paragraph when absent
  syntax::PdfDate modified;
  friend bool operator==(const AddText&, const AddText&) = default;
};
constexpr auto json_record(json::Tag<AddText>) {
  return args_record<AddText>(
      "AddText", json::required<ContentIdForm>("id", &AddText::id), json::required<PageIdForm>("page", &AddText::page),
      json::required<build::RectForm>("rect", &AddText::rect), json::required("runs", &AddText::runs),
      json::defaulted("align", &AddText::align), json::defaulted<build::FontsForm>("fonts", &AddText::fonts),
      json::defaulted("size", &AddText::size),
      json::defaulted<json::NullOr<build::ColourComponentsForm>>("color", &AddText::color),
      json::defaulted("tag", &AddText::tag), json::required<PdfDateForm>("modified", &AddText::modified));
}

// A change to an object added before, found by its id on its page. Every field after
// `modified` left out keeps what the object has; crop, fill and stroke given as null
// take it away. Which fields suit which kind is the executor's to judge.
struct UpdateContentObject {
  ContentId id;
  ElementId page;
  syntax::PdfDate modified;
  std::optional<model::Matrix> matrix;  // the object's own space onto the page's layout space
  std::optional<double> opacity;
  syntax::Patch<model::Rect> crop;  // an image's
  syntax::Patch<content::Colour> fill;
  syntax::Patch<build::Stroke> stroke;
  std::optional<BlobId> blob;  // an image's file or a page's PDF
  std::optional<AltChoice> alt;
  std::optional<std::int32_t> order;  // from the bottom of its side from 0, from the top from -1
  std::optional<build::TextBlock> text;
  friend bool operator==(const UpdateContentObject&, const UpdateContentObject&) = default;
};
constexpr auto json_record(json::Tag<UpdateContentObject>) {
  using U = UpdateContentObject;
  return args_record<U>(
      "UpdateContentObject", json::required<ContentIdForm>("id", &U::id), json::required<PageIdForm>("page", &U::page),
      json::required<PdfDateForm>("modified", &U::modified),
      json::defaulted<json::NullOr<MatrixForm>>("matrix", &U::matrix),
      json::defaulted<json::NullOr<build::OpacityForm>>("opacity", &U::opacity),
      json::defaulted<json::PatchOf<build::RectForm>>("crop", &U::crop),
      json::defaulted<json::PatchOf<build::ColourComponentsForm>>("fill", &U::fill),
      json::defaulted("stroke", &U::stroke), json::defaulted<json::NullOr<build::BlobIdForm>>("blob", &U::blob),
      json::defaulted("alt", &U::alt), json::defaulted("order", &U::order), json::defaulted("text", &U::text));
}

struct DeleteContentObject {
  ContentId id;
  ElementId page;
  friend bool operator==(const DeleteContentObject&, const DeleteContentObject&) = default;
};
constexpr auto json_record(json::Tag<DeleteContentObject>) {
  return args_record<DeleteContentObject>("DeleteContentObject",
                                          json::required<ContentIdForm>("id", &DeleteContentObject::id),
                                          json::required<PageIdForm>("page", &DeleteContentObject::page));
}

}  // namespace osmirapdf::ops
