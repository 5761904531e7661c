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
  // The reason is one of the fixed texts of the subsetting step.
  struct SubsetFailed {
    std::string font;
    std::string_view reason;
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
