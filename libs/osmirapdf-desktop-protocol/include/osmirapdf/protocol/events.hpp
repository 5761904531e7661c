#pragma once

// The events of the wire protocol: every frame on the engine's standard output
// carries one EngineEvent in its header. They are the engine's answers, its own
// questions (ReadRange, FontRequest) and three unsolicited messages (Ready,
// Heartbeat, Panic). Records hold their fields in wire order, and every variant
// lists its alternatives in wire order.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/protocol/encoding_error.hpp"
#include "osmirapdf/protocol/header_bytes.hpp"
#include "osmirapdf/protocol/wire.hpp"
#include "osmirapdf/records/edit_report.hpp"
#include "osmirapdf/records/save.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::protocol {

// One protection the engine put in force before it answered.
namespace layer {
struct Off {
  friend bool operator==(Off, Off) = default;
};
struct NoNewPrivs {
  friend bool operator==(NoNewPrivs, NoNewPrivs) = default;
};
struct Seccomp {
  friend bool operator==(Seccomp, Seccomp) = default;
};
struct Landlock {
  std::uint8_t abi = 0;  // the Landlock ABI version used
  bool full = false;     // every requested right is enforced
  friend bool operator==(Landlock, Landlock) = default;
};
struct MemoryLimit {
  friend bool operator==(MemoryLimit, MemoryLimit) = default;
};
struct Seatbelt {
  friend bool operator==(Seatbelt, Seatbelt) = default;
};
struct Job {
  friend bool operator==(Job, Job) = default;
};
struct LowIntegrity {
  friend bool operator==(LowIntegrity, LowIntegrity) = default;
};
struct RestrictedToken {
  friend bool operator==(RestrictedToken, RestrictedToken) = default;
};
struct NoChildProcesses {
  friend bool operator==(NoChildProcesses, NoChildProcesses) = default;
};
struct SignedImagesOnly {
  friend bool operator==(SignedImagesOnly, SignedImagesOnly) = default;
};
struct NoDynamicCode {
  friend bool operator==(NoDynamicCode, NoDynamicCode) = default;
};
struct AppSandbox {
  friend bool operator==(AppSandbox, AppSandbox) = default;
};
struct NoNewDescriptors {
  friend bool operator==(NoNewDescriptors, NoNewDescriptors) = default;
};
}  // namespace layer

using SandboxLayer =
    std::variant<layer::Off, layer::NoNewPrivs, layer::Seccomp, layer::Landlock,
                 layer::MemoryLimit, layer::Seatbelt, layer::Job, layer::LowIntegrity,
                 layer::RestrictedToken, layer::NoChildProcesses, layer::SignedImagesOnly,
                 layer::NoDynamicCode, layer::AppSandbox, layer::NoNewDescriptors>;
static_assert(variant_index<SandboxLayer, layer::Landlock>() == 3);
static_assert(variant_index<SandboxLayer, layer::NoNewDescriptors>() == 13);

// The text the desktop program shows and logs: "seccomp", "landlock-v4",
// "landlock-v3 (partial)", ...
std::string sandbox_layer_name(const SandboxLayer& layer);

struct SandboxLevel {
  std::vector<SandboxLayer> layers;
  friend bool operator==(const SandboxLevel&, const SandboxLevel&) = default;
};

