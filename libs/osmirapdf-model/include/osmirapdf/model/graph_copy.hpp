#pragma once

// Copying the objects that pages (or single values) need from a source document
// into the open document, under new numbers and with every reference rewritten.
// Three stages within one CopyContext: the walk finds what to copy (everything
// reachable, except the page tree, the catalog and what belongs to pages not
// imported), the digests let objects with equal content be written once, and the
// copy reserves numbers, maps, rewrites and puts the objects.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

struct Copied {
  syntax::ObjectId target;
  friend bool operator==(const Copied&, const Copied&) = default;
};
// Every reference to the source object becomes null in the target.
struct Dropped {
  friend bool operator==(const Dropped&, const Dropped&) = default;
};
using ObjectMapping = std::variant<Copied, Dropped>;

using ObjectDigest = std::array<std::uint8_t, 32>;

// One per import from one source document; serves several copies, so that an
// object already copied is never copied twice.
struct CopyContext {
  explicit CopyContext(const cos::Reader& reader) : source(&reader), limits(reader.limits()) {}

  const cos::Reader* source;
  cos::Limits limits;
  std::map<syntax::ObjectId, ObjectMapping> mappings;
  // The copy made for each digest, so that equal objects share one.
  std::map<ObjectDigest, syntax::ObjectId> copies_by_digest;
  // A source object's digest, or none when it has none (a cycle, too deep, an
  // annotation of a copied page).
  std::map<syntax::ObjectId, std::optional<ObjectDigest>> digests;
};

// What one copy changed in a CopyContext, so that a failed copy can be undone.
struct CopyJournal {
  struct MappingRecord {
    syntax::ObjectId source;
    std::optional<ObjectMapping> previous;
  };
  std::vector<MappingRecord> mappings;
  std::vector<ObjectDigest> digests;
};

struct ImportWalk {
  std::vector<std::pair<syntax::ObjectId, syntax::SharedObject>> visited;  // in walk order
  std::map<syntax::ObjectId, syntax::SharedObject> by_id;
  std::set<syntax::ObjectId> pages;
  std::set<syntax::ObjectId> dropped;  // null objects and refused ones
  std::set<syntax::ObjectId> skipped;  // the refused ones: page tree, other pages' objects
  std::set<syntax::ObjectId> annotations;
};

// Finds the source objects the page dictionaries need. Errors: the source reader's,
// and limit-exceeded for max_nesting_depth or for decode_budget (stream bytes).
[[nodiscard]] std::expected<ImportWalk, cos::ReadError> walk_import_graph(
    CopyContext& context, const std::vector<syntax::Dictionary>& page_dicts,
    const std::set<syntax::ObjectId>& pages);

// Digests every object of the walk. One that cannot be digested (on a cycle, nested
// too deep) has none and is copied on its own; so are the annotations of the copied
// pages, which belong to one page each, and whatever refers to them.
void digest_objects(CopyContext& context, const ImportWalk& walk);

// Reserves, maps, rewrites and puts. Returns the new page ids, one per source page.
[[nodiscard]] std::expected<std::vector<syntax::ObjectId>, cos::ReadError> copy_object_graph(
    CopyContext& context, cos::ObjectStore& target,
    const std::vector<std::optional<syntax::ObjectId>>& source_pages,
    const std::vector<syntax::Dictionary>& prepared_pages, const ImportWalk& walk,
    CopyJournal& journal);

void record_mapping(CopyContext& context, CopyJournal& journal, syntax::ObjectId source,
                    ObjectMapping mapping);

// Puts the context back as it was before the journal's copy: mappings newest first,
// then the digests the copy added.
void undo_copy(CopyContext& context, CopyJournal& journal);

// The value to write into the target: references to copied objects renumbered,
// everything else referred to becomes null.
syntax::Object remap_value(const CopyContext& context, const syntax::Object& value);

}  // namespace osmirapdf::model
