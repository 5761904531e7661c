#pragma once

// The error of the edit operations and the transaction bookkeeping around them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/font_error.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf {

class OpError {
 public:
  // Copied, moved and destroyed out of line: the payload variant's members cost
  // seconds to compile in every unit that passes the error along.
  OpError(const OpError&);
  OpError(OpError&&) noexcept;
  OpError& operator=(const OpError&);
  OpError& operator=(OpError&&) noexcept;
  ~OpError();

  // In declared order (one byte, 0..71). Read and Font hold another family's error
  // and take its code; every other kind is named by its own code.
  enum class Kind : std::uint8_t {
    Read,  // 0
    NestedTransaction,  // 1
    NoTransaction,  // 2
    UnknownPage,  // 3
    DirectPage,  // 4
    UnsupportedVersion,  // 5
    InvalidOpLog,  // 6
    SavedNotRebased,  // 7
    NoPendingSave,  // 8
    MalformedXmp,  // 9
    UnknownSource,  // 10
    OpenActionNotDestination,  // 11
    UnknownOutlineItem,  // 12
    DirectOutlineItem,  // 13
    OutlineNotASibling,  // 14
    OutlineMoveIntoItself,  // 15
    UnknownNamedDestination,  // 16
    NamedDestinationExists,  // 17
    EmptyDestinationName,  // 18
    LinkUriRefused,  // 19
    ViewNotFinite,  // 20
    XmpClaimReadOnly,  // 21
    InvalidXmpPacket,  // 22
    InvalidXmpProperty,  // 23
    NoPagesLeft,  // 24
    InvalidOp,  // 25
    InvalidLabelRanges,  // 26
    ContentObjectStale,  // 27
    ContentNotEditable,  // 28
    Font,  // 29
    UnknownAnnotation,  // 30
    AnnotationLocked,  // 31
    AnnotationNotEditable,  // 32
    NotALink,  // 33
    LinkNotTagged,  // 34
    AppearanceUnavailable,  // 35
    AppearanceNeedsText,  // 36
    AnnotationGlyphMissing,  // 37
    AnnotationFontInvalid,  // 38
    StampImageInvalid,  // 39
    UnknownBlob,  // 40
    ImagesUnavailable,  // 41
    UnknownAttachment,  // 42
    AttachmentTooLarge,  // 43
    FlattenWidget,  // 44
    UnknownField,  // 45
    FieldIsSignature,  // 46
    SignFieldSigned,  // 47
    SignCertifyNotFirst,  // 48
    FieldValueInvalid,  // 49
    FieldNameTaken,  // 50
    FieldNameInvalid,  // 51
    PdfaFieldActions,  // 52
    TabOrderNeedsStructure,  // 53
    TabOrderInvalid,  // 54
    ContentIdInUse,  // 55
    UnknownContentObject,  // 56
    UnknownPageMark,  // 57
    ContentObjectInvalid,  // 58
    ContentNeedsAltText,  // 59
    ContentGlyphMissing,  // 60
    ContentFontInvalid,  // 61
    ContentFontNotEmbeddable,  // 62
    EncryptionNoPassword,  // 63
    EncryptionPdfaConflict,  // 64
    SecretMissing,  // 65
    OwnerPasswordRequired,  // 66
    NotEncrypted,  // 67
    SanitiseIncomplete,  // 68
    SanitiseLimit,  // 69
    RedactionMarkMissing,  // 70
    RedactionIncomplete,  // 71
  };

  static constexpr std::size_t kind_count = 72;

  // A kind of the operations' own, with the raising operation's message. Read and
  // Font are made from the error they hold instead.
  OpError(Kind kind, std::string message);
  // A kind that names a missing or unsuitable element, or a blob not sent.
  OpError(Kind kind, std::string message, records::ElementId element);
  OpError(Kind kind, std::string message, BlobId blob);
  OpError(cos::ReadError error);  // NOLINT: implicit, wrapping is the common case
  OpError(FontError error);       // NOLINT

  // The two ways a log fails to read: a version other than the one known, carrying
  // the version found, and any other fault, carrying its message.
  static OpError unsupported_version(std::uint64_t found);
  static OpError invalid_op_log(std::string message);
  // content-object-stale: the content object the operation named by ordinal is not
  // the one at that ordinal now, or there is none.
  static OpError stale_content_object(std::uint32_t ordinal);
  // content-not-editable: a content edit refused, with the byte saying why.
  static OpError content_not_editable(std::uint8_t reason);

  Kind kind() const { return kind_; }
  // The raising operation's own message; empty for the wrapping kinds.
  const std::string& message_text() const { return message_; }
  const cos::ReadError* read_error() const { return std::get_if<cos::ReadError>(&held_); }
  const FontError* font_error() const { return std::get_if<FontError>(&held_); }
  const records::ElementId* element() const { return std::get_if<records::ElementId>(&held_); }
  const BlobId* blob() const { return std::get_if<BlobId>(&held_); }
  // The version an unsupported log gave.
  std::optional<std::uint64_t> version_found() const {
    if (const auto* found = std::get_if<VersionFound>(&held_)) return found->version;
    return std::nullopt;
  }
  // The ordinal a stale content-object reference gave.
  std::optional<std::uint32_t> stale_ordinal() const {
    if (const auto* stale = std::get_if<StaleOrdinal>(&held_)) return stale->ordinal;
    return std::nullopt;
  }
  // The reason byte of a refused content edit.
  std::optional<std::uint8_t> not_editable_reason() const {
    if (const auto* reason = std::get_if<NotEditable>(&held_)) return reason->reason;
    return std::nullopt;
  }

  // The kebab-case code: a held error's own code, else the kind's.
  std::string_view code() const;
  // The held error's message, or the operation's own.
  std::string message() const;

 private:
  struct VersionFound {
    std::uint64_t version;
  };
  struct StaleOrdinal {
    std::uint32_t ordinal;
  };
  struct NotEditable {
    std::uint8_t reason;
  };

  Kind kind_;
  std::string message_;
  std::variant<std::monostate, cos::ReadError, FontError, records::ElementId, BlobId, VersionFound, StaleOrdinal,
               NotEditable>
      held_;
};

// The code name of a kind of the operations' own; empty for Read and Font, whose
// name comes from the held error.
std::string_view op_kind_code(OpError::Kind kind);

inline std::string_view error_code_name(const OpError& error) { return error.code(); }

}  // namespace osmirapdf
