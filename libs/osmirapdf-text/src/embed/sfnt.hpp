#pragma once

// The table directory of a font file or of one face of a collection, read without
// trusting a single offset.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::text {

struct TableRecord {
  std::string_view tag;  // four bytes, into the font's bytes
  std::uint32_t checksum = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

struct TableDirectory {
  std::uint32_t offset = 0;  // where the directory starts
  std::vector<TableRecord> tables;

  const TableRecord* find(std::string_view tag) const;
};

// The directory at the offset; none when it or a record does not fit the bytes.
std::optional<TableDirectory> read_table_directory(syntax::BytesView bytes, std::uint64_t offset);

// A table's bytes, or none when the table is absent or lies outside the bytes.
std::optional<syntax::BytesView> table_bytes(syntax::BytesView bytes, const TableDirectory& dir,
                                             std::string_view tag);

// Whether the bytes open as a collection ("ttcf"), and the directory offset of a face.
bool is_collection(syntax::BytesView bytes);
std::optional<std::uint32_t> collection_face_offset(syntax::BytesView bytes, std::uint32_t face);

std::uint16_t read_u16(syntax::BytesView bytes, std::size_t at);
std::uint32_t read_u32(syntax::BytesView bytes, std::size_t at);

}  // namespace osmirapdf::text
