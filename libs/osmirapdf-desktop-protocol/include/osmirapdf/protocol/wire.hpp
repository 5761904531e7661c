#pragma once

// Values shared by the requests and the events of the wire protocol.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>

namespace osmirapdf::protocol {

// Stamped in every frame and carried by Hello and Ready. Both sides must hold the
// same record definitions, since no names or tags of records cross the wire.
inline constexpr std::uint16_t kProtocolVersion = 18;

// The largest value of a frame's length field (64 MiB): it caps every body.
inline constexpr std::uint32_t kMaxFrameLen = 67'108'864;

// A request number. The desktop program numbers its requests and the engine its own
// questions; the two series are independent, and every answer echoes its number.
using ReqId = std::uint64_t;

// A document number, chosen by the desktop program when it opens a document.
using DocId = std::uint32_t;

// The class of a failure, in wire order.
enum class ErrorKind : std::uint8_t {
  Io,
  Timeout,
  WrongPassword,
  Invalid,
  Limit,
  UnknownDocument,
  PageOutOfRange,
  TooLarge,
  Cancelled,
  EditRefused,
  SaveRefused,
  EditDiverged,
  RenderUnavailable,
  RenderFailed,
  Protocol,
};

// The byte order of 32-bit pixels.
enum class PixelFormat : std::uint8_t {
  Rgba8,
  Bgra8,
};

// The header codec of a message record, which read_frame and write_frame use:
// `encode` gives the header bytes, `decode` reads them back. Specialised for
// EngineRequest and EngineEvent.
template <typename Message>
struct MessageCodec;

// The index of an alternative in a variant, for checking wire indexes at compile time.
template <typename Variant, typename T, std::size_t I = 0>
constexpr std::size_t variant_index() {
  static_assert(I < std::variant_size_v<Variant>, "not an alternative of the variant");
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Variant>, T>) {
    return I;
  } else {
    return variant_index<Variant, T, I + 1>();
  }
}

}  // namespace osmirapdf::protocol
