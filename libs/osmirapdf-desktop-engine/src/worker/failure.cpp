/*
 * Turns a failure into the two things that are reported of it: a name and a protocol error kind.
 * An EngineFailure holds either an engine ErrorCode or the worker's OwnFailure, and both
 * failure_name and error_kind_of visit it to pick the table that fits. The name keeps the exact
 * failure, while many failures share one kind. An OwnFailure has its name and its kind in separate
 * switches, so a new one needs an entry in both.
 */
#include "osmirapdf/engine/worker/failure.hpp"

#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::engine {

// The names are string literals, so the returned view stays valid however long the caller keeps
// it.
std::string_view failure_name(OwnFailure failure) {
  switch (failure) {
    case OwnFailure::Internal: return "internal";
    case OwnFailure::EditForbidden: return "edit-forbidden";
    case OwnFailure::NothingToRedo: return "nothing-to-redo";
    case OwnFailure::Diverged: return "diverged";
    case OwnFailure::NoChange: return "no-change";
    case OwnFailure::ProtectionPending: return "protection-pending";
  }
  // A value that matches no case is named like Internal. error_kind_of treats the two alike as
  // well, so name and kind agree.
  return "internal";
}

// The alternative held picks the lambda: a code is named by code_name, the worker's own failure by
// the overload above. Both must return the same type, or the visit does not compile.
std::string_view failure_name(const EngineFailure& failure) {
  return std::visit(syntax::Overloaded{
                        [](ErrorCode code) { return code_name(code); },
                        [](OwnFailure own) { return failure_name(own); },
                    },
                    failure);
}

