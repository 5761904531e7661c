#pragma once

// The operation that edits content objects already on a page: its record with the
// edits it carries, and its executor, reached through the dispatch. The records
// check form only; what an edit may ask for is the executor's to say.

#include <array>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/edit/paths.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

struct EditContext;

// One step of an outline as a log gives it: "move" and "line" with [x, y], "curve"
// with six numbers (two control points, then the end point), "close" alone.
struct StepClose : json::UnitVariant {};
using StepPoint = json::Newtype<std::array<double, 2>>;
using StepCurve = json::Newtype<std::array<double, 6>>;
using PathStepWire = std::variant<StepPoint, StepPoint, StepCurve, StepClose>;
constexpr auto json_enum(json::Tag<PathStepWire>) {
  return json::externally_tagged<PathStepWire>("PathStep", {"move", "line", "curve", "close"});
}

content::PathStep path_step_of(const PathStepWire& step);

// A list of steps, read into the content layer's own.
struct PathStepsForm {
  template <class S>
  [[nodiscard]] static json::ReadResult<void> read(S& source, std::vector<content::PathStep>& out) {
    std::vector<PathStepWire> wire;
    OSMIRA_TRY_VOID(json::Form<std::vector<PathStepWire>>::read(source, wire));
    out.clear();
    out.reserve(wire.size());
    for (const PathStepWire& step : wire) out.push_back(path_step_of(step));
    return {};
  }
};

// An outline in the page's view frame. The record takes any steps; what an outline
// must be is the executor's to say.
struct PathOutline {
  std::vector<content::PathStep> steps;
  friend bool operator==(const PathOutline&, const PathOutline&) = default;
};
constexpr auto json_record(json::Tag<PathOutline>) {
  return args_record<PathOutline>("PathOutline", json::required<PathStepsForm>("steps", &PathOutline::steps));
}

// A fill or stroke of setPaint: none, or a device colour.
struct PaintNone : json::UnitVariant {};
struct DeviceColour {
  content::Colour colour = content::colour::Gray{0};
  friend bool operator==(const DeviceColour&, const DeviceColour&) = default;
};
using PaintColour = json::Newtype<DeviceColour>;
using Paint = std::variant<PaintNone, PaintColour>;
constexpr auto json_enum(json::Tag<Paint>) { return json::externally_tagged<Paint>("Paint", {"none", "colour"}); }

// The line of a stroked path: a width in page units, a dash style, each optional.
struct LineSetting {
  std::optional<double> width;
  std::optional<build::DashStyle> dash;
  friend bool operator==(const LineSetting&, const LineSetting&) = default;
};
constexpr auto json_record(json::Tag<LineSetting>) {
  return args_record<LineSetting>("LineSetting", json::defaulted("width", &LineSetting::width),
                                  json::defaulted("dash", &LineSetting::dash));
}

}  // namespace osmirapdf::ops

namespace osmirapdf::json {
template <>
struct Form<ops::DeviceColour> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, ops::DeviceColour& out) {
    return build::ColourComponentsForm::read(source, out.colour);
  }
};
}  // namespace osmirapdf::json

