// The three parts of an OpenType file the scan reads (table directory, `name`,
// `OS/2`) and the standalone font of one face. Every offset and count comes from
// the file, so every read is checked against what was actually read.

#include <algorithm>
#include <bit>
#include <cstring>

#include "osmirapdf/desktop/fonts/system_fonts.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr std::size_t kNameReadLimit = 65536;
constexpr std::size_t kOs2ReadLimit = 100;

std::uint16_t u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                    static_cast<unsigned char>(bytes[at + 1]));
}

std::uint32_t u32(std::string_view bytes, std::size_t at) {
  return (std::uint32_t{u16(bytes, at)} << 16) | u16(bytes, at + 2);
}

void put_u16(std::string& out, std::uint32_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void put_u32(std::string& out, std::uint32_t value) {
  put_u16(out, value >> 16);
  put_u16(out, value & 0xFFFF);
}

const FontTable* find_table(const std::vector<FontTable>& tables, std::string_view tag) {
  for (const auto& table : tables) {
    if (std::string_view(table.tag.data(), 4) == tag) return &table;
  }
  return nullptr;
}

// UTF-16 big-endian, an unpaired surrogate as U+FFFD, at most the name's characters.
std::u32string decode_utf16be(std::string_view bytes) {
  std::u32string text;
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units && text.size() < kMaxNameCharacters; ++i) {
    const char32_t unit = u16(bytes, 2 * i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const char32_t next = u16(bytes, 2 * i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        text.push_back(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    text.push_back(unit >= 0xD800 && unit <= 0xDFFF ? syntax::kReplacementCharacter : unit);
  }
  return text;
}

std::u32string decode_mac_roman_bytes(std::string_view bytes) {
  std::u32string text;
  for (std::size_t i = 0; i < bytes.size() && text.size() < kMaxNameCharacters; ++i) {
    text.push_back(static_cast<unsigned char>(bytes[i]));
  }
  return text;
}

// The best-ranked non-empty string of the name ID among the records.
std::optional<std::string> best_name(std::string_view table, std::uint16_t wanted) {
  const std::uint16_t count = u16(table, 2);
  const std::size_t strings = u16(table, 4);
  int best_rank = 0;
  std::u32string best;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 6 + 12 * i;
    if (u16(table, record + 6) != wanted) continue;
    const std::uint16_t platform = u16(table, record);
    const std::uint16_t encoding = u16(table, record + 2);
    const std::uint16_t language = u16(table, record + 4);
    const std::size_t length = u16(table, record + 8);
    const std::size_t start = strings + u16(table, record + 10);
    if (start > table.size() || length > table.size() - start) continue;
    int rank = 0;
    if (platform == 3) {
      rank = language == 0x0409 && (encoding == 1 || encoding == 10) ? 3 : 2;
    } else if (platform == 0) {
      rank = 2;
    } else if (platform == 1 && encoding == 0 && language == 0) {
      rank = 1;
    }
    if (rank <= best_rank) continue;
    const std::string_view bytes = table.substr(start, length);
    auto text = rank == 1 ? decode_mac_roman_bytes(bytes) : decode_utf16be(bytes);
    if (text.empty()) continue;
    best_rank = rank;
    best = std::move(text);
  }
  if (best_rank == 0) return std::nullopt;
  std::string utf8;
  for (const char32_t c : best) syntax::append_utf8(utf8, c);
  return utf8;
}

}  // namespace

FontReadAt bytes_reader(std::string_view bytes) {
  return [bytes](std::uint64_t offset, std::size_t length) -> std::expected<std::string, SystemError> {
    if (offset > bytes.size() || length > bytes.size() - offset) {
      return std::unexpected(SystemError::with_kind(IoKind::other, "failed to fill whole buffer"));
    }
    return std::string(bytes.substr(offset, length));
  };
}

std::expected<FaceNames, std::string_view> read_face_names(const FontReadAt& read,
                                                           const std::vector<FontTable>& tables) {
  const FontTable* name = find_table(tables, "name");
  if (name == nullptr) return std::unexpected("no name table");
  const auto table = read(name->offset, std::min<std::size_t>(name->length, kNameReadLimit));
  if (!table || table->size() < 6 || table->size() < 6 + 12 * std::size_t{u16(*table, 2)}) {
    return std::unexpected("truncated table");
  }
  FaceNames names;
  auto family = best_name(*table, 1);
  if (!family) return std::unexpected("no family name");
  names.family = std::move(*family);
  names.style = best_name(*table, 2).value_or("Regular");
  names.italic = names.style.find("Italic") != std::string::npos || names.style.find("Oblique") != std::string::npos;
  names.weight = names.style.find("Bold") != std::string::npos ? 700 : 400;
  names.charsets = 1;

  if (const FontTable* os2 = find_table(tables, "OS/2")) {
    const auto bytes = read(os2->offset, std::min<std::size_t>(os2->length, kOs2ReadLimit));
    if (!bytes) return std::unexpected("truncated table");
    if (bytes->size() > 5) names.weight = u16(*bytes, 4);
    if (bytes->size() > 63 && (u16(*bytes, 62) & 0x0201) != 0) names.italic = true;
    if (bytes->size() > 81) {
      const std::uint32_t pages = u32(*bytes, 78);
      const auto bit = [pages](int n) { return ((pages >> n) & 1) != 0; };
      std::uint8_t charsets = 1;
      if (bit(31)) charsets |= 1 << 1;
      if (bit(17)) charsets |= 1 << 2;
      if (bit(18)) charsets |= 1 << 3;
      if (bit(20)) charsets |= 1 << 4;
      if (bit(19) || bit(21)) charsets |= 1 << 5;
      names.charsets = charsets;
    }
  }
  return names;
}

std::vector<ScannedFace> read_font_file(const FontReadAt& read) {
  std::vector<ScannedFace> faces;
  const auto header = read(0, 12);
  if (!header) return faces;
  const std::string_view tag(header->data(), 4);
  std::vector<std::uint64_t> offsets;
  if (tag == "OTTO" || tag == "true" || tag == std::string_view("\0\1\0\0", 4)) {
    offsets.push_back(0);
  } else if (tag == "ttcf") {
    const std::size_t count = std::min<std::size_t>(u32(*header, 8), kMaxCollectionFaces);
    const auto entries = read(12, 4 * count);
    if (!entries) return faces;
    for (std::size_t i = 0; i < count; ++i) offsets.push_back(u32(*entries, 4 * i));
  } else {
    return faces;  // not an OpenType font
  }

  for (std::uint32_t index = 0; index < offsets.size(); ++index) {
    const std::uint64_t offset = offsets[index];
    const auto directory = read(offset, 12);
    if (!directory) continue;
    const std::size_t count = std::min<std::size_t>(u16(*directory, 4), kMaxFaceTables);
    const auto records = read(offset + 12, 16 * count);
    if (!records) continue;
    ScannedFace face;
    face.index = index;
    face.offset = offset;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
      FontTable table;
      std::memcpy(table.tag.data(), records->data() + 16 * i, 4);
      table.offset = u32(*records, 16 * i + 8);
      table.length = u32(*records, 16 * i + 12);
      total += table.length;
      face.tables.push_back(table);
    }
    if (total > kMaxFaceTableBytes) continue;
    auto names = read_face_names(read, face.tables);
    if (!names) continue;
    face.names = std::move(*names);
    faces.push_back(std::move(face));
  }
  return faces;
}

