#pragma once

// The argument records of the operations that add pages or change their order. They
// check form only: whether the pages named are pages of the document, and the limits
// on how many blank pages and of what size, are the executors' to say.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/ops/records/document.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/id_ref.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/syntax/patch.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

// A list of page IDs in the order given; an empty list and a page listed twice read.
using PageListForm = json::SequenceOf<PageIdForm>;

// Where pages go: "start", "end", {"before": page} or {"after": page}. The two
// anchored variants hold the same type; they are told apart by their place.
struct PageStart : json::UnitVariant {};
struct PageEnd : json::UnitVariant {};
using PageAnchor = json::Newtype<PageRef>;
using PagePosition = std::variant<PageStart, PageEnd, PageAnchor, PageAnchor>;
inline constexpr std::size_t kPageBefore = 2;
inline constexpr std::size_t kPageAfter = 3;

constexpr auto json_enum(json::Tag<PagePosition>) {
  return json::externally_tagged<PagePosition>("PagePosition", {"start", "end", "before", "after"});
}

// Width and height in points, before rotation.
struct PageSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const PageSize&, const PageSize&) = default;
};
constexpr auto json_record(json::Tag<PageSize>) {
  return args_record<PageSize>("Wire", json::required("width", &PageSize::width),
                               json::required("height", &PageSize::height));
}

// The first new page goes at `at`, each further one right after the one before it.
struct InsertBlankPages {
  PagePosition at;
  std::uint32_t count = 0;
  PageSize size;
  Angle rotate;
  friend bool operator==(const InsertBlankPages&, const InsertBlankPages&) = default;
};
constexpr auto json_record(json::Tag<InsertBlankPages>) {
  return args_record<InsertBlankPages>(
      "InsertBlankPages", json::required("at", &InsertBlankPages::at), json::required("count", &InsertBlankPages::count),
      json::required("size", &InsertBlankPages::size), json::required<AngleForm>("rotate", &InsertBlankPages::rotate));
}

// What becomes of the links, bookmarks, named destinations and open action that led
// to a deleted page: they lead to the nearest page that stays, or lose their target.
struct ReferencesRetarget : json::UnitVariant {};
struct ReferencesRemove : json::UnitVariant {};
using PageReferencesMode = std::variant<ReferencesRetarget, ReferencesRemove>;

constexpr auto json_enum(json::Tag<PageReferencesMode>) {
  return json::externally_tagged<PageReferencesMode>("PageReferencesMode", {"retarget", "remove"});
}

struct DeletePages {
  std::vector<ElementId> pages;
  PageReferencesMode references;
  friend bool operator==(const DeletePages&, const DeletePages&) = default;
};
constexpr auto json_record(json::Tag<DeletePages>) {
  return args_record<DeletePages>("DeletePages", json::required<PageListForm>("pages", &DeletePages::pages),
                                  json::defaulted("references", &DeletePages::references));
}

// The pages move as one block, in the order listed, to `to` told against the pages
// that stay.
struct MovePages {
  std::vector<ElementId> pages;
  PagePosition to;
  friend bool operator==(const MovePages&, const MovePages&) = default;
};
constexpr auto json_record(json::Tag<MovePages>) {
  return args_record<MovePages>("MovePages", json::required<PageListForm>("pages", &MovePages::pages),
                                json::required("to", &MovePages::to));
}

// The pages' order is reversed among the places they hold; the order listed does
// not matter.
struct ReversePages {
  std::vector<ElementId> pages;
  friend bool operator==(const ReversePages&, const ReversePages&) = default;
};
constexpr auto json_record(json::Tag<ReversePages>) {
  return args_record<ReversePages>("ReversePages", json::required<PageListForm>("pages", &ReversePages::pages));
}

// Copies of the pages as one block at `at`, in the order listed.
struct DuplicatePages {
  std::vector<ElementId> pages;
  PagePosition at;
  friend bool operator==(const DuplicatePages&, const DuplicatePages&) = default;
};
constexpr auto json_record(json::Tag<DuplicatePages>) {
  return args_record<DuplicatePages>("DuplicatePages", json::required<PageListForm>("pages", &DuplicatePages::pages),
                                     json::required("at", &DuplicatePages::at));
}

