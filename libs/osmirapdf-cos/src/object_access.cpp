#include "osmirapdf/cos/object_access.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "osmirapdf/cos/decrypt.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "object_values.hpp"
#include "source_reads.hpp"

namespace osmirapdf::cos {

namespace {

using syntax::Object;
using syntax::SharedObject;

using detail::entry_generation;
using detail::null_object;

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

// The entry of the member: the one at its header index when that names it, else the
// first that does; the entries' size when none does.
std::size_t member_index(const std::vector<ObjectStreamMember>& entries,
                         std::uint32_t number, std::uint32_t index) {
  if (index < entries.size() && entries[index].number == number) return index;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].number == number) return i;
  return entries.size();
}

// Whether a container is one FlateDecode without parameters, named in its own
// dictionary: its text can then be decoded only as far as it is read. Any other
// chain is decoded whole, through the filters' own path.
bool inflates_plainly(const syntax::Dictionary& dict, const Limits& limits) {
  if (limits.max_filters < 1) return false;
  const Object* filter = syntax::dict_get(dict, "Filter");
  if (filter == nullptr) return false;
  const syntax::Name* name = filter->as_name();
  if (const syntax::Array* array = filter->as_array(); array != nullptr && array->size() == 1)
    name = (*array)[0].as_name();
  if (name == nullptr || (name->bytes() != "FlateDecode" && name->bytes() != "Fl")) return false;
  const Object* parms = syntax::dict_get(dict, "DecodeParms");
  return parms == nullptr || parms->is_null();
}

// How much text the header needs: up to /First, or all of it when /N or /First is
// unusable (the header then fails on the whole text, as it would have).
std::uint64_t header_end(const syntax::Dictionary& dict) {
  const std::optional<std::int64_t> n = syntax::dict_get_int(dict, "N");
  const std::optional<std::int64_t> first = syntax::dict_get_int(dict, "First");
  if (!n || *n < 0 || !first || *first < 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(*first);
}

// Where a member's text likely ends: at the next member's start in header order, with
// room after it for the look past a number; the last member, or one the header places
// out of order, needs the whole text.
std::uint64_t member_end_guess(const std::vector<ObjectStreamMember>& members, std::size_t at) {
  constexpr std::uint64_t kPast = 64;
  const std::uint64_t start = members[at].start;
  if (at + 1 >= members.size() || members[at + 1].start <= start ||
      members[at + 1].start > std::numeric_limits<std::uint64_t>::max() - kPast)
    return std::numeric_limits<std::uint64_t>::max();
  return members[at + 1].start + kPast;
}

// Decodes a partial text on to `need` bytes under the reader's limits and budget;
// a text let go once is decoded to its end. A text made whole leaves its encoded
// stream, warns once when it was cut short, and has its members' starts clamped.
std::expected<void, ReadError> decode_further(const Reader& reader, std::uint32_t container,
                                              const SharedObjectStream& parsed, std::uint64_t need) {
  syntax::PartialInflate& partial = *parsed->partial;
  if (parsed->state_dropped) need = std::numeric_limits<std::uint64_t>::max();
  auto decoded = partial.decode_to(need, reader.limits().max_decoded_stream_bytes, reader.budget);
  if (!decoded) {
    const syntax::SyntaxError& error = decoded.error();
    if (error.kind() == syntax::SyntaxError::Kind::LimitExceeded)
      return std::unexpected(ReadError::limit_exceeded(error.limit()));
    return std::unexpected(ReadError::syntax(error));
  }
  if (!partial.finished()) {
    reader.object_stream_cache.holds_state(parsed);
    return {};
  }
  const bool truncated = partial.truncated();
  parsed->data = std::move(partial).take();
  parsed->partial.reset();
  parsed->container.reset();
  for (ObjectStreamMember& member : parsed->members)
    member.start = std::min<std::uint64_t>(member.start, parsed->data.size());
  if (truncated) {
    if (auto pushed = warn(reader, warning::FlateTruncated{container}); !pushed) {
      parsed->failure = pushed.error();
      return std::unexpected(std::move(pushed.error()));
    }
  }
  return {};
}

}  // namespace

