#pragma once

// The character collections whose CIDs have a known text: a CID-keyed font that
// names one in its CIDSystemInfo and has no ToUnicode reads its text by them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/text/font_decoder.hpp"

namespace osmirapdf::text {

// The collection of a CIDSystemInfo's Registry and Ordering: Adobe's four CJK ones.
CidCollection cid_collection(std::string_view registry, std::string_view ordering);

// The text (UTF-8) of a CID of a collection; none where it has none.
std::optional<std::string> collection_text(CidCollection collection, std::uint32_t cid);

}  // namespace osmirapdf::text
