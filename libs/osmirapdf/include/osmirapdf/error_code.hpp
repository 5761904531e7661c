#pragma once

// The engine-wide list of error codes. Every failure the engine reports carries one
// of them; a code's number is its place in the list and its name is fixed per
// number. The list also holds codes that only the tools built on the same library
// raise.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace osmirapdf {

enum class ErrorCode : std::uint8_t {
  // The reader.
  NotPdf,  // 0
  MissingRoot,  // 1
  ReferenceCycle,  // 2
  LimitExceeded,  // 3
  Strict,  // 4
  DataPending,  // 5
  Source,  // 6
  Type,  // 7
  InvalidStructure,  // 8
  UnsetObject,  // 9
  RepairedBase,  // 10
  EncryptedBase,  // 11
  PasswordRequired,  // 12
  WrongPassword,  // 13
  UnsupportedSecurityHandler,  // 14
  UnexpectedEof,  // 15
  Syntax,  // 16
  UnsupportedFilter,  // 17
  Decompress,  // 18

  // Edit operations and the session.
  NestedTransaction,  // 19
  NoTransaction,  // 20
  UnknownPage,  // 21
  DirectPage,  // 22
  UnsupportedVersion,  // 23
  InvalidOpLog,  // 24
  SavedNotRebased,  // 25
  NoPendingSave,  // 26
  MalformedXmp,  // 27
  UnknownSource,  // 28
  OpenActionNotDestination,  // 29
  UnknownOutlineItem,  // 30
  DirectOutlineItem,  // 31
  OutlineNotASibling,  // 32
  OutlineMoveIntoItself,  // 33
  UnknownNamedDestination,  // 34
  NamedDestinationExists,  // 35
  EmptyDestinationName,  // 36
  LinkUriRefused,  // 37
  ViewNotFinite,  // 38
  XmpClaimReadOnly,  // 39
  InvalidXmpPacket,  // 40
  InvalidXmpProperty,  // 41
  NoPagesLeft,  // 42
  InvalidOp,  // 43
  UnknownAnnotation,  // 44
  AnnotationLocked,  // 45
  AnnotationNotEditable,  // 46
  NotALink,  // 47
  LinkNotTagged,  // 48
  AppearanceUnavailable,  // 49
  AppearanceNeedsText,  // 50
  AnnotationGlyphMissing,  // 51
  AnnotationFontInvalid,  // 52
  StampImageInvalid,  // 53
  InvalidLabelRanges,  // 54
  ContentObjectStale,  // 55
  ContentNotEditable,  // 56
  UnknownBlob,  // 57
  ImagesUnavailable,  // 58
  FlattenWidget,  // 59
  UnknownAttachment,  // 60
  AttachmentTooLarge,  // 61
  UnknownField,  // 62
  FieldIsSignature,  // 63
  SignFieldSigned,  // 64
  SignCertifyNotFirst,  // 65
  FieldValueInvalid,  // 66
  FieldNameTaken,  // 67
  FieldNameInvalid,  // 68
  PdfaFieldActions,  // 69
  TabOrderNeedsStructure,  // 70
  TabOrderInvalid,  // 71
  ContentIdInUse,  // 72
  UnknownContentObject,  // 73
  UnknownPageMark,  // 74
  ContentObjectInvalid,  // 75
  ContentNeedsAltText,  // 76
  ContentGlyphMissing,  // 77
  ContentFontInvalid,  // 78
  ContentFontNotEmbeddable,  // 79
  EncryptionNoPassword,  // 80
  EncryptionPdfaConflict,  // 81
  SecretMissing,  // 82
  OwnerPasswordRequired,  // 83
  NotEncrypted,  // 84
  SanitiseIncomplete,  // 85
  SanitiseLimit,  // 86
  RedactionMarkMissing,  // 87
  RedactionIncomplete,  // 88

  // Saving.
  Sink,  // 89
  NotRebased,  // 90
  SinkNotEmpty,  // 91
  WouldInvalidateSignatures,  // 92
  RequiresRewrite,  // 93
  EncryptionIncomplete,  // 94
  EncryptionNoEntropy,  // 95

  // Signing and signature checks.
  SignPlaceholderTooSmall,  // 96
  SignKeyUnsupported,  // 97
  SignSignerFailed,  // 98
  SignDocumentChanged,  // 99
  SignatureMalformed,  // 100
  SignatureAlgorithmUnsupported,  // 101

