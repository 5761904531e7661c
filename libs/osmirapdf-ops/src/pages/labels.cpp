/*
 * Keeps page labels in step with the pages: sets them on request, moves them when pages come and
 * go, and merges in those of imported pages. Labels are held as ranges sorted by their first page,
 * each reaching up to the next, and label_at turns them into the label of a single page. Before a
 * write the wanted ranges are compared with the stored ones, so an unchanged set is not written
 * again. Callers must take the old page order before they change the page tree, since the tree no
 * longer shows it afterwards.
 */
#include "osmirapdf/ops/pages/labels.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/json/messages.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/execute.hpp"
#include "osmirapdf/ops/pages/import_pages.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"

namespace osmirapdf::ops {

// The name must match exactly, case included. The names given to the error come from the same
// table as the styles, so the two lists agree.
std::expected<PageLabelStyle, std::string> page_label_style_by_name(std::string name) {
  static constexpr std::array<std::pair<std::string_view, PageLabelStyle>, 5> kStyles = {{
      {"decimal", PageLabelStyle::Decimal},
      {"upperRoman", PageLabelStyle::UpperRoman},
      {"lowerRoman", PageLabelStyle::LowerRoman},
      {"upperLetters", PageLabelStyle::UpperLetters},
      {"lowerLetters", PageLabelStyle::LowerLetters},
  }};
  static constexpr std::array<std::string_view, 5> kNames = {kStyles[0].first, kStyles[1].first, kStyles[2].first,
                                                             kStyles[3].first, kStyles[4].first};
  for (const auto& [style_name, style] : kStyles)
    if (style_name == name) return style;
  return std::unexpected(json::unknown_variant(name, kNames));
}

namespace {

// Whether /PageLabels already holds exactly the ranges: absent for none, or a single
// dictionary (a stream's counts) whose only entry is a flat /Nums of them. A tree
// with /Kids, or one that cannot be read, counts as different and is written anew.
bool labels_stored(const cos::Reader& reader, std::span<const model::PageLabelRange> ranges) {
  const auto catalog = cos::catalog(reader);
  // A catalog that cannot be read counts as different too, which sends store_labels on to the
  // write and whatever error that gives.
  if (!catalog) return false;
  const syntax::Object* entry = syntax::dict_get(**catalog, "PageLabels");
  if (entry == nullptr) return ranges.empty();
  const auto root = cos::resolve_owned(reader, *entry);
  if (!root || !*root || !**root) return false;
  const syntax::Dictionary* dict = (***root).as_dictionary();
  if (dict == nullptr && (***root).as_stream() != nullptr) dict = &(***root).as_stream()->dict();
  // One further key beside Nums is enough to count as different, even when the ranges themselves
  // agree.
  if (dict == nullptr || dict->size() != 1) return false;
  const syntax::Object* nums = syntax::dict_get(*dict, "Nums");
  if (nums == nullptr) return false;
  const auto array = cos::resolve_owned(reader, *nums);
  if (!array || !*array || !**array || (***array).as_array() == nullptr) return false;
  return model::page_labels_unchanged(reader, ranges, *(***array).as_array());
}

PlainResult store_labels(cos::ObjectStore& store, std::span<const model::PageLabelRange> ranges) {
  if (labels_stored(store.reader(), ranges)) return {};
  if (auto written = model::set_page_labels(store, ranges); !written)
    return std::unexpected(OpError(std::move(written.error())));
  return {};
}

// The pages as the label ranges follow them. A page written directly in a Kids array
// is known by its place there, which moves when pages before it in that array come
// and go, but such pages never move among themselves: each is known by its holder
// and its rank among the direct pages of that holder instead.
std::vector<ElementId> followed_pages(std::span<const ElementId> pages) {
  std::vector<ElementId> keys(pages.begin(), pages.end());
  std::map<records::IdHolder, std::uint64_t> ranks;
  for (ElementId& key : keys) {
    // An empty path means the page is an object of its own; its id does not depend on its place,
    // so it serves as the key unchanged.
    if (key.path.empty()) continue;
    // Direct pages at places 2 and 5 of one holder get ranks 0 and 1. After a page is put in ahead
    // of them they stand at 3 and 6, yet still get 0 and 1, so old and new keys match.
    const std::uint64_t rank = ranks[key.holder]++;
    key.path = std::vector<records::PathStep>{records::PathStep::index(rank)};
  }
  return keys;
}

OpError refused_ranges(const char* reason) { return OpError(OpError::Kind::InvalidLabelRanges, reason); }

}  // namespace

PlainResult set_page_labels_op(cos::ObjectStore& store, const SetPageLabels& request) {
  auto tree = model::read_page_tree(store.reader());
  if (!tree) return std::unexpected(OpError(std::move(tree.error())));
  // The ranges are gathered here first and stored only when each has passed, so a refused request
  // leaves the labels as they were.
  std::vector<model::PageLabelRange> ranges;
  ranges.reserve(request.ranges.size());
  for (const PageLabelRange& range : request.ranges) {
    const auto page = model::page_by_id(*tree, range.page);
    if (!page) return std::unexpected(unknown_page(range.page));
    // The first range has to start at page index 0, which leaves no page ahead of the ranges. A
    // request without ranges passes and stands for no labels at all.
    if (ranges.empty() && page->index != 0) return std::unexpected(refused_ranges("first-page"));
    // Starts must rise strictly: 0, 4, 4 is refused just as 0, 4, 2 is. label_at depends on this
    // order.
    if (!ranges.empty() && page->index <= ranges.back().page) return std::unexpected(refused_ranges("order"));
    if (range.first == 0) return std::unexpected(refused_ranges("first-number"));
    ranges.push_back(model::PageLabelRange{.page = page->index,
                                           .style = range.style.value_or(PageLabelStyle::None),
                                           .prefix = range.prefix,
                                           .first = range.first});
  }
  return store_labels(store, ranges);
}

PlainResult execute(EditContext& context, const SetPageLabels& args) {
  return set_page_labels_op(context.document.store(), args);
}

PlainResult shift_page_labels(cos::ObjectStore& store, std::span<const ElementId> before,
                              std::span<const ElementId> after) {
  auto stored = model::read_page_labels(store.reader());
  if (!stored) return std::unexpected(OpError(std::move(stored.error())));
  // Without stored ranges the pages go by their position, and there is nothing to move.
  if (stored->empty()) return {};
  // Both orders go through followed_pages, since keys from one side only would not match the plain
  // ids of direct pages on the other.
  return store_labels(store, model::page_label_ranges(*stored, followed_pages(before), followed_pages(after)));
}

// Expects ranges sorted by page and takes the last one that starts at or before the index. With
// ranges starting at page 0 (first 1) and page 4 (first 10), index 6 lies 2 into the second and
// gets number 12.
PageLabel label_at(std::span<const model::PageLabelRange> ranges, std::uint64_t index) {
  const model::PageLabelRange* found = nullptr;
  for (const model::PageLabelRange& range : ranges) {
    if (range.page > index) break;
    found = &range;
  }
  // No range reaches this page, so it is labelled by its position: index 0 gives 1.
  if (found == nullptr)
    return PageLabel{.prefix = {}, .style = PageLabelStyle::Decimal,
                     .number = index == std::numeric_limits<std::uint64_t>::max() ? index : index + 1};
  const std::uint64_t offset = index - found->page;
  // The space left below the largest number is worked out before adding, so a large first number
  // stops at the maximum instead of wrapping round to a small one.
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - found->first;
  return PageLabel{.prefix = found->prefix, .style = found->style,
                   .number = offset > room ? std::numeric_limits<std::uint64_t>::max() : found->first + offset};
}

std::expected<SourcePageLabels, OpError> source_page_labels(const cos::Reader& source,
                                                            std::span<const std::size_t> indexes) {
  auto ranges = model::read_page_labels(source);
  if (!ranges) return std::unexpected(OpError(std::move(ranges.error())));
  // label_at also makes up numbers for a source without labels; this flag lets merge_page_labels
  // tell those from real ones.
  SourcePageLabels labels{.labels = {}, .labelled = !ranges->empty()};
  labels.labels.reserve(indexes.size());
  for (const std::size_t index : indexes) labels.labels.push_back(label_at(*ranges, index));
  return labels;
}

// Lays the labels of all sources end to end over the new pages, so the sources must come in the
// order their pages were added. It ends when either side runs out: sources with 2 and 3 labels
// against 4 new pages give 4 entries.
std::vector<ImportedPageLabel> imported_page_labels(std::span<const SourcePageLabels> sources,
                                                    std::span<const ElementId> new_pages) {
  std::vector<ImportedPageLabel> out;
  std::size_t next = 0;
  for (const SourcePageLabels& source : sources)
    for (const PageLabel& label : source.labels) {
      if (next == new_pages.size()) return out;
      out.push_back(ImportedPageLabel{.page = new_pages[next++], .label = label, .source_labelled = source.labelled});
    }
  return out;
}

// Gives each page of the new order a label, then folds labels that follow on from one another back
// into ranges. Labels 1, 2, 5, 6 in one style and prefix become a range at page 0 from 1 and
// another at page 2 from 5.
PlainResult merge_page_labels(cos::ObjectStore& store, std::span<const ElementId> before,
                              std::span<const model::PageLabelRange> stored_before, std::span<const ElementId> after,
                              std::span<const ImportedPageLabel> imported) {
  const bool any_imported =
      std::ranges::any_of(imported, [](const ImportedPageLabel& page) { return page.label && page.source_labelled; });
  // When neither the document nor an imported page has labels of its own, none are written, and
  // the pages stay numbered by position.
  if (stored_before.empty() && !any_imported) return {};

  std::map<ElementId, const ImportedPageLabel*> brought;
  // emplace keeps the first entry if a page is listed twice.
  for (const ImportedPageLabel& page : imported) brought.emplace(page.page, &page);
  std::map<ElementId, std::uint64_t> old_index;
  const std::vector<ElementId> before_keys = followed_pages(before);
  for (std::uint64_t i = 0; i < before_keys.size(); ++i) old_index.emplace(before_keys[i], i);
  const std::vector<ElementId> after_keys = followed_pages(after);

  std::vector<model::PageLabelRange> ranges;
  std::optional<PageLabel> previous;
  for (std::uint64_t p = 0; p < after.size(); ++p) {
    PageLabel label;
    if (const auto found = brought.find(after[p]); found != brought.end()) {
      // An imported page without a label becomes decimal 1; two of these in a row do not count on,
      // so each starts a range.
      label = found->second->label.value_or(PageLabel{.prefix = {}, .style = PageLabelStyle::Decimal, .number = 1});
    } else if (const auto old = old_index.find(after_keys[p]); old != old_index.end()) {
      label = label_at(stored_before, old->second);
    } else {
      // A page neither imported nor known from before takes the label that the old ranges give at
      // its new place.
      label = label_at(stored_before, p);
    }
    // Style None shows no number, so there the prefix alone decides whether the run goes on.
    const bool continues = previous && label.style == previous->style && label.prefix == previous->prefix &&
                           (label.style == PageLabelStyle::None || label.number == previous->number + 1);
    if (!continues)
      ranges.push_back(model::PageLabelRange{.page = p, .style = label.style, .prefix = label.prefix,
                                             .first = label.number});
    previous = std::move(label);
  }
  auto stored = model::read_page_labels(store.reader());
  if (!stored) return std::unexpected(OpError(std::move(stored.error())));
  if (page_label_ranges_equal(*stored, ranges)) return {};
  if (auto written = model::set_page_labels(store, ranges); !written)
    return std::unexpected(OpError(std::move(written.error())));
  return {};
}

}  // namespace osmirapdf::ops
