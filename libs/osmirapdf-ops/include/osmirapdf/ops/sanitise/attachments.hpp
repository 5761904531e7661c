#pragma once

// Taking every embedded file out of a document: the named ones, the file-attachment
// annotations with their pop-ups, and whatever still hangs off any dictionary, that
// is embedded-file entries of file specifications no tree lists, associated-file
// arrays and portfolios. Each file specification is reported once.

#include <cstdint>
#include <expected>
#include <set>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/document_scan.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

// The visitor over every object: AF, EF and Collection go wherever they stand, each
// reported with the walked object as holder, an EF of a file specification already
// reported (`reported`, by object number) silently.
DictVisitor strip_attachment_refs(std::vector<SanitiseItem>& items, const std::set<std::uint32_t>& reported);

// The object numbers of the indirect file specifications among the findings.
std::set<std::uint32_t> reported_filespec_objects(const std::vector<model::EmbeddedFileFinding>& files);

// The whole attachments category; items go to the report's attachments list.
[[nodiscard]] std::expected<void, OpError> strip_attachments(cos::ObjectStore& store, WorkBudget& budget,
                                                           SanitiseReport& report,
                                                           std::set<records::ElementId>& touched);

}  // namespace osmirapdf::ops