// Every code is listed, and there is no default: a code added to the list does not
// build until it is given its kind here.
protocol::ErrorKind error_kind_of_code(ErrorCode code) {
  using Code = ErrorCode;
  using Kind = protocol::ErrorKind;
  // Labels without a return of their own share the next return below them, so moving a label past
  // a return changes its kind.
  switch (code) {
    // Source is also what read_all gives for a source that fails or stops short, so broken reads
    // of that sort are reported as Io.
    case Code::Source:
    case Code::DataPending: return Kind::Io;
    // Both codes become one kind here. When a document is opened, open_worker_document has already
    // turned a missing password into PasswordNeeded, so what is left from there is a given
    // password that was wrong. Other password codes, such as OwnerPasswordRequired, are Invalid.
    case Code::PasswordRequired:
    case Code::WrongPassword: return Kind::WrongPassword;
    // read_all gives this code for a length that memory cannot hold. SourceBudgetExceeded and
    // SanitiseLimit, despite their names, are in the Invalid group.
    case Code::LimitExceeded: return Kind::Limit;
    // Only a page index has this kind; UnknownPage, InvalidPageRange and RevisionIndexOutOfRange
    // are Invalid.
    case Code::PageIndexOutOfRange: return Kind::PageOutOfRange;
    // TooLarge is for renders alone: AttachmentTooLarge, ImageTooLarge and the other codes for
    // oversized content are Invalid.
    case Code::RenderTooLarge: return Kind::TooLarge;
    // A kind of its own, so that a cancelled request can be told from one that failed.
    case Code::Cancelled: return Kind::Cancelled;
    // A renderer that is not there and a render that went wrong stay two kinds, so the receiver
    // can tell them apart without the name.
    case Code::RenderBackendUnavailable: return Kind::RenderUnavailable;
    case Code::RenderFailed: return Kind::RenderFailed;
    // The argument came with the request, as with an unreadable date in the save options or a text
    // that is no page ID in an extraction, so it counts as a protocol error. InvalidOp and
    // InvalidOpLog are Invalid instead.
    case Code::InvalidArgument: return Kind::Protocol;
    // From here to the end of the list the codes share Invalid, and only the name tells them
    // apart. A code that the receiver must handle in its own way needs a return above this group.
    case Code::NotPdf:
    case Code::MissingRoot:
    case Code::ReferenceCycle:
    case Code::Strict:
    case Code::Type:
    case Code::InvalidStructure:
    case Code::UnsetObject:
    case Code::RepairedBase:
    case Code::EncryptedBase:
    case Code::UnsupportedSecurityHandler:
    case Code::UnexpectedEof:
    case Code::Syntax:
    case Code::UnsupportedFilter:
    case Code::Decompress:
    case Code::NestedTransaction:
    case Code::NoTransaction:
    case Code::UnknownPage:
    case Code::DirectPage:
    case Code::UnsupportedVersion:
    case Code::InvalidOpLog:
    case Code::SavedNotRebased:
    case Code::NoPendingSave:
    case Code::MalformedXmp:
    case Code::UnknownSource:
    case Code::OpenActionNotDestination:
    case Code::UnknownOutlineItem:
    case Code::DirectOutlineItem:
    case Code::OutlineNotASibling:
    case Code::OutlineMoveIntoItself:
    case Code::UnknownNamedDestination:
    case Code::NamedDestinationExists:
    case Code::EmptyDestinationName:
    case Code::LinkUriRefused:
    case Code::ViewNotFinite:
    case Code::XmpClaimReadOnly:
    case Code::InvalidXmpPacket:
    case Code::InvalidXmpProperty:
    case Code::NoPagesLeft:
    case Code::InvalidOp:
    case Code::UnknownAnnotation:
    case Code::AnnotationLocked:
    case Code::AnnotationNotEditable:
    case Code::NotALink:
    case Code::LinkNotTagged:
    case Code::AppearanceUnavailable:
    case Code::AppearanceNeedsText:
    case Code::AnnotationGlyphMissing:
    case Code::AnnotationFontInvalid:
    case Code::StampImageInvalid:
    case Code::InvalidLabelRanges:
    case Code::ContentObjectStale:
    case Code::ContentNotEditable:
    case Code::UnknownBlob:
    case Code::ImagesUnavailable:
    case Code::FlattenWidget:
    case Code::UnknownAttachment:
    case Code::AttachmentTooLarge:
    case Code::UnknownField:
    case Code::FieldIsSignature:
    case Code::SignFieldSigned:
    case Code::SignCertifyNotFirst:
    case Code::FieldValueInvalid:
    case Code::FieldNameTaken:
    case Code::FieldNameInvalid:
    case Code::PdfaFieldActions:
    case Code::TabOrderNeedsStructure:
    case Code::TabOrderInvalid:
    case Code::ContentIdInUse:
    case Code::UnknownContentObject:
    case Code::UnknownPageMark:
    case Code::ContentObjectInvalid:
    case Code::ContentNeedsAltText:
    case Code::ContentGlyphMissing:
    case Code::ContentFontInvalid:
    case Code::ContentFontNotEmbeddable:
    case Code::EncryptionNoPassword:
    case Code::EncryptionPdfaConflict:
    case Code::SecretMissing:
    case Code::OwnerPasswordRequired:
    case Code::NotEncrypted:
    case Code::SanitiseIncomplete:
    case Code::SanitiseLimit:
    case Code::RedactionMarkMissing:
    case Code::RedactionIncomplete:
    // Failures on the writing side, here and at OutputUnwritable, are Invalid; the Io kind is
    // given only to Source and DataPending.
    case Code::Sink:
    case Code::NotRebased:
    case Code::SinkNotEmpty:
    // An engine code that stops a save is Invalid too. SaveRefused is given only to the worker's
    // own NoChange and ProtectionPending, in error_kind_of.
    case Code::WouldInvalidateSignatures:
    case Code::RequiresRewrite:
    case Code::EncryptionIncomplete:
    case Code::EncryptionNoEntropy:
    case Code::SignPlaceholderTooSmall:
    case Code::SignKeyUnsupported:
    case Code::SignSignerFailed:
    case Code::SignDocumentChanged:
    case Code::SignatureMalformed:
    case Code::SignatureAlgorithmUnsupported:
    case Code::InvalidFont:
    case Code::CollectionIndex:
    case Code::UnknownAxis:
    case Code::FontNotEmbeddable:
    case Code::MissingGlyph:
    case Code::GlyphOutOfRange:
    case Code::UnknownFont:
    case Code::SubsetFailed:
    case Code::InvalidAxisValue:
    case Code::WrongDocument:
    case Code::InvalidFeature:
    case Code::InvalidTextRange:
    case Code::InvalidSpans:
    case Code::UnsupportedLayoutOption:
    case Code::FontMismatch:
    case Code::EncodingFull:
    case Code::FontNotShapable:
    case Code::InvalidImage:
    case Code::UnsupportedImage:
    case Code::ImageTooLarge:
    case Code::ImageDataLength:
    case Code::InvalidIccProfile:
    case Code::ColorComponents:
    case Code::InvalidColor:
    case Code::InvalidGeometry:
    case Code::TextOverflow:
    case Code::UnknownDestination:
    case Code::InvalidPageLabels:
    case Code::TagElementNotOpen:
    case Code::TagElementUnclosed:
    case Code::ProfileVersionConflict:
    case Code::MissingTitle:
    case Code::MissingLang:
    case Code::MissingAltText:
    case Code::UntaggedContent:
    case Code::HeadingLevelSkipped:
    case Code::UnnumberedHeadingMisused:
    case Code::InvalidStructureNesting:
    case Code::LinkWithoutStructure:
    case Code::LinkWithoutContents:
    case Code::FontNotEmbedded:
    case Code::GlyphWithoutUnicode:
    case Code::DeviceColorWithoutOutputIntent:
    case Code::EmbeddedFileForbidden:
    case Code::EmbeddedFileWithoutMimeType:
    case Code::FlowContentTooLarge:
    case Code::FlowLayoutUnstable:
    case Code::InvalidDocument:
    case Code::TemplateDataMissing:
    case Code::TemplateDataType:
    case Code::TemplateTooLarge:
    case Code::ExportFailed:
    case Code::ModelFailed:
    case Code::ModelResultUnexpected:
    case Code::ModelNeedsHost:
    case Code::InterchangeUnknownFormat:
    case Code::InterchangeMalformed:
    case Code::InterchangeDtd:
    case Code::SubmitPdfRefused:
    case Code::SubmitUrlRefused:
    case Code::InterchangeTooLarge:
    case Code::JobFinished:
    case Code::DocumentChanged:
    case Code::RevisionIndexOutOfRange:
    case Code::NoBookmarks:
    case Code::SoundUnavailable:
    case Code::BuilderFinished:
    case Code::Disposed:
    case Code::SourceBudgetExceeded:
    case Code::UnknownOption:
    case Code::InvalidCommandLine:
    case Code::InvalidPageRange:
    case Code::BinaryOutputToTerminal:
    case Code::UnknownCode:
    case Code::OverwriteRefused:
    // Even an input that cannot be read is Invalid under this code, not Io as Source is.
    case Code::InputUnreadable:
    case Code::OutputUnwritable:
    case Code::PathOutsideRoots:
      return Kind::Invalid;
  }
  // Only a value that is not a code (no_error_code) gets here.
  return Kind::Invalid;
}

