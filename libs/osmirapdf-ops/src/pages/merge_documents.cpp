// mergeDocuments: every source looked up and checked before anything is copied, then
// each source copied and carried in turn, its bookmarks, layers and labels kept
// aside; only once all are copied do the pages go into the tree, the labels merge and
// the bookmarks find their place.

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/outline_edit.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/execute.hpp"
#include "osmirapdf/ops/pages/import_pages.hpp"
#include "osmirapdf/ops/pages/labels.hpp"
#include "osmirapdf/ops/pages/outline_items.hpp"
#include "osmirapdf/ops/pages/page_list.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using records::ElementId;
using syntax::ObjectId;

// A page listed twice is written as a copy of its own, under a number of its own.
bool has_repeats(std::vector<ElementId> pages) {
  // The list is taken by value because sorting brings equal ids together; the caller's order stays
  // as it was.
  std::ranges::sort(pages);
  return std::ranges::adjacent_find(pages) != pages.end();
}

// One source's share of the merge, kept until the pages are placed.
struct MergedSource {
  // Its new_pages, outline and source_indexes are read again after the copy, so the struct has to
  // live until the bookmarks are placed.
  ImportResult imported;
  std::optional<std::string> title;
  // One label for each entry of imported.source_indexes, in the same order.
  SourcePageLabels labels;
};

// The title given, an empty one included; else the source's Info Title when it holds
// more than white space.
std::expected<std::optional<std::string>, OpError> source_title(const cos::Reader& source,
                                                               const std::optional<std::string>& given) {
  // A given title ends the search before the source's Info is read.
  if (given) return given;
  auto info = model::read_info_dict(source);
  if (!info) return std::unexpected(OpError(std::move(info.error())));
  // A missing Info, a missing Title or one that is no string gives no title rather than an error;
  // with OutlinePerFile such a source then gets no item of its own. Only a failed read stops the
  // merge.
  if (!*info || !(*info)->dict) return std::nullopt;
  const syntax::Object* title = syntax::dict_get(*(*info)->dict, "Title");
  if (title == nullptr) return std::nullopt;
  auto resolved = cos::resolve_owned(source, *title);
  if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
  if (!*resolved || !**resolved) return std::nullopt;
  const syntax::PdfString* text = (**resolved)->as_string();
  if (text == nullptr) return std::nullopt;
  return nonblank_title(syntax::decode_text_string(text->bytes()));
}

// The carried bookmarks placed by the mode; answers the per-file items made.
std::expected<std::vector<ElementId>, OpError> place_outlines(cos::ObjectStore& store, const MergeOutline& mode,
                                                              std::span<const MergedSource> sources,
                                                              std::span<const ElementId> placed) {
  // Works through the sources in the order in which their pages were placed. With OutlinePerFile,
  // a source with a title and pages gets an item pointing at its first page, and its own bookmarks
  // go under that item.
  const bool per_file = std::holds_alternative<OutlinePerFile>(mode);
  const bool any_items = std::ranges::any_of(
      sources, [](const MergedSource& source) { return !source.imported.outline.items.empty(); });
  const bool any_file_item = per_file && std::ranges::any_of(sources, [](const MergedSource& source) {
                               return source.title && !source.imported.new_pages.empty();
                             });
  std::vector<ElementId> created;
  // With nothing to add, the outline is neither loaded nor written.
  if (!any_items && !any_file_item) return created;

  auto outline = model::load_outline(store.reader());
  if (!outline) return std::unexpected(OpError(std::move(outline.error())));
  // Index in `placed` of the current source's first page. With sources of 3 and 2 pages, the
  // second starts at placed[3], so the count has to move on for sources without a title too.
  std::size_t first_page = 0;
  for (const MergedSource& source : sources) {
    const std::size_t pages = source.imported.new_pages.size();
    // Stays empty when the source gets no item; its bookmarks are then inserted without a parent,
    // as the file items themselves are.
    std::optional<ElementId> parent;
    if (per_file && source.title && pages > 0) {
      const auto page = placed[first_page].holder_object();
      syntax::Dictionary item;
      syntax::dict_set_string(item, "Title", syntax::pdf_text_string(*source.title));
      syntax::dict_set_object(item, "Dest",
                              syntax::Object(syntax::Array{syntax::Object(*page), syntax::new_name_object("Fit")}));
      // The item is stored first, because the outline node is made from its object number.
      OSMIRA_TRY(const ObjectId object, store.add_object(syntax::Object(std::move(item))));
      auto inserted = model::insert_outline_node(*outline, object.number, object.generation, std::nullopt,
                                                 model::OutlinePosition::last());
      if (!inserted) return std::unexpected(outline_position_error(inserted.error()));
      created.push_back(*inserted);
      parent = *inserted;
    }
    OSMIRA_TRY_VOID(insert_carried_items(*outline, parent, source.imported.outline.items));
    first_page += pages;
  }
  // One write after the last source covers the file items and the carried bookmarks together.
  if (auto written = model::write_outline(*outline, store); !written)
    return std::unexpected(OpError(std::move(written.error())));
  return created;
}