std::expected<std::string, SystemError> build_standalone_font(const FontReadAt& read, std::uint64_t offset,
                                                              const std::vector<FontTable>& tables) {
  const std::size_t count = tables.size();
  if (count > 65535) return std::unexpected(SystemError::with_kind(IoKind::other, "too many tables"));
  auto version = read(offset, 4);
  if (!version) return std::unexpected(version.error());

  const std::uint32_t power = count == 0 ? 0 : std::bit_floor(static_cast<std::uint32_t>(count));
  const std::uint32_t search_range = 16 * power;
  const std::uint32_t entry_selector = power == 0 ? 0 : static_cast<std::uint32_t>(std::bit_width(power) - 1);
  const std::uint32_t range_shift = 16 * count > search_range ? 16 * count - search_range : 0;

  std::string font = std::move(*version);
  put_u16(font, static_cast<std::uint32_t>(count));
  put_u16(font, search_range);
  put_u16(font, entry_selector);
  put_u16(font, range_shift);
  std::uint64_t at = 12 + 16 * std::uint64_t{count};
  for (const auto& table : tables) {
    if (at > 0xFFFFFFFFull) return std::unexpected(SystemError::with_kind(IoKind::other, "face too large"));
    font.append(table.tag.data(), 4);
    put_u32(font, 0);
    put_u32(font, static_cast<std::uint32_t>(at));
    put_u32(font, table.length);
    at += (std::uint64_t{table.length} + 3) / 4 * 4;
  }
  for (const auto& table : tables) {
    auto bytes = read(table.offset, table.length);
    if (!bytes) return std::unexpected(bytes.error());
    font += *bytes;
    font.append((4 - table.length % 4) % 4, '\0');
  }
  return font;
}

}  // namespace osmirapdf::desktop
