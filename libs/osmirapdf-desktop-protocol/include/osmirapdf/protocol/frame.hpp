#pragma once

// Frames: every message of either direction is one frame.
//
//   offset  size  field
//   0       4     length: bytes after this field, 6 + header + body, at most 64 MiB
//   4       2     version: kProtocolVersion
//   6       4     header length
//   10      ...   header: the message record in the compact encoding
//   ...     ...   body: raw bytes (file ranges, fonts, blobs, pixels, saved bytes)
//
// All integers little-endian. A header read is wiped on every path, since it may
// carry a password before it is decoded; a header written is wiped when its record
// can carry one (HeaderBytes). Bodies are not.

#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "osmirapdf/protocol/byte_stream.hpp"
#include "osmirapdf/protocol/encoding_error.hpp"
#include "osmirapdf/protocol/wire.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::protocol {

// The bytes before the header.
inline constexpr std::size_t kFramePrefixLen = 10;

class FrameError {
 public:
  enum class Kind : std::uint8_t { Closed, CutShort, TooLong, Version, Malformed, Decode, Encode, Io };

  // The peer closed the pipe between frames.
  static FrameError closed() { return FrameError(Kind::Closed); }
  static FrameError cut_short() { return FrameError(Kind::CutShort); }
  static FrameError too_long(std::uint32_t limit, std::uint64_t length);
  static FrameError version(std::uint16_t found);
  // `reason` is one of the reader's fixed texts.
  static FrameError malformed(std::string_view reason);
  static FrameError decode(EncodingError error);
  static FrameError encode(EncodingError error);
  static FrameError io(std::error_code error);

  Kind kind() const { return kind_; }
  // The kebab-case code name of the kind.
  std::string_view code() const;
  std::uint32_t limit() const { return limit_; }
  std::uint64_t length() const { return length_; }
  std::uint16_t found_version() const { return version_; }
  std::string_view reason() const { return reason_; }
  // The encoding's failure of Decode and Encode.
  const EncodingError& encoding() const { return encoding_; }
  const std::error_code& io_error() const { return io_; }

  friend bool operator==(const FrameError&, const FrameError&) = default;

 private:
  explicit FrameError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::uint32_t limit_ = 0;
  std::uint64_t length_ = 0;
  std::uint16_t version_ = 0;
  std::string_view reason_;
  EncodingError encoding_ = EncodingError::input_ended();
  std::error_code io_;
};

inline constexpr std::string_view kShorterThanFixedFields = "shorter than its fixed fields";
inline constexpr std::string_view kHeaderLongerThanFrame = "the header is longer than the frame";

// The one-line English text of a failure, numbers in plain decimal: "the pipe
// closed", "a frame of 67108865 bytes is over the 67108864-byte limit", ...
std::string frame_error_text(const FrameError& error);

// A frame as read, before its header is decoded.
struct RawFrame {
  syntax::SecretBytes header;
  syntax::Bytes body;
};

// Reads exactly one frame, header and body whole, under the smaller of `limit` and
// kMaxFrameLen. A frame whose header is then refused has been consumed whole, so the
// stream stays on a frame boundary; after Closed, CutShort or Io it is unusable.
[[nodiscard]] std::expected<RawFrame, FrameError> read_raw_frame(ByteReader& in,
                                                                 std::uint32_t limit);

// Writes one frame, its parts gathered into one write where the stream can, and
// flushes. A frame over the smaller of `limit` and kMaxFrameLen is refused as TooLong
// before any byte is written; after a failed write the bytes already written stay
// written.
[[nodiscard]] std::expected<void, FrameError> write_raw_frame(ByteWriter& out,
                                                              syntax::BytesView header,
                                                              syntax::BytesView body,
                                                              std::uint32_t limit = kMaxFrameLen);

template <typename Message>
struct Frame {
  Message message;
  syntax::Bytes body;
};

// Reads one frame and decodes its header as a Message (EngineRequest on the engine's
// side, EngineEvent on the desktop's). The header buffer is wiped once decoded.
template <typename Message>
[[nodiscard]] std::expected<Frame<Message>, FrameError> read_frame(ByteReader& in,
                                                                   std::uint32_t limit) {
  auto raw = read_raw_frame(in, limit);
  if (!raw) return std::unexpected(std::move(raw).error());
  auto message = MessageCodec<Message>::decode(raw->header.view());
  if (!message) return std::unexpected(FrameError::decode(std::move(message).error()));
  return Frame<Message>{std::move(*message), std::move(raw->body)};
}

// Encodes the message and writes its frame. The caller that shares the writer
// between threads holds its lock around the call (FrameSink does).
template <typename Message>
[[nodiscard]] std::expected<void, FrameError> write_frame(ByteWriter& out, const Message& message,
                                                          syntax::BytesView body,
                                                          std::uint32_t limit = kMaxFrameLen) {
  auto header = MessageCodec<Message>::encode(message);
  if (!header) return std::unexpected(FrameError::encode(std::move(header).error()));
  return write_raw_frame(out, header->view(), body, limit);
}

}  // namespace osmirapdf::protocol
