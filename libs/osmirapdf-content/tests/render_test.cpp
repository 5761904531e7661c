// Operations appended at the end of real pages, and of pages whose content ends in
// something the lexer skipped, are drawn by both trusted renderers, and nothing else
// on the page changes.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/incremental_update.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/pdfinfo.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::content {
namespace {

namespace fs = std::filesystem;
using syntax::Object;
using syntax::ObjectId;
using osmirapdf::testing::PixelRect;
using osmirapdf::testing::Renderer;

// Throws instead of returning an error, so a file that does not open ends the test with the
// reader's message.
cos::Reader open_bytes(const std::string& bytes) {
  auto reader = cos::open_reader(osmirapdf::testing::memory_source(bytes), {});
  if (!reader) throw std::runtime_error(reader.error().message());
  return std::move(*reader);
}

// A red square 30 points wide, 10 points in from the page's lower-left corner.
std::vector<ContentOp> red_square(std::uint64_t anchor) {
  // The q and Q pair keeps the red fill colour from leaking into whatever is drawn later.
  std::vector<ContentOp> ops;
  ops.push_back(content_op_from_text("q", {}));
  ops.push_back(content_op_from_text("rg", {1, 0, 0}));
  ops.push_back(content_op_from_text("re", {10, 10, 30, 30}));
  ops.push_back(content_op_from_text("f", {}));
  ops.push_back(content_op_from_text("Q", {}));
  // All five operations share one source position, so their order in the list alone decides the
  // order in which they are drawn.
  for (ContentOp& op : ops) op.token_start = anchor;
  return ops;
}

// The base file with the square appended to the page's content as an update.
std::string with_square(const std::string& base, ObjectId page_id) {
  // The page's existing streams are never rewritten: changed segments become new objects, and only
  // the page dictionary is replaced, under its own number. The page tree therefore needs no
  // change.
  const cos::Reader reader = open_bytes(base);
  auto page = cos::resolve_reference(reader, page_id.number, page_id.generation);
  EXPECT_TRUE(page);
  syntax::Dictionary dict = *(*page)->as_dictionary();
  auto content = load_page_content(reader, dict, model::ElementId{});
  EXPECT_TRUE(content);
  EXPECT_FALSE(content->segments.empty());
  // The page's own state is saved first and restored before the square, since
  // real pages change the CTM without q (TeX scales the whole page, for one).
  ContentOp save = content_op_from_text("q", {});
  // Position 0 ties the q to the start of the content, while the Q and the square take the
  // position just past its last byte.
  save.token_start = 0;
  content->ops.insert(content->ops.begin(), std::move(save));
  ContentOp restore = content_op_from_text("Q", {});
  restore.token_start = content->source_text.size();
  content->ops.push_back(std::move(restore));
  for (ContentOp& op : red_square(content->source_text.size())) content->ops.push_back(std::move(op));
  // The q falls in the first segment and the Q and square in the last, so both are marked for
  // writing. With a single segment both lines set the same flag.
  content->segment_changed.front() = 1;
  content->segment_changed.back() = 1;

  // The trailer's Size is one more than the highest object number in use, so it is the first free
  // number for the new streams.
  auto next = static_cast<std::uint32_t>(*syntax::dict_get_int(reader.trailer(), "Size"));
  std::vector<std::pair<ObjectId, Object>> objects;
  syntax::Array contents;
  for (const SegmentOutput& output : serialize_page_content(*content, false)) {
    const ContentSegment& segment = content->segments[output.segment];
    // An output without bytes is an untouched segment, so its existing stream is referenced again.
    // The array must follow the output order, because the streams of Contents are read as one
    // sequence.
    if (!output.bytes) {
      contents.push_back(Object(*segment.object));
      continue;
    }
    const ObjectId id{next++, 0};
    objects.emplace_back(id, Object(syntax::Stream(syntax::Dictionary(), *output.bytes)));
    contents.push_back(Object(id));
  }
  syntax::dict_set_object(dict, "Contents", Object(std::move(contents)));
  objects.emplace_back(page_id, Object(std::move(dict)));
  const ObjectId root = *syntax::dict_get(reader.trailer(), "Root")->as_reference();
  return osmirapdf::testing::append_update(base, objects, root);
}

// Both renderers draw the square on page (from 1) of height points, and change no
// pixel away from it.
void expect_square_drawn(const std::string& base, ObjectId page_id, int page, int height) {
  osmirapdf::testing::TempDir dir;
  const fs::path before_file = dir.path() / "before.pdf";
  const fs::path after_file = dir.path() / "after.pdf";
  osmirapdf::testing::write_file(before_file, base);
  osmirapdf::testing::write_file(after_file, with_square(base, page_id));
  // The square covers 10 to 40 points on both axes, and 2 pixels of margin allow for soft edges.
  // Pixel rows count from the top, so at height 200 the rectangle is 8, 158 to 42, 192.
  const PixelRect square{8, height - 42, 42, height - 8};
  for (const Renderer renderer : {Renderer::Pdftoppm, Renderer::Mutool}) {
    SCOPED_TRACE(renderer == Renderer::Pdftoppm ? "pdftoppm" : "mutool");
    const auto before = osmirapdf::testing::render_page(renderer, before_file, page);
    const auto after = osmirapdf::testing::render_page(renderer, after_file, page);
    ASSERT_TRUE(before && after);
    // The middle of the square is 10 + 30 / 2 = 25 points from the left and bottom edges.
    const std::uint8_t* centre = after->at(25, height - 25);
    // The limits accept any clear red rather than exactly 255 0 0, so small colour differences
    // between the renderers do not matter.
    EXPECT_TRUE(centre[0] > 200 && centre[1] < 60 && centre[2] < 60)
        << int(centre[0]) << " " << int(centre[1]) << " " << int(centre[2]);
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(*before, *after, {square}), 0u);
  }
}