  // Fonts and text.
  InvalidFont,  // 102
  CollectionIndex,  // 103
  UnknownAxis,  // 104
  FontNotEmbeddable,  // 105
  MissingGlyph,  // 106
  GlyphOutOfRange,  // 107
  UnknownFont,  // 108
  SubsetFailed,  // 109
  InvalidAxisValue,  // 110
  WrongDocument,  // 111
  InvalidFeature,  // 112
  InvalidTextRange,  // 113
  InvalidSpans,  // 114
  UnsupportedLayoutOption,  // 115
  FontMismatch,  // 116
  EncodingFull,  // 117
  FontNotShapable,  // 118

  // Added content, images and document building.
  InvalidImage,  // 119
  UnsupportedImage,  // 120
  ImageTooLarge,  // 121
  ImageDataLength,  // 122
  InvalidIccProfile,  // 123
  ColorComponents,  // 124
  InvalidColor,  // 125
  InvalidGeometry,  // 126
  TextOverflow,  // 127
  PageIndexOutOfRange,  // 128
  UnknownDestination,  // 129
  InvalidPageLabels,  // 130
  TagElementNotOpen,  // 131
  TagElementUnclosed,  // 132
  ProfileVersionConflict,  // 133
  MissingTitle,  // 134
  MissingLang,  // 135
  MissingAltText,  // 136
  UntaggedContent,  // 137
  HeadingLevelSkipped,  // 138
  UnnumberedHeadingMisused,  // 139
  InvalidStructureNesting,  // 140
  LinkWithoutStructure,  // 141
  LinkWithoutContents,  // 142
  FontNotEmbedded,  // 143
  GlyphWithoutUnicode,  // 144
  DeviceColorWithoutOutputIntent,  // 145
  EmbeddedFileForbidden,  // 146
  EmbeddedFileWithoutMimeType,  // 147
  FlowContentTooLarge,  // 148
  FlowLayoutUnstable,  // 149
  InvalidDocument,  // 150
  TemplateDataMissing,  // 151
  TemplateDataType,  // 152
  TemplateTooLarge,  // 153

  // Rendering and export, set by the engine's worker.
  RenderTooLarge,  // 154
  RenderFailed,  // 155
  RenderBackendUnavailable,  // 156
  ExportFailed,  // 157

  // Models.
  ModelFailed,  // 158
  ModelResultUnexpected,  // 159
  ModelNeedsHost,  // 160

  // Form-data interchange and submission.
  InterchangeUnknownFormat,  // 161
  InterchangeMalformed,  // 162
  InterchangeDtd,  // 163
  SubmitPdfRefused,  // 164
  SubmitUrlRefused,  // 165
  InterchangeTooLarge,  // 166

  // Session-level kinds of DocumentError.
  Cancelled,  // 167
  JobFinished,  // 168
  DocumentChanged,  // 169
  RevisionIndexOutOfRange,  // 170
  NoBookmarks,  // 171
  SoundUnavailable,  // 172

  // Tools and bindings.
  BuilderFinished,  // 173
  Disposed,  // 174
  InvalidArgument,  // 175
  SourceBudgetExceeded,  // 176
  UnknownOption,  // 177
  InvalidCommandLine,  // 178
  InvalidPageRange,  // 179
  BinaryOutputToTerminal,  // 180
  UnknownCode,  // 181
  OverwriteRefused,  // 182
  InputUnreadable,  // 183
  OutputUnwritable,  // 184
  PathOutsideRoots,  // 185
};

inline constexpr std::size_t error_code_count = 186;

// What parse_error_code answers when no name matches; never a code of its own.
inline constexpr ErrorCode no_error_code = static_cast<ErrorCode>(255);

// The code's kebab-case name; empty for a value that is not a code.
std::string_view code_name(ErrorCode code);

// The code whose name equals the text exactly (case-sensitive, whole length), or
// no_error_code.
ErrorCode parse_error_code(std::string_view name);

// Where a code is documented: the documentation site, "reference/codes/", the
// name and "/". Takes a name so that warning codes can be addressed the same way.
std::string documentation_address(std::string_view name);
std::string documentation_address(ErrorCode code);

}  // namespace osmirapdf
