/*
 * Loads a page into a PageEdit, a working copy of its dictionary, contents list and resources, and
 * writes changes to that copy back to the store. open_page_edit comes first, and the other
 * operations change the copy before they store the page object. New content is stored as a stream
 * object of its own, and the contents list then refers to it. Changes to resources go through
 * write_page_resources, which also writes the contents.
 */
#include "osmirapdf/content/write/page_edit.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "nesting_detail.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "page_write.hpp"

namespace osmirapdf::content {

namespace detail {

// dict is taken before resolved is moved into the result, where holder keeps the dictionary it
// points to alive.
std::expected<CategoryDict, cos::ReadError> resolve_category(const cos::Reader& reader,
                                                             const syntax::Object& value) {
  OSMIRA_TRY(cos::Resolved resolved, cos::resolve(reader, value));
  const syntax::Dictionary* dict = model::dict_of(*resolved);
  return CategoryDict{std::move(resolved), dict};
}

// Only the dictionary in the edit changes here; write_page_contents then stores the page once with
// both keys.
std::expected<void, cos::ReadError> write_page_resources(PageEdit& edit) {
  syntax::dict_set_object(edit.page_dict, "Resources", syntax::Object(edit.resources));
  return write_page_contents(edit);
}

}  // namespace detail

namespace {

// The first entry of the list that is a reference to the given object.
auto find_reference(std::vector<syntax::Object>& contents, syntax::ObjectId id) {
  return std::find_if(contents.begin(), contents.end(), [&](const syntax::Object& entry) {
    const syntax::ObjectId* ref = entry.as_reference();
    return ref != nullptr && *ref == id;
  });
}

}  // namespace

// The page must be an object of its own, because the write-back stores the edited dictionary under
// its id. A missing object or one that isn't a dictionary is an error.
std::expected<PageEdit, cos::ReadError> open_page_edit(cos::ObjectStore& store,
                                                       const model::PageEntry& page) {
  if (!page.object) {
    return std::unexpected(
        cos::ReadError::invalid_structure("page", "a page that is a direct dictionary can't be edited"));
  }
  OSMIRA_TRY(const auto current, store.get_object(*page.object));
  if (!current) {
    return std::unexpected(cos::ReadError::invalid_structure("page", "the page object no longer exists"));
  }
  const syntax::Dictionary* dict = (*current)->as_dictionary();
  if (dict == nullptr) return std::unexpected(cos::ReadError::type("dictionary", "page"));

  const cos::Reader& reader = store.reader();
  std::vector<syntax::Object> contents;
  // An array gives its entries. For any other value but null the unresolved entry is kept, so a
  // reference to a single stream becomes a list of one reference. A missing or null value leaves
  // the list empty.
  if (const syntax::Object* entry = syntax::dict_get(*dict, "Contents")) {
    OSMIRA_TRY(const cos::Resolved value, cos::resolve(reader, *entry));
    if (const syntax::Array* array = value->as_array()) {
      contents = *array;
    } else if (!value->is_null()) {
      contents.push_back(*entry);
    }
  }

  syntax::Dictionary resources;
  const syntax::Dictionary* own = nullptr;
  // Declared outside the block below because own points into what it holds until the resources are
  // copied.
  std::optional<detail::CategoryDict> held;
  if (const syntax::Object* entry = syntax::dict_get(*dict, "Resources")) {
    OSMIRA_TRY(held, detail::resolve_category(reader, *entry));
    own = held->dict;
  }
  // Inherited resources are copied into the edit, so a later write gives the page its own
  // dictionary and leaves the ancestor's alone. This also applies when the page's own entry isn't
  // a dictionary.
  if (own != nullptr) {
    resources = *own;
  } else {
    OSMIRA_TRY(const syntax::SharedDictionary inherited, model::page_resources(reader, page));
    if (inherited) resources = *inherited;
  }

  return PageEdit{std::nullopt, *dict,     std::move(contents), std::move(resources),
                  store,        *page.object, reader.limits()};
}

// Contents is written as an array even if the page had a single reference, and as an empty array
// when no entries are left. The store gets copies, so the edit can be used for further changes.
std::expected<void, cos::ReadError> write_page_contents(PageEdit& edit) {
  syntax::dict_set_object(edit.page_dict, "Contents", syntax::Object(syntax::Array(edit.contents)));
  return edit.store.put_object(edit.page_id, syntax::Object(edit.page_dict));
}

// Each category that is a dictionary is replaced by a direct copy without the removed names, so a
// category object reached by reference isn't changed. One left empty is dropped from the
// resources.
std::expected<void, cos::ReadError> commit_page_edit(PageEdit& edit,
                                                     const std::set<ResourceKey>& remove) {
  if (remove.empty()) return {};
  // The set is ordered by category first, so its categories come ascending.
  std::vector<syntax::Bytes> categories;
  for (const auto& [category, name] : remove) {
    if (categories.empty() || categories.back() != category) categories.push_back(category);
  }
  bool removed = false;
  for (const syntax::Bytes& category : categories) {
    const syntax::Object* entry = syntax::dict_get(edit.resources, category);
    if (entry == nullptr) continue;
    OSMIRA_TRY(const detail::CategoryDict current,
               detail::resolve_category(edit.store.reader(), *entry));
    if (current.dict == nullptr) continue;
    syntax::Dictionary kept;
    for (const syntax::DictEntry& resource : *current.dict) {
      if (!remove.contains({category, resource.key.to_bytes()})) kept.push_back(resource);
    }
    // Stays true once any category has shrunk, for example from 3 entries to 2. If none has, the
    // page isn't stored.
    removed = removed || kept.size() != current.dict->size();
    if (kept.empty()) {
      syntax::dict_remove(edit.resources, category);
    } else {
      syntax::dict_set_object(edit.resources, category, syntax::Object(std::move(kept)));
    }
  }
  if (!removed) return {};
  return detail::write_page_resources(edit);
}

// Outputs without bytes or with a segment out of range are skipped. Each of the others becomes a
// new stream object, and the old one stays as it is. Entries are replaced in place, so the
// entry_index values stay valid throughout the loop.
std::expected<void, cos::ReadError> replace_content_streams(PageEdit& edit,
                                                            std::span<const ContentSegment> segments,
                                                            std::span<const SegmentOutput> outputs) {
  for (const SegmentOutput& output : outputs) {
    if (!output.bytes || output.segment >= segments.size()) continue;
    OSMIRA_TRY(const syntax::ObjectId id,
               edit.store.add_object(
                   syntax::Object(syntax::flate_encode_stream(syntax::Dictionary{}, *output.bytes))));
    const std::uint64_t entry = segments[output.segment].entry_index;
    if (entry < edit.contents.size()) edit.contents[entry] = syntax::Object(id);
  }
  // The cached names came from the old streams; the next add_page_resource gathers them again.
  edit.names_in_use.reset();
  return write_page_contents(edit);
}

std::expected<syntax::ObjectId, cos::ReadError> append_content_stream(PageEdit& edit,
                                                                      syntax::BytesView content) {
  return insert_content_stream(edit, edit.contents.size(), content);
}

// The content is checked and stored before the list changes, so rejected content leaves the edit
// untouched. A position past the end appends: 9 in a list of 3 inserts at 3.
std::expected<syntax::ObjectId, cos::ReadError> insert_content_stream(PageEdit& edit,
                                                                      std::uint64_t position,
                                                                      syntax::BytesView content) {
  OSMIRA_TRY(const syntax::ObjectId id, store_added_content(edit, content));
  const auto at = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(position, edit.contents.size()));
  edit.contents.insert(edit.contents.begin() + at, syntax::Object(id));
  OSMIRA_TRY_VOID(write_page_contents(edit));
  return id;
}

