#pragma once

// The requests of the wire protocol: every frame on the engine's standard input
// carries one EngineRequest in its header. The desktop program encodes them, the
// engine decodes them. Records hold their fields in wire order, and every variant
// lists its alternatives in wire order (the index is the wire index).
//
// Passwords and operation logs (a log may set encryption passwords) decode into
// SecretBytes, which wipes its storage when released.
//
// Each request names the event that answers it as `Reply` (void for those the engine
// answers with no event of their own), so that a sender takes the answer by the
// request's type; an Error naming the request may come instead.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/protocol/encoding_error.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/header_bytes.hpp"
#include "osmirapdf/protocol/wire.hpp"
#include "osmirapdf/records/save.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::protocol {

// Nineteen optional limits; an absent one takes its default when the engine opens a
// document or a source. The first sixteen are the document limits in their field
// order, the last three the renderer's.
struct HelloLimits {
  std::optional<std::uint64_t> max_nesting_depth;         // default 256
  std::optional<std::uint64_t> max_decoded_stream_bytes;  // default 67,108,864
  std::optional<std::uint64_t> decode_budget;             // default 1,073,741,824
  std::optional<std::uint64_t> max_filters;               // default 8
  std::optional<std::uint64_t> max_reference_depth;       // default 32
  std::optional<std::uint64_t> max_page_tree_depth;       // default 256
  std::optional<std::uint64_t> max_tree_depth;            // default 64
  std::optional<std::uint64_t> max_token_bytes;           // default 16,777,216
  std::optional<std::uint64_t> max_xref_sections;         // default 4,096
  std::optional<std::uint64_t> max_object_number;         // default 8,388,607; saturates at 32 bits
  std::optional<std::uint64_t> max_warnings;              // default 1,000
  std::optional<std::uint64_t> field_11;                  // default 10,000,000
  std::optional<std::uint64_t> field_12;                  // default 32
  std::optional<std::uint64_t> field_13;                  // default 268,435,456
  std::optional<std::uint64_t> max_read_window;           // default 268,435,456
  std::optional<std::uint64_t> field_15;                  // default 65,536
  std::optional<std::uint64_t> max_render_pixels;         // default 16,777,216
  std::optional<std::uint64_t> max_render_side;           // default 16,384; saturates at 32 bits
  std::optional<std::uint64_t> max_input_bytes;           // default 1,073,741,824

  // The sixteen document limits in wire order, as the document reader takes them.
  std::array<std::optional<std::uint64_t>, 16> document_limits() const;

  friend bool operator==(const HelloLimits&, const HelloLimits&) = default;
};

// The question of a Query request; the variant decides the JSON answer.
namespace query {
struct WouldViolate {
  syntax::SecretBytes log;  // an operation log
  friend bool operator==(const WouldViolate&, const WouldViolate&) = default;
};
struct PageBoxes {
  std::uint32_t index = 0;
  friend bool operator==(const PageBoxes&, const PageBoxes&) = default;
};
struct LabelRanges {
  friend bool operator==(LabelRanges, LabelRanges) = default;
};
struct Outline {
  friend bool operator==(Outline, Outline) = default;
};
struct NamedDestination {
  std::string name;
  friend bool operator==(const NamedDestination&, const NamedDestination&) = default;
};
struct NamedDestinations {
  friend bool operator==(NamedDestinations, NamedDestinations) = default;
};
struct InitialView {
  friend bool operator==(InitialView, InitialView) = default;
};
struct Attachments {
  friend bool operator==(Attachments, Attachments) = default;
};
struct XmpPacket {
  friend bool operator==(XmpPacket, XmpPacket) = default;
};
struct PageText {
  std::uint32_t index = 0;
  friend bool operator==(const PageText&, const PageText&) = default;
};
struct AttachmentLimit {
  friend bool operator==(AttachmentLimit, AttachmentLimit) = default;
};
struct AttachmentChecksum {
  std::string id;  // the attachment's element identifier
  friend bool operator==(const AttachmentChecksum&, const AttachmentChecksum&) = default;
};
struct PageLinks {
  std::uint32_t index = 0;
  friend bool operator==(const PageLinks&, const PageLinks&) = default;
};
}  // namespace query

