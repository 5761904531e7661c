#pragma once

// The operation that edits content objects already on a page: its record with the
// edits it carries, and its executor, reached through the dispatch. The records
// check form only; what an edit may ask for is the executor's to say.

#include <cstddef>
#include <variant>
#include <vector>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/record.hpp"

namespace osmirapdf::ops {

struct EditContext;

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

}  // namespace content_edit

using ContentEdit = std::variant<content_edit::Transform, content_edit::Delete, content_edit::ReplaceImage,
                                 content_edit::Crop, content_edit::Reorder>;

namespace content_edit {
constexpr auto json_enum(json::Tag<ContentEdit>) {
  return json::externally_tagged<ContentEdit>("ContentEdit", {"transform", "delete", "replaceImage", "crop", "reorder"});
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
// empty list and for numbers that are not finite; then for an unknown page, stale
// objects (a reorder's target before its object), and edits of the wrong kind of
// object. Resources that only deleted or replaced objects used leave the page,
// unless a form or Type3 font without resources of its own draws with the page's.
// Marked content that no longer paints leaves the structure tree, and a figure
// whose image was replaced loses its descriptions. The page is touched; a delete or
// a replaced image takes data out of use.
[[nodiscard]] ExecuteResult execute(EditContext& context, const EditContent& args);

}  // namespace osmirapdf::ops
