#pragma once

// What every reader of the page tree agrees on: which dictionaries are Pages nodes
// and which keys a page takes from its ancestors when it lacks them.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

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

}  // namespace osmirapdf::model