using Query = std::variant<query::WouldViolate, query::PageBoxes, query::LabelRanges,
                           query::Outline, query::NamedDestination, query::NamedDestinations,
                           query::InitialView, query::Attachments, query::XmpPacket,
                           query::PageText, query::AttachmentLimit, query::AttachmentChecksum,
                           query::PageLinks>;
static_assert(variant_index<Query, query::AttachmentChecksum>() == 11);
static_assert(variant_index<Query, query::PageLinks>() == 12);

namespace edit {
struct Apply {
  syntax::SecretBytes log;  // an operation log
  friend bool operator==(const Apply&, const Apply&) = default;
};
struct Undo {
  friend bool operator==(Undo, Undo) = default;
};
struct Redo {
  friend bool operator==(Redo, Redo) = default;
};
struct PreviewSanitise {
  std::string categories;  // JSON of the sanitise categories
  friend bool operator==(const PreviewSanitise&, const PreviewSanitise&) = default;
};
struct CancelRewrite {
  friend bool operator==(CancelRewrite, CancelRewrite) = default;
};
struct CancelEncryption {
  friend bool operator==(CancelEncryption, CancelEncryption) = default;
};
struct RedoProtection {
  friend bool operator==(RedoProtection, RedoProtection) = default;
};
struct AuthenticateOwner {
  syntax::SecretBytes password;
  friend bool operator==(const AuthenticateOwner&, const AuthenticateOwner&) = default;
};
struct Security {
  friend bool operator==(Security, Security) = default;
};
}  // namespace edit

using EditRequest =
    std::variant<edit::Apply, edit::Undo, edit::Redo, edit::PreviewSanitise, edit::CancelRewrite,
                 edit::CancelEncryption, edit::RedoProtection, edit::AuthenticateOwner,
                 edit::Security>;
static_assert(variant_index<EditRequest, edit::Security>() == 8);

enum class MergeOutline : std::uint8_t { PerFile, Keep, None };
enum class MergeFields : std::uint8_t { Rename, Link };

// A document to take pages from in a merge.
struct MergeFile {
  DocId doc = 0;
  std::optional<syntax::SecretBytes> password;
  std::string name;
  friend bool operator==(const MergeFile&, const MergeFile&) = default;
};

namespace save_job {
struct Plan {
  records::SaveRequest request;
  friend bool operator==(const Plan&, const Plan&) = default;
};
struct Write {
  records::SaveRequest request;
  friend bool operator==(const Write&, const Write&) = default;
};
struct Merge {
  std::string title;
  std::vector<MergeFile> files;
  MergeOutline outline = MergeOutline::PerFile;
  MergeFields fields = MergeFields::Rename;
  friend bool operator==(const Merge&, const Merge&) = default;
};
struct WriteWithLog {
  syntax::SecretBytes log;  // an operation log
  records::SaveRequest options;
  friend bool operator==(const WriteWithLog&, const WriteWithLog&) = default;
};
struct Part {
  std::vector<std::string> pages;  // page element identifiers
  friend bool operator==(const Part&, const Part&) = default;
};
struct ExportAttachment {
  std::string id;  // the attachment's element identifier
  friend bool operator==(const ExportAttachment&, const ExportAttachment&) = default;
};
struct Fetch {
  std::uint64_t offset = 0;
  std::uint32_t len = 0;
  friend bool operator==(const Fetch&, const Fetch&) = default;
};
struct Adopt {
  friend bool operator==(Adopt, Adopt) = default;
};
struct Drop {
  friend bool operator==(Drop, Drop) = default;
};
// A save that completes the signing the document holds. The identity crosses with the
// save and no earlier, so that the engine keeps it no longer than one write.
struct WriteSigned {
  records::SaveRequest request;
  syntax::SecretBytes pkcs12;  // the identity's PKCS#12 file
  syntax::SecretBytes password;
  friend bool operator==(const WriteSigned&, const WriteSigned&) = default;
};
}  // namespace save_job