// Set replaces each page's rotation with the angle, turn adds the angle to it.
struct RotateSet : json::UnitVariant {};
struct RotateTurn : json::UnitVariant {};
using RotateMode = std::variant<RotateSet, RotateTurn>;

constexpr auto json_enum(json::Tag<RotateMode>) {
  return json::externally_tagged<RotateMode>("RotateMode", {"set", "turn"});
}

struct RotatePages {
  std::vector<ElementId> pages;
  Angle angle;
  RotateMode mode;
  friend bool operator==(const RotatePages&, const RotatePages&) = default;
};
constexpr auto json_record(json::Tag<RotatePages>) {
  return args_record<RotatePages>("RotatePages", json::required<PageListForm>("pages", &RotatePages::pages),
                                  json::required<AngleForm>("angle", &RotatePages::angle),
                                  json::defaulted("mode", &RotatePages::mode));
}

// A page box in default user space before rotation, lower-left corner first. Read
// from any two opposite corners; it may still be empty, which the executors refuse.
struct PageRect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  friend bool operator==(const PageRect&, const PageRect&) = default;
};

[[nodiscard]] std::expected<PageRect, std::string> page_rect_from_corners(std::array<double, 4> numbers);
// Exactly four numbers: "an array of length 4" for anything else, extra elements
// refused as too many.
using PageRectForm = json::Mapped<std::array<double, 4>, PageRect, &page_rect_from_corners>;

// A rectangle that may be left out but, when given, is not null.
struct PresentPageRectForm {
  template <class S>
  [[nodiscard]] static json::ReadResult<void> read(S& source, std::optional<PageRect>& out) {
    PageRect rect;
    OSMIRA_TRY_VOID(PageRectForm::read(source, rect));
    out = rect;
    return {};
  }
};

// The media box is kept or set; each other box is kept, removed (null) or set.
struct PageBoxes {
  std::optional<PageRect> media{};
  syntax::Patch<PageRect> crop{};
  syntax::Patch<PageRect> bleed{};
  syntax::Patch<PageRect> trim{};
  syntax::Patch<PageRect> art{};
  friend bool operator==(const PageBoxes&, const PageBoxes&) = default;
};
constexpr auto json_record(json::Tag<PageBoxes>) {
  using RectPatch = json::PatchOf<PageRectForm>;
  return args_record<PageBoxes>("PageBoxes", json::defaulted<PresentPageRectForm>("media", &PageBoxes::media),
                                json::defaulted<RectPatch>("crop", &PageBoxes::crop),
                                json::defaulted<RectPatch>("bleed", &PageBoxes::bleed),
                                json::defaulted<RectPatch>("trim", &PageBoxes::trim),
                                json::defaulted<RectPatch>("art", &PageBoxes::art));
}

struct SetPageBoxes {
  std::vector<ElementId> pages;
  PageBoxes boxes;
  friend bool operator==(const SetPageBoxes&, const SetPageBoxes&) = default;
};
constexpr auto json_record(json::Tag<SetPageBoxes>) {
  return args_record<SetPageBoxes>("SetPageBoxes", json::required<PageListForm>("pages", &SetPageBoxes::pages),
                                   json::required("boxes", &SetPageBoxes::boxes));
}

// Points taken from each edge of the page as displayed, after its rotation.
struct CropMargins {
  double top = 0;
  double right = 0;
  double bottom = 0;
  double left = 0;
  friend bool operator==(const CropMargins&, const CropMargins&) = default;
};
constexpr auto json_record(json::Tag<CropMargins>) {
  return args_record<CropMargins>("CropMargins", json::defaulted("top", &CropMargins::top),
                                  json::defaulted("right", &CropMargins::right),
                                  json::defaulted("bottom", &CropMargins::bottom),
                                  json::defaulted("left", &CropMargins::left));
}

