#pragma once

// Fixtures of the text extraction tests: a one-page document whose content, fonts
// and further objects are written as PDF text, opened as a document session.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "osmirapdf/text/page_text.hpp"

namespace osmirapdf::text::page_testing {

// Objects: 1 catalog, 2 pages, 3 page, 4 content, then `extra` from 5 on. The page's
// resources are given as text (fonts usually refer to the extra objects).
inline std::string one_page_pdf(const std::string& content, const std::string& resources,
                                const std::vector<std::string>& extra = {},
                                const std::string& page_entries = "") {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + resources +
                    " /Contents 4 0 R " + page_entries + " >>");
  pdf.object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                    "\nendstream");
  for (std::size_t i = 0; i < extra.size(); ++i)
    pdf.object(static_cast<std::uint32_t>(5 + i), extra[i]);
  pdf.table("/Size " + std::to_string(5 + extra.size()) + " /Root 1 0 R");
  return pdf.bytes();
}

inline std::string stream_text(const std::string& data, const std::string& entries = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data +
         "\nendstream";
}

// A ToUnicode CMap mapping one-byte codes to UTF-16 hex texts.
inline std::string to_unicode_cmap(const std::vector<std::pair<std::string, std::string>>& map) {
  std::string text =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n" +
      std::to_string(map.size()) + " beginbfchar\n";
  for (const auto& [code, unicode] : map) text += "<" + code + "> <" + unicode + ">\n";
  return text + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
}

struct OpenedPage {
  std::optional<Document> document;
  std::optional<model::PageTree> tree;
  FontCache fonts;

  std::expected<PageText, cos::ReadError> extract(content::ContentVisitor* inner = nullptr) {
    return extract_page_text(*document, fonts, model::page_at(*tree, 0), inner);
  }
};

inline std::unique_ptr<OpenedPage> open_page(std::string bytes, cos::OpenOptions options = {}) {
  // The text library needs no session services: the document is built over the reader.
  auto reader = cos::open_reader(
      osmirapdf::testing::memory_source(std::move(bytes)), options);
  EXPECT_TRUE(reader.has_value());
  if (!reader) return nullptr;
  auto opened = std::make_unique<OpenedPage>(OpenedPage{
      Document(cos::ObjectStore(std::move(*reader)), DocumentServices{}), std::nullopt, FontCache{}});
  auto tree = model::read_page_tree(opened->document->reader());
  EXPECT_TRUE(tree.has_value());
  if (tree) opened->tree = std::move(*tree);
  return opened;
}

// The page's text, which the test expects to be extracted.
inline PageText page_text(const std::string& content, const std::string& resources,
                          const std::vector<std::string>& extra = {},
                          const std::string& page_entries = "") {
  auto page = open_page(one_page_pdf(content, resources, extra, page_entries));
  auto text = page->extract();
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message());
  return text ? std::move(*text) : PageText{};
}

inline const std::string kHelvetica = "<< /Font << /F1 5 0 R >> >>";
inline const std::string kHelveticaFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

}  // namespace osmirapdf::text::page_testing