const syntax::Dictionary& current_trailer(const Reader& reader) {
  const auto& override = reader.store.trailer_override();
  return override ? *override : reader.trailer();
}

SharedObject Resolved::share() const {
  return shared_ ? shared_ : std::make_shared<const Object>(*object_);
}

std::expected<SharedObject, ReadError> load_object(const Reader& reader, std::uint32_t number,
                                                   GenerationCheck check, std::uint16_t generation) {
  if (reader.recorded_loads != nullptr) reader.recorded_loads->push_back(number);
  if (auto answer = overlay_answer(reader, number, check, generation)) return std::move(*answer);
  VisitedList visited;
  return load_by_xref(reader, number, check, generation, visited);
}

std::expected<SharedObject, ReadError> load_by_xref(const Reader& reader, std::uint32_t number,
                                                    GenerationCheck check, std::uint16_t generation,
                                                    VisitedList& visited) {
  const std::optional<std::size_t> slot = reader.index().slot(number);
  const XrefEntry* entry = slot ? &reader.index().at_slot(*slot) : nullptr;
  if (check == GenerationCheck::On && entry != nullptr) {
    if (std::holds_alternative<XrefFree>(*entry)) return null_object();
    if (entry_generation(*entry) != generation) {
      if (auto pushed = warn(reader, warning::StaleGeneration{number, generation}); !pushed)
        return std::unexpected(std::move(pushed.error()));
      return null_object();
    }
  }
  // Only numbers with an entry are ever cached.
  if (slot) {
    if (const SharedObject* cached = reader.object_cache.find(*slot)) return *cached;
  }
  if (std::find(visited.begin(), visited.end(), number) != visited.end())
    return std::unexpected(ReadError::reference_cycle(number));
  if (visited.size() >= reader.limits().max_reference_depth)
    return std::unexpected(chain_too_long(number));
  if (entry == nullptr) return null_object();

  visited.push_back(number);
  std::expected<SharedObject, ReadError> loaded = null_object();
  if (const auto* in_use = std::get_if<XrefInUse>(entry)) {
    loaded = load_at_offset(reader, number, in_use->generation, in_use->offset, visited);
  } else if (const auto* compressed = std::get_if<XrefCompressed>(entry)) {
    loaded =
        load_from_object_stream(reader, number, compressed->container, compressed->index, visited);
  }
  visited.pop_back();
  if (loaded) reader.object_cache.insert_or_assign(*slot, *loaded);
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
  // A /Length read while this object is parsed finds the room taken and makes its own.
  auto read = read_object_at(*reader.source(), offset, reader.limits(), resolve_length,
                             &reader.parse_room);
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
  if (reader.security()) {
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
        decrypt_object(*reader.security(), read->object, {number, generation}, resolve_crypt_value);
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
    if (chain.size() >= reader.limits().max_reference_depth)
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

std::expected<syntax::SharedObject, ReadError> load_from_object_stream(const Reader& reader,
                                                                       std::uint32_t number,
                                                                       std::uint32_t container,
                                                                       std::uint32_t index,
                                                                       VisitedList& visited) {
  SharedObjectStream parsed = reader.object_stream_cache.find(container);
  if (!parsed) {
    const XrefEntry* entry = reader.entry(container);
    if (entry == nullptr || !std::holds_alternative<XrefInUse>(*entry))
      return std::unexpected(ReadError::invalid_structure("object stream", "container is not a top-level object"));
    auto object = load_by_xref(reader, container, GenerationCheck::Off, 0, visited);
    if (!object) return std::unexpected(std::move(object.error()));
    const syntax::Stream* stream = (*object)->as_stream();
    if (stream == nullptr)
      return std::unexpected(ReadError::type("stream", "object stream container"));
    auto built = std::make_shared<ParsedObjectStream>();
    // A repaired file's containers are read the way the repair scan found their members,
    // from their whole text.
    if (!reader.repaired() && inflates_plainly(stream->dict(), reader.limits())) {
      built->container = *object;
      built->partial.emplace(stream->data());
      auto decoded = decode_further(reader, container, built, header_end(stream->dict()));
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      auto members = read_object_stream_header(stream->dict(), built->text(),
                                               reader.limits().max_token_bytes, false, built->whole());
      if (!members) return std::unexpected(std::move(members.error()));
      built->members = std::move(*members);
    } else {
      auto data = decode_stream(reader, *stream, container);
      if (!data) return std::unexpected(std::move(data.error()));
      auto members = read_object_stream_header(stream->dict(), *data, reader.limits().max_token_bytes,
                                               reader.repaired());
      if (!members) return std::unexpected(std::move(members.error()));
      built->members = std::move(*members);
      built->data = std::move(*data);
      // The decoder's room grew by doubling; the text is kept for the reader's life.
      built->data.shrink_to_fit();
    }
    parsed = std::move(built);
    reader.object_stream_cache.insert(container, parsed);
    // The container's encoded bytes are needed no more once its text is kept, or are
    // held by the partial text itself.
    if (const auto slot = reader.index().slot(container)) reader.object_cache.erase(*slot);
  }
  if (parsed->failure) return std::unexpected(*parsed->failure);

  const std::size_t found = member_index(parsed->members, number, index);
  if (found == parsed->members.size()) return std::make_shared<const syntax::Object>();
  if (found != index) {
    if (auto pushed = warn(reader, warning::ObjstmIndexMismatch{number}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  // A partial text is decoded on to the next member's start and a little past it; a
  // member read to the end of what is decoded is read again from the whole text.
  std::uint64_t need = member_end_guess(parsed->members, found);
  for (;;) {
    if (!parsed->whole() && parsed->text().size() < need) {
      if (auto decoded = decode_further(reader, container, parsed, need); !decoded)
        return std::unexpected(std::move(decoded.error()));
    }
    const syntax::BytesView text = parsed->text();
    bool reached_end = false;
    // A member that fails is not cached: it is parsed again, and fails alike, each time
    // it is asked for.
    const std::uint64_t start = std::min<std::uint64_t>(parsed->members[found].start, text.size());
    auto value = parse_object_stream_member(text, start, reader.limits().max_nesting_depth,
                                            reader.limits().max_token_bytes, &reached_end);
    if (reached_end && !parsed->whole()) {
      need = std::numeric_limits<std::uint64_t>::max();
      continue;
    }
    if (!value) return std::unexpected(ReadError::syntax(std::move(value.error())));
    if (value->key_skipped) {
      if (auto pushed = warn(reader, warning::DictionaryKeySkipped{number}); !pushed)
        return std::unexpected(std::move(pushed.error()));
    }
    return std::make_shared<const syntax::Object>(std::move(value->value));
  }
}

std::optional<std::expected<SharedObject, ReadError>> overlay_load(
    const Reader& reader, const StoreState& state, std::uint32_t number, GenerationCheck check,
    std::uint16_t generation) {
  const OverlaySlot* slot = state.slot(number);
  if (slot == nullptr) return std::nullopt;

  // The generation the number has now: 0 for a created object, the base entry's for
  // a replaced or deleted one (a free or missing entry has none).
  std::optional<std::uint16_t> has;
  if (slot->kind() == OverlaySlot::Kind::Created) {
    has = 0;
  } else if (const XrefEntry* entry = reader.entry(number)) {
    has = entry_generation(*entry);
  }
  const bool deleted = slot->kind() == OverlaySlot::Kind::Deleted;
  if (!deleted && (check == GenerationCheck::Off || has == generation)) return slot->value();
  if (check == GenerationCheck::On && has != generation) {
    if (auto pushed = warn(reader, warning::StaleGeneration{number, generation}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  return null_object();
}

}  // namespace osmirapdf::cos
