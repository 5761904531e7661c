/*
 * Checks how failures become the kind and message an answer carries, and how element identifiers
 * become texts. Renderer errors go through a table that pairs each one with its expected kind and
 * full wording. Refused edits and saves keep the code of their cause but take the kind of the
 * refused operation. Identifiers are compared with the model's own writer and parser, so the
 * engine's texts must be ones the model can read back.
 */
#include "osmirapdf/engine/edits/edit_answers.hpp"

#include <gtest/gtest.h>

#include "osmirapdf/engine/jobs/print_bands.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/render/error.hpp"

namespace osmirapdf::engine {
namespace {

using Kind = protocol::ErrorKind;
using Error = render::RendererError;

TEST(EditAnswersTest, RendererFailuresGiveTheirCodesKindsAndReasons) {
  struct Case {
    Error error;
    Kind kind;
    std::string_view message;
  };
  // Kind and code are separate: a missing password and a wrong one share the kind WrongPassword,
  // and only the text before the colon tells them apart. Likewise a bad argument and a buffer of
  // the wrong size both give Protocol and invalid-argument.
  const Case cases[] = {
      {Error::TooLarge{20'000, 10, 16'384, "pixels per side"}, Kind::TooLarge,
       "render-too-large: 20000 × 10 exceeds the limit of 16384 pixels per side"},
      {Error::invalid("the tile extends past the page"), Kind::Protocol,
       "invalid-argument: the tile extends past the page"},
      {Error::BufferSize{40, 4}, Kind::Protocol,
       "invalid-argument: the buffer holds 4 bytes where 40 are needed"},
      {Error::PageOutOfRange{3, 2}, Kind::PageOutOfRange,
       "page-index-out-of-range: page 3 is not below the page count 2"},
      {Error::PasswordRequired{}, Kind::WrongPassword,
       "password-required: the document needs a password"},
      {Error::WrongPassword{}, Kind::WrongPassword, "wrong-password: the password is wrong"},
      {Error::DataPending{{cos::ByteRange{0, 10}}}, Kind::Io,
       "data-pending: bytes not delivered yet: 10 at 0"},
      {Error::backend(3, "render"), Kind::RenderFailed, "render-failed: pdfium failed to render (3)"},
      {Error::unavailable(), Kind::RenderUnavailable,
       "render-backend-unavailable: pdfium is not available"},
      // Nothing to add to the code.
      {Error::Cancelled{}, Kind::Cancelled, "cancelled"},
  };
  for (const auto& c : cases) {
    const BandRefusal refusal = render_refusal(c.error);
    // The message is printed on a mismatch because the kind alone would not tell which row failed.
    EXPECT_EQ(refusal.kind, c.kind) << c.message;
    EXPECT_EQ(refusal.message, c.message);
  }
}

TEST(EditAnswersTest, ARefusalCarriesItsCode) {
  // The refusal's kind even for a code whose own kind is another.
  EXPECT_EQ(edit_refused_from_error(ErrorCode::LimitExceeded), (Refusal{Kind::EditRefused, ErrorCode::LimitExceeded}));
  EXPECT_EQ(edit_refused_from_error(OwnFailure::EditForbidden), (Refusal{Kind::EditRefused, OwnFailure::EditForbidden}));
  // The same cause as in the first check, now under the save's kind: the kind follows the
  // operation and not the code.
  EXPECT_EQ(save_refused_from_error(ErrorCode::LimitExceeded), (Refusal{Kind::SaveRefused, ErrorCode::LimitExceeded}));
}

TEST(EditAnswersTest, ElementIdentifiersBecomeTheirTextsInOrder) {
  using records::ElementId;
  using records::IdKind;
  // The first and third identifiers are equal on purpose: three texts must come back, so
  // duplicates are neither merged nor reordered.
  const ElementId ids[] = {ElementId::of_object(IdKind::Page, {12, 0}),
                           ElementId::of_object(IdKind::Page, {3, 1}),
                           ElementId::of_object(IdKind::Page, {12, 0})};
  const auto texts = element_id_texts(ids);
  ASSERT_EQ(texts.size(), 3u);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i], model::element_id_text(ids[i]));
    // Parsing the text must give the identifier back, so both the object number and the generation
    // have to be in it.
    EXPECT_EQ(model::parse_element_id(texts[i]), ids[i]);
  }
  EXPECT_NE(texts[0], texts[1]);
  EXPECT_TRUE(element_id_texts({}).empty());
}

}  // namespace
}  // namespace osmirapdf::engine
