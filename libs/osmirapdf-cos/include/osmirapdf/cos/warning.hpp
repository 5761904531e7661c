#pragma once

// The findings a lenient read records, and the list of warning codes shown to the
// user. Codes 0..46 are the reader's own findings (the `Warning` variants); codes
// 47..88 come from other subsystems' finding records and are matched by text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace osmirapdf::cos {

// The kind of a finding, numbered by its place. Warnings use Input, Unsupported,
// Limit, Security and Usage only.
enum class FindingKind : std::uint8_t {
  Input,
  Io,
  Unsupported,
  Limit,
  Security,
  Usage,
  State,
  Cancelled,
  Internal,
};

inline constexpr std::size_t finding_kind_count = 9;

// "input", "io", "unsupported", ...
std::string_view finding_kind_name(FindingKind kind);

enum class WarningCode : std::uint8_t {
#define OSMIRA_WARNING_CODE(enumerator, text, kind, message, hint) enumerator,
#include "osmirapdf/cos/warning_codes.def"
#undef OSMIRA_WARNING_CODE
};

inline constexpr std::size_t warning_code_count = 0
#define OSMIRA_WARNING_CODE(enumerator, text, kind, message, hint) +1
#include "osmirapdf/cos/warning_codes.def"
#undef OSMIRA_WARNING_CODE
    ;
// Peers and stored reports know the codes by number.
static_assert(warning_code_count == 89);
// Codes below this are the reader's own `Warning` variants.
inline constexpr std::size_t reader_finding_count = 47;

// Static lookups by code number. A value outside the list reads as "invalid-entry".
std::string_view warning_code_text(WarningCode code);
std::string_view warning_message(WarningCode code);
std::string_view warning_hint(WarningCode code);
FindingKind warning_kind(WarningCode code);

// The text and the hint of a code given by its number, as diagnostic records carry
// it; none for a number outside the list.
std::optional<std::string_view> warning_code_name(std::uint32_t number);
std::optional<std::string_view> warning_code_hint(std::uint32_t number);

// A search of the list by exact text; nothing when no code has that text.
std::optional<WarningCode> find_warning_code(std::string_view text);
// The code a finding with this text is shown under: its own, else invalid-entry.
WarningCode warning_code_for_text(std::string_view text);

