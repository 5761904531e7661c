#pragma once

// The annotations of a page duplicated within its own document: each a new object on
// the copy, the widgets of ordinary fields given new fields under free names, the
// widgets of signature fields left out and reported.

#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// Source annotation to its copy.
using AnnotationCopyMap = std::map<syntax::ObjectId, syntax::ObjectId>;

struct PageAnnotationCopies {
  // The signature fields left out, in the order of their first widget, then the new
  // fields in the order of the source widget that first met each.
  std::vector<CarriedField> notes;
  AnnotationCopyMap copies;
};

// `annotations` are the references of the source page's Annots in order; `field_names`
// holds the qualified names in use and gains those given out. Appearance streams and
// actions stay shared with the source annotations. No annotation: nothing is written.
[[nodiscard]] std::expected<PageAnnotationCopies, OpError> copy_page_annotations(
    cos::ObjectStore& store, const records::ElementId& source_page, std::span<const syntax::ObjectId> annotations,
    syntax::ObjectId new_page, std::set<std::string>& field_names);

}  // namespace osmirapdf::ops
