/*
 * Checks that the error types for editing, fonts, building, saving, models, interchange and the
 * session report the right listed code, message and payload. Many of the tests run a table of
 * errors through a code function, turn the name it returns back into its number and compare that
 * with the row. The others follow an error held inside another: the holder answers with the inner
 * error's code, and conversions between families take nested errors apart, so a read failure is
 * still seen as one at the top.
 */
#include "osmirapdf/errors.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace osmirapdf {
namespace {

using cos::ReadError;

// Gives 255 for a name that isn't listed, because parse_error_code then returns no_error_code. A
// misspelt code name therefore shows up as a plain mismatch with the row's number.
int number(std::string_view name) { return static_cast<int>(parse_error_code(name)); }

TEST(OpErrorTest, EveryOwnKindNamesItsCode) {
  // Rows hold the number and not the name, so they pin a kind to its place in the code list even
  // if the wording of a name changes there.
  struct Row {
    OpError::Kind kind;
    int code;
  };
  // Kind order and list order differ in places; the name decides.
  const Row rows[] = {
      {OpError::Kind::NestedTransaction, 19},
      {OpError::Kind::NoTransaction, 20},
      {OpError::Kind::UnknownPage, 21},
      {OpError::Kind::DirectPage, 22},
      {OpError::Kind::UnsupportedVersion, 23},
      {OpError::Kind::InvalidOpLog, 24},
      {OpError::Kind::SavedNotRebased, 25},
      {OpError::Kind::NoPendingSave, 26},
      {OpError::Kind::MalformedXmp, 27},
      {OpError::Kind::UnknownSource, 28},
      {OpError::Kind::OpenActionNotDestination, 29},
      {OpError::Kind::UnknownOutlineItem, 30},
      {OpError::Kind::DirectOutlineItem, 31},
      {OpError::Kind::OutlineNotASibling, 32},
      {OpError::Kind::OutlineMoveIntoItself, 33},
      {OpError::Kind::UnknownNamedDestination, 34},
      {OpError::Kind::NamedDestinationExists, 35},
      {OpError::Kind::EmptyDestinationName, 36},
      {OpError::Kind::LinkUriRefused, 37},
      {OpError::Kind::ViewNotFinite, 38},
      {OpError::Kind::XmpClaimReadOnly, 39},
      {OpError::Kind::InvalidXmpPacket, 40},
      {OpError::Kind::InvalidXmpProperty, 41},
      {OpError::Kind::NoPagesLeft, 42},
      {OpError::Kind::InvalidOp, 43},
      {OpError::Kind::InvalidLabelRanges, 54},
      {OpError::Kind::ContentObjectStale, 55},
      {OpError::Kind::ContentNotEditable, 56},
      {OpError::Kind::UnknownAnnotation, 44},
      {OpError::Kind::AnnotationLocked, 45},
      {OpError::Kind::AnnotationNotEditable, 46},
      {OpError::Kind::NotALink, 47},
      {OpError::Kind::LinkNotTagged, 48},
      {OpError::Kind::AppearanceUnavailable, 49},
      {OpError::Kind::AppearanceNeedsText, 50},
      {OpError::Kind::AnnotationGlyphMissing, 51},
      {OpError::Kind::AnnotationFontInvalid, 52},
      {OpError::Kind::StampImageInvalid, 53},
      {OpError::Kind::UnknownBlob, 57},
      {OpError::Kind::ImagesUnavailable, 58},
      {OpError::Kind::UnknownAttachment, 60},
      {OpError::Kind::AttachmentTooLarge, 61},
      {OpError::Kind::FlattenWidget, 59},
      {OpError::Kind::UnknownField, 62},
      {OpError::Kind::FieldIsSignature, 63},
      {OpError::Kind::SignFieldSigned, 64},
      {OpError::Kind::SignCertifyNotFirst, 65},
      {OpError::Kind::FieldValueInvalid, 66},
      {OpError::Kind::FieldNameTaken, 67},
      {OpError::Kind::FieldNameInvalid, 68},
      {OpError::Kind::PdfaFieldActions, 69},
      {OpError::Kind::TabOrderNeedsStructure, 70},
      {OpError::Kind::TabOrderInvalid, 71},
      {OpError::Kind::ContentIdInUse, 72},
      {OpError::Kind::UnknownContentObject, 73},
      {OpError::Kind::UnknownPageMark, 74},
      {OpError::Kind::ContentObjectInvalid, 75},
      {OpError::Kind::ContentNeedsAltText, 76},
      {OpError::Kind::ContentGlyphMissing, 77},
      {OpError::Kind::ContentFontInvalid, 78},
      {OpError::Kind::ContentFontNotEmbeddable, 79},
      {OpError::Kind::EncryptionNoPassword, 80},
      {OpError::Kind::EncryptionPdfaConflict, 81},
      {OpError::Kind::SecretMissing, 82},
      {OpError::Kind::OwnerPasswordRequired, 83},
      {OpError::Kind::NotEncrypted, 84},
      {OpError::Kind::SanitiseIncomplete, 85},
      {OpError::Kind::SanitiseLimit, 86},
      {OpError::Kind::RedactionMarkMissing, 87},
      {OpError::Kind::RedactionIncomplete, 88},
  };
  // The two kinds without a row are Read and Font, which have no code of their own and take it
  // from the error they hold. The other 70 are listed, and a new kind fails here until it gets a
  // row.
  ASSERT_EQ(std::size(rows), OpError::kind_count - 2);
  // Collects the expected numbers to show that no two kinds share a code.
  std::set<int> seen;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    const OpError e(row.kind, "why");
    EXPECT_EQ(number(error_code_name(e)), row.code);
    // The text given to the constructor comes back unchanged, with no code name or prefix added.
    EXPECT_EQ(e.message(), "why");
    seen.insert(row.code);
  }
  // A row copied without a new number would make the set smaller than the table. With the row
  // count checked above, the kinds fill the numbers 19 to 88 without a gap.
  EXPECT_EQ(seen.size(), std::size(rows));
}

