#pragma once

// Annotation dictionaries as typed values: the kind, the record every annotation
// operation works from, the rectangle and the kind-specific shape, and the widgets
// of a page with the field each belongs to. Nothing here changes the document, and
// a malformed entry reads as absent without a warning.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// The four corners x1 y1 ... x4 y4, in file order.
using Quad = std::array<double, 8>;

// Each named kind is its Subtype name; the order is the kind's number.
enum class AnnotKindTag : std::uint8_t {
  Text,
  Link,
  FreeText,
  Line,
  Square,
  Circle,
  Polygon,
  PolyLine,
  Highlight,
  Underline,
  Squiggly,
  StrikeOut,
  Caret,
  Stamp,
  Ink,
  Popup,
  FileAttachment,
  Sound,
  Widget,
  Redact,
  Other,
};

// A kind, with the Subtype's bytes for Other (empty when Subtype is missing or not
// a name).
struct AnnotKind {
  AnnotKindTag tag = AnnotKindTag::Other;
  syntax::Bytes other;

  static AnnotKind of(AnnotKindTag tag) { return AnnotKind{tag, {}}; }
  bool is(AnnotKindTag t) const { return tag == t; }
  friend bool operator==(const AnnotKind&, const AnnotKind&) = default;
};

struct AnnotRecord {
  AnnotKind kind;
  ElementId id;
  std::optional<ElementId> in_reply_to;
  std::optional<ElementId> popup;
  // Read for Popup annotations only.
  std::optional<ElementId> parent;
  // The position in the page's Annots array, counting every element.
  std::uint64_t index = 0;
  std::uint32_t flags = 0;
  bool reply_group = false;
  friend bool operator==(const AnnotRecord&, const AnnotRecord&) = default;
};

struct NoGeometry {
  friend bool operator==(const NoGeometry&, const NoGeometry&) = default;
};
struct QuadsGeometry {
  std::vector<Quad> quads;
  friend bool operator==(const QuadsGeometry&, const QuadsGeometry&) = default;
};
struct InkGeometry {
  std::vector<std::vector<Point>> strokes;
  friend bool operator==(const InkGeometry&, const InkGeometry&) = default;
};
struct VerticesGeometry {
  std::vector<Point> points;
  friend bool operator==(const VerticesGeometry&, const VerticesGeometry&) = default;
};
struct LineGeometry {
  Point from;
  Point to;
  friend bool operator==(const LineGeometry&, const LineGeometry&) = default;
};
struct CalloutGeometry {
  std::vector<Point> points;
  friend bool operator==(const CalloutGeometry&, const CalloutGeometry&) = default;
};
struct InnerRectGeometry {
  Rect rect;
  friend bool operator==(const InnerRectGeometry&, const InnerRectGeometry&) = default;
};
using AnnotGeometry = std::variant<NoGeometry, QuadsGeometry, InkGeometry, VerticesGeometry,
                                   LineGeometry, CalloutGeometry, InnerRectGeometry>;

// A widget annotation and the field object it belongs to.
struct WidgetLink {
  std::uint32_t widget_number = 0;
  std::uint16_t widget_generation = 0;
  std::uint32_t field_number = 0;
  std::uint16_t field_generation = 0;
  friend bool operator==(const WidgetLink&, const WidgetLink&) = default;
};

template <class T>
using AnnotResult = std::expected<T, cos::ReadError>;

syntax::BytesView annot_subtype_name(const AnnotKind& kind);
// Exact, case-sensitive; anything else is Other with a copy of the bytes.
AnnotKind parse_annot_kind(syntax::BytesView name);

[[nodiscard]] ReadResult<Rect> annot_rect(const cos::Reader& reader, const syntax::Dictionary& annot);

// RD taken as left, bottom, right, top insets; unusable differences leave the
// rectangle as it is.
[[nodiscard]] AnnotResult<Rect> apply_rect_differences(const cos::Reader& reader, const Rect& rect,
                                         const syntax::Object* differences);

[[nodiscard]] AnnotResult<AnnotGeometry> read_annot_geometry(const cos::Reader& reader, const AnnotKind& kind,
                                               const syntax::Dictionary& annot);

// The identifier of a dictionary written directly at `index` of a page's Annots:
// inside the array object when Annots is a reference, else inside the page.
ElementId annotation_path(const ElementId& page, const syntax::Object& annots_entry,
                          std::uint64_t index);

// Where the annotation at `index` of a page's Annots lives: the referenced object,
// or the path of a dictionary written directly in the array.
ElementId annotation_holder_id(const ElementId& page, const syntax::Object& annots_entry,
                               const syntax::Object& element, std::uint64_t index);

[[nodiscard]] AnnotResult<AnnotRecord> read_annotation_record(const cos::Reader& reader, ElementId id,
                                                std::uint64_t index,
                                                const syntax::Dictionary& annot);

// The referenced widgets of a page's Annots, in order; a page id with a path or the
// trailer gives none.
[[nodiscard]] AnnotResult<std::vector<WidgetLink>> page_widgets(const cos::Reader& reader,
                                                  const ElementId& page);

bool is_widget(const syntax::Dictionary& annot);

}  // namespace osmirapdf::model
