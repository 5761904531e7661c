// The page-text answer: the text extractor's runs, quads and glyph texts for one page,
// with the decoded fonts kept between queries on an unchanged document.

#include <optional>

#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/worker/worker.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/text/page_text.hpp"
#include "osmirapdf/text/page_text_answer.hpp"
#include "queries/query_kinds.hpp"

namespace osmirapdf::engine::queries {

namespace {

// The document's page-text fonts, out for one query.
class Borrowed {
 public:
  explicit Borrowed(text::PageTextFonts& cache) : cache_(cache) { cache_.borrowed = true; }
  ~Borrowed() { cache_.borrowed = false; }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;

 private:
  text::PageTextFonts& cache_;
};

// The page tree as the page-text queries last read it. The front end asks for the
// text page by page, and reading the tree of a long document costs more than the
// text of one of its pages. Dropped with the document's other derived caches.
struct PageTextTree {
  std::optional<model::PageTree> tree;
  std::uint64_t tag = 0;
};

std::expected<const model::PageTree*, cos::ReadError> page_tree(const Document& document) {
  auto& cached = document.derived<PageTextTree>();
  if (!cached.tree || cached.tag != document.change_counter()) {
    auto tree = model::read_page_tree(document.reader());
    if (!tree) {
      cached.tree.reset();
      return std::unexpected(std::move(tree.error()));
    }
    cached.tree = std::move(*tree);
    cached.tag = document.change_counter();
  }
  return &*cached.tree;
}

}  // namespace

QueryAnswer page_text(const Document& document, std::uint32_t index) {
  auto tree = page_tree(document);
  if (!tree) return failed(tree.error());
  if (index >= (*tree)->page_count()) return failed(DocumentError::page_index_out_of_range());

  auto& cache = document.derived<text::PageTextFonts>();
  // Only the extractor could ask again while the cache is out, and it never does.
  if (cache.borrowed) return std::unexpected(OwnFailure::Internal);
  if (cache.tag != document.change_counter()) {
    cache.fonts = text::FontCache();
    cache.tag = document.change_counter();
  }
  const Borrowed borrowed(cache);
  auto extracted = text::extract_page_text(document, cache.fonts, model::page_at(**tree, index));
  if (!extracted) return failed(extracted.error());
  text::keep_text_on_page(*extracted);
  return text::page_text_answer(*extracted);
}

}  // namespace osmirapdf::engine::queries