TEST(OpErrorTest, WrappedErrorsNameThemselves) {
  // Building from a ReadError sets the kind to Read, while code and message are the inner error's,
  // down to the object number 4.
  const OpError read(ReadError::reference_cycle(4));
  EXPECT_EQ(read.kind(), OpError::Kind::Read);
  EXPECT_EQ(read.code(), "reference-cycle");
  EXPECT_EQ(read.message(), "reference cycle through object 4");
  const OpError font(FontError(FontError::MissingGlyph{"Inter", U'\u00e9'}));
  EXPECT_EQ(font.kind(), OpError::Kind::Font);
  EXPECT_EQ(font.code(), "missing-glyph");
  // The character is written as its code point in upper-case hex, filled up to four digits: 0xE9
  // becomes U+00E9.
  EXPECT_EQ(font.message(), "the font \"Inter\" has no glyph for U+00E9");
  // A wrapping kind without its error still names a listed code.
  EXPECT_EQ(OpError(OpError::Kind::Read, "").code(), "unset-object");
}

// An error carries at most the payload its constructor was given. The accessors for the other
// payloads answer with null or an empty optional, so callers have to test the result before they
// use it.
TEST(OpErrorTest, PayloadsNameTheElementTheBlobOrTheVersion) {
  const auto page = records::ElementId::of_object(records::IdKind::Page, syntax::ObjectId{12, 0});
  const OpError unknown_page(OpError::Kind::UnknownPage, "no such page", page);
  EXPECT_EQ(unknown_page.code(), "unknown-page");
  EXPECT_EQ(unknown_page.message(), "no such page");
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(unknown_page.element(), nullptr);
  EXPECT_EQ(*unknown_page.element(), page);
  EXPECT_EQ(unknown_page.blob(), nullptr);

  BlobId blob{};
  // One byte at index 31 is set so that the id differs from a value-initialised one. A payload
  // that was dropped or cut short on the way would then fail the comparison.
  blob[31] = 7;
  const OpError unknown_blob(OpError::Kind::UnknownBlob, "no such blob", blob);
  ASSERT_NE(unknown_blob.blob(), nullptr);
  EXPECT_EQ(*unknown_blob.blob(), blob);
  EXPECT_EQ(unknown_blob.element(), nullptr);

  const OpError version = OpError::unsupported_version(2);
  EXPECT_EQ(version.code(), "unsupported-version");
  // The version found is kept as a number beside the message, so a caller needn't parse the text
  // to get at it.
  EXPECT_EQ(version.version_found(), 2u);
  EXPECT_EQ(unknown_page.version_found(), std::nullopt);
  const OpError invalid = OpError::invalid_op_log("missing field `ops`");
  EXPECT_EQ(invalid.code(), "invalid-op-log");
  EXPECT_EQ(invalid.message(), "missing field `ops`");
}