namespace osmirapdf::ops {

// Where a reorder puts the object: painted last, painted first, or just before or
// after another object, named against the page as it was before the operation.
struct ReorderFront : json::UnitVariant {};
struct ReorderBack : json::UnitVariant {};
using ReorderAnchor = json::Newtype<ObjectRef>;
using ReorderTarget = std::variant<ReorderFront, ReorderBack, ReorderAnchor, ReorderAnchor>;
inline constexpr std::size_t kReorderBefore = 2;
inline constexpr std::size_t kReorderAfter = 3;

constexpr auto json_enum(json::Tag<ReorderTarget>) {
  return json::externally_tagged<ReorderTarget>("ReorderTarget", {"front", "back", "before", "after"});
}

// One edit of one object. Matrices and rectangles are in the page's view frame, as
// the objects' bounds are.
namespace content_edit {

struct Transform {
  ObjectRef object;
  model::Matrix matrix;
  friend bool operator==(const Transform&, const Transform&) = default;
};
struct Delete {
  ObjectRef object;
  friend bool operator==(const Delete&, const Delete&) = default;
};
// Draws the JPEG or PNG of the blob where the object's image was.
struct ReplaceImage {
  ObjectRef object;
  BlobId blob{};
  friend bool operator==(const ReplaceImage&, const ReplaceImage&) = default;
};
struct Crop {
  ObjectRef object;
  model::Rect rect;
  friend bool operator==(const Crop&, const Crop&) = default;
};
struct Reorder {
  ObjectRef object;
  ReorderTarget to;
  friend bool operator==(const Reorder&, const Reorder&) = default;
};
// A path object drawn along a new outline, clipped and painted as before.
struct EditPath {
  ObjectRef object;
  PathOutline path;
  friend bool operator==(const EditPath&, const EditPath&) = default;
};
// A path's fill and stroke (absent: as they are) and its line.
struct SetPaint {
  ObjectRef object;
  std::optional<Paint> fill;
  std::optional<Paint> stroke;
  std::optional<LineSetting> line;
  friend bool operator==(const SetPaint&, const SetPaint&) = default;
};
// The object clipped to the outline; without one, the clip that holds it released.
struct SetClip {
  ObjectRef object;
  std::optional<PathOutline> clip;
  friend bool operator==(const SetClip&, const SetClip&) = default;
};
// The soft mask or image mask the object is drawn with taken off.
struct RemoveMask {
  ObjectRef object;
  friend bool operator==(const RemoveMask&, const RemoveMask&) = default;
};

constexpr auto json_record(json::Tag<Transform>) {
  return variant_record<Transform>("ContentEdit::Transform", json::required("object", &Transform::object),
                                   json::required<MatrixForm>("matrix", &Transform::matrix));
}
constexpr auto json_record(json::Tag<Delete>) {
  return variant_record<Delete>("ContentEdit::Delete", json::required("object", &Delete::object));
}
constexpr auto json_record(json::Tag<ReplaceImage>) {
  return variant_record<ReplaceImage>("ContentEdit::ReplaceImage", json::required("object", &ReplaceImage::object),
                                      json::required<build::BlobIdForm>("blob", &ReplaceImage::blob));
}
constexpr auto json_record(json::Tag<Crop>) {
  return variant_record<Crop>("ContentEdit::Crop", json::required("object", &Crop::object),
                              json::required<build::RectForm>("rect", &Crop::rect));
}
constexpr auto json_record(json::Tag<Reorder>) {
  return variant_record<Reorder>("ContentEdit::Reorder", json::required("object", &Reorder::object),
                                 json::required("to", &Reorder::to));
}
constexpr auto json_record(json::Tag<EditPath>) {
  return variant_record<EditPath>("ContentEdit::EditPath", json::required("object", &EditPath::object),
                                  json::required("path", &EditPath::path));
}
constexpr auto json_record(json::Tag<SetPaint>) {
  return variant_record<SetPaint>("ContentEdit::SetPaint", json::required("object", &SetPaint::object),
                                  json::defaulted("fill", &SetPaint::fill), json::defaulted("stroke", &SetPaint::stroke),
                                  json::defaulted("line", &SetPaint::line));
}
constexpr auto json_record(json::Tag<SetClip>) {
  return variant_record<SetClip>("ContentEdit::SetClip", json::required("object", &SetClip::object),
                                 json::defaulted("clip", &SetClip::clip));
}
constexpr auto json_record(json::Tag<RemoveMask>) {
  return variant_record<RemoveMask>("ContentEdit::RemoveMask", json::required("object", &RemoveMask::object));
}

}  // namespace content_edit

using ContentEdit =
    std::variant<content_edit::Transform, content_edit::Delete, content_edit::ReplaceImage, content_edit::Crop,
                 content_edit::Reorder, content_edit::EditPath, content_edit::SetPaint, content_edit::SetClip,
                 content_edit::RemoveMask>;

namespace content_edit {
constexpr auto json_enum(json::Tag<ContentEdit>) {
  return json::externally_tagged<ContentEdit>(
      "ContentEdit",
      {"transform", "delete", "replaceImage", "crop", "reorder", "editPath", "setPaint", "setClip", "removeMask"});
}
}  // namespace content_edit

// The object each edit names.
const ObjectRef& edited_object(const ContentEdit& edit);

struct EditContent {
  ElementId page;
  std::vector<ContentEdit> edits;
  friend bool operator==(const EditContent&, const EditContent&) = default;
};
constexpr auto json_record(json::Tag<EditContent>) {
  return args_record<EditContent>("EditContent", json::required<PageIdForm>("page", &EditContent::page),
                                  json::required("edits", &EditContent::edits));
}

// The edits applied in order to the page's content, every object named against the
// content as it stood before the first. Refused before anything is read for an
// empty list, for numbers that are not finite, for paint outside its ranges or with
// nothing to set, and for outlines that are no outline; then for an unknown page,
// stale objects (a reorder's target before its object), and edits of the wrong kind
// of object. Resources that only deleted or replaced objects used leave the page,
// unless a form or Type3 font without resources of its own draws with the page's.
// Marked content that no longer paints leaves the structure tree, and a figure
// whose image was replaced loses its descriptions. The page is touched; a delete or
// a replaced image or a removed mask takes data out of use.
[[nodiscard]] ExecuteResult execute(EditContext& context, const EditContent& args);

}  // namespace osmirapdf::ops
