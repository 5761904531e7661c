#pragma once

// What the box-setting page operations share: the pages' visible boxes before and
// after, the page object an ID names, points of the displayed page in default user
// space, boxes written as PDF numbers, and the change record that ends them.

#include <expected>
#include <map>
#include <span>
#include <vector>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

using VisibleBoxes = std::map<records::ElementId, model::Rect>;

// Each requested page's visible box (its crop box clipped to its media box); an ID
// that is no page of the document gets no entry.
[[nodiscard]] std::expected<VisibleBoxes, OpError> visible_boxes(const cos::Reader& reader,
                                                                 std::span<const records::ElementId> pages);

// The page object's number and generation; direct-page carrying the ID when it names
// a dictionary inside another object, or the trailer.
[[nodiscard]] std::expected<syntax::ObjectId, OpError> page_object_ref(const records::ElementId& page);

// Every requested ID names a page object of its own: page_object_ref over each, in
// order, before the selection is resolved, since the page list knows pages only by
// their objects and would call a page inside another object unknown.
[[nodiscard]] std::expected<void, OpError> check_own_page_objects(std::span<const records::ElementId> pages);

// A point of the page as displayed (origin at the displayed top-left corner, x to
// the right, y downwards, in displayed points) in the page's default user space.
model::Point rotated_box_point(const model::ViewTransform& placement, model::Point display);

// Each number an integer object when finite, whole and below 1e15 in magnitude, a
// real otherwise; one that is not finite is the integer 0.
syntax::Array number_array(std::span<const double> numbers);

// touched is the selection, fields_on_changed_pages the fields on it (reason 1),
// pages_showing_less the pages of the selection some edge of whose visible box moved
// inward by more than 1e-6 since `before`.
[[nodiscard]] std::expected<OpChangeRecord, OpError> box_change_record(const cos::Reader& reader,
                                                                       std::vector<records::ElementId> selection,
                                                                       const VisibleBoxes& before);

}  // namespace osmirapdf::ops