// The payloads of the reader's findings, one type per variant. Texts are static
// (string literals or other texts that outlive every warning), so a `Warning`
// owns no memory.
namespace warning {

template <WarningCode C>
struct Bare {
  static constexpr WarningCode code = C;
  friend bool operator==(const Bare&, const Bare&) = default;
};

// A finding that always names its object.
template <WarningCode C>
struct OfObject {
  static constexpr WarningCode code = C;
  std::uint32_t object = 0;
  friend bool operator==(const OfObject&, const OfObject&) = default;
};

// A finding that names its object when the raiser knows it.
template <WarningCode C>
struct MaybeObject {
  static constexpr WarningCode code = C;
  std::optional<std::uint32_t> object;
  friend bool operator==(const MaybeObject&, const MaybeObject&) = default;
};

template <WarningCode C>
struct MaybeObjectKey {
  static constexpr WarningCode code = C;
  std::optional<std::uint32_t> object;
  std::string_view key;
  friend bool operator==(const MaybeObjectKey&, const MaybeObjectKey&) = default;
};

// A content-stream finding: the offset is into the decoded stream; the object is
// known when the stream is an indirect object.
template <WarningCode C>
struct InContent {
  static constexpr WarningCode code = C;
  std::optional<std::uint32_t> object;
  std::uint64_t stream_offset = 0;
  friend bool operator==(const InContent&, const InContent&) = default;
};

template <WarningCode C>
struct OnPage {
  static constexpr WarningCode code = C;
  std::uint64_t page_index = 0;
  friend bool operator==(const OnPage&, const OnPage&) = default;
};

template <WarningCode C>
struct OnPageLimit {
  static constexpr WarningCode code = C;
  std::uint64_t page_index = 0;
  std::uint32_t limit = 0;
  friend bool operator==(const OnPageLimit&, const OnPageLimit&) = default;
};

template <WarningCode C>
struct OnPageReason {
  static constexpr WarningCode code = C;
  std::string_view reason;
  std::uint64_t page_index = 0;
  friend bool operator==(const OnPageReason&, const OnPageReason&) = default;
};

using MissingHeader = Bare<WarningCode::MissingHeader>;
using XrefRepaired = Bare<WarningCode::XrefRepaired>;

struct XrefstmIgnored {
  static constexpr WarningCode code = WarningCode::XrefstmIgnored;
  std::uint64_t offset = 0;  // file offset of the /XRefStm section
  friend bool operator==(const XrefstmIgnored&, const XrefstmIgnored&) = default;
};

using StreamLengthRecovered = OfObject<WarningCode::StreamLengthRecovered>;
using DictionaryKeySkipped = MaybeObject<WarningCode::DictionaryKeySkipped>;

struct StaleGeneration {
  static constexpr WarningCode code = WarningCode::StaleGeneration;
  std::uint32_t object = 0;
  std::uint16_t generation = 0;  // the generation asked for
  friend bool operator==(const StaleGeneration&, const StaleGeneration&) = default;
};

using PageTreeNodeSkipped = MaybeObject<WarningCode::PageTreeNodeSkipped>;

struct PageCountMismatch {
  static constexpr WarningCode code = WarningCode::PageCountMismatch;
  std::optional<std::uint32_t> object;
  std::int64_t declared = 0;  // the /Count value
  std::uint64_t walked = 0;   // pages found
  friend bool operator==(const PageCountMismatch&, const PageCountMismatch&) = default;
};

using FlateTruncated = MaybeObject<WarningCode::FlateTruncated>;
using FilterCharactersSkipped = MaybeObject<WarningCode::FilterCharactersSkipped>;
using ObjstmIndexMismatch = OfObject<WarningCode::ObjstmIndexMismatch>;
using ObjectNumberOutOfRange = OfObject<WarningCode::ObjectNumberOutOfRange>;
using AesPaddingInvalid = OfObject<WarningCode::AesPaddingInvalid>;
using PermsMismatch = Bare<WarningCode::PermsMismatch>;
using WarningsTruncated = Bare<WarningCode::WarningsTruncated>;

struct InvalidBox {
  static constexpr WarningCode code = WarningCode::InvalidBox;
  std::optional<std::uint32_t> object;
  std::string_view key;  // the box key
  std::uint64_t page_index = 0;
  friend bool operator==(const InvalidBox&, const InvalidBox&) = default;
};

struct InvalidRotate {
  static constexpr WarningCode code = WarningCode::InvalidRotate;
  std::optional<std::uint32_t> object;
  std::uint64_t page_index = 0;
  friend bool operator==(const InvalidRotate&, const InvalidRotate&) = default;
};

using NameTreeNodeSkipped = MaybeObject<WarningCode::NameTreeNodeSkipped>;
using OutlineCycle = OfObject<WarningCode::OutlineCycle>;
using OutlineItemSkipped = MaybeObject<WarningCode::OutlineItemSkipped>;
using InvalidDate = MaybeObjectKey<WarningCode::InvalidDate>;

struct XmpInvalid {
  static constexpr WarningCode code = WarningCode::XmpInvalid;
  std::optional<std::uint64_t> offset;  // position in the packet
  std::optional<std::uint32_t> object;
  std::string_view reason;
  friend bool operator==(const XmpInvalid&, const XmpInvalid&) = default;
};

using AnnotNameDuplicate = MaybeObject<WarningCode::AnnotNameDuplicate>;

struct XmpRepaired {
  static constexpr WarningCode code = WarningCode::XmpRepaired;
  std::optional<std::uint32_t> object;
  std::string_view reason;
  friend bool operator==(const XmpRepaired&, const XmpRepaired&) = default;
};

struct InvalidPageLabel {
  static constexpr WarningCode code = WarningCode::InvalidPageLabel;
  std::int64_t start = 0;  // the label range's start
  friend bool operator==(const InvalidPageLabel&, const InvalidPageLabel&) = default;
};

using InvalidEntry = MaybeObjectKey<WarningCode::InvalidEntry>;
using ContentUnknownOperator = InContent<WarningCode::ContentUnknownOperator>;
using ContentBadOperands = InContent<WarningCode::ContentBadOperands>;
using ContentUnbalancedQ = InContent<WarningCode::ContentUnbalancedQ>;
using ContentUnbalancedBt = InContent<WarningCode::ContentUnbalancedBt>;
using ContentUnbalancedMarked = InContent<WarningCode::ContentUnbalancedMarked>;
using ContentSyntax = InContent<WarningCode::ContentSyntax>;

struct ContentResourceMissing {
  static constexpr WarningCode code = WarningCode::ContentResourceMissing;
  std::optional<std::uint32_t> object;
  std::string_view category;  // the resource category
  std::uint64_t stream_offset = 0;
  friend bool operator==(const ContentResourceMissing&, const ContentResourceMissing&) = default;
};

using InlineImageUnterminated = InContent<WarningCode::InlineImageUnterminated>;
using XobjectCycle = OfObject<WarningCode::XobjectCycle>;
using ContentPathUnpainted = InContent<WarningCode::ContentPathUnpainted>;
using FontInvalid = MaybeObject<WarningCode::FontInvalid>;
using CmapInvalid = MaybeObject<WarningCode::CmapInvalid>;
using UnmappedGlyph = MaybeObject<WarningCode::UnmappedGlyph>;
using ExtractLimitBlocks = OnPageLimit<WarningCode::ExtractLimitBlocks>;
using ExtractReadingOrderAmbiguous = OnPage<WarningCode::ExtractReadingOrderAmbiguous>;
using ExtractTableAmbiguous = OnPage<WarningCode::ExtractTableAmbiguous>;
using ExtractTableLimit = OnPageLimit<WarningCode::ExtractTableLimit>;
using ExtractStructTreeIgnored = OnPageReason<WarningCode::ExtractStructTreeIgnored>;

struct ExtractUntaggedContent {
  static constexpr WarningCode code = WarningCode::ExtractUntaggedContent;
  std::uint64_t page_index = 0;
  std::uint64_t chars = 0;
  friend bool operator==(const ExtractUntaggedContent&, const ExtractUntaggedContent&) = default;
};

struct ExtractNeedsOcr {
  static constexpr WarningCode code = WarningCode::ExtractNeedsOcr;
  std::string_view status;
  std::uint64_t page_index = 0;
  friend bool operator==(const ExtractNeedsOcr&, const ExtractNeedsOcr&) = default;
};

using ExtractColumnOrderUncertain = OnPageReason<WarningCode::ExtractColumnOrderUncertain>;

// In code order: the alternative's index is its code number.
using Payload = std::variant<
    MissingHeader, XrefRepaired, XrefstmIgnored, StreamLengthRecovered, DictionaryKeySkipped,
    StaleGeneration, PageTreeNodeSkipped, PageCountMismatch, FlateTruncated,
    FilterCharactersSkipped, ObjstmIndexMismatch, ObjectNumberOutOfRange, AesPaddingInvalid,
    PermsMismatch, WarningsTruncated, InvalidBox, InvalidRotate, NameTreeNodeSkipped,
    OutlineCycle, OutlineItemSkipped, InvalidDate, XmpInvalid, AnnotNameDuplicate, XmpRepaired,
    InvalidPageLabel, InvalidEntry, ContentUnknownOperator, ContentBadOperands,
    ContentUnbalancedQ, ContentUnbalancedBt, ContentUnbalancedMarked, ContentSyntax,
    ContentResourceMissing, InlineImageUnterminated, XobjectCycle, ContentPathUnpainted,
    FontInvalid, CmapInvalid, UnmappedGlyph, ExtractLimitBlocks, ExtractReadingOrderAmbiguous,
    ExtractTableAmbiguous, ExtractTableLimit, ExtractStructTreeIgnored, ExtractUntaggedContent,
    ExtractNeedsOcr, ExtractColumnOrderUncertain>;

}  // namespace warning

