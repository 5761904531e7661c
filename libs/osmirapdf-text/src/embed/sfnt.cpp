/*
 * Reads the big-endian table directories of font files and cuts one face of a collection into a
 * file of its own. For a collection, collection_face_offset finds where a face's directory starts,
 * read_table_directory parses it, and table_bytes or cut_face follows its records. Table offsets
 * count from the start of the whole file, not from the directory, so every step takes the full
 * bytes. Parsing checks that the records fit; whether a table's data fits is checked when it is
 * used.
 */
#include "embed/sfnt.hpp"

#include <hb.h>

#include <algorithm>
#include <expected>
#include <limits>

#include "osmirapdf/text/font_embedding.hpp"

namespace osmirapdf::text {

// Does no bounds check: the caller must know that at + 1 is inside the bytes. The unsigned casts
// stop a byte of 0x80 or more from being sign-extended over its neighbour. Bytes 01 F4 give 500.
std::uint16_t read_u16(syntax::BytesView bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                    static_cast<unsigned char>(bytes[at + 1]));
}

std::uint32_t read_u32(syntax::BytesView bytes, std::size_t at) {
  // Widened before the shift, because a 16-bit value would promote to signed int and could
  // overflow it.
  return (static_cast<std::uint32_t>(read_u16(bytes, at)) << 16) | read_u16(bytes, at + 2);
}

// Tags match on all four bytes, padding space included, as in "CFF ". The first of duplicate
// records wins, and the pointer is valid only while the tables vector is unchanged.
const TableRecord* TableDirectory::find(std::string_view tag) const {
  const auto it = std::find_if(tables.begin(), tables.end(),
                               [&](const TableRecord& record) { return record.tag == tag; });
  return it == tables.end() ? nullptr : &*it;
}

std::optional<TableDirectory> read_table_directory(syntax::BytesView bytes, std::uint64_t offset) {
  // The offset is compared first so that the subtraction cannot wrap.
  if (offset > bytes.size() || bytes.size() - offset < 12) return std::nullopt;
  const std::uint16_t count = read_u16(bytes, offset + 4);
  // A 12-byte header is followed by 16-byte records. With 60 bytes left, (60 - 12) / 16 = 3
  // records fit, so a count of 4 is refused.
  if ((bytes.size() - offset - 12) / 16 < count) return std::nullopt;
  TableDirectory dir;
  dir.offset = static_cast<std::uint32_t>(offset);
  dir.tables.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t at = offset + 12 + 16 * std::size_t{i};
    dir.tables.push_back({bytes.substr(at, 4), read_u32(bytes, at + 4), read_u32(bytes, at + 8),
                          read_u32(bytes, at + 12)});
  }
  return dir;
}

std::optional<syntax::BytesView> table_bytes(syntax::BytesView bytes, const TableDirectory& dir,
                                             std::string_view tag) {
  const TableRecord* record = dir.find(tag);
  if (record == nullptr) return std::nullopt;
  if (record->offset > bytes.size() || bytes.size() - record->offset < record->length)
    return std::nullopt;
  return bytes.substr(record->offset, record->length);
}

bool is_collection(syntax::BytesView bytes) { return bytes.starts_with("ttcf"); }

std::optional<std::uint32_t> collection_face_offset(syntax::BytesView bytes, std::uint32_t face) {
  if (!is_collection(bytes) || bytes.size() < 12) return std::nullopt;
  const std::uint32_t count = read_u32(bytes, 8);
  // Each face has a 4-byte offset after the 12-byte header: 20 bytes hold two, so face 2 is
  // refused whatever the count claims. The offset returned is itself unchecked;
  // read_table_directory does that.
  if (face >= count || (bytes.size() - 12) / 4 <= face) return std::nullopt;
  return read_u32(bytes, 12 + 4 * std::size_t{face});
}

// A single font is recognised by its first four bytes and counts as one face; only collections go
// to HarfBuzz. Other signatures, and a collection with no faces, end in InvalidFont.
std::expected<std::uint32_t, FontError> face_count(syntax::BytesView bytes) {
  if (bytes.size() >= 4 && !is_collection(bytes)) {
    const std::uint32_t version = read_u32(bytes, 0);
    if (version == 0x00010000 || bytes.starts_with("OTTO") || bytes.starts_with("true"))
      return 1;
  }
  if (is_collection(bytes) && bytes.size() <= std::numeric_limits<unsigned int>::max()) {
    // The blob borrows the bytes without copying and is released before they can go away.
    hb_blob_t* blob = hb_blob_create(bytes.data(), static_cast<unsigned int>(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    const unsigned int count = hb_face_count(blob);
    hb_blob_destroy(blob);
    if (count > 0) return count;
  }
  return std::unexpected(FontError(FontError::InvalidFont{0}));
}

// Works in three passes over the records in the same order: lay out offsets, write the directory,
// append the data. The offsets are right only while the padding in the first and last passes
// agrees.
std::optional<syntax::Bytes> cut_face(syntax::BytesView collection, std::uint32_t face_index) {
  const auto offset = collection_face_offset(collection, face_index);
  if (!offset) return std::nullopt;
  const auto dir = read_table_directory(collection, *offset);
  if (!dir) return std::nullopt;
  // The header can be copied as it stands because the number of tables does not change.
  syntax::Bytes out(collection.substr(*offset, 12));
  std::uint64_t next = 12 + 16 * std::uint64_t{dir->tables.size()};
  std::vector<std::uint64_t> offsets;
  for (const TableRecord& record : dir->tables) {
    if (record.offset > collection.size() || collection.size() - record.offset < record.length)
      return std::nullopt;
    if (next > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    offsets.push_back(next);
    // Rounds up to a multiple of four in 64 bits, so a huge length cannot wrap: 10 becomes 13 / 4
    // * 4 = 12.
    next += (std::uint64_t{record.length} + 3) / 4 * 4;
  }
  auto put_u32 = [&out](std::uint64_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
  };
  for (std::size_t i = 0; i < dir->tables.size(); ++i) {
    out.append(dir->tables[i].tag);
    put_u32(dir->tables[i].checksum);
    put_u32(offsets[i]);
    put_u32(dir->tables[i].length);
  }
  for (const TableRecord& record : dir->tables) {
    out.append(collection.substr(record.offset, record.length));
    // A length of 10 gets two zeros, matching the 12 reserved above; the outer remainder keeps a
    // length of 8 from getting four.
    out.append((4 - record.length % 4) % 4, '\0');
  }
  return out;
}

}  // namespace osmirapdf::text
