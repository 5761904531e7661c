/*
 * Copies pages and other object graphs from a source document into a target store, and sets up the
 * empty document that a store can start from. Pages are first made to stand alone, without Parent
 * and with their inherited attributes written in; then copy_graph walks, digests and copies what
 * they reach. The mapping from source to target ids gathers in the CopyContext, where
 * copied_object looks it up, so later questions about a copy need the same context.
 */
#include "osmirapdf/ops/pages/copy_pages.hpp"

#include <array>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <variant>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

// A page prepared for the copy: without Parent, the inherited attributes that it
// lacks (or holds as null) appended in this order.
std::expected<syntax::Dictionary, OpError> prepared_page(const cos::Reader& reader, const model::PageEntry& page) {
  syntax::Dictionary dict = page.dict;
  // Parent would lead the walk up into the source's page tree, and from there on to pages that
  // were not asked for.
  syntax::dict_remove(dict, "Parent");
  if (!page.inherited) return dict;
  OSMIRA_TRY(const syntax::SharedObject resources, model::inherited_resources(reader, *page.inherited));
  const std::array<std::pair<std::string_view, const syntax::SharedObject*>, 4> inherited{{
      {"MediaBox", &page.inherited->media_box},
      {"CropBox", &page.inherited->crop_box},
      {"Rotate", &page.inherited->rotate},
      {"Resources", &resources},
  }};
  for (const auto& [key, value] : inherited) {
    if (!*value) continue;
    const syntax::Object* own = syntax::dict_get(dict, key);
    // The page's own value wins: a Rotate of 0 stays even when 90 is inherited. A null counts as
    // lacking.
    if (own != nullptr && !own->is_null()) continue;
    // push_back appends without looking for the key, so a null entry has to go first or the key
    // would stand there twice.
    syntax::dict_remove(dict, key);
    dict.push_back({syntax::Name(key), **value});
  }
  return dict;
}

// Walk, digests and copy under one journal; a failure puts the context back.
std::expected<std::vector<syntax::ObjectId>, OpError> copy_graph(
    model::CopyContext& context, cos::ObjectStore& target, const std::vector<syntax::Dictionary>& roots,
    const std::vector<std::optional<syntax::ObjectId>>& pages) {
  // `pages` either runs parallel to `roots`, as from copy_pages_from_source, or is empty, as from
  // import_object_graph. A page without an object id keeps its place in the list but is not in the
  // set.
  std::set<syntax::ObjectId> page_set;
  for (const auto& page : pages)
    if (page) page_set.insert(*page);
  model::CopyJournal journal;
  auto walk = model::walk_import_graph(context, roots, page_set);
  // No undo is needed on this path: the journal is first handed out to copy_object_graph, so it is
  // still empty.
  if (!walk) return std::unexpected(OpError(std::move(walk.error())));
  model::digest_objects(context, *walk);
  auto copied = model::copy_object_graph(context, target, pages, roots, *walk, journal);
  if (!copied) {
    // Mappings left behind by a failed copy would make copied_object answer ids for objects that
    // were not properly copied.
    model::undo_copy(context, journal);
    return std::unexpected(OpError(std::move(copied.error())));
  }
  return copied;
}

}  // namespace

// Builds the smallest page tree over an empty byte source: a catalog, a pages root with no kids
// and a Count of 0, and a trailer that leads to the catalog.
std::expected<cos::ObjectStore, OpError> new_document_store(std::optional<std::string> header_version,
                                                            const cos::Limits& limits) {
  auto source = cos::share_source(std::make_shared<const cos::MemoryByteSource>(std::string()));
  OSMIRA_TRY(cos::Reader reader,
             cos::new_reader(cos::OpeningContext{std::move(header_version), std::move(source), limits, false},
                             cos::XrefChain{}, std::nullopt, cos::WarningSink{}));
  cos::ObjectStore store(std::move(reader));
  const cos::JournalMark start = store.take_mark();
  // Both numbers are reserved before anything is stored, so the catalog can name the pages root
  // and the trailer can name the catalog.
  OSMIRA_TRY(const syntax::ObjectId catalog, store.reserve_object_number());
  OSMIRA_TRY(const syntax::ObjectId root, store.reserve_object_number());
  syntax::Dictionary pages;
  syntax::dict_set_name(pages, "Type", "Pages");
  syntax::dict_set_object(pages, "Kids", syntax::Object(syntax::Array{}));
  syntax::dict_set_int(pages, "Count", 0);
  OSMIRA_TRY_VOID(store.put_object(root, syntax::Object(std::move(pages))));
  syntax::Dictionary dict;
  syntax::dict_set_name(dict, "Type", "Catalog");
  syntax::dict_set_object(dict, "Pages", syntax::Object(root));
  OSMIRA_TRY_VOID(store.put_object(catalog, syntax::Object(std::move(dict))));
  syntax::Dictionary trailer;
  syntax::dict_set_object(trailer, "Root", syntax::Object(catalog));
  store.set_trailer(std::move(trailer));
  // The document starts as this: no rollback or undo of its edits may take it apart.
  OSMIRA_TRY_VOID(store.take_since_mark(start));
  return store;
}

// All pages are prepared before the copy starts, so one that cannot be prepared fails the call
// with nothing copied. `prepared` and `ids` must stay in step, as entry i of both describes the
// same page.
std::expected<std::vector<syntax::ObjectId>, OpError> copy_pages_from_source(
    model::CopyContext& context, cos::ObjectStore& target, std::span<const model::PageEntry> pages) {
  std::vector<syntax::Dictionary> prepared;
  std::vector<std::optional<syntax::ObjectId>> ids;
  prepared.reserve(pages.size());
  ids.reserve(pages.size());
  for (const model::PageEntry& page : pages) {
    OSMIRA_TRY(syntax::Dictionary dict, prepared_page(*context.source, page));
    prepared.push_back(std::move(dict));
    ids.push_back(page.object);
  }
  return copy_graph(context, target, prepared, ids);
}

// Copies whatever `value` refers to and answers the value itself with its references changed to
// the target's ids.
std::expected<syntax::Object, OpError> import_object_graph(model::CopyContext& context,
                                                           cos::ObjectStore& target,
                                                           const syntax::Object& value) {
  // The value stands in a dictionary of its own for the walk, which looks into
  // dictionaries; nothing of it is stored.
  syntax::Dictionary holder;
  holder.push_back({syntax::Name("V"), value});
  // Must come before remap_value, which relies on the mappings that this copy adds to the context.
  OSMIRA_TRY_VOID(copy_graph(context, target, {holder}, {}));
  return model::remap_value(context, value);
}

// None covers two cases: the object has no mapping, or its mapping is of a kind other than Copied.
std::optional<syntax::ObjectId> copied_object(const model::CopyContext& context, syntax::ObjectId source) {
  const auto found = context.mappings.find(source);
  if (found == context.mappings.end()) return std::nullopt;
  if (const auto* copied = std::get_if<model::Copied>(&found->second)) return copied->target;
  return std::nullopt;
}

}  // namespace osmirapdf::ops
