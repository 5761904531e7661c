#pragma once

// The bounds a document is read under, and the options of an open. The bounds keep
// a hostile or broken file from exhausting memory, time or the stack.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "osmirapdf/syntax/secret_bytes.hpp"
#include "osmirapdf/syntax/syntax_error.hpp"

namespace osmirapdf::cos {

// Sixteen fields, in the order the open request carries them. Fields 11, 12, 13 and
// 15 are carried for the subsystems that read them; nothing in the reader consults
// them. decode_budget also bounds the content bytes of one page or walk.
struct Limits {
  std::uint64_t max_nesting_depth = 256;
  std::uint64_t max_decoded_stream_bytes = 64ull << 20;
  std::uint64_t decode_budget = 1ull << 30;
  std::uint64_t max_filters = 8;
  std::uint64_t max_reference_depth = 32;
  std::uint64_t max_page_tree_depth = 256;
  std::uint64_t max_tree_depth = 64;
  std::uint64_t max_token_bytes = 16ull << 20;
  std::uint64_t max_xref_sections = 4096;
  std::uint32_t max_object_number = 0x7FFFFF;
  std::uint64_t max_warnings = 1000;
  // Operations of one content parse or walk, forms included.
  std::uint64_t max_content_operations = 10'000'000;
  // Form XObjects drawn inside one another.
  std::uint64_t max_form_nesting = 32;
  std::uint64_t field_13 = 256ull << 20;
  std::uint64_t max_read_window = 256ull << 20;
  std::uint64_t field_15 = 65536;

  friend bool operator==(const Limits&, const Limits&) = default;
};

inline constexpr std::size_t limits_field_count = 16;

// Limits from the request's sixteen optional values: an absent value takes the
// default; a max_object_number above 32 bits is clamped to 4,294,967,295.
Limits limits_from_request(
    const std::array<std::optional<std::uint64_t>, limits_field_count>& values);

// The field at a position of the request, widened to 64 bits.
std::uint64_t limits_field(const Limits& limits, std::size_t index);

// The largest read window, where 0 counts as 1.
inline std::uint64_t read_window_bound(const Limits& limits) {
  return limits.max_read_window == 0 ? 1 : limits.max_read_window;
}

// What the opener is given besides the byte source. The password wipes its storage.
struct OpenOptions {
  std::optional<syntax::SecretBytes> password;
  Limits limits;
  bool strict = false;
};

}  // namespace osmirapdf::cos