// A number that takes part in a warning's identity: an offset or page index, or a
// page-label start, which may be negative.
using WarningNumber = std::variant<std::uint64_t, std::int64_t>;

// What makes two warnings the same finding: the code text, the object number, the
// number and the detail text, compared in that order. Texts compare bytewise, then
// by length.
struct WarningIdentity {
  std::string_view code;
  std::optional<std::uint32_t> object;
  std::optional<WarningNumber> number;
  std::optional<std::string_view> detail;

  friend bool operator==(const WarningIdentity&, const WarningIdentity&) = default;
  friend bool operator<(const WarningIdentity& a, const WarningIdentity& b);
};

// One finding of a lenient read: a plain value that copies freely.
class Warning {
 public:
  template <class T>
    requires std::is_constructible_v<warning::Payload, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, Warning>)
  Warning(T&& payload) : payload_(std::forward<T>(payload)) {}  // NOLINT: implicit by design

  WarningCode code() const { return static_cast<WarningCode>(payload_.index()); }
  const warning::Payload& payload() const { return payload_; }

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&payload_);
  }

  // The object number, when the variant carries one and it is known.
  std::optional<std::uint32_t> object() const;
  // The number and detail text that take part in the identity, when the variant has them.
  std::optional<WarningNumber> number() const;
  std::optional<std::string_view> detail() const;
  WarningIdentity identity() const;

  std::string_view code_text() const { return warning_code_text(code()); }
  std::string_view message() const { return warning_message(code()); }
  std::string_view hint() const { return warning_hint(code()); }
  FindingKind kind() const { return warning_kind(code()); }

  friend bool operator==(const Warning&, const Warning&) = default;

 private:
  warning::Payload payload_;
};

// The warning's object number when it carries a known one.
inline std::optional<std::uint32_t> warning_object(const Warning& w) { return w.object(); }

}  // namespace osmirapdf::cos
