// Opening documents in PDFium over the engine's byte sources, and measuring pages.

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osmirapdf/testing/sources.hpp"
#include "support/documents.hpp"

namespace osmirapdf::render {
namespace {

using osmirapdf::testing::ScriptedSource;
using testing::FixturePage;

// Opens through the shared backend and turns a missing library into an ordinary error, so that the
// tests fail on their assertions and not on a null pointer.
std::expected<std::unique_ptr<RenderDocument>, RendererError> open(
    std::shared_ptr<cos::SharedSource> source, RenderOpenOptions options = {}) {
  const RenderBackend* backend = testing::pdfium_backend();
  if (backend == nullptr) return std::unexpected(RendererError::unavailable());
  return backend->open(std::move(source), options);
}

// Page 0 keeps the fixture's defaults. The others are 300 × 400 and carry rotations outside 0 to
// 270 as well as a crop box smaller than the page.
std::string measured_pages() {
  std::vector<FixturePage> pages(4);
  for (const auto& [index, extra] : {std::pair{1, "/Rotate 90"},
                                     std::pair{2, "/CropBox [10 20 110 70] /Rotate 540"},
                                     std::pair{3, "/Rotate -90"}}) {
    pages[index].media_box = "[0 0 300 400]";
    pages[index].extra = extra;
  }
  return testing::fixture_document(pages);
}

TEST(RenderOpenTest, CountsAndMeasuresPagesWithTheirOwnRotation) {
  auto document = open(osmirapdf::testing::memory_source(measured_pages()));
  ASSERT_TRUE(document.has_value()) << document.error().message();
  RenderDocument& doc = **document;
  EXPECT_EQ(doc.page_count(), 4u);
  EXPECT_EQ(doc.page_size(0).value(), (PageSize{612, 792, 0}));
  // 300 × 400 with one quarter turn swaps its sides.
  EXPECT_EQ(doc.page_size(1).value(), (PageSize{400, 300, 1}));
  // The crop box decides the size: 110 - 10 = 100 by 70 - 20 = 50. A rotation of 540 is 180 after
  // a full turn, so 2 quarter turns and no swap.
  EXPECT_EQ(doc.page_size(2).value(), (PageSize{100, 50, 2}));
  // -90 counts as 270, which is 3 quarter turns.
  EXPECT_EQ(doc.page_size(3).value(), (PageSize{400, 300, 3}));
  EXPECT_EQ(doc.page_size(4).error(), RendererError(RendererError::PageOutOfRange{4, 4}));
  // As a signed int, the type PDFium takes for page indexes, this value would become -1; it has to
  // be refused with the index unchanged in the error.
  EXPECT_EQ(doc.page_size(std::numeric_limits<std::uint32_t>::max()).error(),
            RendererError(RendererError::PageOutOfRange{std::numeric_limits<std::uint32_t>::max(), 4}));
  EXPECT_EQ(doc.limits(), RenderLimits{});
}

// Another thread holds the PDFium lock while the answers are read. An answer that needed the lock
// would hang the test here instead of failing it.
TEST(RenderOpenTest, CachedAnswersNeedNoLock) {
  RenderOpenOptions options;
  options.limits.max_render_side = 100;
  auto document = open(osmirapdf::testing::chunked_source(measured_pages()), options);
  ASSERT_TRUE(document.has_value()) << document.error().message();
  // Measures the page once while the lock is free; the later call for the same page has to be
  // answered from what this one stored.
  ASSERT_TRUE((*document)->page_size(1).has_value());

  std::promise<void> locked;
  std::promise<void> done;
  // Declared after the promises so that it is joined before they are destroyed.
  std::jthread holder([&] {
    const std::lock_guard lock(pdfium_lock());
    locked.set_value();
    done.get_future().wait();
  });
  // Waits until the lock is really taken; otherwise the calls below could run before the other
  // thread got it.
  locked.get_future().wait();
  // Expectations and not assertions from here on: an early return would skip done.set_value(), and
  // joining the thread would then wait for ever.
  EXPECT_EQ((*document)->page_count(), 4u);
  EXPECT_EQ((*document)->limits().max_render_side, 100u);
  EXPECT_EQ((*document)->page_size(1).value(), (PageSize{400, 300, 1}));
  done.set_value();
}

// An empty page tree is a valid document, so the open succeeds and only asking for a page fails.
TEST(RenderOpenTest, DocumentsWithoutPagesCountNone) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.table("/Size 3 /Root 1 0 R");
  auto document = open(osmirapdf::testing::memory_source(pdf.bytes()));
  ASSERT_TRUE(document.has_value()) << document.error().message();
  EXPECT_EQ((*document)->page_count(), 0u);
  EXPECT_EQ((*document)->page_size(0).error(), RendererError(RendererError::PageOutOfRange{0, 0}));
}

TEST(RenderOpenTest, WhatPdfiumCannotOpenIsABackendFailure) {
  const std::string whole = measured_pages();
  // Four kinds of broken input: no bytes at all, a header with nothing usable after it, bytes
  // without a header, and a real document cut off after 40 bytes.
  for (const std::string& bytes : {std::string(), std::string("%PDF-1.7\ngarbage"),
                                   std::string(4096, '\xff'), whole.substr(0, 40)}) {
    auto document = open(osmirapdf::testing::memory_source(bytes));
    ASSERT_FALSE(document.has_value());
    const auto* backend = document.error().get_if<RendererError::Backend>();
    ASSERT_NE(backend, nullptr) << document.error().message();
    EXPECT_EQ(backend->operation, "open");
    // PDFium's error codes run from 0 to 6 and 0 means success, so a failure has to carry one of
    // the others.
    EXPECT_GE(backend->number, 1u);
    EXPECT_LE(backend->number, 6u);
  }
}

TEST(RenderOpenTest, APasswordWithAZeroByteIsRefusedUnchanged) {
  RenderOpenOptions options;
  // The explicit length of 9 keeps the zero byte and what follows it. PDFium takes a C string and
  // would see just "pass". The document is not encrypted, so the refusal cannot come from a failed
  // decryption.
  options.password = syntax::SecretBytes(std::string_view("pass\0word", 9));
  auto document = open(osmirapdf::testing::memory_source(measured_pages()), options);
  ASSERT_FALSE(document.has_value());
  EXPECT_EQ(document.error(), RendererError(RendererError::WrongPassword{}));
}

TEST(RenderOpenTest, ASourceShorterThanItsLengthFailsTheOpen) {
  const std::string bytes = measured_pages();
  auto source = std::make_shared<ScriptedSource>(bytes);
  // The source promises 1000 bytes more than it has. Running out of them must be reported as the
  // source's fault, not as a document PDFium could not parse.
  source->claim_length(bytes.size() + 1000);
  auto document = open(cos::share_source(source));
  ASSERT_FALSE(document.has_value());
  EXPECT_EQ(document.error(),
            RendererError(RendererError::Source{{"the source ended before its length"}}));
}

TEST(RenderOpenTest, MissingBytesArePendingUntilSupplied) {
  // A catalog long enough to hold bytes 100 to 299, which PDFium must read to open.
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /Padding (" + std::string(400, 'x') + ") >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
  pdf.table("/Size 4 /Root 1 0 R");
  auto source = std::make_shared<ScriptedSource>(pdf.bytes());
  // Two neighbouring gaps cover bytes 100 to 299, inside the padding string of the catalog.
  source->withhold(100, 100).withhold(200, 100);
  const auto shared = cos::share_source(source);

  auto pending = open(shared);
  ASSERT_FALSE(pending.has_value());
  const auto* data = pending.error().get_if<RendererError::DataPending>();
  ASSERT_NE(data, nullptr) << pending.error().message();
  ASSERT_FALSE(data->ranges.empty());
  // How the missing bytes are split into ranges is left open; each has to start within the gaps
  // and end within the file.
  for (const cos::ByteRange& range : data->ranges) {
    EXPECT_GE(range.offset, 100u);
    EXPECT_LT(range.offset, 300u);
    EXPECT_LE(range.offset + range.length, pdf.size());
  }
  source->supply_all();
  // Nothing of the first attempt is reused but the source: once the bytes are there, the caller
  // simply opens again.
  auto opened = open(shared);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ((*opened)->page_size(0).value(), (PageSize{200, 100, 0}));
}

TEST(RenderOpenTest, AFailedReadFailsTheOperationEvenWhenThePageLoaded) {
  // A content stream long enough that opening reads none of its middle.
  FixturePage page;
  // The padding is blanks, which draw nothing, so the page can load without them and PDFium itself
  // need not report an error.
  page.content = "0 0 1 rg 10 10 100 100 re f " + std::string(6000, ' ');
  const std::string bytes = testing::fixture_document({page});
  // Object 4 is the page's content stream in the fixture's numbering.
  const std::size_t content = bytes.find("4 0 obj");
  ASSERT_NE(content, std::string::npos);
  auto source = std::make_shared<ScriptedSource>(bytes);
  // The failing 20 bytes lie halfway through the padding, so opening succeeds and the failure
  // first shows when page_size loads the page.
  source->fail(content + 3000, 20);
  auto document = open(cos::share_source(source));
  ASSERT_TRUE(document.has_value()) << document.error().message();
  auto size = (*document)->page_size(0);
  ASSERT_FALSE(size.has_value());
  EXPECT_EQ(size.error().kind(), RendererError::Kind::Source);
}

}  // namespace
}  // namespace osmirapdf::render
