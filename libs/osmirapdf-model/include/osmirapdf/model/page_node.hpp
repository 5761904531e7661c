#pragma once

// What every reader of the page tree agrees on: which dictionaries are Pages nodes
// and which keys a page takes from its ancestors when it lacks them.

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

enum class InheritableKey : std::uint8_t { Resources, MediaBox, CropBox, Rotate };

inline constexpr std::array<std::string_view, 4> kInheritablePageKeys{"Resources", "MediaBox",
                                                                      "CropBox", "Rotate"};

constexpr std::string_view inheritable_key_name(InheritableKey key) {
  return kInheritablePageKeys[std::to_underlying(key)];
}

// Type /Pages, not /Page, or else whether there is a Kids key.
bool is_pages_node(const syntax::Dictionary& dict);

// A kid of a Pages node that the file lists (in use or in an object stream) but whose
// value is neither a dictionary nor null: its object failed to read (`value` null) or
// holds something else. It keeps its place as a blank page, so that the pages after it
// keep their numbers and whatever points at them still leads there. A kid that is
// absent or null stands for no page.
bool is_unreadable_page(const cos::Reader& reader, std::uint32_t number,
                        const syntax::Object* value);

// The same test for a kid whose value is not at hand: resolves it. Only the failures
// that always reach the caller are returned.
[[nodiscard]] std::expected<bool, cos::ReadError> stands_for_unreadable_page(
    const cos::Reader& reader, syntax::ObjectId kid);

}  // namespace osmirapdf::model