template <class T>
void append_moved(std::vector<T>& to, std::vector<T>&& from) {
  // Moves the elements one by one; `from` keeps its length but holds moved-from values, so it must
  // not be read afterwards.
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The sources' findings as one import's, for the change record.
ImportResult combined(std::vector<MergedSource>& sources) {
  ImportResult all;
  for (MergedSource& source : sources) {
    ImportResult& one = source.imported;
    // The page ids are copied while the other lists are moved out, because place_outlines still
    // counts each source's new pages. Titles, labels and outlines also stay behind in `sources`
    // for the later steps.
    all.new_pages.insert(all.new_pages.end(), one.new_pages.begin(), one.new_pages.end());
    append_moved(all.carry.field_notes, std::move(one.carry.field_notes));
    append_moved(all.carry.touched, std::move(one.carry.touched));
    append_moved(all.carry.pages_with_removed_links, std::move(one.carry.pages_with_removed_links));
    append_moved(all.carry.renamed_destinations, std::move(one.carry.renamed_destinations));
    append_moved(all.structure.touched_pages, std::move(one.structure.touched_pages));
    append_moved(all.structure.renames, std::move(one.structure.renames));
    append_moved(all.pages_pdfa_unchecked, std::move(one.pages_pdfa_unchecked));
    append_moved(all.pages_pdfua_unchecked, std::move(one.pages_pdfua_unchecked));
  }
  return all;
}

}  // namespace

ExecuteResult execute(EditContext& context, const MergeDocuments& args) {
  cos::ObjectStore& store = context.document.store();
  // The page order, the stored labels and the field names are taken here, before the first copy,
  // as they describe the document without the imported pages.
  OSMIRA_TRY(const PageListing before, list_page_ids(store));
  auto labels_before = model::read_page_labels(store.reader());
  if (!labels_before) return std::unexpected(OpError(std::move(labels_before.error())));
  OSMIRA_TRY(std::set<std::string> field_names, field_name_set(store, before.pages));

  // Holds one reader for each entry of args.sources at the same index, which the copying loop
  // relies on. A source that cannot be used ends the merge here, with nothing copied yet.
  std::vector<const cos::Reader*> readers;
  readers.reserve(args.sources.size());
  for (const MergeSource& source : args.sources) {
    OSMIRA_TRY(const cos::Reader* reader, copyable_source(context, source.source));
    readers.push_back(reader);
  }
  // Decided once over all the sources, so each of them is imported with structure or each without.
  OSMIRA_TRY(const bool tagged, tagging_decision(store.reader(), before.pages.empty(), readers));
  const FieldMode fields = std::holds_alternative<FieldsLink>(args.options.fields) ? FieldMode::Link : FieldMode::Rename;
  const bool outline = !std::holds_alternative<OutlineNone>(args.options.outline);

  std::vector<MergedSource> merged;
  merged.reserve(args.sources.size());
  for (std::size_t i = 0; i < args.sources.size(); ++i) {
    const MergeSource& entry = args.sources[i];
    const cos::Reader& source = *readers[i];
    MergedSource one;
    OSMIRA_TRY(one.title, source_title(source, entry.title));
    // A page list that is given but empty asks for no pages. With no list at all, `pages` below is
    // empty as well, and all_pages tells import_pages that the whole source is meant.
    if (entry.pages && entry.pages->empty()) continue;
    const std::vector<ElementId> pages = entry.pages.value_or(std::vector<ElementId>{});
    const ImportOptions options{
        .annotations = true,
        .fields = fields,
        .structure = tagged ? StructCarry{StructCarry::Wrapped{one.title}} : StructCarry{StructCarry::Skip{}},
        .all_pages = !entry.pages,
        .merge = true,
        .outline = outline};
    // The same set of field names goes into each import, beginning with the names the document
    // already uses.
    OSMIRA_TRY(one.imported, import_pages(store, source, pages, options, field_names));
    if (one.imported.layers) OSMIRA_TRY_VOID(register_layers(store, *one.imported.layers));
    // A source that brought no pages is left out, so `merged` can be shorter than args.sources and
    // its indexes need not agree with them.
    if (one.imported.new_pages.empty()) continue;
    // source_indexes gives the place each copied page had in its source, and its label is worked
    // out from there.
    OSMIRA_TRY(one.labels, source_page_labels(source, one.imported.source_indexes));
    merged.push_back(std::move(one));
  }
  ImportResult all = combined(merged);
  // Without a new page, the page tree, the labels and the outline are left alone.
  if (all.new_pages.empty()) return nothing_changed(before);

  OSMIRA_TRY(std::vector<ElementId> placed, insert_imported_pages(store, all.new_pages, model_position(args.at)));
  // Into a document without pages, the copies placed one after the other are the
  // whole order: reading back the tree just written would give the same list.
  std::vector<ElementId> after;
  if (before.pages.empty() && !has_repeats(placed)) {
    after = placed;
  } else {
    OSMIRA_TRY(after, collect_pages(store.reader()));
  }

  std::vector<SourcePageLabels> source_labels;
  for (const MergedSource& one : merged) source_labels.push_back(one.labels);
  // Here the old order and old ranges meet the new order. imported_page_labels pairs labels with
  // `placed` by position, which holds because both follow the order of `merged`.
  OSMIRA_TRY_VOID(merge_page_labels(store, before.pages, *labels_before, after,
                                    imported_page_labels(source_labels, placed)));
  // The file items point at placed pages, so this comes after the insertion.
  OSMIRA_TRY(std::vector<ElementId> created, place_outlines(store, args.options.outline, merged, placed));

  std::uint64_t left_out = 0;
  // combined does not bring the dropped bookmarks along, so they are added up from the sources
  // here.
  for (const MergedSource& one : merged) left_out += one.imported.outline.dropped;
  // `placed` and `after` are moved away at this point; the labels and the outline, which read
  // them, have to be done by now.
  OpChangeRecord record = import_change_record(std::move(all), std::move(placed), std::move(after));
  record.created_outline_items = std::move(created);
  record.outline_items_left_out = left_out;
  return record;
}

}  // namespace osmirapdf::ops