// Follows the same split as failure_name, so the kind and the name of a failure come from the same
// alternative.
protocol::ErrorKind error_kind_of(const EngineFailure& failure) {
  return std::visit(syntax::Overloaded{
                        [](ErrorCode code) { return error_kind_of_code(code); },
                        [](OwnFailure own) {
                          switch (own) {
                            // Leaves the switch for the return after it, so an internal failure is
                            // reported as Invalid and only its name says more.
                            case OwnFailure::Internal: break;
                            case OwnFailure::EditForbidden:
                            // Both mean that the edit was not carried out, and share a kind; the
                            // name tells a forbidden edit from an empty redo list.
                            case OwnFailure::NothingToRedo: return protocol::ErrorKind::EditRefused;
                            // Kept apart from EditRefused, so that the receiver can tell a
                            // divergence from an edit that was merely turned down.
                            case OwnFailure::Diverged: return protocol::ErrorKind::EditDiverged;
                            case OwnFailure::NoChange:
                            // Both concern a save that is not made: one for want of a change, the
                            // other because of a pending protection change.
                            case OwnFailure::ProtectionPending: return protocol::ErrorKind::SaveRefused;
                          }
                          // Reached by Internal and by a value outside the listed cases. The
                          // lambda needs a return on this path too, as it must yield a kind for
                          // whatever value it is given.
                          return protocol::ErrorKind::Invalid;
                        },
                    },
                    failure);
}

}  // namespace osmirapdf::engine