// The expected numbers are out of order in places because the rows don't follow the code list; 110
// and 111 come before 105. The payload structs convert to FontError inside the braces.
TEST(FontErrorTest, EveryKindNamesItsCode) {
  struct Row {
    FontError error;
    int code;
  };
  const Row rows[] = {
      {FontError::InvalidFont{2}, 102},
      {FontError::CollectionIndex{}, 103},
      {FontError::UnknownAxis{"wdth"}, 104},
      {FontError::InvalidAxisValue{}, 110},
      {FontError::WrongDocument{40}, 111},
      {FontError::FontNotEmbeddable{"F", 2}, 105},
      {FontError::MissingGlyph{"F", U'x'}, 106},
      {FontError::GlyphOutOfRange{"F", 300, 200}, 107},
      {FontError::UnknownFont{3}, 108},
      {FontError::SubsetFailed{"F", "malformed CFF table"}, 109},
      {FontError::InvalidFeature{"liga=x"}, 112},
      {FontError::InvalidTextRange{}, 113},
      {FontError::InvalidSpans{}, 114},
      {FontError::UnsupportedLayoutOption{}, 115},
      {FontError::FontMismatch{"A", "B"}, 116},
      {FontError::FontNotShapable{"F"}, 118},
      {FontError::EncodingFull{"F"}, 117},
  };
  // The count comes from the variant itself, so a new alternative fails until it has a row. The
  // one taken off is the wrapped read error, which is checked after the loop. The 17 rows cover
  // the numbers 102 to 118.
  ASSERT_EQ(std::size(rows), std::variant_size_v<FontError::Payload> - 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(number(font_error_code(row.error)), row.code);
    // Holds for payloads without any data too, such as CollectionIndex, so the message can't be
    // built from the payload alone.
    EXPECT_FALSE(row.error.message().empty());
  }
  EXPECT_EQ(FontError(ReadError::limit_exceeded(syntax::LimitKind::DecodeBudget)).code(),
            "limit-exceeded");
  EXPECT_EQ(FontError(FontError::SubsetFailed{"F", "no free subset tag"}).message(),
            "subsetting the font \"F\" failed: no free subset tag");
}

