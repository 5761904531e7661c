#pragma once

// The error of added content, images and document building.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"

namespace osmirapdf {

class BuildError {
 public:
  // Copied, moved and destroyed out of line: the payload variant's members cost
  // seconds to compile in every unit that passes the error along.
  BuildError(const BuildError&);
  BuildError(BuildError&&) noexcept;
  BuildError& operator=(const BuildError&);
  BuildError& operator=(BuildError&&) noexcept;
  ~BuildError();

  // In declared order; Store wraps the object store's error and takes its code.
  enum class Kind : std::uint8_t {
    InvalidImage,  // 0
    UnsupportedImage,  // 1
    ImageTooLarge,  // 2
    ImageDataLength,  // 3
    InvalidIccProfile,  // 4
    ColorComponents,  // 5
    InvalidColor,  // 6
    InvalidGeometry,  // 7
    TextOverflow,  // 8
    PageIndexOutOfRange,  // 9
    UnknownDestination,  // 10
    InvalidPageLabels,  // 11
    TagElementNotOpen,  // 12
    TagElementUnclosed,  // 13
    ProfileVersionConflict,  // 14
    MissingTitle,  // 15
    MissingLang,  // 16
    MissingAltText,  // 17
    UntaggedContent,  // 18
    HeadingLevelSkipped,  // 19
    UnnumberedHeadingMisused,  // 20
    InvalidStructureNesting,  // 21
    LinkWithoutStructure,  // 22
    LinkWithoutContents,  // 23
    FontNotEmbedded,  // 24
    GlyphWithoutUnicode,  // 25
    DeviceColorWithoutOutputIntent,  // 26
    EmbeddedFileForbidden,  // 27
    EmbeddedFileWithoutMimeType,  // 28
    FlowContentTooLarge,  // 29
    FlowLayoutUnstable,  // 30
    InvalidDocument,  // 31
    TemplateDataMissing,  // 32
    TemplateDataType,  // 33
    TemplateTooLarge,  // 34
    Store,  // 35
  };

  static constexpr std::size_t kind_count = 36;

  // A kind of the build layer's own, with an optional message.
  explicit BuildError(Kind kind, std::string message = {});
  BuildError(cos::ReadError error);  // NOLINT: implicit, wrapping is the common case
  // invalid-document, with the message and the texts that name what is wrong.
  static BuildError invalid_document(std::string message, std::vector<std::string> texts);

  Kind kind() const { return kind_; }
  const std::string& message_text() const { return message_; }
  const std::vector<std::string>& texts() const { return texts_; }
  const cos::ReadError* read_error() const { return held_ ? &*held_ : nullptr; }

  // The kebab-case code: the wrapped error's own code for Store, else the kind's.
  std::string_view code() const;
  std::string message() const;

 private:
  Kind kind_;
  std::string message_;
  std::vector<std::string> texts_;
  std::optional<cos::ReadError> held_;
};

// The code name of a build kind; empty for Store, whose name comes from the held error.
std::string_view build_kind_code(BuildError::Kind kind);

inline std::string_view build_error_code_name(const BuildError& error) { return error.code(); }

}  // namespace osmirapdf
