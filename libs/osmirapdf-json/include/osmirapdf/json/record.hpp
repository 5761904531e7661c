#pragma once

// Record tables: a record is its name and a constexpr list of fields, read from a
// JSON object (keys in any order) or a positional array (fields in declaration
// order). A record type R opts in with a function found by argument-dependent lookup:
//
//   constexpr auto json_record(json::Tag<PartFile>) {
//     return json::record<PartFile>("PartFile", {},
//         json::required("name", &PartFile::name),
//         json::required("pages", &PartFile::pages),
//         json::required("replace", &PartFile::replace));
//   }

#include <array>
#include <concepts>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/json/text_source.hpp"
#include "osmirapdf/json/tree_source.hpp"

namespace osmirapdf::json {

enum class Presence {
  required,   // must occur
  optional,   // may be absent in an object (a positional array still needs it)
  defaulted,  // may be absent, and may be left off the end of a positional array
  flattened,  // a tagged member whose keys stand in the record's own object
};

// How the writer gives an absent optional member: as null, or not at all.
enum class Absent : std::uint8_t { null, left_out };

template <class R, class M, class F>
struct Field {
  using Record = R;
  using Member = M;
  using Reader = F;
  std::string_view key;
  M R::*member;
  Presence presence;
  Absent absent = Absent::null;
};

// A defaulted field that the writer leaves out while its member equals the member of
// a default-made record.
template <class R, class M, class F>
struct AtDefaultField : Field<R, M, F> {};

template <class F, class M>
using FormOr = std::conditional_t<std::is_void_v<F>, Form<M>, F>;

// A field that must occur. F, when given, is the field's own form: a type with a
// static read like Form's, and, where the field is not written as its type is, a
// static write (record_writer.hpp).
template <class F = void, class R, class M>
constexpr auto required(std::string_view key, M R::*member) {
  return Field<R, M, FormOr<F, M>>{key, member, Presence::required};
}
// An optional member (std::optional<T>): absent or null is not set.
template <class F = void, class R, class M>
constexpr auto optional(std::string_view key, M R::*member) {
  return Field<R, M, FormOr<F, M>>{key, member, Presence::optional};
}
// Read as an optional member, and left out of the written object when absent (or
// when its form's `absent` says so).
template <class F = void, class R, class M>
constexpr auto omittable(std::string_view key, M R::*member) {
  return Field<R, M, FormOr<F, M>>{key, member, Presence::optional, Absent::left_out};
}
// Keeps the member's default when absent. A Patch<T> member is a three-state field:
// absent keeps, null clears, a value sets.
template <class F = void, class R, class M>
constexpr auto defaulted(std::string_view key, M R::*member) {
  return Field<R, M, FormOr<F, M>>{key, member, Presence::defaulted};
}
// Read as a defaulted member, and left out of the written object while it equals the
// member of a default-made record: short texts that read back the same.
template <class F = void, class R, class M>
constexpr auto omitted_at_default(std::string_view key, M R::*member) {
  static_assert(std::is_default_constructible_v<R> && std::equality_comparable<M>,
                "the default is the member of a default-made record, compared by ==");
  return AtDefaultField<R, M, FormOr<F, M>>{{key, member, Presence::defaulted}};
}
// A tagged member (an internally tagged enum) whose tag and fields are keys of the
// record's own object. The whole object is buffered; the positional form is refused.
template <class F = void, class R, class M>
constexpr auto flatten(M R::*member) {
  return Field<R, M, FormOr<F, M>>{{}, member, Presence::flattened};
}

struct RecordOptions {
  // Unknown keys are refused ("unknown field") instead of skipped.
  bool refuse_unknown = false;
  // Every field takes its default when absent (a record with defaults).
  bool defaults = false;
  // Strings met inside are described without their text in refusals.
  bool secret = false;
  // A struct variant of an enum, named "E::V" ("struct variant E::V").
  bool variant = false;
};

// The most fields a record may have: the readers keep what they have seen of one
// record on the stack.
inline constexpr std::size_t kMaxRecordFields = 64;

template <class R, class... Fs>
struct RecordTable {
  static constexpr std::size_t kFields = sizeof...(Fs);
  static_assert(kFields <= kMaxRecordFields);
  std::string_view name;
  RecordOptions options;
  std::tuple<Fs...> fields;
  std::array<std::string_view, kFields> keys;
  std::array<Presence, kFields> presence;

