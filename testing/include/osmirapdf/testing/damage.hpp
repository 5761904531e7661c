#pragma once

// Small damage done to real documents by the tests: one bad byte run in a file that
// is sound otherwise, where the trusted tools still find every page.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace osmirapdf::testing {

// The file's bytes, or for a file with object streams those of a copy qpdf writes
// without them, so that every object can be damaged in place.
std::string objects_in_the_open(const std::filesystem::path& file);

struct SmallDamage {
  std::string bytes;  // the damaged copy
  // The object the damage is in, from its header to past its "endobj", in the intact
  // file.
  std::uint64_t object_from = 0;
  std::uint64_t object_to = 0;
};

// The header "n 0 obj" of the first page object written in the open (not inside an
// object stream) rewritten as "n 1 obj": no offset moves.
std::optional<SmallDamage> page_generation_changed(std::string_view bytes);

// Eight bytes of garbage put inside the first /Kids array written in the open, after
// its "[": every later offset moves by eight.
std::optional<SmallDamage> garbage_in_array(std::string_view bytes);

}  // namespace osmirapdf::testing