struct CropPages {
  std::vector<ElementId> pages;
  CropMargins margins;
  friend bool operator==(const CropPages&, const CropPages&) = default;
};
constexpr auto json_record(json::Tag<CropPages>) {
  return args_record<CropPages>("CropPages", json::required<PageListForm>("pages", &CropPages::pages),
                                json::required("margins", &CropPages::margins));
}

// Where the old content sits on a page it no longer fills; the alternative's index
// picks the shares of the free width left of it and of the free height above it.
struct AnchorTopLeft : json::UnitVariant {};
struct AnchorTop : json::UnitVariant {};
struct AnchorTopRight : json::UnitVariant {};
struct AnchorLeft : json::UnitVariant {};
struct AnchorCenter : json::UnitVariant {};
struct AnchorRight : json::UnitVariant {};
struct AnchorBottomLeft : json::UnitVariant {};
struct AnchorBottom : json::UnitVariant {};
struct AnchorBottomRight : json::UnitVariant {};
using ResizeAnchor = std::variant<AnchorTopLeft, AnchorTop, AnchorTopRight, AnchorLeft, AnchorCenter, AnchorRight,
                                  AnchorBottomLeft, AnchorBottom, AnchorBottomRight>;
constexpr auto json_enum(json::Tag<ResizeAnchor>) {
  return json::externally_tagged<ResizeAnchor>(
      "ResizeAnchor", {"topLeft", "top", "topRight", "left", "center", "right", "bottomLeft", "bottom", "bottomRight"});
}

// "scale" fits the old content to the new size, centred; "extend" keeps its size and
// puts it against the anchor.
struct ResizeScale : json::UnitVariant {};
struct ResizeExtend {
  ResizeAnchor anchor = AnchorCenter{};
  friend bool operator==(const ResizeExtend&, const ResizeExtend&) = default;
};
// Its body skips keys it does not know, unlike every other record of the operations.
constexpr auto json_record(json::Tag<ResizeExtend>) {
  return json::record<ResizeExtend>("ResizeMode::Extend", {.variant = true},
                                    json::defaulted("anchor", &ResizeExtend::anchor));
}
using ResizeMode = std::variant<ResizeScale, ResizeExtend>;
constexpr auto json_enum(json::Tag<ResizeMode>) {
  return json::externally_tagged<ResizeMode>("ResizeMode", {"scale", "extend"});
}

struct ResizePages {
  std::vector<ElementId> pages;
  PageSize size;
  ResizeMode mode;
  friend bool operator==(const ResizePages&, const ResizePages&) = default;
};
constexpr auto json_record(json::Tag<ResizePages>) {
  return args_record<ResizePages>("ResizePages", json::required<PageListForm>("pages", &ResizePages::pages),
                                  json::required("size", &ResizePages::size),
                                  json::defaulted("mode", &ResizePages::mode));
}

struct Portrait : json::UnitVariant {};
struct Landscape : json::UnitVariant {};
using PageOrientation = std::variant<Portrait, Landscape>;
constexpr auto json_enum(json::Tag<PageOrientation>) {
  return json::externally_tagged<PageOrientation>("PageOrientation", {"portrait", "landscape"});
}

// "rotate" turns the page a quarter; "swapBox" exchanges its width and height and
// turns its content with them.
struct OrientRotate : json::UnitVariant {};
struct OrientSwapBox : json::UnitVariant {};
using OrientationMethod = std::variant<OrientRotate, OrientSwapBox>;
constexpr auto json_enum(json::Tag<OrientationMethod>) {
  return json::externally_tagged<OrientationMethod>("OrientationMethod", {"rotate", "swapBox"});
}

struct SetOrientation {
  std::vector<ElementId> pages;
  PageOrientation orientation;
  OrientationMethod method;
  friend bool operator==(const SetOrientation&, const SetOrientation&) = default;
};
constexpr auto json_record(json::Tag<SetOrientation>) {
  return args_record<SetOrientation>("SetOrientation",
                                     json::required<PageListForm>("pages", &SetOrientation::pages),
                                     json::required("orientation", &SetOrientation::orientation),
                                     json::defaulted("method", &SetOrientation::method));
}

}  // namespace osmirapdf::ops
