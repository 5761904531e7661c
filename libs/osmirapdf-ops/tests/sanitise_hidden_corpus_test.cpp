// The hidden-content plan of every corpus page applied and written with the page
// edit: each page it changed keeps its look but where glyphs went for being tiny,
// faint or covered, and its pdftotext words but the ones that went. The pages with
// removals are listed on the test's output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/content/write/scrub.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/sanitise/hidden/finder.hpp"
#include "osmirapdf/ops/sanitise/hidden/page_facts.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::hidden_corpus_test {
namespace {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;

// The page's pdftotext text without its white space: cutting glyphs out of a word
// moves where pdftotext breaks words, and taking a line away may change the order
// in which it reads the others, but what stays is all there was less what went.
std::string page_letters(const fs::path& file, std::size_t page) {
  const std::string number = std::to_string(page + 1);
  const auto text = kit::run_command({"pdftotext", "-f", number, "-l", number, file.string(), "-"});
  std::string letters;
  for (const char c : text.output) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\f') letters.push_back(c);
  }
  return letters;
}

bool holds_all_of(std::string whole, std::string part) {
  std::ranges::sort(whole);
  std::ranges::sort(part);
  return std::ranges::includes(whole, part);
}

// A changed page: where its look may change, in the view, and whether text went.
struct ChangedPage {
  std::size_t index = 0;
  std::vector<model::Rect> may_change;
  bool text_removed = false;
  std::map<std::string, std::size_t> items;  // "kind/subtype" to count
  model::PageGeometry geometry;
};

bool is_glyph_reason(const SanitiseItem& item) {
  return item.kind == SanitiseItemKind::HiddenText && item.subtype != "off-page";
}

std::string item_name(const SanitiseItem& item) {
  switch (item.kind) {
    case SanitiseItemKind::LayerContent:
      return "layer/" + item.subtype.value_or("");
    case SanitiseItemKind::OffPageContent:
      return "off-page/" + item.subtype.value_or("");
    case SanitiseItemKind::HiddenText:
      return "hidden-text/" + item.subtype.value_or("");
    default:
      return "alternate-text";
  }
}

// A view rectangle as pixels at 72 dpi of a render of the view, grown by 2 pixels.
kit::PixelRect pixels_of(const model::Rect& rect) {
  const double x0 = std::min(rect.x1, rect.x2);
  const double x1 = std::max(rect.x1, rect.x2);
  const double y0 = std::min(rect.y1, rect.y2);
  const double y1 = std::max(rect.y1, rect.y2);
  const auto clamp = [](double value) { return static_cast<int>(std::clamp(value, -1e6, 1e6)); };
  return kit::PixelRect{clamp(std::floor(x0)) - 2, clamp(std::floor(y0)) - 2, clamp(std::ceil(x1)) + 2,
                        clamp(std::ceil(y1)) + 2};
}

void check_corpus_file(const fs::path& file) {
  auto document = ::osmirapdf::testing::open_session(kit::read_file(file), testing::ops_services());
  ASSERT_TRUE(document.has_value());
  auto tree = model::read_page_tree(document->reader());
  ASSERT_TRUE(tree.has_value());
  auto options = sanitise_options(document->store());
  ASSERT_TRUE(options.has_value());
  WorkBudget budget;
  UnreadableContentCache cache;
  std::vector<ChangedPage> changed;
  for (std::size_t index = 0; index < tree->pages.size(); ++index) {
    auto found = find_hidden_content(*document, *tree, index, *options, budget, cache);
    ASSERT_TRUE(found.has_value()) << index << ": " << found.error().message();
    if (!found->plan) continue;
    const content::ScrubRequest request = removal_request(found->findings);
    if (request.empty()) continue;
    ChangedPage page;
    page.index = index;
    page.geometry = *model::page_geometry(model::page_at(*tree, index));
    content::PageContent& content = found->plan->content;
    for (const auto& [id, items] : found->findings.items) {
      for (const SanitiseItem& item : items) ++page.items[item_name(item)];
      const bool glyphs = std::ranges::any_of(items, is_glyph_reason);
      page.text_removed = page.text_removed || found->findings.text_cuts.contains(id) ||
                          std::ranges::any_of(items, [](const SanitiseItem& item) {
                            return item.subtype == "text" || item.kind == SanitiseItemKind::HiddenText;
                          });
      const content::ContentObject* object = content::find_content_object(content, id);
      if (glyphs && object != nullptr && object->bounds) page.may_change.push_back(*object->bounds);
    }
    for (const SanitiseItem& item : found->findings.page_items) ++page.items[item_name(item)];
    content::scrub_page_content(content, request);
    auto edit = content::open_page_edit(document->store(), tree->pages[index]);
    ASSERT_TRUE(edit.has_value());
    const auto outputs = content::serialize_page_content(content, false);
    ASSERT_TRUE(content::replace_content_streams(*edit, content.segments, outputs).has_value());
    changed.push_back(std::move(page));
  }
  if (changed.empty()) return;

  syntax::Bytes bytes;
  save::SaveOptions save_options;
  ASSERT_TRUE(save::full_rewrite(save::FullRewriteRequest{document->store(), {}, {}, {}, save_options}, bytes).has_value());
  const kit::TempDir folder;
  const fs::path saved = folder.path() / file.filename();
  kit::write_file(saved, bytes);
  EXPECT_EQ(kit::run_command({"qpdf", "--check", saved.string()}).exit_code, 0);

  for (const ChangedPage& page : changed) {
    SCOPED_TRACE("page " + std::to_string(page.index + 1));
    std::cout << "[removals] " << file.filename().string() << " page " << page.index + 1 << ":";
    for (const auto& [name, count] : page.items) std::cout << " " << name << " " << count;
    std::cout << "\n";

    const std::string before_text = page_letters(file, page.index);
    const std::string after_text = page_letters(saved, page.index);
    if (page.text_removed) {
      EXPECT_TRUE(holds_all_of(before_text, after_text)) << after_text;
    } else {
      EXPECT_EQ(after_text, before_text);
    }

    const ViewSize view = view_size(page.geometry);
    for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
      const auto before = kit::render_page(renderer, file, static_cast<int>(page.index) + 1);
      const auto after = kit::render_page(renderer, saved, static_cast<int>(page.index) + 1);
      ASSERT_TRUE(before && after);
      ASSERT_EQ(before->width, after->width);
      ASSERT_EQ(before->height, after->height);
      // A renderer that draws the media box where the view is a smaller crop box
      // places the view elsewhere; the renderer that draws the crop box judges it.
      if (std::abs(before->width - view.width) >= 1.5 || std::abs(before->height - view.height) >= 1.5) continue;
      std::vector<kit::PixelRect> allowed;
      for (const model::Rect& rect : page.may_change) allowed.push_back(pixels_of(rect));
      EXPECT_EQ(kit::changed_pixels_outside(*before, *after, allowed), 0u)
          << (renderer == kit::Renderer::Pdftoppm ? "pdftoppm" : "mutool");
    }
  }
}

// In shards, each a test of its own: every page of the corpus is analysed.
constexpr std::size_t kShards = 8;

class HiddenContentCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HiddenContentCorpusTest, PlansChangeOnlyWhatWasHidden) {
  const auto files = kit::corpus_shard(GetParam(), kShards);
  if (files.empty()) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    check_corpus_file(file);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, HiddenContentCorpusTest, ::testing::Range<std::size_t>(0, kShards));

}  // namespace
}  // namespace osmirapdf::ops::hidden_corpus_test
