// The page-text answer: the text extractor's runs, quads and glyph texts for one page,
// with the decoded fonts kept between queries on an unchanged document, and the
// copies of the document's reading state that other threads read pages from.

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/warning.hpp"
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

// The object budget of a copy: its thread reads the pages it is given and the fonts
// and resources they share, not the whole document.
constexpr std::size_t kCopyObjectBudget = std::size_t{4} << 20;

// What a copy of the reading state holds: the copy, and how many of its warnings the
// document has already been given.
struct ReadingCopy {
  std::unique_ptr<Document> document;
  std::size_t warnings_passed = 0;
};

// The copies of a document's reading state that the helper threads read page texts
// from, one per helper. Dropped with the document's other derived caches, so that a
// copy never outlives the content it was made of.
struct PageTextCopies {
  std::vector<ReadingCopy> copies;
  std::uint64_t tag = 0;
};

// A reader of the same file, the same overlay and the same security state, whose
// caches start empty: the object streams' states are extended in place as members
// are read, and a cached object shared with the original would look held by a
// reader to both and never be let go.
ReadingCopy copy_of(const Document& document) {
  cos::ObjectStore store = document.store();
  // The caches are the reader's mutable state.
  const cos::Reader& reader = store.reader();
  reader.object_cache = cos::ObjectCache(reader.index().size(), kCopyObjectBudget);
  reader.object_stream_cache.clear();
  reader.nesting_depth = 0;
  reader.recorded_loads = nullptr;
  ReadingCopy copy;
  copy.warnings_passed = reader.warnings.warnings().size();
  copy.document = std::make_unique<Document>(std::move(store), document.services());
  return copy;
}

}  // namespace

std::vector<const Document*> page_text_copies(const Document& document, std::size_t count) {
  auto& held = document.derived<PageTextCopies>();
  if (held.tag != document.change_counter()) {
    held.copies.clear();
    held.tag = document.change_counter();
  }
  while (held.copies.size() < count) held.copies.push_back(copy_of(document));
  std::vector<const Document*> copies;
  copies.reserve(count);
  for (std::size_t i = 0; i < count; ++i) copies.push_back(held.copies[i].document.get());
  return copies;
}

void pass_copies_warnings(const Document& document) {
  for (ReadingCopy& copy : document.derived<PageTextCopies>().copies) {
    const cos::WarningSink& sink = copy.document->reader().warnings;
    const auto& recorded = sink.warnings();
    // The copy's own mark of its cap is no warning of the document's.
    const std::size_t end = recorded.size() - (sink.truncated() ? 1 : 0);
    for (std::size_t i = copy.warnings_passed; i < end; ++i) {
      // A strict reader's refusal already failed the page in the copy.
      (void)cos::warn(document.reader(), recorded[i]);
    }
    copy.warnings_passed = std::max(copy.warnings_passed, end);
  }
}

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
