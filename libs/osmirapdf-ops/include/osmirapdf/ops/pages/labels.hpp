#pragma once

// Page labels as the page operations keep them: set from the user's ranges, and
// carried along when pages are added or reordered so that every page keeps the
// label it had. /PageLabels is written only when the ranges differ from the stored
// ones, so an operation that leaves the labels as they were leaves no trace.

#include <cstdint>
#include <expected>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/pages/execute.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

// The ranges checked against the document's pages (unknown-page carrying the
// range's page; invalid-label-ranges "first-page", "order" or "first-number") and
// written; no range removes the labels.
[[nodiscard]] PlainResult set_page_labels_op(cos::ObjectStore& store, const SetPageLabels& request);

// The stored ranges recomputed for the new page order, every page that was there
// keeping its label; nothing when the document has no labels or they come out the
// same.
[[nodiscard]] PlainResult shift_page_labels(cos::ObjectStore& store, std::span<const records::ElementId> before,
                                            std::span<const records::ElementId> after);

struct PageLabel {
  std::string prefix;
  PageLabelStyle style = PageLabelStyle::Decimal;
  std::uint64_t number = 0;
  friend bool operator==(const PageLabel&, const PageLabel&) = default;
};

// The label of the page at the index under ascending ranges; before the first range
// (or with none) the decimal index + 1. The number saturates.
PageLabel label_at(std::span<const model::PageLabelRange> ranges, std::uint64_t index);

// A merged source's side of the labels: each copied page's label in the source, and
// whether the source has labels at all.
struct SourcePageLabels {
  std::vector<PageLabel> labels;
  bool labelled = false;
};

// Each copied page's label in its source, by the page's place there.
[[nodiscard]] std::expected<SourcePageLabels, OpError> source_page_labels(const cos::Reader& source,
                                                                          std::span<const std::size_t> indexes);

struct ImportedPageLabel {
  records::ElementId page;
  std::optional<PageLabel> label;
  bool source_labelled = false;
};

// The new pages, in import order, paired with the sources' pages in merge order.
std::vector<ImportedPageLabel> imported_page_labels(std::span<const SourcePageLabels> sources,
                                                    std::span<const records::ElementId> new_pages);

// Every page that was there keeps its label, every merged page takes the one it had
// in its source; written as ranges, and only when they differ from the stored ones.
// Nothing is written when neither the document nor a source that gave pages has
// labels.
[[nodiscard]] PlainResult merge_page_labels(cos::ObjectStore& store, std::span<const records::ElementId> before,
                                            std::span<const model::PageLabelRange> stored_before,
                                            std::span<const records::ElementId> after,
                                            std::span<const ImportedPageLabel> imported);

}  // namespace osmirapdf::ops
