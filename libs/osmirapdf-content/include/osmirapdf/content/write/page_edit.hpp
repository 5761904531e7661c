#pragma once

// The handle through which an edit rewrites one page object: its list of content
// streams and its resources, as private copies. Every operation that changes the page
// stores the whole page dictionary again through the document's object store at once,
// so the caller's transaction can roll it back; the handle itself is never stored and
// lives for one edit. Old stream objects are never changed, since other pages may
// share them, and /Contents is always written back as a direct array.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content {

struct PageEdit {
  // Every name in the operands of the page's content; built when a resource is added
  // or the page is balanced, dropped whenever content streams are replaced or removed.
  std::optional<std::set<syntax::Bytes>> names_in_use;
  syntax::Dictionary page_dict;          // as read, changed in place
  std::vector<syntax::Object> contents;  // the /Contents list, normally references
  syntax::Dictionary resources;          // the effective resources
  cos::ObjectStore& store;
  syntax::ObjectId page_id;
  cos::Limits limits;  // the document's, for lexing the page's content
};

// A (category, resource name) pair, such as (Font, F1).
using ResourceKey = std::pair<syntax::Bytes, syntax::Bytes>;

// Fails for a page that is a direct dictionary, an object that no longer exists or is
// no dictionary, and with the errors of resolving /Contents and /Resources.
[[nodiscard]] std::expected<PageEdit, cos::ReadError> open_page_edit(cos::ObjectStore& store,
                                                                     const model::PageEntry& page);

// Stores the page object with /Contents set from the list.
[[nodiscard]] std::expected<void, cos::ReadError> write_page_contents(PageEdit& edit);

// Removes the resources named, turning each category it changes into a private
// direct copy, and stores the page when anything was removed.
[[nodiscard]] std::expected<void, cos::ReadError> commit_page_edit(
    PageEdit& edit, const std::set<ResourceKey>& remove);

// Stores each written segment as a new stream in place of its /Contents entry.
[[nodiscard]] std::expected<void, cos::ReadError> replace_content_streams(
    PageEdit& edit, std::span<const ContentSegment> segments,
    std::span<const SegmentOutput> outputs);

// Stores self-contained content (store_added_content) after, or at a position
// among, the page's streams; a position past the end appends.
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> append_content_stream(
    PageEdit& edit, syntax::BytesView content);
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> insert_content_stream(
    PageEdit& edit, std::uint64_t position, syntax::BytesView content);

// Takes the first reference to the stream out of the list; false when none matched,
// and then nothing is stored. The stream object itself stays.
[[nodiscard]] std::expected<bool, cos::ReadError> remove_content_stream(
    PageEdit& edit, std::uint32_t number, std::uint16_t generation);

// Stores added content as a new Flate stream, refusing content that does not end at
// a token boundary, leaves a q, text object or marked-content sequence open, restores
// state it did not save, or leaves operands for whatever follows it.
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> store_added_content(
    PageEdit& edit, syntax::BytesView content);

}  // namespace osmirapdf::content
