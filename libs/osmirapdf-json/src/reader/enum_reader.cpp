/*
 * Reads enumerations whose variant is named in the JSON, resolving the name to an index and
 * passing the content to the decoder at that index. read_tagged is the entry for whole enums: it
 * raises the source's secret flag where the enum asks for it, then hands over to the reader for
 * the external, internal or adjacent form. Content met before its variant is known is captured as
 * a tree and decoded later through a BufferedSource, which is why two decoder tables travel side
 * by side. The flag's earlier value is passed along as `outer`, so that tags are read under it and
 * contents under the raised one.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/messages.hpp"
#include "osmirapdf/syntax/scope_guard.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::json::detail {

// Without a slot table the names are compared one by one. With one, the search starts at the hash
// and steps to the next slot, wrapping at the end: with 8 slots the mask is 7, and slot 7 is
// followed by slot 0. The table size must be a power of two for the mask to work, and at least one
// slot must stay empty, or the search for an unknown name would not end.
std::optional<std::size_t> VariantNames::find(std::string_view name) const {
  if (slots.empty()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return std::nullopt;
  }
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = name_hash(name) & mask;; at = (at + 1) & mask) {
    // A slot holds the name's index plus one, which leaves 0 to mean empty.
    if (slots[at] == 0) return std::nullopt;
    const std::size_t index = slots[at] - 1;
    if (names[index] == name) return index;
  }
}

namespace {

ReadError unknown_variant_of(const VariantNames& names, std::string_view name, bool secret) {
  return ReadError{unknown_variant(name, names.names, secret)};
}

// The captured tag of an internally tagged enum is read by the rule of the source
// that reached the enum: an index names a variant only where that source allows it.
template <class S>
using TagSource = std::conditional_t<S::policy.variant_index_allowed, BufferedSource, ValueSource>;
// Both tree sources stand in for another source's rule on indexes, so a change to either policy
// has to stop the build here rather than silently change which tags are accepted.
static_assert(BufferedSource::policy.variant_index_allowed && !ValueSource::policy.variant_index_allowed);

// Runs `read` with the source's secret flag at `secret`. A secret enum's own
// variant names are its vocabulary, not a secret: an unknown one is quoted unless
// the enum stands inside something secret; what the variants hold is never quoted.
template <class S, class F>
auto with_secret(S& source, bool secret, F&& read) {
  // The flag is put back after a failed read as well, since `read` returns its error as a value;
  // any message has been worded by then, under the flag set here.
  const bool was = source.secret();
  source.set_secret(secret);
  auto result = read();
  source.set_secret(was);
  return result;
}

// The content of variant `index` at the front of the source; unit content is null
// (or what the source's policy takes as unit).
template <class S>
ReadResult<void> read_content(S& source, void* out, const EnumShape& shape, Decoders<S> decoders,
                              std::size_t index) {
  // Unit content has to be consumed here, because a unit's decoder is also called where no content
  // is left to read, as after a bare name in read_external.
  if (shape.kinds[index] == AlternativeKind::unit) {
    const auto& names = shape.adjacent.variant_names;
    if (index < names.size()) {
      OSMIRA_TRY_VOID(read_unit(source, fmt::format("unit variant {}", names[index])));
    } else {
      OSMIRA_TRY_VOID(read_unit(source));
    }
  }
  return decoders[index](source, out);
}

// Accepts a bare string for a unit variant, or an object with one key that names the variant and
// holds its content: "A" or {"A": ...}. A bare string naming a variant with content fails as an
// invalid type, not as an unknown name.
template <class S>
ReadResult<void> read_external(S& source, void* out, const EnumShape& shape, Decoders<S> decoders, bool outer) {
  OSMIRA_TRY(const Kind kind, source.peek());
  if (kind == Kind::string) {
    OSMIRA_TRY(const std::size_t index,
               with_secret(source, outer, [&] { return read_variant_identifier(source, shape.names); }));
    switch (shape.kinds[index]) {
      case AlternativeKind::unit: return decoders[index](source, out);
      case AlternativeKind::record:
        return std::unexpected(ReadError{invalid_type("unit variant", "struct variant")});
      case AlternativeKind::other:
      case AlternativeKind::optional: break;
    }
    return std::unexpected(ReadError{invalid_type("unit variant", "newtype variant")});
  }
  if (kind != Kind::object) return std::unexpected(source.enum_wrong_type());
  OSMIRA_TRY(const std::string_view key, open_single_key_map(source));
  // The key is a view handed out by the source, so it is looked up, and quoted on failure, before
  // anything more is read.
  const auto index = shape.names.find(key);
  if (!index) return std::unexpected(unknown_variant_of(shape.names, key, outer));
  if (shape.kinds[*index] == AlternativeKind::record) {
    // Checked before the decoder runs, so that content of the wrong kind is reported against
    // "struct variant".
    OSMIRA_TRY(const Kind content, source.peek());
    const bool accepted =
        content == Kind::object || (content == Kind::array && S::policy.struct_variant_accepts_array);
    if (!accepted) return std::unexpected(wrong_type(source, "struct variant"));
  }
  OSMIRA_TRY_VOID(read_content(source, out, shape, decoders, *index));
  return source.end_single_key_map();
}

// Internally tagged: the object (or array form) is captured whole first, so a
// syntax fault anywhere in it comes before any fault of the variant's fields.
template <class S>
ReadResult<void> read_internal(S& source, void* out, const EnumShape& shape, Decoders<BufferedSource> decoders,
                               bool outer) {
  OSMIRA_TRY(const Kind kind, source.peek());
  if (kind != Kind::object && kind != Kind::array) {
    return std::unexpected(wrong_type(source, fmt::format("internally tagged enum {}", shape.name)));
  }
  // The flag as read_tagged left it, raised for a secret enum: the fields are read under it, the
  // tag under `outer`.
  const bool secret = source.secret();
  OSMIRA_TRY(Value captured, source.capture());
  Value tag;
  Value fields;
  if (auto* object = captured.as_object()) {
    bool found = false;
    Object others;
    others.reserve(object->size());
    for (auto& member : *object) {
      // The loop visits every member even after the tag is found, so a repeated tag is an error
      // rather than first or last wins. The other members keep their order, and repeats among them
      // are left to the variant's decoder.
      if (member.key == shape.tag) {
        if (found) return std::unexpected(ReadError{duplicate_field(shape.tag)});
        found = true;
        tag = std::move(member.value);
      } else {
        others.push_back(std::move(member));
      }
    }
    if (!found) return std::unexpected(ReadError{missing_field(shape.tag)});
    fields = Value(std::move(others));
  } else {
    // The peek above let only objects and arrays through, so this pointer is not null. The first
    // element is the tag and the rest are the fields: ["A", 1, 2] leaves [1, 2] for the decoder of
    // A.
    Array& array = *captured.as_array();
    if (array.empty()) return std::unexpected(ReadError{missing_field(shape.tag)});
    tag = std::move(array.front());
    array.erase(array.begin());
    fields = std::move(captured);
  }
  TagSource<S> tag_source(std::move(tag), outer);
  OSMIRA_TRY(const std::size_t index, read_variant_identifier(tag_source, shape.names));
  BufferedSource field_source(std::move(fields), secret);
  if (shape.kinds[index] == AlternativeKind::unit) {
    // A unit variant ignores the other keys of its object, but nothing may follow
    // its name in the array form.
    if (field_source.array_size().value_or(0) > 0) {
      // The array is entered up to its first surplus element before the error is made, the same
      // state in which read_adjacent_array asks for its own.
      OSMIRA_TRY_VOID(field_source.begin_array());
      OSMIRA_TRY_VOID(field_source.next_element());
      return std::unexpected(field_source.extra_elements(0));
    }
  }
  return decoders[index](field_source, out);
}

// The identifier form takes a name, or an index where the source's policy allows one. The other
// form takes a name or a single-key object with unit content; with fallback off it yields an index
// or an error, so the dereference always has a value.
template <class S>
ReadResult<std::size_t> read_adjacent_tag(S& source, const EnumShape& shape, AdjacentOptions::TagForm form,
                                          bool outer) {
  return with_secret(source, outer, [&]() -> ReadResult<std::size_t> {
    if (form == AdjacentOptions::TagForm::identifier) {
      return read_variant_identifier(source, shape.names);
    }
    OSMIRA_TRY(const auto index, read_plain_enum_index(source, shape.names, false));
    return *index;
  });
}

// Takes exactly two elements, tag then content. The tag comes first by position, so the content is
// decoded straight from the source and nothing is captured. An empty array fails with length 0, a
// lone tag with length 1, even for a unit variant.
template <class S>
ReadResult<void> read_adjacent_array(S& source, void* out, const EnumShape& shape, Decoders<S> decoders,
                                     bool outer) {
  const auto too_short = [&](std::size_t length) {
    return std::unexpected(ReadError{invalid_length(length, fmt::format("adjacently tagged enum {}", shape.name))});
  };
  OSMIRA_TRY_VOID(source.begin_array());
  OSMIRA_TRY(bool more, source.next_element());
  if (!more) return too_short(0);
  const auto form =
      S::policy.array_tag_as_object_tag ? shape.adjacent.array_tag : AdjacentOptions::TagForm::identifier;
  OSMIRA_TRY(const std::size_t index, read_adjacent_tag(source, shape, form, outer));
  OSMIRA_TRY(more, source.next_element());
  if (!more) return too_short(1);
  OSMIRA_TRY_VOID(read_content(source, out, shape, decoders, index));
  OSMIRA_TRY(more, source.next_element());
  if (more) return std::unexpected(source.extra_elements(2));
  return {};
}

// Tag and content may come in either order. With the tag first, the content is decoded in place;
// in {"c": 5, "t": "A"}, where "t" is the tag key, the 5 is captured into `pending` and decoded
// once "A" is known.
template <class S>
ReadResult<void> read_adjacent(S& source, void* out, const EnumShape& shape, Decoders<S> direct,
                               Decoders<BufferedSource> buffered, bool outer) {
  OSMIRA_TRY(const Kind kind, source.peek());
  if (kind == Kind::array && shape.adjacent.array_form) return read_adjacent_array(source, out, shape, direct, outer);
  if (kind != Kind::object) {
    return std::unexpected(wrong_type(source, fmt::format("adjacently tagged enum {}", shape.name)));
  }
  OSMIRA_TRY_VOID(source.begin_object());
  std::optional<std::size_t> index;
  std::optional<Value> pending;
  // Kept apart from `pending`, which stays empty when the content is decoded in place; a repeated
  // content key must be caught in both orders.
  bool content_seen = false;
  while (true) {
    OSMIRA_TRY(const auto key, source.next_key());
    if (!key) break;
    if (*key == shape.tag) {
      // Also ensures that captured content is decoded at most once, since a second tag never gets
      // as far as `pending`.
      if (index) return std::unexpected(ReadError{duplicate_field(shape.tag)});
      OSMIRA_TRY(index, read_adjacent_tag(source, shape, shape.adjacent.tag, outer));
      if (pending) {
        BufferedSource content(std::move(*pending), source.secret());
        OSMIRA_TRY_VOID(read_content(content, out, shape, buffered, *index));
      }
    } else if (*key == shape.content) {
      if (content_seen) return std::unexpected(ReadError{duplicate_field(shape.content)});
      content_seen = true;
      if (index) {
        OSMIRA_TRY_VOID(read_content(source, out, shape, direct, *index));
      } else {
        OSMIRA_TRY(pending, source.capture());
      }
    } else if (shape.adjacent.unknown_keys == AdjacentOptions::UnknownKeys::refuse) {
      // The stray key is described as a string value and obeys the raised flag, so inside a secret
      // enum its text is not quoted.
      return std::unexpected(
          ReadError{invalid_value(found_string(*key, source.secret()), literal_list({shape.tag, shape.content}))});
    } else {
      OSMIRA_TRY_VOID(source.skip());
    }
  }
  // Decided only after the whole object has been read, so a fault in a later entry is reported
  // ahead of a missing tag.
  if (!index) return std::unexpected(ReadError{missing_field(shape.tag)});
  if (!content_seen) {
    // An optional variant without its content key reads as if the content were null: a default
    // Value is null, and the buffered decoder is given that.
    if (shape.kinds[*index] == AlternativeKind::optional) {
      BufferedSource absent(Value(), source.secret());
      return buffered[*index](absent, out);
    }
    if (shape.kinds[*index] != AlternativeKind::unit) return std::unexpected(ReadError{missing_field(shape.content)});
    // The object is already finished here; the unit's decoder is called for what it does to `out`,
    // not to read content.
    return direct[*index](source, out);
  }
  return {};
}

}  // namespace

// The flag is only ever raised here, so an enum that is not secret itself stays secret inside
// something that is. The guard puts the earlier value back on every return, errors included, and
// so the caller's next field is read under the caller's own flag.
template <class S>
ReadResult<void> read_tagged(S& source, void* out, const EnumShape& shape, Decoders<S> direct,
                             Decoders<BufferedSource> buffered) {
  const bool outer = source.secret();
  if (shape.secret) source.set_secret(true);
  syntax::ScopeGuard restore([&] { source.set_secret(outer); });
  switch (shape.tagging) {
    case Tagging::external: return read_external(source, out, shape, direct, outer);
    case Tagging::internal: return read_internal(source, out, shape, buffered, outer);
    case Tagging::adjacent: return read_adjacent(source, out, shape, direct, buffered, outer);
    case Tagging::untagged: break;
  }
  return {};
}

// An index counts only as an unsigned integer below the number of names. With three names, 2 picks
// the last one, while 3, -1 and 1.5 fail against "variant index 0 <= i < 3". Where the policy
// forbids indexes, a number is a wrong type like any other non-string.
template <class S>
ReadResult<std::size_t> read_variant_identifier(S& source, const VariantNames& names) {
  OSMIRA_TRY(const Kind kind, source.peek());
  if (kind == Kind::string) {
    OSMIRA_TRY(const std::string_view name, source.read_string());
    if (const auto index = names.find(name)) return *index;
    return std::unexpected(unknown_variant_of(names, name, source.secret()));
  }
  if (kind == Kind::number && S::policy.variant_index_allowed) {
    OSMIRA_TRY(const Number number, source.read_number());
    if (const auto* index = std::get_if<std::uint64_t>(&number); index != nullptr && *index < names.names.size()) {
      return static_cast<std::size_t>(*index);
    }
    return std::unexpected(
        ReadError{invalid_value(found_number(number), variant_index_range(names.names.size()))});
  }
  return std::unexpected(wrong_type(source, "variant identifier"));
}

// A source that knows its entry count refuses a wrong one before the object is opened; with no
// count, only an empty object is noticed here. The caller reads the value next and then calls
// end_single_key_map, as both callers in these readers do.
template <class S>
ReadResult<std::string_view> open_single_key_map(S& source) {
  if (const auto size = source.object_size(); size && *size != 1) {
    return std::unexpected(source.enum_map_size());
  }
  OSMIRA_TRY_VOID(source.begin_object());
  OSMIRA_TRY(const auto key, source.next_key());
  if (!key) return std::unexpected(source.enum_map_size());
  return *key;
}

// `fallback` covers only an unknown name given as a plain string, which then yields an empty
// optional for the caller to interpret. An unknown key in the object form, {"Nope": null}, is an
// error either way.
template <class S>
ReadResult<std::optional<std::size_t>> read_plain_enum_index(S& source, const VariantNames& names, bool fallback) {
  OSMIRA_TRY(const Kind kind, source.peek());
  if (kind == Kind::string) {
    OSMIRA_TRY(const std::string_view name, source.read_string());
    if (auto index = names.find(name)) return index;
    if (fallback) return std::nullopt;
    return std::unexpected(unknown_variant_of(names, name, source.secret()));
  }
  if (kind != Kind::object) return std::unexpected(source.enum_wrong_type());
  OSMIRA_TRY(const std::string_view key, open_single_key_map(source));
  const auto index = names.find(key);
  if (!index) return std::unexpected(unknown_variant_of(names, key, source.secret()));
  // The variants have no content in this form, so the value under the key must read as unit.
  OSMIRA_TRY_VOID(read_unit(source));
  OSMIRA_TRY_VOID(source.end_single_key_map());
  return index;
}

// The template bodies are defined in this source file, so every source type that callers use needs
// its instantiation here; without one, its readers would be undefined at link time.
OSMIRA_JSON_ENUM_READERS(template, TextSource);
OSMIRA_JSON_ENUM_READERS(template, SortedTextSource);
OSMIRA_JSON_ENUM_READERS(template, ValueSource);
OSMIRA_JSON_ENUM_READERS(template, BufferedSource);

}  // namespace osmirapdf::json::detail
