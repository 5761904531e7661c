/*
 * Pairs sample renderer errors with the code name each has to map to, and checks that each also
 * has a message. Neither a document nor the PDFium library is involved.
 */
#include "osmirapdf/render/error.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace osmirapdf::render {
namespace {

TEST(RendererErrorTest, EveryVariantMapsToItsCode) {
  // Several errors may share a code: a refused argument and a buffer of the wrong size both answer
  // "invalid-argument".
  const std::vector<std::pair<RendererError, std::string_view>> cases = {
      {RendererError::TooLarge{16'385, 1, 16'384, "pixels per side"}, "render-too-large"},
      {RendererError::invalid("the tile is empty"), "invalid-argument"},
      {RendererError::BufferSize{400, 399}, "invalid-argument"},
      {RendererError::PageOutOfRange{3, 3}, "page-index-out-of-range"},
      {RendererError::PasswordRequired{}, "password-required"},
      {RendererError::WrongPassword{}, "wrong-password"},
      {RendererError::DataPending{{{100, 200}}}, "data-pending"},
      {RendererError::Source{{"gone"}}, "source"},
      {RendererError::backend(3, "open"), "render-failed"},
      {RendererError::unavailable(), "render-backend-unavailable"},
      {RendererError::Cancelled{}, "cancelled"},
  };
  for (const auto& [error, code] : cases) {
    // A mismatch prints the error's message, which tells which entry of the table failed.
    EXPECT_EQ(code_name(render_error_code(error)), code) << error.message();
    EXPECT_FALSE(error.message().empty());
  }
}

}  // namespace
}  // namespace osmirapdf::render
