#pragma once

// Content written in a test, parsed and located over a small document's resources,
// and written back out as text, for the tests of content-object edits.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "osmirapdf/content/locator.hpp"
#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::content::testing {

// Resources (object 3): the font /F1, the ExtGState /GsF that sets it as its Font and
// /GsA that halves the fill alpha, and the indexed colour space /CS0.
class LocatingDocument {
 public:
  LocatingDocument() {
    osmirapdf::testing::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    pdf.object(3, "<< /Font << /F1 4 0 R >> /ExtGState << /GsF << /Font [4 0 R 12] >> "
                  "/GsA << /ca 0.5 >> >> /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <000000FF0000>] >> >>");
    pdf.object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.table("/Size 5 /Root 1 0 R");
    auto opened =
        cos::open_reader(osmirapdf::testing::memory_source(pdf.bytes()), {});
    if (!opened) throw std::runtime_error(opened.error().message());
    reader_ = std::make_unique<cos::Reader>(std::move(*opened));
    auto found = cos::resolve_reference(*reader_, 3, 0);
    if (!found) throw std::runtime_error(found.error().message());
    resources_ = *found;
  }

  // The text parsed as one stream of a 200 by 200 page and located.
  PageContent located(const std::string& text) const {
    const std::vector<DecodedStream> streams{{0, std::nullopt, text}};
    auto content = parse_content(model::ElementId{}, streams, {});
    EXPECT_TRUE(content.has_value());
    if (!content) return {};
    LocatorTarget target{*content, {}, {}, false};
    ContentObjectLocator locator(kPage, target);
    auto walked = walk_content(WalkContext(*reader_, locator), content->source_text, resources_,
                               ContentLocation{});
    EXPECT_TRUE(walked) << walked.error().message();
    return std::move(*content);
  }

  // The warnings a walk of the text raises, in order.
  std::vector<cos::WarningCode> walk_warnings(const std::string& text) const {
    struct Codes final : ContentVisitor {
      void on_warning(const cos::Warning& warning) override { codes.push_back(warning.code()); }
      std::vector<cos::WarningCode> codes;
    } visitor;
    auto walked = walk_content(WalkContext(*reader_, visitor), text, resources_, ContentLocation{});
    EXPECT_TRUE(walked) << walked.error().message();
    return std::move(visitor.codes);
  }

  static constexpr model::PageGeometry kPage{0, 0, 200, 200, 1, 0, false};

 private:
  std::unique_ptr<cos::Reader> reader_;
  syntax::SharedObject resources_;
};

// The operations written out, separated by single spaces.
inline std::string ops_text(std::span<const ContentOp> ops) {
  syntax::Bytes out;
  for (const ContentOp& op : ops) {
    if (!out.empty()) out.push_back(' ');
    write_op(op, out);
  }
  return out;
}

// The content as the writer gives it back, the untouched segments as they were.
inline std::string written(const PageContent& content) {
  std::string out;
  for (const SegmentOutput& output : serialize_page_content(content, false)) {
    const ContentSegment& segment = content.segments[output.segment];
    out += output.bytes ? *output.bytes
                        : content.source_text.substr(segment.start, segment.end - segment.start);
  }
  return out;
}

}  // namespace osmirapdf::content::testing
