#pragma once

// Page labels: the names a viewer shows for pages (iii, A-7, 12), kept in the
// catalog's /PageLabels number tree as ranges that each start at a page index.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// The numbering style of a range, by its byte; None means a range without /S, whose
// labels are the prefix alone.
enum class PageLabelStyle : std::uint8_t {
  Decimal = 0,
  UpperRoman = 1,
  LowerRoman = 2,
  UpperLetters = 3,
  LowerLetters = 4,
  None = 255,
};
using LabelStyle = PageLabelStyle;

struct PageLabelRange {
  std::uint64_t page = 0;  // index of the first page the range covers
  LabelStyle style = LabelStyle::None;
  std::string prefix;      // UTF-8, possibly empty
  std::uint64_t first = 1; // the number of the range's first page
  friend bool operator==(const PageLabelRange&, const PageLabelRange&) = default;
};

// The entries of a page-label dictionary, in the order /S, /P, /St, each written only
// when it differs from what a missing entry means.
syntax::Dictionary page_label_dict(PageLabelStyle style, std::string_view prefix,
                                   std::uint64_t start);

// The ranges of the catalog's /PageLabels, sorted by page, one per page (the first met
// in the tree wins). Malformed parts warn invalid-page-label and are dropped.
[[nodiscard]] std::expected<std::vector<PageLabelRange>, cos::ReadError> read_page_labels(
    const cos::Reader& reader);

// The label of a page under the sorted ranges; none before the first range.
std::optional<std::string> page_label_text(std::span<const PageLabelRange> ranges,
                                           std::uint64_t page_index);

// The ranges of one document, read on first use and kept for as long as this value
// lives (one page tree's lifetime). A failed read is returned and tried again later.
class PageLabelCache {
 public:
  [[nodiscard]] std::expected<std::span<const PageLabelRange>, cos::ReadError> ranges(const cos::Reader& reader);

 private:
  std::optional<std::vector<PageLabelRange>> ranges_;
};

[[nodiscard]] std::expected<std::optional<std::string>, cos::ReadError> page_label(PageLabelCache& cache,
                                                                     const cos::Reader& reader,
                                                                     std::uint64_t page_index);

// Upper-case Roman numeral; 0 gives the empty text, 4,000 gives MMMM.
std::string roman_numeral(std::uint64_t number);

// The ranges that give every page, in its new order, the label it had in the old
// order. New pages continue the label before them; new pages before the first
// labelled page join its range, renumbering that range when they need the room.
std::vector<PageLabelRange> page_label_ranges(std::span<const PageLabelRange> ranges,
                                              std::span<const ElementId> old_pages,
                                              std::span<const ElementId> new_pages);

// Whether a /Nums array already holds exactly these ranges, value for value (the
// caller has checked that the tree is a single node). Never fails: a resolution
// error counts as a difference.
bool page_labels_unchanged(const cos::Reader& reader, std::span<const PageLabelRange> ranges,
                           const syntax::Array& nums);

// Writes the ranges as a new /PageLabels tree (a later range with the same page wins),
// or removes /PageLabels for an empty list. The old tree's objects stay as they are.
[[nodiscard]] std::expected<void, cos::ReadError> set_page_labels(cos::ObjectStore& store,
                                                    std::span<const PageLabelRange> ranges);

}  // namespace osmirapdf::model
