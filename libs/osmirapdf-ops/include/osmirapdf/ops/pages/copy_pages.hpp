#pragma once

// Bringing pages of another document, and single values, into the open one: the new
// document they may start from, the copy of every object they reach under new
// numbers (equal objects of one source stored once), and the references rewritten.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/graph_copy.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// An empty document to assemble pages into: no base file, a catalog (the first
// number) whose Pages leads to an empty page tree root (the second), and a trailer
// whose Root is the catalog. Its journal starts empty.
[[nodiscard]] std::expected<cos::ObjectStore, OpError> new_document_store(
    std::optional<std::string> header_version, const cos::Limits& limits);

// Copies the pages with everything they reach and answers the new page numbers in
// input order; the pages are not placed in the target's page tree. Inherited
// MediaBox, CropBox, Rotate and Resources are written into each copy, Parent is not.
// A failure leaves the context as it was; what was stored stays for the caller's
// transaction to undo.
[[nodiscard]] std::expected<std::vector<syntax::ObjectId>, OpError> copy_pages_from_source(
    model::CopyContext& context, cos::ObjectStore& target, std::span<const model::PageEntry> pages);

// What one source value reaches, copied as the pages' objects are, and the value as
// it must stand in the target.
[[nodiscard]] std::expected<syntax::Object, OpError> import_object_graph(model::CopyContext& context,
                                                                         cos::ObjectStore& target,
                                                                         const syntax::Object& value);

// The target copy of a source object, when the context copied it.
std::optional<syntax::ObjectId> copied_object(const model::CopyContext& context, syntax::ObjectId source);

}  // namespace osmirapdf::ops
