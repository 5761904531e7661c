/*
 * Builds the reader from a cross-reference chain and manages the objects it keeps in memory.
 * new_reader first turns the chain's findings into warnings, then hands everything to the
 * constructor, which moves the entries into the index and sizes the object cache to it. The cache
 * is an array of slots threaded by a least-recently-used list; object_footprint supplies its byte
 * estimates, and passing the limit makes it shed objects. NestingGuard restarts the decode budget
 * for an outermost operation.
 */
#include "osmirapdf/cos/reader.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace osmirapdf::cos {

// Members are initialised in the order the class declares them, whatever this list says. The
// declarations must keep chain_ before index_, which takes its entries, and budget before
// context_, which empties the parameter that budget reads.
Reader::Reader(OpeningContext context, XrefChain chain, std::optional<std::uint64_t> startxref,
               WarningSink sink)
    : warnings(std::move(sink)),
      budget(context.limits.decode_budget),
      context_(std::move(context)),
      chain_(std::move(chain)),
      index_(std::move(chain_.entries)),
      startxref_(startxref) {
  // The index holds the entries from now on.
  chain_.entries = XrefEntries();
  // One slot per index entry, so this has to wait until index_ is filled.
  object_cache = ObjectCache(index_.size());
}

namespace {

// What a name's or a string's bytes own beyond the value itself: nothing while they fit inline.
std::size_t string_heap(syntax::BytesView bytes) {
  return bytes.size() > syntax::CompactBytes::kInline ? bytes.size() : 0;
}

}  // namespace

// Containers are charged by capacity, so a child's own size is already paid when it is taken from
// the work list, and only what it owns beyond that is added. An indirect reference adds nothing
// more, since its target is not followed.
std::size_t object_footprint(const syntax::Object& object) {
  std::size_t total = sizeof(syntax::Object);
  // Explicit, so that a deeply nested value costs no stack.
  std::vector<const syntax::Object*> pending{&object};
  const auto dictionary = [&](const syntax::Dictionary& dict) {
    total += dict.entries().capacity() * sizeof(syntax::DictEntry);
    for (const syntax::DictEntry& entry : dict) {
      total += string_heap(entry.key.bytes());
      pending.push_back(&entry.value);
    }
  };
  while (!pending.empty()) {
    const syntax::Object* at = pending.back();
    pending.pop_back();
    if (const auto* string = at->as_string()) {
      total += string_heap(string->bytes());
    } else if (const auto* name = at->as_name()) {
      total += string_heap(name->bytes());
    } else if (const auto* array = at->as_array()) {
      total += array->capacity() * sizeof(syntax::Object);
      for (const syntax::Object& element : *array) pending.push_back(&element);
    } else if (const auto* dict = at->as_dictionary()) {
      dictionary(*dict);
    } else if (const auto* stream = at->as_stream()) {
      total += sizeof(syntax::Dictionary) + sizeof(syntax::Bytes) + string_heap(stream->data());
      dictionary(stream->dict());
    }
  }
  return total;
}

// A hit moves the slot to the newest end, so a lookup counts as use. The pointer leads into
// objects_ and is good only until the cache next changes, because growth can move the array.
const syntax::SharedObject* ObjectCache::find(std::size_t slot) {
  if (slot >= objects_.size() || objects_[slot].object == nullptr) return nullptr;
  const auto at = static_cast<std::uint32_t>(slot);
  if (newest_ != at) {
    unlink(at);
    link_newest(at);
  }
  return &objects_[slot].object;
}

// The slot must be in the list. With no neighbours both ends become kNone, which is right for a
// sole member but would lose the whole list for a slot that is not linked.
void ObjectCache::unlink(std::uint32_t slot) {
  Entry& entry = objects_[slot];
  if (entry.newer != kNone) objects_[entry.newer].older = entry.older; else newest_ = entry.older;
  if (entry.older != kNone) objects_[entry.older].newer = entry.newer; else oldest_ = entry.newer;
  entry.newer = kNone;
  entry.older = kNone;
}

// Expects a slot that is not linked. In an empty list it becomes both newest and oldest.
void ObjectCache::link_newest(std::uint32_t slot) {
  Entry& entry = objects_[slot];
  entry.older = newest_;
  entry.newer = kNone;
  if (newest_ != kNone) objects_[newest_].newer = slot; else oldest_ = slot;
  newest_ = slot;
}