using SaveJob = std::variant<save_job::Plan, save_job::Write, save_job::Merge,
                             save_job::WriteWithLog, save_job::Part, save_job::ExportAttachment,
                             save_job::Fetch, save_job::Adopt, save_job::Drop,
                             save_job::WriteSigned>;
static_assert(variant_index<SaveJob, save_job::Drop>() == 8);
static_assert(variant_index<SaveJob, save_job::WriteSigned>() == 9);

// Extra quarter turns clockwise on top of the page's own rotation.
enum class Rotation : std::uint8_t { None, Quarter, Half, ThreeQuarters };

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;
  friend bool operator==(Rgba, Rgba) = default;
};

// The recolouring of a rendered page.
namespace appearance {
struct Original {
  friend bool operator==(Original, Original) = default;
};
struct Sepia {
  friend bool operator==(Sepia, Sepia) = default;
};
struct Dark {
  friend bool operator==(Dark, Dark) = default;
};
struct HighContrast {
  Rgba ink;
  Rgba paper;
  friend bool operator==(HighContrast, HighContrast) = default;
};
}  // namespace appearance

using PageAppearance = std::variant<appearance::Original, appearance::Sepia, appearance::Dark,
                                    appearance::HighContrast>;
static_assert(variant_index<PageAppearance, appearance::HighContrast>() == 3);

// The queue priority of a tile; the queue takes the index as its priority.
enum class TilePriority : std::uint8_t { Prefetch, Visible };

// One font of the desktop program's list.
struct FontFace {
  std::uint32_t id = 0;  // the number FontRequest asks for
  std::string family;
  std::string style;
  std::uint16_t weight = 0;
  bool italic = false;
  std::uint8_t charsets = 0;
  friend bool operator==(const FontFace&, const FontFace&) = default;
};