// Only the first matching entry goes, so a stream listed twice is still drawn once. The stream
// object itself stays in the store. Without a match the result is false and nothing is written.
std::expected<bool, cos::ReadError> remove_content_stream(PageEdit& edit, std::uint32_t number,
                                                          std::uint16_t generation) {
  const auto found = find_reference(edit.contents, syntax::ObjectId{number, generation});
  if (found == edit.contents.end()) return false;
  edit.contents.erase(found);
  edit.names_in_use.reset();
  OSMIRA_TRY_VOID(write_page_contents(edit));
  return true;
}

std::expected<syntax::ObjectId, cos::ReadError> store_added_content(PageEdit& edit,
                                                                    syntax::BytesView content) {
  // The sentinel q is read as an operation of its own only when the content ends at a
  // token boundary, and without operands only when nothing is left dangling that the
  // next stream's first operation would take.
  const std::array<syntax::BytesView, 2> segments{content, "q"};
  OSMIRA_TRY(const detail::NestingDetail detail, detail::scan_nesting_detail(segments, edit.limits));
  const NestingScan& scan = detail.scan;
  // The expected depth of 1 is the sentinel's own q. "q 1 w Q" passes; a lone "q" ends at depth 2,
  // and a trailing "1 2" would be read as operands of the sentinel. Empty content passes too,
  // since the sentinel counts as an operation.
  const bool self_contained = scan.unmatched_q.empty() && scan.depth == 1 &&
                              scan.marked_depth == 0 && !scan.in_text && scan.any_op &&
                              scan.last_op_segment == 1 && detail.last_op_operands == 0;
  if (!self_contained) {
    return std::unexpected(cos::ReadError::invalid_structure(
        "content stream",
        "added content must end at a token boundary, close every q, text object and "
        "marked-content sequence it opens and restore no state it didn't save"));
  }
  // The line feed ends the last token or a comment inside the stored stream itself, so neither
  // depends on what follows it.
  syntax::Bytes bytes(content);
  bytes += '\n';
  return edit.store.add_object(
      syntax::Object(syntax::flate_encode_stream(syntax::Dictionary{}, bytes)));
}

}  // namespace osmirapdf::content
