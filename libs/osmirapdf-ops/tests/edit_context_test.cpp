/*
 * Opens a session twice, once with no image placer or appearance builder installed and once with
 * both, and checks that the edit context hands on those very objects, or null pointers where none
 * was installed.
 */
#include "osmirapdf/ops/dispatch/edit_context.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

class NoImages final : public ImageService {
 public:
  // The test compares pointers and places no image itself, so one fixed answer is enough for any
  // bytes.
  ImagePlacement place_image(cos::ObjectStore&, syntax::BytesView) const override { return NotAnImage{}; }
};

TEST(EditContextTest, ExecutorsMeetTheSessionsImagePlacerAndAppearanceBuilder) {
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>").object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.table("/Size 3 /Root 1 0 R");
  for (const bool installed : {false, true}) {
    DocumentServices services = testing::ops_services();
    const auto placer = std::make_shared<const NoImages>();
    if (installed) {
      services.images = placer;
      services.appearance = build::appearance_builder();
    }
    auto document = ::osmirapdf::testing::open_session(pdf.bytes(), services);
    ASSERT_TRUE(document.has_value());
    ASSERT_TRUE(begin(*document, std::nullopt, TagMark::Ordinary).has_value());
    auto context = edit_context_of(*document);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->images, installed ? placer.get() : nullptr);
    // The builder is asked for a second time here, so this equality needs both calls to yield the
    // same object.
    EXPECT_EQ(context->appearance, installed ? build::appearance_builder().get() : nullptr);
  }
}

}  // namespace
}  // namespace osmirapdf::ops