struct SourceLocation {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

struct NativeFrame {
  std::string module;
  std::uint64_t offset = 0;
  std::string function;
  friend bool operator==(const NativeFrame&, const NativeFrame&) = default;
};

struct PanicSummary {
  std::string message;
  std::optional<SourceLocation> location;
  std::vector<NativeFrame> frames;
  friend bool operator==(const PanicSummary&, const PanicSummary&) = default;
};

namespace event {
struct Ready {
  std::uint16_t version = kProtocolVersion;
  std::uint32_t pid = 0;
  SandboxLevel sandboxed;
  friend bool operator==(const Ready&, const Ready&) = default;
};
// The engine's question for file bytes; answered by RangeData or RangeFailed.
struct ReadRange {
  ReqId req = 0;  // the engine's own number
  DocId doc = 0;
  std::uint64_t offset = 0;
  std::uint32_t len = 0;
  friend bool operator==(const ReadRange&, const ReadRange&) = default;
};
struct Opened {
  ReqId req = 0;
  DocId doc = 0;
  std::uint32_t page_count = 0;
  bool encrypted = false;
  bool needs_password = false;
  bool repaired = false;
  friend bool operator==(const Opened&, const Opened&) = default;
};
struct NeedsPassword {
  ReqId req = 0;
  DocId doc = 0;
  friend bool operator==(const NeedsPassword&, const NeedsPassword&) = default;
};
struct Unlocked {
  ReqId req = 0;
  DocId doc = 0;
  std::uint32_t page_count = 0;
  bool repaired = false;
  friend bool operator==(const Unlocked&, const Unlocked&) = default;
};
struct PageInfo {
  ReqId req = 0;
  DocId doc = 0;
  std::vector<records::PageDimensions> sizes;
  std::vector<std::string> ids;  // each page's element identifier, same order
  friend bool operator==(const PageInfo&, const PageInfo&) = default;
};
struct Properties {
  ReqId req = 0;
  DocId doc = 0;
  std::string json;
  friend bool operator==(const Properties&, const Properties&) = default;
};
struct Answer {
  ReqId req = 0;
  DocId doc = 0;
  std::string json;
  friend bool operator==(const Answer&, const Answer&) = default;
};
struct SourceAdded {
  ReqId req = 0;
  DocId doc = 0;
  std::string source_id;           // 64 hexadecimal digits
  std::vector<std::string> pages;  // the source's page element identifiers
  friend bool operator==(const SourceAdded&, const SourceAdded&) = default;
};
struct BlobAdded {
  ReqId req = 0;
  DocId doc = 0;
  std::string blob;  // 64 lowercase hexadecimal digits
  friend bool operator==(const BlobAdded&, const BlobAdded&) = default;
};
struct Edited {
  ReqId req = 0;
  DocId doc = 0;
  records::EditReport report;
  friend bool operator==(const Edited&, const Edited&) = default;
};
// With `answer` Bytes, the body holds a chunk of the pending save output.
struct Saved {
  ReqId req = 0;
  DocId doc = 0;
  records::SaveAnswer answer;
  friend bool operator==(const Saved&, const Saved&) = default;
};
// The body holds w × h × 4 bytes of pixels, rows top to bottom.
struct Tile {
  ReqId req = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  PixelFormat format = PixelFormat::Rgba8;
  friend bool operator==(const Tile&, const Tile&) = default;
};
// Without `req`, a problem that belongs to no request.
struct Error {
  std::optional<ReqId> req;
  ErrorKind kind = ErrorKind::Io;
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};
struct Heartbeat {
  friend bool operator==(Heartbeat, Heartbeat) = default;
};
struct Panic {
  PanicSummary summary;
  friend bool operator==(const Panic&, const Panic&) = default;
};
// The engine's question for a font file; answered by FontData or FontFailed.
struct FontRequest {
  ReqId req = 0;           // the engine's own number
  std::uint32_t font = 0;  // the id of a FontFace
  friend bool operator==(const FontRequest&, const FontRequest&) = default;
};
// The body holds width × rows × 4 bytes of pixels, rows top to bottom.
struct PrintBand {
  ReqId req = 0;
  std::uint16_t dpi = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t y = 0;
  std::uint32_t rows = 0;
  std::uint32_t bands = 0;
  PixelFormat format = PixelFormat::Rgba8;
  friend bool operator==(const PrintBand&, const PrintBand&) = default;
};
}  // namespace event

using EngineEvent =
    std::variant<event::Ready, event::ReadRange, event::Opened, event::NeedsPassword,
                 event::Unlocked, event::PageInfo, event::Properties, event::Answer,
                 event::SourceAdded, event::BlobAdded, event::Edited, event::Saved, event::Tile,
                 event::Error, event::Heartbeat, event::Panic, event::FontRequest,
                 event::PrintBand>;
static_assert(variant_index<EngineEvent, event::Tile>() == 12);
static_assert(variant_index<EngineEvent, event::Heartbeat>() == 14);
static_assert(variant_index<EngineEvent, event::PrintBand>() == 17);

// Header bytes of an event, in plain storage: no event carries a secret. Fails only
// on a text that is not valid UTF-8.
[[nodiscard]] std::expected<HeaderBytes, EncodingError> encode_event(
    const EngineEvent& event);

// The desktop program's reading of an event header. A Ready of another protocol
// version is refused: the engine would not understand the requests that follow.
// Bytes left over after the event are ignored.
[[nodiscard]] std::expected<EngineEvent, EncodingError> decode_event(syntax::BytesView header);

template <>
struct MessageCodec<EngineEvent> {
  [[nodiscard]] static std::expected<HeaderBytes, EncodingError> encode(
      const EngineEvent& event) {
    return encode_event(event);
  }
  [[nodiscard]] static std::expected<EngineEvent, EncodingError> decode(
      syntax::BytesView header) {
    return decode_event(header);
  }
};

}  // namespace osmirapdf::protocol
