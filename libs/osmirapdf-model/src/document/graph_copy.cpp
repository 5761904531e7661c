/*
 * Copies the objects reachable from imported pages into another store and lets equal objects share
 * one copy. walk_import_graph gathers the objects, digest_objects computes content digests for
 * them, and copy_object_graph reserves numbers, maps source ids to target ids and writes. The
 * CopyContext carries mappings and digests from one import to the next. Each change to the
 * mappings or the digest index is noted in a journal, from which undo_copy restores them after a
 * failed import.
 */
#include "osmirapdf/model/graph_copy.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <deque>
#include <limits>
#include <string>

#include "osmirapdf/cos/decrypt.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/ciphers.hpp"

namespace osmirapdf::model {
namespace {


bool is_page_or_catalog(const syntax::Object& object) {
  const syntax::Dictionary* dict = dict_of(object);
  if (dict == nullptr) return false;
  const auto type = syntax::dict_get_name(*dict, "Type");
  return type && (*type == "Page" || *type == "Pages" || *type == "Catalog");
}

// A Dropped mapping does not count, so an object left out of an earlier import is looked at again
// in the next walk.
bool is_copied(const CopyContext& context, syntax::ObjectId id) {
  const auto found = context.mappings.find(id);
  return found != context.mappings.end() && std::holds_alternative<Copied>(found->second);
}

// Finds the references inside one value and appends them to the walk's queue without loading their
// targets. Duplicates are not filtered here; the walk checks each id when it takes it out.
struct Collector {
  std::uint64_t max_depth;
  std::optional<std::uint32_t> object;  // the object walked, for the limit error
  std::deque<syntax::ObjectId>& queue;

  std::expected<void, cos::ReadError> collect(const syntax::Object& value, std::uint64_t depth) {
    // A value exactly at the limit is still accepted. With a limit of 2, an array inside an array
    // inside an array passes, and anything inside the innermost one fails.
    if (depth > max_depth)
      return std::unexpected(
          cos::ReadError::limit_exceeded(syntax::LimitKind::MaxNestingDepth, std::nullopt, object));
    if (const auto* id = value.as_reference()) {
      queue.push_back(*id);
    } else if (const auto* items = value.as_array()) {
      for (const syntax::Object& item : *items)
        if (auto done = collect(item, depth + 1); !done) return done;
    } else if (const syntax::Dictionary* dict = dict_of(value)) {
      return collect_entries(*dict, depth + 1);
    }
    return {};
  }

  std::expected<void, cos::ReadError> collect_entries(const syntax::Dictionary& dict,
                                                      std::uint64_t depth) {
    for (const auto& entry : dict)
      if (auto done = collect(entry.value, depth); !done) return done;
    return {};
  }
};

// Refused: page-tree objects, and objects whose P names a page that is not imported.
std::expected<bool, cos::ReadError> refused(const CopyContext& context, const ImportWalk& walk,
                                            const syntax::Object& object) {
  const syntax::Dictionary* dict = dict_of(object);
  if (dict == nullptr) return false;
  if (is_page_or_catalog(object)) return true;
  const syntax::Object* p = syntax::dict_get(*dict, "P");
  // An object whose P is absent or written directly is not tied to a page by this test.
  if (p == nullptr || !p->is_reference()) return false;
  const syntax::ObjectId owner = *p->as_reference();
  // Owners imported now or copied earlier are settled without loading them.
  if (walk.pages.contains(owner) || is_copied(context, owner)) return false;
  auto loaded = cos::resolve_reference(*context.source, owner.number, owner.generation);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // P can also name something other than a page, such as the parent of a structure element; such
  // an object is not refused.
  return is_page_or_catalog(**loaded);
}

// The framing of one object's content for its digest, fed to the digest as it is
// made: short fields are gathered and fed together, long data is fed where it lies.
class Framer {
 public:
  Framer(CopyContext& context, const ImportWalk& walk, std::vector<syntax::ObjectId>& stack)
      : context_(context), walk_(walk), stack_(stack) {}

  bool value(const syntax::Object& v, std::uint64_t depth);
  ObjectDigest finish() {
    flush();
    return sink_.finish();
  }

