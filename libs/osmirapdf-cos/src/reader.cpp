#include "osmirapdf/cos/reader.hpp"

#include <algorithm>
#include <utility>

namespace osmirapdf::cos {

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
  object_cache = ObjectCache(index_.size());
}

void ObjectCache::insert_or_assign(std::size_t slot, syntax::SharedObject object) {
  if (slot >= slots_) return;
  if (slot >= objects_.size()) {
    // Grown by half again at least, so that loading every object costs few copies.
    objects_.resize(std::min(slots_, std::max(slot + 1, objects_.size() + objects_.size() / 2)));
  }
  if (objects_[slot] == nullptr && object != nullptr) ++held_;
  if (objects_[slot] != nullptr && object == nullptr) --held_;
  objects_[slot] = std::move(object);
}

void ObjectCache::erase(std::size_t slot) {
  if (slot < objects_.size()) insert_or_assign(slot, nullptr);
}

void ObjectCache::clear() {
  objects_.clear();
  held_ = 0;
}

void Reader::install_security(SecurityHandler handler) {
  security_ = std::move(handler);
  object_cache.clear();
  object_stream_cache.clear();
}

std::expected<Reader, ReadError> new_reader(OpeningContext context, XrefChain chain,
                                            std::optional<std::uint64_t> startxref,
                                            WarningSink warnings) {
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

NestingGuard::NestingGuard(const Reader& reader) : reader_(reader) {
  if (reader_.nesting_depth == 0) reader_.budget = reader_.limits().decode_budget;
  ++reader_.nesting_depth;
}

NestingGuard::~NestingGuard() {
  if (reader_.nesting_depth > 0) --reader_.nesting_depth;
}

}  // namespace osmirapdf::cos
