/*
 * Builds a new document from chosen pages of one source. The pages are imported into a fresh store
 * first, then layers are registered, the pages inserted, and labels and bookmarks added. Labels
 * need the ids that insertion returns, and bookmarks the items that the import gathered, so the
 * order of these steps matters. A failure in a step ends the work, and the half-built store is not
 * returned.
 */
#include "osmirapdf/ops/pages/assemble_pages.hpp"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/outline_edit.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/model/page_placement.hpp"
#include "osmirapdf/ops/pages/carry_layers.hpp"
#include "osmirapdf/ops/pages/carry_outline.hpp"
#include "osmirapdf/ops/pages/copy_pages.hpp"
#include "osmirapdf/ops/pages/import_pages.hpp"
#include "osmirapdf/ops/pages/labels.hpp"
#include "osmirapdf/ops/pages/outline_items.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using records::ElementId;

// The copies' labels as they were in the source; a source without labels leaves
// the new document without them.
std::expected<void, OpError> carry_labels(cos::ObjectStore& store, const cos::Reader& source,
                                          const ImportResult& imported, std::span<const ElementId> placed) {
  OSMIRA_TRY(const SourcePageLabels labels, source_page_labels(source, imported.source_indexes));
  if (!labels.labelled) return {};
  const SourcePageLabels sources[] = {labels};
  // The merge takes a list of sources, so the single source goes in as a list of one.
  return merge_page_labels(store, {}, {}, placed, imported_page_labels(sources, placed));
}

// Every carried bookmark that leads somewhere as an item of the top level, in the
// source's order: the new document's outline has one level, so an item kept only to
// hold its children would lead nowhere, and goes.
std::expected<void, OpError> place_bookmarks(cos::ObjectStore& store, std::span<const CarriedItem> items) {
  // The outline is changed in memory through the whole loop and written once after it; an error on
  // the way leaves it unwritten.
  auto outline = model::load_outline(store.reader());
  if (!outline) return std::unexpected(OpError(std::move(outline.error())));
  for (const syntax::ObjectId item : flatten_carried_items(items)) {
    OSMIRA_TRY(const std::optional<syntax::SharedObject> value, store.get_object(item));
    const syntax::Dictionary* dict = value && *value ? (*value)->as_dictionary() : nullptr;
    // Carried items are already objects in the store, so one without a target is deleted there and
    // not merely passed over. An item that cannot be read as a dictionary takes the same path.
    if (dict == nullptr || (!syntax::dict_contains(*dict, "Dest") && !syntax::dict_contains(*dict, "A"))) {
      OSMIRA_TRY_VOID(store.delete_object(item));
      continue;
    }
    // Without a parent and at the last position, each item lands behind the one before it, which
    // keeps the flattened order.
    auto inserted = model::insert_outline_node(*outline, item.number, item.generation, std::nullopt,
                                               model::OutlinePosition::last());
    if (!inserted) return std::unexpected(outline_position_error(inserted.error()));
  }
  if (auto written = model::write_outline(*outline, store); !written)
    return std::unexpected(OpError(std::move(written.error())));
  return {};
}

}  // namespace

std::expected<cos::ObjectStore, OpError> assemble_pages(const cos::Reader& source, std::span<const ElementId> pages) {
  OSMIRA_TRY(std::optional<std::string> version, model::catalog_version(source));
  OSMIRA_TRY(cos::ObjectStore store, new_document_store(std::move(version), source.limits()));
  // The source's mark info decides below whether the structure is carried or skipped.
  OSMIRA_TRY(const bool marked, model::read_mark_info(source));

  // Starts empty because the new document has no fields yet whose names could clash.
  std::set<std::string> field_names;
  const ImportOptions options{.annotations = true,
                              .fields = FieldMode::Rename,
                              .signatures = true,
                              .structure = marked ? StructCarry{StructCarry::Plain{}} : StructCarry{StructCarry::Skip{}},
                              .all_pages = false,
                              .merge = true,
                              .outline = true};
  OSMIRA_TRY(const ImportResult imported, import_pages(store, source, pages, options, field_names));
  if (imported.layers) OSMIRA_TRY_VOID(register_layers(store, *imported.layers));
  // The new pages only get their place in the document here; the returned ids are what the labels
  // are attached to.
  OSMIRA_TRY(const std::vector<ElementId> placed,
             insert_imported_pages(store, imported.new_pages, model::PagePosition::end()));
  OSMIRA_TRY_VOID(carry_labels(store, source, imported, placed));
  // With no carried items the outline is neither loaded nor written.
  if (!imported.outline.items.empty()) OSMIRA_TRY_VOID(place_bookmarks(store, imported.outline.items));
  return store;
}

}  // namespace osmirapdf::ops