void ObjectCache::insert_or_assign(std::size_t slot, syntax::SharedObject object) {
  // Slots are indices of the index's entries, which never pass 32 bits.
  if (slot >= slots_ || slot >= kNone) return;
  const auto at = static_cast<std::uint32_t>(slot);
  // With 100 entries and slot 100 wanted, the array grows to 150, or to slots_ if that is less.
  if (slot >= objects_.size()) {
    if (object == nullptr) return;
    // Grown by half again at least, so that loading every object costs few copies.
    objects_.resize(std::min(slots_, std::max(slot + 1, objects_.size() + objects_.size() / 2)));
  }
  // Taken only after the resize, which would leave an earlier reference dangling.
  Entry& entry = objects_[slot];
  if (entry.object != nullptr) {
    unlink(at);
    bytes_ -= entry.bytes;
    --held_;
    entry.object = nullptr;
    entry.bytes = 0;
  }
  if (object == nullptr) return;
  const std::size_t bytes = object_footprint(*object);
  // The capped figure is what is added to bytes_ and later subtracted, so the total balances even
  // for an object too large for the field.
  entry.bytes = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, kNone));
  entry.object = std::move(object);
  link_newest(at);
  bytes_ += entry.bytes;
  ++held_;
  if (bytes_ > limit_) shed();
}

// Drops the least recently used objects no reader holds until the estimate is within
// the budget. The pinned ones met on the way become the newest, so each is passed
// over once per round. When pinned objects alone fill the budget, the next round waits
// until another quarter of it has come in, so that loads stay linear.
void ObjectCache::shed() {
  // The count bounds the loop: with pinned objects alone, moving them to the newest end would
  // otherwise go on for ever.
  for (std::size_t looked = held_; looked > 0 && bytes_ > budget_ && oldest_ != kNone; --looked) {
    const std::uint32_t at = oldest_;
    Entry& entry = objects_[at];
    unlink(at);
    // The cache's own pointer counts as one. More than one means that somebody else holds the
    // object, and dropping it here would free no memory.
    if (entry.object.use_count() > 1) {
      link_newest(at);
      continue;
    }
    bytes_ -= entry.bytes;
    --held_;
    entry.object = nullptr;
    entry.bytes = 0;
  }
  // With a budget of 100 and 130 pinned the limit becomes 155; once the total is back within the
  // budget it returns to 100.
  limit_ = bytes_ > budget_ ? bytes_ + budget_ / 4 : budget_;
}

void ObjectCache::erase(std::size_t slot) {
  if (slot < objects_.size()) insert_or_assign(slot, nullptr);
}

void ObjectCache::clear() {
  objects_.clear();
  held_ = 0;
  bytes_ = 0;
  newest_ = kNone;
  oldest_ = kNone;
  limit_ = budget_;
}

// Cached values were read without the new handler, so none of them may be served once it is in
// place.
void Reader::install_security(SecurityHandler handler) {
  security_ = std::move(handler);
  object_cache.clear();
  object_stream_cache.clear();
  kept.clear();
}

std::expected<Reader, ReadError> new_reader(OpeningContext context, XrefChain chain,
                                            std::optional<std::uint64_t> startxref,
                                            WarningSink warnings) {
  // Copied out before the last statement moves the context away. A refused warning returns
  // earlier, so no reader is built.
  const std::uint64_t cap = context.limits.max_warnings;
  const bool strict = context.strict;
  const auto record = [&](const Warning& warning) {
    return push_warning(warnings, warning, cap, strict);
  };
  for (const std::uint64_t offset : chain.ignored_xrefstm) {
    if (auto pushed = record(warning::XrefstmIgnored{offset}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  for (const std::uint32_t number : chain.out_of_range) {
    if (auto pushed = record(warning::ObjectNumberOutOfRange{number}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  if (chain.key_skipped) {
    if (auto pushed = record(warning::DictionaryKeySkipped{}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  if (chain.filter_chars_skipped) {
    if (auto pushed = record(warning::FilterCharactersSkipped{}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }

  return Reader(std::move(context), std::move(chain), startxref, std::move(warnings));
}

std::expected<void, ReadError> warn(const Reader& reader, const Warning& warning) {
  return push_warning(reader.warnings, warning, reader.limits().max_warnings, reader.strict());
}

std::vector<Warning> recorded_warnings(const Reader& reader) { return reader.warnings.warnings(); }

// Only the outermost guard refills the budget. Guards taken while it is alive share what is left,
// so nested decoding gets no fresh allowance at each level.
NestingGuard::NestingGuard(const Reader& reader) : reader_(reader) {
  if (reader_.nesting_depth == 0) reader_.budget = reader_.limits().decode_budget;
  ++reader_.nesting_depth;
}

NestingGuard::~NestingGuard() {
  if (reader_.nesting_depth > 0) --reader_.nesting_depth;
}

}  // namespace osmirapdf::cos
