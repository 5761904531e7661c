#pragma once

// Small JPEG and PNG files written by the tests: the segments and chunks given, the
// lengths, checksums and compressed data computed.

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf::build::testing {

inline std::string be16(std::uint32_t value) {
  return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

inline std::string be32(std::uint32_t value) { return be16(value >> 16) + be16(value & 0xFFFF); }

// A JPEG marker segment: FF, the marker, the length and the data.
inline std::string segment(std::uint8_t marker, std::string_view data) {
  return std::string{'\xFF', static_cast<char>(marker)} + be16(static_cast<std::uint32_t>(data.size() + 2)) +
         std::string(data);
}

// A frame header's data: precision, height, width, components (each id 1.., 1×1, table 0).
inline std::string frame_data(std::uint32_t width, std::uint32_t height, std::uint8_t components,
                              std::uint8_t precision = 8) {
  std::string data{static_cast<char>(precision)};
  data += be16(height) + be16(width) + static_cast<char>(components);
  for (std::uint8_t c = 1; c <= components; ++c) data += std::string{static_cast<char>(c), '\x11', '\0'};
  return data;
}

// Start of image, the segments, a scan of a few entropy-coded bytes and the end.
inline std::string jpeg(const std::vector<std::string>& segments) {
  std::string bytes = "\xFF\xD8";
  for (const std::string& s : segments) bytes += s;
  bytes += segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
  bytes += std::string("\x12\x34\xFF\x00\x56", 5) + "\xFF\xD9";
  return bytes;
}

// TIFF data with one directory of (tag, type, value) entries.
struct TiffEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t value = 0;
};
inline std::string tiff(const std::vector<TiffEntry>& entries, bool little_endian) {
  const auto u16 = [&](std::uint32_t v) {
    std::string s = be16(v);
    if (little_endian) std::swap(s[0], s[1]);
    return s;
  };
  const auto u32 = [&](std::uint32_t v) { return little_endian ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF); };
  std::string data = little_endian ? std::string("II\x2A\0", 4) : std::string("MM\0\x2A", 4);
  data += u32(8) + u16(static_cast<std::uint32_t>(entries.size()));
  for (const TiffEntry& e : entries) {
    data += u16(e.tag) + u16(e.type) + u32(1);
    // A SHORT sits in the first two bytes of the value field.
    data += e.type == 3 ? u16(e.value) + u16(0) : u32(e.value);
  }
  return data + u32(0);
}

inline std::string zlib(std::string_view raw, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), level) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(size);
  return out;
}

// The zlib stream of `row` repeated `count` times, made without holding them all.
inline std::string zlib_repeated(std::string_view row, std::uint64_t count) {
  z_stream stream{};
  if (deflateInit(&stream, 1) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::string out;
  std::string chunk(1 << 16, '\0');
  for (std::uint64_t i = 0; i <= count; ++i) {
    const bool last = i == count;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
      stream.avail_out = static_cast<uInt>(chunk.size());
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(chunk.data(), chunk.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

inline std::string chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.data()),
                          static_cast<uInt>(body.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

inline std::string ihdr_data(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                             std::uint8_t colour_type, std::uint8_t interlace = 0) {
  return be32(width) + be32(height) +
         std::string{static_cast<char>(depth), static_cast<char>(colour_type), '\0', '\0',
                     static_cast<char>(interlace)};
}

inline const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// A PNG of the header, the chunks before the image data, the image data (already
// filtered, zlib-compressed here) and IEND.
inline std::string png(const std::string& ihdr, const std::vector<std::string>& before,
                       std::string_view filtered_rows) {
  std::string bytes = kPngSignature + chunk("IHDR", ihdr);
  for (const std::string& c : before) bytes += c;
  return bytes + chunk("IDAT", zlib(filtered_rows)) + chunk("IEND", "");
}

}  // namespace osmirapdf::build::testing
