// Opens arbitrary bytes as a PDF file (repair allowed), extracts the text of its first
// pages and writes their page-text answers, under small limits so that one hostile
// input costs little time and memory. Besides the sanitizers, it traps when an
// answer is not the JSON object it must be or a span's glyphs lie outside the page.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/text/page_text.hpp"
#include "osmirapdf/text/page_text_answer.hpp"

#include "fuzz_support.hpp"

namespace {

using namespace osmirapdf;

using fuzz::check;

cos::OpenOptions fuzz_options() {
  cos::OpenOptions options = fuzz::fuzz_open_options();
  options.limits.max_content_operations = 200'000;
  options.limits.max_form_nesting = 8;
  return options;
}

constexpr std::size_t kPages = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto reader = cos::open_reader(
      cos::share_source(std::make_shared<cos::MemoryByteSource>(
          std::string(reinterpret_cast<const char*>(data), size))),
      fuzz_options());
  if (!reader) return 0;
  Document document(cos::ObjectStore(std::move(*reader)), DocumentServices{});
  auto tree = model::read_page_tree(document.reader());
  if (!tree) return 0;
  // One font cache for every page, as the engine keeps one per document.
  text::FontCache& fonts = text::page_text_fonts(document);
  for (std::size_t i = 0; i < tree->pages.size() && i < kPages; ++i) {
    auto page = text::extract_page_text(document, fonts, model::page_at(*tree, i));
    if (!page) continue;
    for (const text::ExtractedSpan& span : page->spans)
      check(span.glyph_start < span.glyph_end && span.glyph_end <= page->glyphs.size());
    const std::string answer = text::page_text_answer(*page);
    check(answer.size() >= 2 && answer.front() == '{' && answer.back() == '}');
  }
  return 0;
}
