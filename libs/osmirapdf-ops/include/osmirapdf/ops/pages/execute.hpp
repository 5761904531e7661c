#pragma once

// The pages operations: the records of setPageLabels with their tables, and the
// executors of every pages operation, one execute(EditContext&, const Record&) per
// record, reached through the dispatch. A record without one meets the dispatch's
// refusal. The label records check form only: whether the pages exist and the
// ranges ascend from the first page is the executor's to say.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/imports.hpp"
#include "osmirapdf/ops/records/pages.hpp"
#include "osmirapdf/ops/records/record.hpp"

namespace osmirapdf::ops {

struct EditContext;

using model::PageLabelStyle;

// Exactly one of "decimal", "upperRoman", "lowerRoman", "upperLetters" and
// "lowerLetters"; neither an index nor a one-key object.
[[nodiscard]] std::expected<PageLabelStyle, std::string> page_label_style_by_name(std::string name);
using PageLabelStyleForm = json::Mapped<std::string, PageLabelStyle, &page_label_style_by_name>;

// No style: the labels are the prefix alone.
struct PageLabelRange {
  ElementId page;
  std::optional<PageLabelStyle> style;
  std::string prefix;
  std::uint32_t first = 1;
  friend bool operator==(const PageLabelRange&, const PageLabelRange&) = default;
};
constexpr auto json_record(json::Tag<PageLabelRange>) {
  return args_record<PageLabelRange>(
      "PageLabelRange", json::required<PageIdForm>("page", &PageLabelRange::page),
      json::defaulted<json::NullOr<PageLabelStyleForm>>("style", &PageLabelRange::style),
      json::defaulted("prefix", &PageLabelRange::prefix), json::defaulted("first", &PageLabelRange::first));
}

// No range: the document without page labels.
struct SetPageLabels {
  std::vector<PageLabelRange> ranges;
  friend bool operator==(const SetPageLabels&, const SetPageLabels&) = default;
};
constexpr auto json_record(json::Tag<SetPageLabels>) {
  return args_record<SetPageLabels>("SetPageLabels", json::required("ranges", &SetPageLabels::ranges));
}


// 1 to 10,000 pages, each above 0 and at most 14,400 points wide and high, stored as
// one block; touched is the new pages, the page order all pages after.
[[nodiscard]] ExecuteResult execute(EditContext& context, const InsertBlankPages& args);

// The selected pages out of the document, with what led to them or held their
// content: destinations moved to the nearest page that stays or removed, structure
// elements and form fields that lived only on them taken out, labels kept with the
// pages that stay. Every page selected is no-pages-left.
[[nodiscard]] ExecuteResult execute(EditContext& context, const DeletePages& args);

// Copies of the selected pages as one block at `at`, sharing their content and
// resources, with their own annotations and newly named fields; signature fields stay
// behind. In a tagged document each copy gets its own structure elements.
[[nodiscard]] ExecuteResult execute(EditContext& context, const DuplicatePages& args);

// Pages of a source held for the document copied in at `at`, with what they carry;
// the source may be copied from when it is not encrypted, was opened with its owner
// password, or grants copying. No page: nothing changes.
[[nodiscard]] ExecuteResult execute(EditContext& context, const InsertPagesFrom& args);

// Copy i in the place of target i, with what led to the target handed to it; the
// targets are then deleted, references to those left without a copy going to the
// nearest page that stays.
[[nodiscard]] ExecuteResult execute(EditContext& context, const ReplacePages& args);

// The sources' pages, one source after the other, as one run at `at`, with their
// fields, annotations, names, structure, layers and labels, and their bookmarks
// under one item per file, at the top level, or left out. Every source is checked
// before the first is copied; the pages are placed only once all are.
[[nodiscard]] ExecuteResult execute(EditContext& context, const MergeDocuments& args);

// The selected pages as one block at `to`, told against the pages that stay.
[[nodiscard]] ExecuteResult execute(EditContext& context, const MovePages& args);

// The selected pages' order reversed among the places they hold.
[[nodiscard]] ExecuteResult execute(EditContext& context, const ReversePages& args);

// Each selected page's rotation set to the angle, or turned by it; touched is the
// pages whose rotation changed.
[[nodiscard]] ExecuteResult execute(EditContext& context, const RotatePages& args);

// The boxes set, removed or kept on each selected page's own dictionary, every box
// checked on every page before the first is written.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetPageBoxes& args);

// Each selected page's CropBox narrowed by the margins, measured on the page as
// displayed; every page checked before the first is written.
[[nodiscard]] ExecuteResult execute(EditContext& context, const CropPages& args);

// Each selected page given the size, its content scaled to fit and centred, or kept
// at its size against the anchor; links, bookmarks, named destinations and the open
// view move with the content. The size is checked first, even for no pages.
[[nodiscard]] ExecuteResult execute(EditContext& context, const ResizePages& args);

// The selected pages whose displayed shape is not the orientation's turned a further
// quarter, or given their width as height and their height as width with the content
// turned a quarter clockwise; a square page stays.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetOrientation& args);

// The ranges replace the document's labels.
[[nodiscard]] PlainResult execute(EditContext& context, const SetPageLabels& args);

}  // namespace osmirapdf::ops