TEST(RenderTest, SquareAppendedAfterContentThatEndsBadlyIsDrawn) {
  // Each ending could swallow or spoil what is appended after it: an open comment, stray operands,
  // an unclosed string or array, an inline image without EI. The empty one is the plain case for
  // comparison.
  for (const std::string ending :
       {"", " % see (", " %%", " 1 2 3", " (never closed", " [1 2", " BI /W 1 /H 1 ID xx"}) {
    SCOPED_TRACE(ending);
    // The blue square at 100 to 150 lies well away from the red one, so losing or recolouring it
    // shows up as changed pixels outside the rectangle.
    const std::string body = "0 0 1 rg 100 100 50 50 re f" + ending;
    osmirapdf::testing::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    // Length counts the body alone; the line breaks after stream and before endstream are not part
    // of it.
    pdf.object(4, "<< /Length " + std::to_string(body.size()) + " >>\nstream\n" + body +
                      "\nendstream");
    pdf.table("/Size 5 /Root 1 0 R");
    expect_square_drawn(pdf.bytes(), ObjectId{3, 0}, 1, 200);
  }
}

TEST(RenderTest, SquareAppendedToRealPagesIsDrawn) {
  for (const auto& [name, page] : {std::pair{"wasydoc.pdf", 2}, {"gnuplot.pdf", 3}}) {
    SCOPED_TRACE(name);
    // The qpdf copy has each object written on its own and its streams uncompressed. Page numbers,
    // object numbers and bytes are all taken from this copy, not from the corpus file, so they
    // agree with each other.
    const fs::path file = osmirapdf::testing::corpus_file(name);
    const auto made = osmirapdf::testing::qpdf_copy(
        file, {"--object-streams=disable", "--compress-streams=n"});
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(made.made));
    const fs::path& flat = made.path;
    const std::string base = osmirapdf::testing::read_file(flat);
    const cos::Reader reader = open_bytes(base);
    const auto listed = osmirapdf::testing::cached_command({"qpdf", "--show-pages", flat.string()});
    // "page N: n g R" lines.
    const std::string marker = "page " + std::to_string(page) + ": ";
    // The colon in the marker keeps page 2 from matching page 20.
    const std::size_t at = listed.output.find(marker);
    ASSERT_NE(at, std::string::npos);
    // The conversion stops at the first character that is not a digit, so "15 0 R" gives 15. The
    // generation is taken as 0, which is what qpdf writes in its copies.
    const auto number = static_cast<std::uint32_t>(std::stoul(listed.output.substr(at + marker.size())));
    const double height = osmirapdf::testing::pdfinfo_pages(flat, page).at(page).height;
    // Adding 0.5 before the cast rounds to the nearest whole pixel: a height of 841.89 gives 842.
    expect_square_drawn(base, ObjectId{number, 0}, page, static_cast<int>(height + 0.5));
  }
}

}  // namespace
}  // namespace osmirapdf::content
