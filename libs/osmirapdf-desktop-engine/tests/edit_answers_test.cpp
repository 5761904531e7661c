#include "osmirapdf/engine/edit_answers.hpp"

#include <gtest/gtest.h>

#include "osmirapdf/engine/print_bands.hpp"
#include "osmirapdf/render/error.hpp"

namespace osmirapdf::engine {
namespace {

using Kind = protocol::ErrorKind;
using Error = render::RendererError;

TEST(EditAnswersTest, RendererFailuresGiveTheirCodesAndKinds) {
  struct Case {
    Error error;
    Kind kind;
    std::string_view code;
  };
  const Case cases[] = {
      {Error::TooLarge{20'000, 10, 16'384, "pixels per side"}, Kind::TooLarge, "render-too-large"},
      {Error::invalid("bad rectangle"), Kind::Protocol, "invalid-argument"},
      {Error::BufferSize{40, 4}, Kind::Protocol, "invalid-argument"},
      {Error::PageOutOfRange{3, 2}, Kind::PageOutOfRange, "page-index-out-of-range"},
      {Error::PasswordRequired{}, Kind::WrongPassword, "password-required"},
      {Error::WrongPassword{}, Kind::WrongPassword, "wrong-password"},
      // The ranges still missing stay out of the answer.
      {Error::DataPending{{cos::ByteRange{0, 10}}}, Kind::Io, "data-pending"},
      {Error::backend(3, "render"), Kind::RenderFailed, "render-failed"},
      {Error::unavailable(), Kind::RenderUnavailable, "render-backend-unavailable"},
      {Error::Cancelled{}, Kind::Cancelled, "cancelled"},
  };
  for (const auto& c : cases) {
    const BandRefusal refusal = render_refusal(c.error);
    EXPECT_EQ(refusal.kind, c.kind) << c.code;
    EXPECT_EQ(refusal.message, c.code);
  }
}

TEST(EditAnswersTest, AnEditRefusalCarriesItsCode) {
  EXPECT_EQ(edit_refusal("edit-forbidden"), (EditRefusal{Kind::EditRefused, "edit-forbidden"}));
}

}  // namespace
}  // namespace osmirapdf::engine