// Two things are pinned: the text that reason_of picks for each failure, and the failure's own
// number.
TEST(FontErrorTest, SubsetFailuresMapToTheirReasonsInOrder) {
  using Failed = FontError::SubsetFailed;
  using Failure = FontError::SubsetFailure;
  // The order of the rows matters, since the loop compares each index with the enumerator's value,
  // from 0 for UnknownFontKind to 5 for MalformedCff. A failure put in the middle of the enum
  // needs its row at the same place.
  const std::pair<Failure, std::string_view> rows[] = {
      {Failure::UnknownFontKind, "unknown font kind"},
      {Failure::MalformedFont, "malformed font"},
      {Failure::UnsupportedFeature, "the font uses a feature the subsetter does not support"},
      {Failure::Internal, "internal subsetter error"},
      {Failure::Overflow, "overflow while subsetting"},
      {Failure::MalformedCff, "malformed CFF table"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(rows[i].first), i);
    EXPECT_EQ(Failed::reason_of(rows[i].first), rows[i].second);
  }
  // Whatever the reason, the code stays "subset-failed"; only the part of the message behind the
  // colon differs. A caller that needs to tell the reasons apart can't do it by code.
  for (const std::string_view reason :
       {Failed::kMalformedDirectory, Failed::kUnreadableSubset, Failed::kOutlineFormatChanged,
        Failed::kNoFreeTag, Failed::kUnknownFontKind, Failed::kMalformedFont,
        Failed::kUnsupportedFeature, Failed::kInternal, Failed::kOverflow, Failed::kMalformedCff}) {
    const FontError error(Failed{"F", reason});
    EXPECT_EQ(error.code(), "subset-failed");
    // The reason is copied into a std::string first, because a string literal and a
    // std::string_view can't be joined with +.
    EXPECT_EQ(error.message(), "subsetting the font \"F\" failed: " + std::string(reason));
  }
  // These four reasons have no SubsetFailure behind them, so the table above doesn't cover their
  // wording and it is spelled out here.
  EXPECT_EQ(Failed::kMalformedDirectory, "the font's table directory is malformed");
  EXPECT_EQ(Failed::kUnreadableSubset, "the subset is not a readable font");
  EXPECT_EQ(Failed::kOutlineFormatChanged, "the subset's outline format differs from the font's");
  EXPECT_EQ(Failed::kNoFreeTag, "no free subset tag");
}

// Build kinds stand in the same order as their codes, without gaps, so an offset takes the place
// of a table. A kind added out of step with the list shifts the ones after it and fails.
TEST(BuildErrorTest, KindsFollowTheListAndStoreTakesTheReadersCode) {
  // Stops one short of kind_count, because the last kind holds a read error and has no number in
  // this run; it is checked after the loop.
  for (std::size_t i = 0; i + 1 < BuildError::kind_count; ++i) {
    const BuildError e(static_cast<BuildError::Kind>(i));
    // Kind 0 is code 119, "invalid-image", and TextOverflow, whose code is 127, is therefore kind
    // 8.
    EXPECT_EQ(number(build_error_code_name(e)), static_cast<int>(119 + i)) << i;
  }
  EXPECT_EQ(BuildError(ReadError::invalid_structure("store", "full")).code(), "invalid-structure");
  // The details follow the message after a colon and are joined with semicolons, in the order
  // given.
  const BuildError doc = BuildError::invalid_document("bad spec", {"a", "b"});
  EXPECT_EQ(doc.code(), "invalid-document");
  EXPECT_EQ(doc.message(), "bad spec: a; b");
}