namespace request {
struct Hello {
  using Reply = event::Ready;
  std::uint16_t version = kProtocolVersion;
  HelloLimits limits;
  friend bool operator==(const Hello&, const Hello&) = default;
};
struct Open {
  using Reply = event::Opened;
  ReqId req = 0;
  DocId doc = 0;
  std::uint64_t size = 0;  // the file's length in bytes
  friend bool operator==(const Open&, const Open&) = default;
};
struct Unlock {
  using Reply = event::Unlocked;
  ReqId req = 0;
  DocId doc = 0;
  syntax::SecretBytes password;
  friend bool operator==(const Unlock&, const Unlock&) = default;
};
// The body holds the bytes the engine's ReadRange asked for.
struct RangeData {
  using Reply = void;
  ReqId req = 0;  // the number of the ReadRange
  std::uint64_t offset = 0;
  friend bool operator==(const RangeData&, const RangeData&) = default;
};
struct RangeFailed {
  using Reply = void;
  ReqId req = 0;  // the number of the ReadRange
  ErrorKind kind = ErrorKind::Io;
  std::string message;
  friend bool operator==(const RangeFailed&, const RangeFailed&) = default;
};
struct DescribePages {
  using Reply = event::PageInfo;
  ReqId req = 0;
  DocId doc = 0;
  friend bool operator==(const DescribePages&, const DescribePages&) = default;
};
struct DescribeDocument {
  using Reply = event::Properties;
  ReqId req = 0;
  DocId doc = 0;
  friend bool operator==(const DescribeDocument&, const DescribeDocument&) = default;
};
struct Query {
  using Reply = event::Answer;
  ReqId req = 0;
  DocId doc = 0;
  protocol::Query query;
  friend bool operator==(const Query&, const Query&) = default;
};
struct AddSource {
  using Reply = event::SourceAdded;
  ReqId req = 0;
  DocId doc = 0;
  DocId source = 0;  // another open document
  std::optional<syntax::SecretBytes> password;
  friend bool operator==(const AddSource&, const AddSource&) = default;
};
// The body holds the blob's bytes.
struct AddBlob {
  using Reply = event::BlobAdded;
  ReqId req = 0;
  DocId doc = 0;
  friend bool operator==(const AddBlob&, const AddBlob&) = default;
};
struct RenderTile {
  using Reply = event::Tile;
  ReqId req = 0;
  DocId doc = 0;
  std::uint32_t page = 0;
  float scale = 1.0f;  // pixels per point
  Rotation rotation = Rotation::None;
  PageAppearance appearance;
  // The tile in pixels of the whole page at this scale and rotation, origin top left.
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  PixelFormat format = PixelFormat::Rgba8;
  TilePriority priority = TilePriority::Visible;
  friend bool operator==(const RenderTile&, const RenderTile&) = default;
};
struct Edit {
  using Reply = event::Edited;
  ReqId req = 0;
  DocId doc = 0;
  EditRequest request;
  friend bool operator==(const Edit&, const Edit&) = default;
};
struct Save {
  using Reply = event::Saved;
  ReqId req = 0;
  DocId doc = 0;
  SaveJob job;
  friend bool operator==(const Save&, const Save&) = default;
};
struct Cancel {
  using Reply = void;
  ReqId target = 0;
  friend bool operator==(const Cancel&, const Cancel&) = default;
};
struct Close {
  using Reply = void;
  DocId doc = 0;
  friend bool operator==(const Close&, const Close&) = default;
};
struct Shutdown {
  using Reply = void;
  friend bool operator==(Shutdown, Shutdown) = default;
};
struct Fonts {
  using Reply = void;
  std::vector<FontFace> faces;
  friend bool operator==(const Fonts&, const Fonts&) = default;
};
// The body holds the font file.
struct FontData {
  using Reply = void;
  ReqId req = 0;  // the number of the FontRequest
  friend bool operator==(const FontData&, const FontData&) = default;
};
struct FontFailed {
  using Reply = void;
  ReqId req = 0;  // the number of the FontRequest
  std::string message;
  friend bool operator==(const FontFailed&, const FontFailed&) = default;
};
struct RenderBand {
  using Reply = event::PrintBand;
  ReqId req = 0;
  DocId doc = 0;
  std::uint32_t page = 0;
  std::uint16_t dpi = 0;
  std::uint32_t band = 0;
  PixelFormat format = PixelFormat::Rgba8;
  friend bool operator==(const RenderBand&, const RenderBand&) = default;
};
}  // namespace request

using EngineRequest =
    std::variant<request::Hello, request::Open, request::Unlock, request::RangeData,
                 request::RangeFailed, request::DescribePages, request::DescribeDocument,
                 request::Query, request::AddSource, request::AddBlob, request::RenderTile,
                 request::Edit, request::Save, request::Cancel, request::Close, request::Shutdown,
                 request::Fonts, request::FontData, request::FontFailed, request::RenderBand>;
static_assert(variant_index<EngineRequest, request::RenderTile>() == 10);
static_assert(variant_index<EngineRequest, request::Shutdown>() == 15);
static_assert(variant_index<EngineRequest, request::RenderBand>() == 19);

// Header bytes of a request, in storage that wipes itself when the request can carry
// a secret (a password, an operation log), else in plain storage. Fails only on a text
// that is not valid UTF-8.
[[nodiscard]] std::expected<HeaderBytes, EncodingError> encode_request(
    const EngineRequest& request);

// Bytes left over after the request are ignored.
[[nodiscard]] std::expected<EngineRequest, EncodingError> decode_request(
    syntax::BytesView header);

template <>
struct MessageCodec<EngineRequest> {
  [[nodiscard]] static std::expected<HeaderBytes, EncodingError> encode(
      const EngineRequest& request) {
    return encode_request(request);
  }
  [[nodiscard]] static std::expected<EngineRequest, EncodingError> decode(
      syntax::BytesView header) {
    return decode_request(header);
  }
};

}  // namespace osmirapdf::protocol
