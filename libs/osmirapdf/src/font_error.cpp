/*
 * Turns a font failure into a code and a readable message. The payload variant is the only state:
 * its index selects a row of the code table, while the held struct supplies the names and numbers
 * for the message. A wrapped reader error bypasses the table and speaks for itself in both
 * methods.
 */
#include "osmirapdf/font_error.hpp"

#include <array>
#include <string>

#include "osmirapdf/error_code.hpp"
#include "family_message.hpp"

namespace osmirapdf {

namespace {

// Rows follow the order of the alternatives in FontError::Payload, because code() uses the
// variant's index as the row number. Index 1 gives InvalidFont and index 17, the last, gives
// EncodingFull.
constexpr auto kFontErrorCodes = std::to_array<ErrorCode>({
    no_error_code,  // a wrapped error names itself
    ErrorCode::InvalidFont,
    ErrorCode::CollectionIndex,
    ErrorCode::UnknownAxis,
    ErrorCode::InvalidAxisValue,
    ErrorCode::WrongDocument,
    ErrorCode::FontNotEmbeddable,
    ErrorCode::MissingGlyph,
    ErrorCode::GlyphOutOfRange,
    ErrorCode::UnknownFont,
    ErrorCode::SubsetFailed,
    ErrorCode::InvalidFeature,
    ErrorCode::InvalidTextRange,
    ErrorCode::InvalidSpans,
    ErrorCode::UnsupportedLayoutOption,
    ErrorCode::FontMismatch,
    ErrorCode::FontNotShapable,
    ErrorCode::EncodingFull,
});
// An alternative added without a row stops the build here, but a row in the wrong place does not,
// so add both at the same position.
static_assert(kFontErrorCodes.size() == std::variant_size_v<FontError::Payload>);

}  // namespace

// The reader error must be asked first, since its row holds no_error_code and has no name to give.
std::string_view FontError::code() const {
  if (const auto* read = read_error()) return read->code();
  return code_name(kFontErrorCodes[payload_.index()]);
}

// There is no generic lambda here, so a new payload alternative fails to compile until it gets its
// own text. Every lambda must return std::string, which is why fixed texts are wrapped explicitly.
std::string FontError::message() const {
  using detail::Overloaded;
  return std::visit(
      Overloaded{
          [](const cos::ReadError& e) { return e.message(); },
          [](const InvalidFont& e) {
            return "face " + std::to_string(e.face_index) + " of the font program is not a font";
          },
          [](const CollectionIndex&) {
            return std::string("the face index is outside the font collection");
          },
          [](const UnknownAxis& e) { return "the font has no variation axis " + detail::quoted(e.text); },
          [](const InvalidAxisValue&) {
            return std::string("a variation axis value is not a finite number");
          },
          [](const WrongDocument& e) {
            return "object " + std::to_string(e.object) +
                   " was not reserved for a font in this document";
          },
          [](const FontNotEmbeddable& e) {
            // The flags are printed in decimal, so a value of 0x0002 reads "fsType 2".
            return "the font " + detail::quoted(e.font) + " forbids embedding (fsType " +
                   std::to_string(e.fs_type) + ")";
          },
          [](const MissingGlyph& e) {
            // For a font named Body and the character 0xE9, code_point pads the digits "E9" to
            // four and the text becomes: the font "Body" has no glyph for U+00E9. Characters above
            // 0xFFFF keep their five or six digits.
            return "the font " + detail::quoted(e.font) + " has no glyph for " +
                   detail::code_point(e.character);
          },
          [](const GlyphOutOfRange& e) {
            // The count is given beside the glyph number so that the message shows the limit, as
            // in "glyph 300 is outside the 256 glyphs of the font".
            return "glyph " + std::to_string(e.glyph) + " is outside the " +
                   std::to_string(e.glyph_count) + " glyphs of the font " + detail::quoted(e.font);
          },
          [](const UnknownFont& e) { return "no font in slot " + std::to_string(e.slot); },
          [](const SubsetFailed& e) {
            return "subsetting the font " + detail::quoted(e.font) + " failed: " + std::string(e.reason);
          },
          [](const InvalidFeature& e) { return "the font feature " + detail::quoted(e.text) + " is invalid"; },
          [](const InvalidTextRange&) { return std::string("the text range is invalid"); },
          [](const InvalidSpans&) { return std::string("the text spans are invalid"); },
          [](const UnsupportedLayoutOption&) {
            return std::string("the layout option is not supported");
          },
          [](const FontMismatch& e) {
            // Both names are quoted in the order held, first and then second, so whoever fills the
            // struct decides which font is reported as not matching.
            return "the font " + detail::quoted(e.first) + " does not match " + detail::quoted(e.second);
          },
          [](const FontNotShapable& e) {
            return "the font " + detail::quoted(e.font) + " has no font program to lay text out with";
          },
          [](const EncodingFull& e) {
            return "the encoding of the font " + detail::quoted(e.font) + " has no free code left";
          },
      },
      payload_);
}

FontError::FontError(const FontError&) = default;
FontError::FontError(FontError&&) noexcept = default;
FontError& FontError::operator=(const FontError&) = default;
FontError& FontError::operator=(FontError&&) noexcept = default;
FontError::~FontError() = default;

}  // namespace osmirapdf
