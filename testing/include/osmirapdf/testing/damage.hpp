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

// The "<<" of the page object written in the open that stands nearest the middle of
// the file made "< ": its header reads, its dictionary does not parse. No offset moves.
std::optional<SmallDamage> page_dictionary_broken(std::string_view bytes);

// The object the catalog's /Pages names, cut out from its header to past its
// "endobj": the page tree loses its root and every later offset moves.
std::optional<SmallDamage> page_tree_root_removed(std::string_view bytes);

// The white space after the first of /N and /First in the dictionary of object stream
// `container` made a letter: the key and its value glue into one name, the other key
// becomes its value and the other's number a key that is no name, so the dictionary
// loses both. No offset moves.
std::optional<SmallDamage> object_stream_index_glued(std::string_view bytes,
                                                     std::uint32_t container);

}  // namespace osmirapdf::testing