TEST(SaveErrorTest, EveryKindNamesItsCode) {
  // Save errors draw their codes from several stretches of the list, such as 11, 18, 83 and 89 to
  // 99, so the rows give names here and not numbers.
  struct Row {
    SaveError error;
    std::string_view code;
  };
  const Row rows[] = {
      {SaveError::WouldInvalidateSignatures{}, "would-invalidate-signatures"},
      {SaveError::RequiresRewrite{{1, 2}}, "requires-rewrite"},
      {SaveError::EncryptedBase{}, "encrypted-base"},
      {SaveError::EncryptionIncomplete{}, "encryption-incomplete"},
      {SaveError::EncryptionNoEntropy{}, "encryption-no-entropy"},
      {ReadError::syntax(syntax::SyntaxError::decompress("bad data")), "decompress"},
      {OpError(OpError::Kind::OwnerPasswordRequired, "x"), "owner-password-required"},
      {SinkError{SinkError::NotEmpty{5}}, "sink-not-empty"},
      {SinkError{SinkError::Failed{"disk full"}}, "sink"},
      {SaveError::NotRebased{}, "not-rebased"},
      {SaveError::Signing{SaveError::Signing::Reason::PlaceholderTooSmall, ""},
       "sign-placeholder-too-small"},
      {SaveError::Signing{SaveError::Signing::Reason::KeyUnsupported, ""}, "sign-key-unsupported"},
      {SaveError::Signing{SaveError::Signing::Reason::SignerFailed, ""}, "sign-signer-failed"},
      {SaveError::Signing{SaveError::Signing::Reason::DocumentChanged, ""},
       "sign-document-changed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(save_error_code(row.error), row.code);
    // The line above compares two texts only. This one shows that the text is a listed code, so
    // the same misspelling in the row and in the error type can't pass.
    EXPECT_NE(parse_error_code(row.code), no_error_code);
    // The signing rows pass an empty detail and still have to give a message, so the reason alone
    // must supply some text.
    EXPECT_FALSE(row.error.message().empty());
  }
  EXPECT_EQ(SaveError(SinkError{SinkError::NotEmpty{5}}).message(),
            "the output already holds 5 bytes");
}

// Converting an OpError looks inside it first. If it holds a read error, that error is taken out
// and the result has kind Read; with a kind of its own, like NotEncrypted, the OpError is kept
// whole as Edit.
TEST(SaveErrorTest, AnOpErrorHoldingAReadErrorIsCarriedAsTheReadError) {
  const SaveError e = OpError(ReadError::wrong_password());
  EXPECT_EQ(e.kind(), SaveError::Kind::Read);
  EXPECT_EQ(e.code(), "wrong-password");
  EXPECT_EQ(SaveError(OpError(OpError::Kind::NotEncrypted, "")).kind(), SaveError::Kind::Edit);
}

TEST(ModelAndInterchangeErrorTest, EveryKindNamesItsCode) {
  // These numbers lie apart, 128, then 158 to 160, then 167 and 168, so they need pairs and can't
  // use an offset as the build kinds do. Page index 128 is the same code that the session error
  // uses.
  const std::pair<ModelError::Kind, int> model[] = {
      {ModelError::Kind::Cancelled, 167},       {ModelError::Kind::JobFinished, 168},
      {ModelError::Kind::PageIndexOutOfRange, 128}, {ModelError::Kind::ModelFailed, 158},
      {ModelError::Kind::ModelNeedsHost, 160},  {ModelError::Kind::ModelResultUnexpected, 159},
  };
  for (const auto& [kind, code] : model) EXPECT_EQ(number(ModelError(kind).code()), code);
  EXPECT_EQ(ModelError(ReadError::missing_root()).code(), "missing-root");

  const std::pair<InterchangeError::Kind, int> interchange[] = {
      {InterchangeError::Kind::UnknownFormat, 161},    {InterchangeError::Kind::Malformed, 162},
      {InterchangeError::Kind::Dtd, 163},              {InterchangeError::Kind::SubmitPdfRefused, 164},
      {InterchangeError::Kind::SubmitUrlRefused, 165}, {InterchangeError::Kind::TooLarge, 166},
  };
  for (const auto& [kind, code] : interchange) {
    EXPECT_EQ(number(interchange_error_code(InterchangeError(kind))), code);
  }
  // An interchange error can hold an editing error or a read error, and in both cases the inner
  // code comes through.
  EXPECT_EQ(InterchangeError(OpError(OpError::Kind::UnknownField, "")).code(), "unknown-field");
  EXPECT_EQ(InterchangeError(ReadError::source("gone")).code(), "source");
}

TEST(DocumentErrorTest, SessionKindsMapToTheirCodes) {
  // The session's own kinds are made by factory functions. error_code returns the listed code
  // directly, so no name has to be parsed back.
  const std::pair<DocumentError, int> rows[] = {
      {DocumentError::page_index_out_of_range(), 128},
      {DocumentError::cancelled(), 167},
      {DocumentError::job_finished(), 168},
      {DocumentError::document_changed(), 169},
      {DocumentError::revision_index_out_of_range(), 170},
      {DocumentError::no_bookmarks(), 171},
      {DocumentError::sound_unavailable(), 172},
  };
  for (const auto& [error, code] : rows) {
    EXPECT_EQ(static_cast<int>(error_code(error)), code) << error.code();
  }
  EXPECT_EQ(DocumentError::cancelled().kind(), DocumentError::Kind::Cancelled);
}

// However deep a failure arose, the session error holds each family one level deep.
TEST(DocumentErrorTest, WrappingKeepsOneLevel) {
  // The kind says which family the session error holds and the code says which failure it was.
  // Both are given, because a lost level of unwrapping can leave the code right and the kind
  // wrong.
  struct Case {
    DocumentError error;
    DocumentError::Kind kind;
    int code;
  };
  const ReadError wrong = ReadError::wrong_password();
  const FontError glyph = FontError::MissingGlyph{"F", U'x'};
  // The first eleven cases bring the same wrong password in by different routes, up to three
  // wrappers deep, and all must end as Read with code 13. The glyph cases do the same for Font
  // with 106. A SaveError holding an editing error becomes Op, as with SavedNotRebased and 25, and
  // stays Save only for failures of its own, such as RequiresRewrite with 93.
  const Case cases[] = {
      {wrong, DocumentError::Kind::Read, 13},
      {OpError(wrong), DocumentError::Kind::Read, 13},
      {SaveError(OpError(wrong)), DocumentError::Kind::Read, 13},
      {SaveError(wrong), DocumentError::Kind::Read, 13},
      {OpError(FontError(wrong)), DocumentError::Kind::Read, 13},
      {SaveError(OpError(FontError(wrong))), DocumentError::Kind::Read, 13},
      {FontError(wrong), DocumentError::Kind::Read, 13},
      {BuildError(wrong), DocumentError::Kind::Read, 13},
      {ModelError(wrong), DocumentError::Kind::Read, 13},
      {InterchangeError(wrong), DocumentError::Kind::Read, 13},
      {InterchangeError(OpError(wrong)), DocumentError::Kind::Read, 13},
      {OpError(glyph), DocumentError::Kind::Font, 106},
      {SaveError(OpError(glyph)), DocumentError::Kind::Font, 106},
      {InterchangeError(OpError(glyph)), DocumentError::Kind::Font, 106},
      {OpError(OpError::Kind::NestedTransaction, ""), DocumentError::Kind::Op, 19},
      {SaveError(OpError(OpError::Kind::SavedNotRebased, "")), DocumentError::Kind::Op, 25},
      {SaveError(SaveError::RequiresRewrite{}), DocumentError::Kind::Save, 93},
      {SaveError(SaveError::EncryptedBase{}), DocumentError::Kind::Save, 11},
      {BuildError(BuildError::Kind::TextOverflow), DocumentError::Kind::Build, 127},
      {ModelError(ModelError::Kind::Cancelled), DocumentError::Kind::Model, 167},
      {InterchangeError(InterchangeError::Kind::Dtd), DocumentError::Kind::Interchange, 163},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.code());
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(static_cast<int>(error_code(c.error)), c.code);
    // The name function and the number function have to agree, so a caller may use either one.
    EXPECT_EQ(document_error_name(c.error), code_name(error_code(c.error)));
  }
  // The inner error itself can be reached at the top level, not just its code, although it came in
  // through an OpError.
  EXPECT_EQ(DocumentError(OpError(wrong)).get_if<ReadError>()->kind(),
            ReadError::Kind::WrongPassword);
}

}  // namespace
}  // namespace osmirapdf
