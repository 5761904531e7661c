#pragma once

// Cross-reference sections of a written file: the entries the writers collect, the
// classic table, the free list, the rows and object of a cross-reference stream, and
// the dictionary setter trailers are assembled with.

#include <cstdint>
#include <expected>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::save {

struct XrefEntry {
  enum class Kind : std::uint16_t { Free = 0, InUse = 1, Compressed = 2 };
  Kind kind = Kind::Free;
  // The generation (free, in use) or the index inside the object stream (compressed).
  std::uint16_t generation_or_index = 0;
  // The next free number (free) or the object stream's number (compressed).
  std::uint32_t number = 0;
  std::uint64_t offset = 0;  // in use: where "n g obj" starts

  static XrefEntry free(std::uint16_t generation, std::uint32_t next) {
    return {Kind::Free, generation, next, 0};
  }
  static XrefEntry in_use(std::uint16_t generation, std::uint64_t offset) {
    return {Kind::InUse, generation, 0, offset};
  }
  static XrefEntry compressed(std::uint32_t container, std::uint16_t index) {
    return {Kind::Compressed, index, container, 0};
  }
  friend bool operator==(const XrefEntry&, const XrefEntry&) = default;
};

using XrefEntries = std::map<std::uint32_t, XrefEntry>;

struct Subsection {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  friend bool operator==(const Subsection&, const Subsection&) = default;
};

// Runs of consecutive numbers, ascending.
std::vector<Subsection> xref_subsections(const XrefEntries& entries);

// Adds object 0 (generation 65535) when absent or in use and chains the free
// entries in ascending order; the last one points to `tail`.
void link_free_entries(XrefEntries& entries, std::uint32_t tail);

// "xref", the subsection lines and one 20-byte line per entry.
[[nodiscard]] std::expected<syntax::Bytes, cos::ReadError> write_xref_section(
    const XrefEntries& entries, bool eol_space);

struct XrefStreamData {
  syntax::Dictionary dict;  // Type, W, Index
  syntax::Bytes rows;       // uncompressed
};
XrefStreamData xref_stream_data(const XrefEntries& entries);

// "n 0 obj", the deflated stream and "endobj"; never encrypted.
syntax::Bytes write_xref_stream_object(std::uint32_t number, syntax::Dictionary dict,
                                       syntax::BytesView rows);

}  // namespace osmirapdf::save
