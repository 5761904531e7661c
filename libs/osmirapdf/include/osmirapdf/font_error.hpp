#pragma once

// The error of font embedding and the font steps of text edits.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "osmirapdf/cos/read_error.hpp"

namespace osmirapdf {

class FontError {
 public:
  // Copied, moved and destroyed out of line: the payload variant's members cost
  // seconds to compile in every unit that passes the error along.
  FontError(const FontError&);
  FontError(FontError&&) noexcept;
  FontError& operator=(const FontError&);
  FontError& operator=(FontError&&) noexcept;
  ~FontError();

  // In declared order: the wrapped object-layer error, then the font kinds.
  enum class Kind : std::uint8_t {
    Read,
    InvalidFont,
    CollectionIndex,
    UnknownAxis,
    InvalidAxisValue,
    WrongDocument,
    FontNotEmbeddable,
    MissingGlyph,
    GlyphOutOfRange,
    UnknownFont,
    SubsetFailed,
    InvalidFeature,
    InvalidTextRange,
    InvalidSpans,
    UnsupportedLayoutOption,
    FontMismatch,
    FontNotShapable,
    EncodingFull,
  };

  // The face index at which the font program could not be read as a font.
  struct InvalidFont {
    std::uint32_t face_index = 0;
  };
  struct CollectionIndex {};
  struct UnknownAxis {
    std::string text;
  };
  struct InvalidAxisValue {};
  // The object number reserved for the font, which this document did not hand out.
  struct WrongDocument {
    std::uint32_t object = 0;
  };
  struct FontNotEmbeddable {
    std::string font;
    std::uint16_t fs_type = 0;  // the OS/2 embedding permissions
  };
  struct MissingGlyph {
    std::string font;
    char32_t character = 0;
  };
  struct GlyphOutOfRange {
    std::string font;
    std::uint16_t glyph = 0;
    std::uint16_t glyph_count = 0;
  };
  struct UnknownFont {
    std::uint64_t slot = 0;
  };
  // The six ways the subsetting facility fails, in the order of their reasons.
  enum class SubsetFailure : std::uint8_t {
    UnknownFontKind,
    MalformedFont,
    UnsupportedFeature,
    Internal,
    Overflow,
    MalformedCff,
  };
  // The reason is one of the fixed texts below, never owned.
  struct SubsetFailed {
    std::string font;
    std::string_view reason;

    static constexpr std::string_view kMalformedDirectory = "the font's table directory is malformed";
    static constexpr std::string_view kUnreadableSubset = "the subset is not a readable font";
    static constexpr std::string_view kOutlineFormatChanged =
        "the subset's outline format differs from the font's";
    static constexpr std::string_view kNoFreeTag = "no free subset tag";
    static constexpr std::string_view kUnknownFontKind = "unknown font kind";
    static constexpr std::string_view kMalformedFont = "malformed font";
    static constexpr std::string_view kUnsupportedFeature =
        "the font uses a feature the subsetter does not support";
    static constexpr std::string_view kInternal = "internal subsetter error";
    static constexpr std::string_view kOverflow = "overflow while subsetting";
    static constexpr std::string_view kMalformedCff = "malformed CFF table";

    // The reason of a failure of the subsetting facility.
    static constexpr std::string_view reason_of(SubsetFailure failure) {
      switch (failure) {
        case SubsetFailure::UnknownFontKind: return kUnknownFontKind;
        case SubsetFailure::MalformedFont: return kMalformedFont;
        case SubsetFailure::UnsupportedFeature: return kUnsupportedFeature;
        case SubsetFailure::Internal: return kInternal;
        case SubsetFailure::Overflow: return kOverflow;
        case SubsetFailure::MalformedCff: return kMalformedCff;
      }
      return kInternal;
    }
  };
  struct InvalidFeature {
    std::string text;
  };
  struct InvalidTextRange {};
  struct InvalidSpans {};
  struct UnsupportedLayoutOption {};
  struct FontMismatch {
    std::string first;
    std::string second;
  };
  struct FontNotShapable {
    std::string font;
  };
  struct EncodingFull {
    std::string font;
  };

  using Payload =
      std::variant<cos::ReadError, InvalidFont, CollectionIndex, UnknownAxis, InvalidAxisValue,
                   WrongDocument, FontNotEmbeddable, MissingGlyph, GlyphOutOfRange, UnknownFont,
                   SubsetFailed, InvalidFeature, InvalidTextRange, InvalidSpans,
                   UnsupportedLayoutOption, FontMismatch, FontNotShapable, EncodingFull>;

  template <class T>
    requires std::is_constructible_v<Payload, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, FontError>)
  FontError(T&& payload) : payload_(std::forward<T>(payload)) {}  // NOLINT: implicit by design

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const Payload& payload() const { return payload_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&payload_);
  }
  const cos::ReadError* read_error() const { return get_if<cos::ReadError>(); }

  // The kebab-case code: a wrapped error's own code, else the kind's.
  std::string_view code() const;
  std::string message() const;

 private:
  Payload payload_;
};

inline std::string_view font_error_code(const FontError& error) { return error.code(); }

}  // namespace osmirapdf
