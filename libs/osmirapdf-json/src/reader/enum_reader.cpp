#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/messages.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::json::detail {

namespace {

std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

}  // namespace

template <class S>
ReadResult<std::size_t> read_variant_identifier(S& source, std::span<const std::string_view> names) {
  OSMIRA_TRY(const Kind kind, source.peek());
  if (kind == Kind::string) {
    OSMIRA_TRY(const std::string_view name, source.read_string());
    if (const auto index = find_name(names, name)) return *index;
    return std::unexpected(ReadError{unknown_variant(name, names)});
  }
  if (kind == Kind::number && S::variant_index_allowed) {
    OSMIRA_TRY(const Number number, source.read_number());
    if (const auto* index = std::get_if<std::uint64_t>(&number); index != nullptr && *index < names.size()) {
      return static_cast<std::size_t>(*index);
    }
    return std::unexpected(ReadError{invalid_value(found_number(number), variant_index_range(names.size()))});
  }
  return std::unexpected(wrong_type(source, "variant identifier"));
}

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

template <class S>
ReadResult<std::optional<std::size_t>> read_plain_enum_index(S& source, std::span<const std::string_view> names,
                                                             bool fallback) {
  OSMIRA_TRY(const Kind kind, source.peek());
  if (kind == Kind::string) {
    OSMIRA_TRY(const std::string_view name, source.read_string());
    if (auto index = find_name(names, name)) return index;
    if (fallback) return std::nullopt;
    return std::unexpected(ReadError{unknown_variant(name, names)});
  }
  if (kind != Kind::object) return std::unexpected(source.enum_wrong_type());
  OSMIRA_TRY(const std::string_view key, open_single_key_map(source));
  const auto index = find_name(names, key);
  if (!index) return std::unexpected(ReadError{unknown_variant(key, names)});
  OSMIRA_TRY_VOID(read_unit(source));
  OSMIRA_TRY_VOID(source.end_single_key_map());
  return index;
}

OSMIRA_JSON_ENUM_READERS(template, TextSource);
OSMIRA_JSON_ENUM_READERS(template, ValueSource);
OSMIRA_JSON_ENUM_READERS(template, BufferedSource);

}  // namespace osmirapdf::json::detail
