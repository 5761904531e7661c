#include "osmirapdf/cos/object_access.hpp"

#include "osmirapdf/cos/object_store.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/cos/decrypt.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "object_values.hpp"
#include "source_reads.hpp"

namespace osmirapdf::cos {

namespace {

using syntax::Object;
using syntax::SharedObject;

using detail::null_object;

// The generation a base entry gives its object: an in-use entry's own, 0 for a
// compressed one; a free entry matches no generation.
bool generation_matches(const XrefEntry& entry, std::uint16_t generation) {
  if (const auto* in_use = std::get_if<XrefInUse>(&entry)) return in_use->generation == generation;
  if (std::holds_alternative<XrefCompressed>(entry)) return generation == 0;
  return false;
}

ReadError chain_too_long(std::uint32_t number) {
  return ReadError::limit_exceeded(syntax::LimitKind::MaxReferenceDepth, std::nullopt, number);
}

// The first failure of the three kinds a caller must see, kept while a resolver has
// to answer "nothing" instead of failing.
struct ErrorSlot {
  std::optional<ReadError> error;
  void keep(ReadError failure) {
    if (!error && failure.always_reaches_caller()) error = std::move(failure);
  }
};

// The object store's overlay of edits answers before the base file. The reader has
// no overlay of its own: nothing is laid over the base here.
std::optional<std::expected<SharedObject, ReadError>> overlay_answer(const Reader& reader,
                                                                     std::uint32_t number,
                                                                     GenerationCheck check,
                                                                     std::uint16_t generation) {
  return overlay_load(reader, reader.store, number, check, generation);
}

}  // namespace

const syntax::Dictionary& current_trailer(const Reader& reader) {
  const auto& override = reader.store.trailer_override();
  return override ? *override : reader.trailer;
}

SharedObject Resolved::share() const {
  return shared_ ? shared_ : std::make_shared<const Object>(*object_);
}

std::expected<SharedObject, ReadError> load_object(const Reader& reader, std::uint32_t number,
                                                   GenerationCheck check, std::uint16_t generation) {
  if (auto answer = overlay_answer(reader, number, check, generation)) return std::move(*answer);
  VisitedList visited;
  return load_by_xref(reader, number, check, generation, visited);
}

std::expected<SharedObject, ReadError> load_by_xref(const Reader& reader, std::uint32_t number,
                                                    GenerationCheck check, std::uint16_t generation,
                                                    VisitedList& visited) {
  const auto entry = reader.entries.find(number);
  if (check == GenerationCheck::On && entry != reader.entries.end()) {
    if (std::holds_alternative<XrefFree>(entry->second)) return null_object();
    if (!generation_matches(entry->second, generation)) {
      if (auto pushed = warn(reader, warning::StaleGeneration{number, generation}); !pushed)
        return std::unexpected(std::move(pushed.error()));
      return null_object();
    }
  }
  if (const auto cached = reader.object_cache.find(number); cached != reader.object_cache.end())
    return cached->second;
  if (std::find(visited.begin(), visited.end(), number) != visited.end())
    return std::unexpected(ReadError::reference_cycle(number));
  if (visited.size() >= reader.limits.max_reference_depth)
    return std::unexpected(chain_too_long(number));
  if (entry == reader.entries.end()) return null_object();

  visited.push_back(number);
  std::expected<SharedObject, ReadError> loaded = null_object();
  if (const auto* in_use = std::get_if<XrefInUse>(&entry->second)) {
    loaded = load_at_offset(reader, number, in_use->generation, in_use->offset, visited);
  } else if (const auto* compressed = std::get_if<XrefCompressed>(&entry->second)) {
    loaded =
        load_from_object_stream(reader, number, compressed->container, compressed->index, visited);
  }
  visited.pop_back();
  if (loaded) reader.object_cache.insert_or_assign(number, *loaded);
  return loaded;
}

std::expected<SharedObject, ReadError> load_at_offset(const Reader& reader, std::uint32_t number,
                                                      std::uint16_t generation,
                                                      std::uint64_t offset, VisitedList& visited) {
  ErrorSlot slot;
  const auto resolve_length = [&](std::uint32_t n, std::uint16_t g) -> std::optional<std::int64_t> {
    auto length = load_by_xref(reader, n, GenerationCheck::On, g, visited);
    if (!length) {
      slot.keep(std::move(length.error()));
      return std::nullopt;
    }
    if (const std::int64_t* value = (*length)->as_integer()) return *value;
    return std::nullopt;
  };
  auto read = read_object_at(*reader.source, offset, reader.limits, resolve_length);
  if (slot.error) {
    const auto* kept = detail::pending_ranges(*slot.error);
    const auto* parsed = read ? nullptr : detail::pending_ranges(read.error());
    if (kept != nullptr && parsed != nullptr) {
      std::vector<ByteRange> ranges = *kept;
      ranges.insert(ranges.end(), parsed->begin(), parsed->end());
      return std::unexpected(ReadError::data_pending(detail::join_ranges(std::move(ranges))));
    }
    return std::unexpected(std::move(*slot.error));
  }
  if (!read) return std::unexpected(std::move(read.error()));
  if (read->length_recovered) {
    if (auto pushed = warn(reader, warning::StreamLengthRecovered{number}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  if (read->key_skipped) {
    if (auto pushed = warn(reader, warning::DictionaryKeySkipped{number}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  if (reader.security) {
    const CryptValueResolver resolve_crypt_value =
        [&](const Object& value) -> std::optional<Object> {
      const syntax::ObjectId* id = value.as_reference();
      if (id == nullptr) return value;
      auto target = load_by_xref(reader, id->number, GenerationCheck::On, id->generation, visited);
      if (!target) {
        slot.keep(std::move(target.error()));
        return std::nullopt;
      }
      return **target;
    };
    const bool intact =
        decrypt_object(*reader.security, read->object, {number, generation}, resolve_crypt_value);
    if (slot.error) return std::unexpected(std::move(*slot.error));
    if (!intact) {
      if (auto pushed = warn(reader, warning::AesPaddingInvalid{number}); !pushed)
        return std::unexpected(std::move(pushed.error()));
    }
  }
  return std::make_shared<const Object>(std::move(read->object));
}

std::expected<SharedObject, ReadError> resolve_reference(const Reader& reader, std::uint32_t number,
                                                         std::uint16_t generation) {
  NestingGuard guard(reader);
  VisitedList chain;
  for (;;) {
    if (std::find(chain.begin(), chain.end(), number) != chain.end())
      return std::unexpected(ReadError::reference_cycle(number));
    if (chain.size() >= reader.limits.max_reference_depth)
      return std::unexpected(chain_too_long(number));
    chain.push_back(number);
    auto object = load_object(reader, number, GenerationCheck::On, generation);
    if (!object) return object;
    const syntax::ObjectId* next = (*object)->as_reference();
    if (next == nullptr) return object;
    number = next->number;
    generation = next->generation;
  }
}

std::expected<Resolved, ReadError> resolve(const Reader& reader, const Object& value) {
  const syntax::ObjectId* id = value.as_reference();
  if (id == nullptr) return Resolved(value);
  auto target = resolve_reference(reader, id->number, id->generation);
  if (!target) return std::unexpected(std::move(target.error()));
  return Resolved(std::move(*target));
}

std::expected<std::optional<SharedObject>, ReadError> resolve_owned(const Reader& reader,
                                                                    const Object& value) {
  auto resolved = resolve(reader, value);
  if (!resolved) {
    if (resolved.error().always_reaches_caller())
      return std::unexpected(std::move(resolved.error()));
    return std::optional<SharedObject>();
  }
  return std::optional<SharedObject>(resolved->share());
}

std::expected<std::shared_ptr<const syntax::Dictionary>, ReadError> catalog(const Reader& reader) {
  NestingGuard guard(reader);
  const Object* root = syntax::dict_get(current_trailer(reader), "Root");
  if (root == nullptr) return std::unexpected(ReadError::missing_root());
  SharedObject object;
  if (const syntax::ObjectId* id = root->as_reference()) {
    auto target = resolve_reference(reader, id->number, id->generation);
    if (!target) return std::unexpected(std::move(target.error()));
    object = std::move(*target);
  } else {
    object = std::make_shared<const Object>(*root);
  }
  const syntax::Dictionary* dict = object->as_dictionary();
  if (dict == nullptr) return std::unexpected(ReadError::type("dictionary", "/Root"));
  return std::shared_ptr<const syntax::Dictionary>(object, dict);
}

}  // namespace osmirapdf::cos
