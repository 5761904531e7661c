#include "osmirapdf/cos/limits.hpp"

#include <limits>
#include <type_traits>

namespace osmirapdf::cos {

namespace {

// Every field as a 64-bit slot, in request order.
template <typename L, typename F>
void for_each_field(L& limits, F&& f) {
  f(0, limits.max_nesting_depth);
  f(1, limits.max_decoded_stream_bytes);
  f(2, limits.decode_budget);
  f(3, limits.max_filters);
  f(4, limits.max_reference_depth);
  f(5, limits.max_page_tree_depth);
  f(6, limits.max_tree_depth);
  f(7, limits.max_token_bytes);
  f(8, limits.max_xref_sections);
  f(9, limits.max_object_number);
  f(10, limits.max_warnings);
  f(11, limits.max_content_operations);
  f(12, limits.max_form_nesting);
  f(13, limits.field_13);
  f(14, limits.max_read_window);
  f(15, limits.field_15);
}

}  // namespace

Limits limits_from_request(
    const std::array<std::optional<std::uint64_t>, limits_field_count>& values) {
  Limits limits;
  for_each_field(limits, [&](std::size_t index, auto& field) {
    if (!values[index]) return;
    using T = std::remove_reference_t<decltype(field)>;
    const std::uint64_t value = *values[index];
    field = value > std::numeric_limits<T>::max() ? std::numeric_limits<T>::max()
                                                  : static_cast<T>(value);
  });
  return limits;
}

std::uint64_t limits_field(const Limits& limits, std::size_t index) {
  std::uint64_t result = 0;
  for_each_field(limits, [&](std::size_t i, const auto& field) {
    if (i == index) result = field;
  });
  return result;
}

}  // namespace osmirapdf::cos