  constexpr bool has_flattened() const {
    for (const auto p : presence) {
      if (p == Presence::flattened) return true;
    }
    return false;
  }
};

template <class R, class... Fs>
constexpr RecordTable<R, Fs...> record(std::string_view name, RecordOptions options, Fs... fields) {
  return {name, options, std::tuple<Fs...>(fields...), {fields.key...}, {fields.presence...}};
}

template <class T>
concept HasRecordTable = requires { json_record(Tag<T>{}); };

// Unit variants of tagged enums derive from this: they carry no fields.
struct UnitVariant {
  friend bool operator==(const UnitVariant&, const UnitVariant&) = default;
};

// A unit variant: one derived from UnitVariant, or an empty type without a record
// table of its own (the wire protocol's field-less requests read as unit variants
// without knowing of this layer).
template <class T>
inline constexpr bool kIsUnitVariant =
    std::is_base_of_v<UnitVariant, T> || (std::is_empty_v<T> && !HasRecordTable<T>);

namespace detail {

// A table as the record loops see it, without the record's type: the loops are
// compiled once for each source in the library rather than again for every record
// in every file that reads one; only the step into a member stays with the record.
struct RecordShape {
  std::string_view name;
  RecordOptions options;
  std::span<const std::string_view> keys;
  std::span<const Presence> presence;
  bool flattened;
};

// Reads one member, found at `member`. The readers are shared by every record with
// a member of the same type and form: a record adds only the table of them.
template <class S>
using MemberRead = ReadResult<void> (*)(S& source, void* member);

// The record's own steps for source S.
template <class S>
struct FieldReaders {
  // The reader of each field, by index.
  std::span<const MemberRead<S>> members;
  // Where field `index` of the record at `record` lives.
  void* (*address)(void* record, std::size_t index);
  // A record with a flattened member is read from its buffered object: the field
  // readers of that path, and the step handing the left-over keys to the member.
  std::span<const MemberRead<BufferedSource>> buffered_members;
  ReadResult<void> (*flattened)(void* out, Value&& rest, bool secret);
};

template <class S>
[[nodiscard]] ReadResult<void> read_record_shape(S& source, void* out, const RecordShape& shape,
                                                 const FieldReaders<S>& readers);

extern template ReadResult<void> read_record_shape(TextSource&, void*, const RecordShape&,
                                                   const FieldReaders<TextSource>&);
extern template ReadResult<void> read_record_shape(SortedTextSource&, void*, const RecordShape&,
                                                   const FieldReaders<SortedTextSource>&);
extern template ReadResult<void> read_record_shape(ValueSource&, void*, const RecordShape&,
                                                   const FieldReaders<ValueSource>&);
extern template ReadResult<void> read_record_shape(BufferedSource&, void*, const RecordShape&,
                                                   const FieldReaders<BufferedSource>&);

template <class R>
inline constexpr auto kRecordTable = json_record(Tag<R>{});

template <class R>
inline constexpr RecordShape kRecordShape{kRecordTable<R>.name, kRecordTable<R>.options,
                                          kRecordTable<R>.keys, kRecordTable<R>.presence,
                                          kRecordTable<R>.has_flattened()};

template <class S, class Reader, class M>
[[nodiscard]] ReadResult<void> read_member(S& source, void* member) {
  return Reader::read(source, *static_cast<M*>(member));
}

template <class S, class R, std::size_t... I>
constexpr auto member_readers(std::index_sequence<I...>) {
  using Fields = std::remove_cvref_t<decltype(kRecordTable<R>.fields)>;
  return std::array<MemberRead<S>, sizeof...(I)>{
      &read_member<S, typename std::tuple_element_t<I, Fields>::Reader,
                   typename std::tuple_element_t<I, Fields>::Member>...};
}

template <class R>
inline constexpr auto kFieldIndexes = std::make_index_sequence<std::remove_cvref_t<decltype(kRecordTable<R>)>::kFields>();

template <class S, class R>
inline constexpr auto kMemberReaders = member_readers<S, R>(kFieldIndexes<R>);

template <class R, std::size_t... I>
void* field_address_at(R& record, std::size_t index, std::index_sequence<I...>) {
  void* address = nullptr;
  (void)((index == I ? (address = std::addressof(record.*std::get<I>(kRecordTable<R>.fields).member), true)
                     : false) ||
         ...);
  return address;
}

template <class R>
void* field_address(void* record, std::size_t index) {
  return field_address_at(*static_cast<R*>(record), index, kFieldIndexes<R>);
}

template <class R, class F>
[[nodiscard]] ReadResult<void> read_flattened_field(const F& field, R& out, Value& rest, bool secret) {
  if (field.presence != Presence::flattened) return {};
  BufferedSource inner(std::move(rest), secret);
  return F::Reader::read(inner, out.*field.member);
}

template <class R>
[[nodiscard]] ReadResult<void> read_flattened_of(void* out, Value&& rest, bool secret) {
  R& record = *static_cast<R*>(out);
  ReadResult<void> result;
  std::apply(
      [&](const auto&... field) {
        (void)((result = read_flattened_field(field, record, rest, secret)).has_value() && ...);
      },
      kRecordTable<R>.fields);
  return result;
}

template <class S, class R>
constexpr FieldReaders<S> field_readers() {
  if constexpr (kRecordTable<R>.has_flattened()) {
    return {kMemberReaders<S, R>, &field_address<R>, kMemberReaders<BufferedSource, R>, &read_flattened_of<R>};
  } else {
    return {kMemberReaders<S, R>, &field_address<R>, {}, nullptr};
  }
}

template <class S, class R>
inline constexpr FieldReaders<S> kFieldReaders = field_readers<S, R>();

}  // namespace detail

template <HasRecordTable R>
struct Form<R> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, R& out) {
    return detail::read_record_shape(source, &out, detail::kRecordShape<R>, detail::kFieldReaders<S, R>);
  }
};

}  // namespace osmirapdf::json
