/*
 * Builds frame errors and puts them into words. Each factory here sets the kind and just the
 * fields that belong to it; code() maps the kind to a short fixed identifier, while
 * frame_error_text() makes a readable message from the kind and its fields.
 */
#include "osmirapdf/protocol/frame.hpp"
#include "osmirapdf/syntax/number_text.hpp"

namespace osmirapdf::protocol {

// The length is 64 bits wide because the writer can report a total that no 32-bit length field
// could hold.
FrameError FrameError::too_long(std::uint32_t limit, std::uint64_t length) {
  FrameError error(Kind::TooLong);
  error.limit_ = limit;
  error.length_ = length;
  return error;
}

FrameError FrameError::version(std::uint16_t found) {
  FrameError error(Kind::Version);
  error.version_ = found;
  return error;
}

FrameError FrameError::malformed(std::string_view reason) {
  FrameError error(Kind::Malformed);
  error.reason_ = reason;
  return error;
}

// Keeps the whole encoding error, so that the text can append its description and tests can
// compare the exact cause.
FrameError FrameError::decode(EncodingError encoding) {
  FrameError error(Kind::Decode);
  error.encoding_ = encoding;
  return error;
}

FrameError FrameError::encode(EncodingError encoding) {
  FrameError error(Kind::Encode);
  error.encoding_ = encoding;
  return error;
}

FrameError FrameError::io(std::error_code io) {
  FrameError error(Kind::Io);
  error.io_ = io;
  return error;
}

std::string_view FrameError::code() const {
  switch (kind_) {
    case Kind::Closed: return "closed";
    case Kind::CutShort: return "cut-short";
    case Kind::TooLong: return "too-long";
    case Kind::Version: return "version";
    case Kind::Malformed: return "malformed";
    case Kind::Decode: return "decode";
    case Kind::Encode: return "encode";
    case Kind::Io: return "io";
  }
  // Reached only if kind_ holds none of the listed values. Leaving out a default label lets
  // compilers warn when a new kind has no case.
  return "io";
}

// Each case reads only the fields that the factory of that kind has set. A limit of 1000 and a
// length of 1001 give "a frame of 1001 bytes is over the 1000-byte limit".
std::string frame_error_text(const FrameError& error) {
  using Kind = FrameError::Kind;
  switch (error.kind()) {
    case Kind::Closed: return "the pipe closed";
    case Kind::CutShort: return "the frame was cut short";
    case Kind::TooLong:
      // Both numbers fit an int64: the length is at most 2^32 + 6 + a header's worth.
      return "a frame of " + syntax::write_int64(static_cast<std::int64_t>(error.length())) +
             " bytes is over the " + syntax::write_int64(error.limit()) + "-byte limit";
    case Kind::Version:
      return "protocol version " + syntax::write_int64(error.found_version()) + ", expected " +
             syntax::write_int64(kProtocolVersion);
    case Kind::Malformed: return "malformed frame: " + std::string(error.reason());
    case Kind::Decode: return "the message could not be decoded: " + error.encoding().description();
    case Kind::Encode: return "the message could not be encoded: " + error.encoding().description();
    case Kind::Io: return "the pipe failed: " + error.io_error().message();
  }
  return "the pipe failed";
}

}  // namespace osmirapdf::protocol