 private:
  static constexpr std::size_t kFedWhereItLies = 512;

  // Each field is a tag byte, an eight-byte length and the data, so "abc" takes 12 bytes. The
  // length keeps neighbours apart: "ab" then "c" cannot be confused with "a" then "bc".
  void field(std::uint8_t tag, syntax::BytesView data) {
    char head[9];
    head[0] = static_cast<char>(tag);
    put_u64(head + 1, data.size());
    gathered_.append(head, sizeof head);
    if (data.size() < kFedWhereItLies) {
      gathered_.append(data);
      return;
    }
    // The gathered bytes, with this field's own head among them, must go in before the data, or
    // the digest would see them out of order.
    flush();
    sink_.feed(data);
  }
  void u64_field(std::uint8_t tag, std::uint64_t v) {
    char bytes[8];
    put_u64(bytes, v);
    field(tag, syntax::BytesView(bytes, sizeof bytes));
  }
  void flush() {
    sink_.feed(gathered_);
    gathered_.clear();
  }
  static void put_u64(char* out, std::uint64_t v) {
    // The highest byte comes first on every platform: 258 ends in the bytes 01 02.
    for (int i = 7; i >= 0; --i) out[7 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  // A stream's Length is left out: the writer computes it anew.
  bool dictionary(const syntax::Dictionary& dict, std::uint64_t depth, bool of_stream) {
    // Entries are framed in the order they are written, so the same entries in another order give
    // another digest and are not shared.
    u64_field(8, dict.size());
    for (const auto& entry : dict) {
      if (of_stream && entry.key == syntax::BytesView("Length")) continue;
      field(5, entry.key.bytes());
      if (!value(entry.value, depth + 1)) return false;
    }
    return true;
  }

  CopyContext& context_;
  const ImportWalk& walk_;
  std::vector<syntax::ObjectId>& stack_;
  syntax::Sha256Stream sink_;
  std::string gathered_;
};

// Gives a digest that stands for an object's content, or nothing when the object cannot be shared.
// The checks go from known answers to the costly one, and only the last stage reads the object's
// content.
std::optional<ObjectDigest> object_digest(CopyContext& context, const ImportWalk& walk,
                                          syntax::ObjectId id,
                                          std::vector<syntax::ObjectId>& stack) {
  if (const auto found = context.digests.find(id); found != context.digests.end())
    return found->second;
  const auto mapping = context.mappings.find(id);
  // All dropped targets share one digest. Objects that differ only in which dropped object they
  // refer to can therefore match, which fits remap_value, where such references all become the
  // same empty value.
  if (walk.dropped.contains(id) ||
      (mapping != context.mappings.end() &&
       std::holds_alternative<Dropped>(mapping->second)))
    return ObjectDigest{};
  // The word at the front keeps the kinds apart, so page 5 and an object already copied to number
  // 5 get different digests.
  auto tagged = [](std::string bytes) {
    const auto digest = syntax::sha256_parts({syntax::BytesView(bytes)});
    ObjectDigest out{};
    std::memcpy(out.data(), digest.data(), out.size());
    return out;
  };
  auto be = [](std::uint64_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
  };
  // A page stands for itself by number and generation, without its content. This also ends the
  // recursion at references back to an imported page.
  if (walk.pages.contains(id)) return tagged("page" + be(id.number, 4) + be(id.generation, 2));
  // Annotations are kept separate, and whatever refers to one gets no digest either.
  if (walk.annotations.contains(id)) return std::nullopt;
  // Dropped was handled above, so the mapping must be Copied here and std::get cannot throw.
  if (mapping != context.mappings.end())
    return tagged("copy" + be(std::get<Copied>(mapping->second).target.number, 4));
  const auto object = walk.by_id.find(id);
  if (object == walk.by_id.end()) return std::nullopt;
  // The stack holds the objects now being digested. Meeting one again means a cycle, which has no
  // digest, and the failure spreads to every object that led here. A chain that is too long ends
  // in the same way; such objects are copied singly.
  if (std::find(stack.begin(), stack.end(), id) != stack.end() ||
      stack.size() >= context.limits.max_reference_depth)
    return std::nullopt;
  stack.push_back(id);
  std::optional<ObjectDigest> result;
  {
    Framer framer(context, walk, stack);
    if (framer.value(*object->second, 0)) result = framer.finish();
  }
  stack.pop_back();
  // Failures are cached too, so an object in a cycle is not tried again for each reference to it.
  context.digests[id] = result;
  return result;
}

// Frames one value and everything under it; false means the whole object goes without a digest.
// Each kind has its own tag, so the integer 1 and the real 1.0 differ.
bool Framer::value(const syntax::Object& v, std::uint64_t depth) {
  if (depth > context_.limits.max_nesting_depth) return false;
  switch (v.kind()) {
    case syntax::ObjectKind::Null:
      field(0, {});
      return true;
    case syntax::ObjectKind::Bool: {
      const char flag = *v.as_bool() ? '\1' : '\0';
      field(1, syntax::BytesView(&flag, 1));
      return true;
    }
    case syntax::ObjectKind::Integer:
      u64_field(2, static_cast<std::uint64_t>(*v.as_integer()));
      return true;
    case syntax::ObjectKind::Real: {
      std::uint64_t bits = 0;
      const double real = *v.as_real();
      // The bit pattern is used instead of the numeric value, so 0.0 and -0.0 count as different.
      std::memcpy(&bits, &real, sizeof bits);
      u64_field(3, bits);
      return true;
    }
    case syntax::ObjectKind::String:
      field(4, v.as_string()->bytes());
      return true;
    case syntax::ObjectKind::Name:
      field(5, v.as_name()->bytes());
      return true;
    case syntax::ObjectKind::Reference: {
      // The target's digest goes in, not its number, so equal objects match even when their parts
      // have different numbers in the source.
      const auto digest = object_digest(context_, walk_, *v.as_reference(), stack_);
      if (!digest) return false;
      field(6, syntax::BytesView(reinterpret_cast<const char*>(digest->data()), digest->size()));
      return true;
    }
    case syntax::ObjectKind::Array: {
      // The count marks where the array ends. Without it, [[1] 2] and [[1 2]] would give the same
      // fields.
      u64_field(7, v.as_array()->size());
      for (const syntax::Object& item : *v.as_array())
        if (!value(item, depth + 1)) return false;
      return true;
    }
    case syntax::ObjectKind::Dictionary:
      return dictionary(*v.as_dictionary(), depth, false);
    case syntax::ObjectKind::Stream:
      if (!dictionary(v.as_stream()->dict(), depth, true)) return false;
      field(9, v.as_stream()->data());
      return true;
  }
  return false;
}

}  // namespace

std::expected<ImportWalk, cos::ReadError> walk_import_graph(
    CopyContext& context, const std::vector<syntax::Dictionary>& page_dicts,
    const std::set<syntax::ObjectId>& pages) {
  const cos::Reader& reader = *context.source;
  ImportWalk walk;
  walk.pages = pages;
  std::deque<syntax::ObjectId> queue;

  for (const syntax::Dictionary& page : page_dicts) {
    Collector collector{context.limits.max_nesting_depth, std::nullopt, queue};
    if (auto done = collector.collect_entries(page, 1); !done)
      return std::unexpected(std::move(done.error()));
    // Annotations of all pages are gathered before the queue is worked through, because the
    // refusal test below must already know them, whichever object reaches them first.
    const syntax::Object* annots = syntax::dict_get(page, "Annots");
    if (annots == nullptr) continue;
    auto resolved = cos::resolve(reader, *annots);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (const auto* items = (*resolved)->as_array())
      for (const syntax::Object& item : *items)
        if (const auto* id = item.as_reference()) walk.annotations.insert(*id);
  }

  std::uint64_t stream_bytes = 0;
  while (!queue.empty()) {
    const syntax::ObjectId id = queue.front();
    queue.pop_front();
    // An id can be queued many times. Checking it on removal handles each object once and ends the
    // walk on cyclic graphs.
    if (walk.pages.contains(id) || is_copied(context, id) || walk.by_id.contains(id) ||
        walk.dropped.contains(id))
      continue;
    auto loaded = cos::resolve_reference(reader, id.number, id.generation);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    const syntax::SharedObject object = std::move(*loaded);
    if (object->is_null()) {
      // A null object is dropped but not listed in skipped, which holds only the refused ones.
      walk.dropped.insert(id);
      continue;
    }
    // An annotation listed by an imported page is accepted without the refusal test, so its P
    // entry cannot exclude it.
    if (!walk.annotations.contains(id)) {
      auto refuse = refused(context, walk, *object);
      if (!refuse) return std::unexpected(std::move(refuse.error()));
      if (*refuse) {
        // The walk does not go on through a refused object, so its references are not queued and
        // the rest of the source's page tree is not drawn in.
        walk.skipped.insert(id);
        walk.dropped.insert(id);
        continue;
      }
    }
    Collector collector{context.limits.max_nesting_depth, id.number, queue};
    if (const syntax::Stream* stream = object->as_stream()) {
      const std::uint64_t size = stream->data().size();
      // The sum stops at the largest value instead of wrapping. With 5 left to the maximum and a
      // stream of 10 bytes, 10 > 5 gives the maximum, where a wrapped sum of 4 would pass the
      // budget check.
      stream_bytes = size > std::numeric_limits<std::uint64_t>::max() - stream_bytes
                         ? std::numeric_limits<std::uint64_t>::max()
                         : stream_bytes + size;
      if (stream_bytes > context.limits.decode_budget)
        return std::unexpected(cos::ReadError::limit_exceeded(syntax::LimitKind::DecodeBudget));
      if (auto done = collector.collect_entries(stream->dict(), 1); !done)
        return std::unexpected(std::move(done.error()));
    } else if (auto done = collector.collect(*object, 0); !done) {
      return std::unexpected(std::move(done.error()));
    }
    // visited keeps the walk order, in which the copy later reserves numbers; by_id serves the
    // lookups.
    walk.visited.emplace_back(id, object);
    walk.by_id.emplace(id, object);
  }
  return walk;
}

// Run this after the walk and before copy_object_graph, which looks up the cached results and
// whose new mappings would change what a reference stands for. The return value can be ignored,
// because computed results are left in context.digests.
void digest_objects(CopyContext& context, const ImportWalk& walk) {
  std::vector<syntax::ObjectId> stack;
  for (const auto& [id, object] : walk.visited) {
    stack.clear();
    object_digest(context, walk, id, stack);
  }
}

void record_mapping(CopyContext& context, CopyJournal& journal, syntax::ObjectId source,
                    ObjectMapping mapping) {
  // The old mapping must be saved before it is overwritten; an empty one tells undo_copy to erase
  // the entry.
  std::optional<ObjectMapping> previous;
  if (const auto found = context.mappings.find(source); found != context.mappings.end())
    previous = found->second;
  journal.mappings.push_back({source, std::move(previous)});
  context.mappings.insert_or_assign(source, std::move(mapping));
}

void undo_copy(CopyContext& context, CopyJournal& journal) {
  // Going backwards matters when one id was recorded twice. From none to Dropped to Copied, the
  // undo first restores Dropped and then erases the entry.
  for (auto record = journal.mappings.rbegin(); record != journal.mappings.rend(); ++record) {
    if (record->previous)
      context.mappings.insert_or_assign(record->source, *record->previous);
    else
      context.mappings.erase(record->source);
  }
  // Only digests added by this import are listed, so copies from earlier imports stay available.
  // The target store is not touched here.
  for (const ObjectDigest& digest : journal.digests) context.copies_by_digest.erase(digest);
  // With the journal emptied, a second call changes nothing.
  journal = CopyJournal{};
}

// Rebuilds a value with source references replaced by target ids; a reference without a copy
// becomes an empty object. The recursion has no limit of its own and relies on the nesting check
// made during the walk. All mappings must be recorded before this is called, or references to
// later objects would be lost.
syntax::Object remap_value(const CopyContext& context, const syntax::Object& value) {
  if (const auto* id = value.as_reference()) {
    const auto found = context.mappings.find(*id);
    if (found != context.mappings.end())
      if (const auto* copied = std::get_if<Copied>(&found->second))
        return syntax::Object(copied->target);
    return syntax::Object();
  }
  if (const auto* items = value.as_array()) {
    syntax::Array out;
    out.reserve(items->size());
    for (const syntax::Object& item : *items) out.push_back(remap_value(context, item));
    return syntax::Object(std::move(out));
  }
  auto remap_dict = [&](const syntax::Dictionary& dict) {
    syntax::Dictionary out;
    out.entries().reserve(dict.size());
    for (const auto& entry : dict) out.push_back({entry.key, remap_value(context, entry.value)});
    return out;
  };
  if (const auto* dict = value.as_dictionary()) return syntax::Object(remap_dict(*dict));
  if (const auto* stream = value.as_stream())
    return syntax::Object(syntax::Stream(remap_dict(stream->dict()), stream->data()));
  return value;
}

// Works in two passes: first every object gets its number and mapping, then the contents are
// written. Objects may refer to each other in any order or in circles, so no content can be
// remapped until all numbers are known. On an error the journal holds what undo_copy needs.
std::expected<std::vector<syntax::ObjectId>, cos::ReadError> copy_object_graph(
    CopyContext& context, cos::ObjectStore& target,
    const std::vector<std::optional<syntax::ObjectId>>& source_pages,
    const std::vector<syntax::Dictionary>& prepared_pages, const ImportWalk& walk,
    CopyJournal& journal) {
  std::vector<syntax::ObjectId> page_ids;
  for (const auto& source : source_pages) {
    auto reserved = target.reserve_object_number();
    if (!reserved) return std::unexpected(std::move(reserved.error()));
    page_ids.push_back(*reserved);
    // A page without a source id still gets a number, but no reference can be mapped to it.
    if (source) record_mapping(context, journal, *source, Copied{*reserved});
  }
  for (const syntax::ObjectId& id : walk.dropped) record_mapping(context, journal, id, Dropped{});

  std::vector<std::pair<syntax::ObjectId, const syntax::Object*>> to_write;
  for (const auto& [id, object] : walk.visited) {
    std::optional<ObjectDigest> digest;
    if (const auto found = context.digests.find(id); found != context.digests.end()) digest = found->second;
    if (digest) {
      if (const auto copy = context.copies_by_digest.find(*digest);
          copy != context.copies_by_digest.end()) {
        // The equal object may come from an earlier import or from earlier in this loop. If
        // objects 12 and 40 have one digest and 12 received number 101, then 40 is mapped to 101
        // and not written.
        record_mapping(context, journal, id, Copied{copy->second});
        continue;
      }
    }
    auto reserved = target.reserve_object_number();
    if (!reserved) return std::unexpected(std::move(reserved.error()));
    record_mapping(context, journal, id, Copied{*reserved});
    // The plain pointer stays valid because walk.visited holds the object throughout this call.
    to_write.emplace_back(*reserved, object.get());
    if (digest) {
      context.copies_by_digest.emplace(*digest, *reserved);
      journal.digests.push_back(*digest);
    }
  }

  const bool encrypted = context.source->security().has_value();
  for (const auto& [id, object] : to_write) {
    syntax::Object copy = remap_value(context, *object);
    if (syntax::Stream* stream = copy.as_stream()) {
      syntax::dict_remove(stream->dict(), "Length");
      // A crypt filter entry belongs to the source document's encryption and has no meaning in the
      // target.
      if (encrypted) cos::strip_crypt_filter(stream->dict());
    }
    if (auto put = target.put_object(id, std::move(copy)); !put)
      return std::unexpected(std::move(put.error()));
  }
  // The two lists are matched by position, so prepared_pages must follow the order of
  // source_pages.
  for (std::size_t i = 0; i < page_ids.size() && i < prepared_pages.size(); ++i) {
    if (auto put = target.put_object(page_ids[i], remap_value(context, syntax::Object(prepared_pages[i])));
        !put)
      return std::unexpected(std::move(put.error()));
  }
  return page_ids;
}

}  // namespace osmirapdf::model
