/*
 * Reads and writes length-prefixed frames: a 4-byte length, a 2-byte version, a 4-byte header
 * length, the header and the body. Numbers are little-endian, and the length counts everything
 * after itself, so it is at least 6. The reader checks each number before it sizes a buffer or
 * reads further. The writer checks the total before it hands over any byte, so a frame over the
 * limit leaves the stream untouched.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "osmirapdf/protocol/frame.hpp"

namespace osmirapdf::protocol {
namespace {

// Builds the value from the highest byte down, whatever the host's byte order. The cast to an
// unsigned byte keeps 0xFF from sign-extending over the bits already shifted in.
std::uint32_t load_u32(const char* p) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(p[i]);
  return value;
}

std::uint16_t load_u16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[0]) |
                                    static_cast<std::uint8_t>(p[1]) << 8);
}

void store_u32(char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(value >> (8 * i));
}

// Reads the whole buffer; the end of the stream inside it cuts the frame short.
std::expected<void, FrameError> read_part(ByteReader& in, std::span<char> buffer) {
  auto count = read_fully(in, buffer);
  if (!count) return std::unexpected(FrameError::io(count.error()));
  if (*count < buffer.size()) return std::unexpected(FrameError::cut_short());
  return {};
}

}  // namespace

std::expected<RawFrame, FrameError> read_raw_frame(ByteReader& in, std::uint32_t limit) {
  // A caller can lower the limit but not raise it above kMaxFrameLen.
  const std::uint32_t effective_limit = std::min(limit, kMaxFrameLen);

  std::array<char, 4> length_field{};
  auto count = read_fully(in, length_field);
  if (!count) return std::unexpected(FrameError::io(count.error()));
  // No byte at all means that the stream ended between two frames; one to three bytes mean that it
  // ended inside the length field. read_part would report both as cut short, so it is not used
  // here.
  if (*count == 0) return std::unexpected(FrameError::closed());
  if (*count < length_field.size()) return std::unexpected(FrameError::cut_short());
  const std::uint32_t length = load_u32(length_field.data());
  if (length > effective_limit) return std::unexpected(FrameError::too_long(effective_limit, length));
  // The subtractions of 6 below are unsigned and rely on this check not to wrap.
  if (length < 6) return std::unexpected(FrameError::malformed(kShorterThanFixedFields));

  std::array<char, 6> fixed{};
  if (auto read = read_part(in, fixed); !read) return std::unexpected(std::move(read).error());
  const std::uint16_t version = load_u16(fixed.data());
  if (version != kProtocolVersion) return std::unexpected(FrameError::version(version));
  const std::uint32_t header_length = load_u32(fixed.data() + 2);
  // A length of 15 leaves 9 bytes for header and body, so a header length of 10 is refused. Adding
  // 6 to header_length instead could overflow.
  if (header_length > length - 6) {
    return std::unexpected(FrameError::malformed(kHeaderLongerThanFrame));
  }

  // Exactly the header's length, zero-filled, and wiped whenever it is released.
  RawFrame frame{syntax::SecretBytes(static_cast<std::size_t>(header_length)), {}};
  if (auto read = read_part(in, frame.header.span()); !read) {
    return std::unexpected(std::move(read).error());
  }
  // The body is overwritten by the read at once, so it is not zero-filled first.
  // The size handed to the callback is not used: libstdc++ 12 passes the capacity.
  const std::size_t body_length = length - 6 - header_length;
  // The callback can return only a size, so the outcome of the read leaves it through this
  // variable. After a failure the partly filled frame is dropped.
  std::expected<void, FrameError> body_read;
  frame.body.resize_and_overwrite(body_length, [&](char* data, std::size_t) {
    body_read = read_part(in, {data, body_length});
    return body_length;
  });
  if (!body_read) return std::unexpected(std::move(body_read).error());
  return frame;
}

std::expected<void, FrameError> write_raw_frame(ByteWriter& out, syntax::BytesView header,
                                                syntax::BytesView body, std::uint32_t limit) {
  const std::uint32_t effective_limit = std::min(limit, kMaxFrameLen);
  // Summed in 64 bits, so the error reports the true total even when it does not fit the 32-bit
  // length field.
  const std::uint64_t total = std::uint64_t{header.size()} + body.size() + 6;
  if (header.size() > std::numeric_limits<std::uint32_t>::max() || total > effective_limit) {
    return std::unexpected(FrameError::too_long(effective_limit, total));
  }

  std::array<char, kFramePrefixLen> prefix{};
  store_u32(prefix.data(), static_cast<std::uint32_t>(total));
  prefix[4] = static_cast<char>(kProtocolVersion & 0xFF);
  prefix[5] = static_cast<char>(kProtocolVersion >> 8);
  store_u32(prefix.data() + 6, static_cast<std::uint32_t>(header.size()));

  // Passed together so that a writer with its own write_parts can send them in one call, without
  // joining them first.
  const std::array<syntax::BytesView, 3> parts = {syntax::BytesView(prefix.data(), prefix.size()),
                                                   header, body};
  if (auto written = out.write_parts(parts); !written) {
    return std::unexpected(FrameError::io(written.error()));
  }
  // Without the flush a small frame could wait in a buffering writer until later output pushed it
  // out.
  if (auto flushed = out.flush(); !flushed) return std::unexpected(FrameError::io(flushed.error()));
  return {};
}

}  // namespace osmirapdf::protocol
