#include "osmirapdf/model/page_tree.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/page_list.hpp"
#include "osmirapdf/model/page_tree_writer.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using cos::ReadError;
using cos::Warning;
using syntax::Object;
using testing::open_bytes;
using testing::open_objects;
using testing::PdfFixture;
using testing::ref;
namespace warning = cos::warning;

std::vector<std::string> id_texts(const PageTree& tree) {
  std::vector<std::string> texts;
  for (const ElementId& id : tree.ids) texts.push_back(element_id_text(id));
  return texts;
}

// Counting the pages of a fresh reader of the same file gives what the full read gives:
// the same number with the same warnings, or the same failure.
void expect_count_agrees(const std::function<cos::Reader()>& open) {
  const cos::Reader listed = open();
  const auto tree = read_page_tree(listed);
  const cos::Reader counted = open();
  const auto count = count_pages(counted);
  ASSERT_EQ(count.has_value(), tree.has_value());
  if (tree) {
    EXPECT_EQ(*count, tree->page_count());
  } else {
    EXPECT_EQ(count.error().kind(), tree.error().kind());
    EXPECT_EQ(count.error().message(), tree.error().message());
  }
  EXPECT_EQ(cos::recorded_warnings(counted), cos::recorded_warnings(listed));
  EXPECT_EQ(counted.nesting_depth, 0u);
}

void expect_count_agrees(const std::vector<std::string>& objects) {
  expect_count_agrees([&] { return open_objects(objects); });
}

TEST(PageTreeTest, FlattensTheTreeWithInheritedAttributesAndIds) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R << /Type /Page >>] /Count 4 /MediaBox [0 0 612 792]"
      " /Resources 6 0 R >>",
      "<< /Type /Pages /Kids 7 0 R /Rotate 90 >>",
      "<< /Type /Page /Rotate null >>",
      "<< /Type /Page /Kids [] >>",  // typed as a page: its Kids do not count
      "<< /Font << >> >>",
      "[4 0 R << /MediaBox [0 0 10 10] >>]",
  });
  auto tree = read_page_tree(reader);
  ASSERT_TRUE(tree.has_value()) << tree.error().message();
  EXPECT_EQ(id_texts(*tree), (std::vector<std::string>{"p4.0", "p7.0/1", "p5.0", "p2.0/Kids/2"}));
  EXPECT_TRUE(cos::recorded_warnings(reader).empty());
  ASSERT_EQ(tree->page_count(), 4u);
  ASSERT_EQ(tree->caches.size(), 4u);

  const auto& pages = tree->pages;
  EXPECT_EQ(pages[0].object, (syntax::ObjectId{4, 0}));
  EXPECT_EQ(pages[0].location, std::nullopt);
  EXPECT_EQ(pages[1].object, std::nullopt);
  EXPECT_EQ(pages[1].location, (PageLocation{syntax::ObjectId{7, 0}, {PathStep::index(1)}}));

  // /Rotate null inherits the node's 90; an own MediaBox makes a record of its own
  // that keeps the inherited Rotate; pages that set nothing share their parent's.
  EXPECT_EQ(*pages[0].inherited->rotate, Object(90));
  EXPECT_EQ(*pages[0].inherited->media_box, *pages[2].inherited->media_box);
  EXPECT_EQ(*pages[1].inherited->rotate, Object(90));
  EXPECT_EQ(*pages[1].inherited->media_box,
            Object(syntax::Array{Object(0), Object(0), Object(10), Object(10)}));
  EXPECT_EQ(pages[2].inherited.get(), pages[3].inherited.get());
  EXPECT_EQ(pages[2].inherited->rotate, nullptr);
  for (const PageEntry& page : pages) {
    const auto written = inherited_resources(reader, *page.inherited);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(**written, ref(6));  // kept as the raw reference
    const auto resources = page_resources(reader, page);
    ASSERT_TRUE(resources.has_value());
    ASSERT_NE(*resources, nullptr);
    EXPECT_TRUE(syntax::dict_contains(**resources, "Font"));
  }

  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto handle = page_by_id(*tree, tree->ids[i]);
    ASSERT_TRUE(handle.has_value());
    EXPECT_EQ(handle->index, i);
    EXPECT_EQ(handle->entry, &pages[i]);
  }
  EXPECT_FALSE(page_by_id(*tree, ElementId::of_object(IdKind::Page, {3, 0})).has_value());
  EXPECT_FALSE(page_by_id(*tree, ElementId::of_object(IdKind::Annot, {4, 0})).has_value());
}

TEST(PageTreeTest, LocatesDirectRootsFromTheCatalogOrTheTrailer) {
  const cos::Reader in_catalog =
      open_objects({"<< /Pages << /Kids [<< /Type /Page >> << >>] >> >>"});
  auto tree = read_page_tree(in_catalog);
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(id_texts(*tree), (std::vector<std::string>{"p1.0/Pages/Kids/0", "p1.0/Pages/Kids/1"}));

  PdfFixture pdf;
  pdf.object(1, "<< >>");
  pdf.table("/Size 2 /Root << /Pages << /Kids [<< /Type /Page >>] >> >>");
  const cos::Reader in_trailer = open_bytes(pdf.bytes());
  tree = read_page_tree(in_trailer);
  ASSERT_TRUE(tree.has_value());
  ASSERT_EQ(tree->page_count(), 1u);
  EXPECT_EQ(tree->pages[0].location, (PageLocation{TrailerHolder{},
                                                   {PathStep::name("Root"), PathStep::name("Pages"),
                                                    PathStep::name("Kids"), PathStep::index(0)}}));
  EXPECT_TRUE(page_by_id(*tree, tree->ids[0]).has_value());
}

TEST(PageTreeTest, SkipsBrokenNodesWithWarnings) {
  struct Case {
    std::string name;
    std::vector<std::string> objects;
    std::size_t pages;
    std::vector<Warning> warnings;
  };
  const std::string two_pages = "<< /Type /Page >>";
  const std::vector<Case> cases = {
      {"no /Pages", {"<< /Type /Catalog >>"}, 0, {warning::PageTreeNodeSkipped{}}},
      {"missing /Pages object", {"<< /Pages 9 0 R >>"}, 0, {warning::PageTreeNodeSkipped{9}}},
      {"/Pages is a page", {"<< /Pages 2 0 R >>", "<< /Type /Page /Kids [3 0 R] >>"}, 1, {}},
      {"integer kid",
       {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 5 4 0 R] >>", two_pages, two_pages},
       2,
       {warning::PageTreeNodeSkipped{}}},
      // A kid the file lists keeps its place unless it is null; one it lacks does not.
      {"stream kid, null kid and missing kid",
       {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 4 0 R 5 0 R 8 0 R] >>", two_pages,
        "<< /Length 0 >>\nstream\n\nendstream", "null"},
       2,
       {warning::PageUnreadable{4}, warning::PageTreeNodeSkipped{5},
        warning::PageTreeNodeSkipped{8}}},
      {"Kids not an array",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids 3 0 R >>", "5"},
       0,
       {warning::PageTreeNodeSkipped{2}}},
      // A kid that does not parse keeps one page's place, so that the pages after it
      // keep their numbers; what it cannot tell (pages under a node) stays lost.
      {"unreadable page",
       {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 4 0 R 5 0 R] >>", two_pages,
        "<< /Type /Page /Annots [", two_pages},
       3,
       {warning::PageUnreadable{4}}},
      {"unreadable intermediate node",
       {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 4 0 R 6 0 R] >>", two_pages,
        "<< /Type /Pages /Kids [5 0 R", two_pages, two_pages},
       3,
       {warning::PageUnreadable{4}}},
      {"unreadable root", {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids ["}, 0,
       {warning::PageTreeNodeSkipped{2}}},
      {"garbage inside Kids",
       {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R GaRbAgE 4 0 R] >>", two_pages, two_pages},
       2,
       {warning::DictionaryKeySkipped{2}}},
      {"count too high",
       {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 4 0 R] /Count 3 >>", two_pages, two_pages},
       2,
       {warning::PageCountMismatch{2, 3, 2}}},
      {"count by reference",
       {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R] /Count 4 0 R >>", two_pages, "-1"},
       1,
       {warning::PageCountMismatch{2, -1, 1}}},
      {"count real",
       {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 4 0 R] /Count 3.0 >>", two_pages, two_pages},
       2,
       {}},
      {"count string",
       {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 4 0 R] /Count (3) >>", two_pages, two_pages},
       2,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cos::Reader reader = open_objects(c.objects);
    const auto tree = read_page_tree(reader);
    ASSERT_TRUE(tree.has_value()) << tree.error().message();
    EXPECT_EQ(tree->page_count(), c.pages);
    EXPECT_EQ(cos::recorded_warnings(reader), c.warnings);
    expect_count_agrees(c.objects);
  }
}

// A page whose dictionary does not parse keeps its place as a blank page in the boxes
// and rotation its ancestors give, without their resources; the page list for page
// operations counts it as one page too. A stray ">" is read past, as a skipped key.
TEST(PageTreeTest, UnreadablePageKeepsItsPlace) {
  struct Case {
    std::string page;
    Warning warning;
    bool blank;
  };
  const Case cases[] = {
      {"< /Type /Page /MediaBox [0 0 200 300] /Contents 9 0 R >>", warning::PageUnreadable{4},
       true},
      {"<< /Type /Page /MediaBox [0 0 200 300] > /Contents 9 0 R >>",
       warning::DictionaryKeySkipped{4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 100 200] /Rotate 90"
        " /Resources << /Font << >> >> >>",
        "<< /Type /Page >>", c.page, "<< /Type /Page >>"};
    const cos::Reader reader = open_objects(objects);
    const auto tree = read_page_tree(reader);
    ASSERT_TRUE(tree.has_value()) << tree.error().message();
    EXPECT_EQ(id_texts(*tree), (std::vector<std::string>{"p3.0", "p4.0", "p5.0"}));
    EXPECT_EQ(cos::recorded_warnings(reader), (std::vector<Warning>{c.warning}));
    const PageEntry& page = tree->pages[1];
    EXPECT_EQ(page.dict.empty(), c.blank);
    EXPECT_EQ(page_resources(reader, page).value() == nullptr, c.blank);
    EXPECT_EQ(*page.inherited->media_box,
              testing::parse(c.blank ? "[0 0 100 200]" : "[0 0 200 300]"));
    EXPECT_EQ(*page.inherited->rotate, Object(90));
    EXPECT_EQ(tree->index_by_id.at(testing::page(5)), 2u);
    expect_count_agrees(objects);

    cos::ObjectStore store(open_objects(objects));
    const auto list = page_refs(store);
    ASSERT_TRUE(list.has_value()) << list.error().message();
    ASSERT_EQ(list->nodes[0].kids.size(), 3u);
    const PageKid& kid = list->nodes[0].kids[1];
    if (c.blank) {
      ASSERT_NE(kid.as_raw(), nullptr);
      EXPECT_EQ(kid.as_raw()->count, 1u);
    } else {
      EXPECT_NE(kid.as_leaf(), nullptr);
    }
  }
}

// A repaired file whose page tree lost its root: the page objects found stand in, in
// object order; with none, the file does not open as an empty document.
TEST(PageTreeTest, RepairedFileWithoutItsTreeUsesThePagesFound) {
  const auto damaged = [](bool with_pages) {
    PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    if (with_pages) {
      pdf.object(7, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>");
      pdf.object(4, "<< /Type /Page /Parent 2 0 R /Resources << /Font << >> >> >>");
    }
    pdf.object(5, "<< /Type /Pages /Kids [] >>");  // a node is no page
    pdf.raw("trailer\n<< /Root 1 0 R >>\n");
    return pdf.bytes();
  };
  const cos::Reader reader = open_bytes(damaged(true));
  ASSERT_TRUE(reader.repaired());
  const auto tree = read_page_tree(reader);
  ASSERT_TRUE(tree.has_value()) << tree.error().message();
  EXPECT_EQ(id_texts(*tree), (std::vector<std::string>{"p4.0", "p7.0"}));
  EXPECT_NE(page_resources(reader, tree->pages[0]).value(), nullptr);
  EXPECT_EQ(*tree->pages[1].inherited->media_box, testing::parse("[0 0 10 20]"));
  EXPECT_EQ(cos::recorded_warnings(reader),
            (std::vector<Warning>{warning::XrefRepaired{}, warning::PageTreeNodeSkipped{2},
                                  warning::PagesRecovered{}}));
  expect_count_agrees([&] { return open_bytes(damaged(true)); });

  const cos::Reader empty = open_bytes(damaged(false));
  const auto none = read_page_tree(empty);
  ASSERT_FALSE(none.has_value());
  const auto* structure = none.error().get_if<ReadError::InvalidStructure>();
  ASSERT_NE(structure, nullptr) << none.error().message();
  EXPECT_EQ(structure->context, "page tree");
  expect_count_agrees([&] { return open_bytes(damaged(false)); });
}

// The pages recovered from a repaired file become a tree in the store, so that what
// reads the tree and what saves it find the pages the document shows: the catalog
// names a fresh node, each page names it as parent and holds what its lost ancestors
// gave it. A repaired file whose tree still gives its pages is left as it is.
TEST(PageTreeTest, RecoveredPagesGetATreeOfTheirOwn) {
  PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /PageMode /UseNone >>");
  pdf.object(7, "<< /Type /Page /Parent 8 0 R /MediaBox [0 0 10 20] >>");
  pdf.object(4, "<< /Type /Page /Parent 2 0 R /Resources << /Font << >> >> >>");
  pdf.object(8, "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Rotate 90 /CropBox [1 1 9 9] >>");
  pdf.raw("trailer\n<< /Root 1 0 R >>\n");
  cos::ObjectStore store(open_bytes(pdf.bytes()));
  ASSERT_TRUE(settle_recovered_pages(store));
  EXPECT_TRUE(store.journal().records().empty());
  EXPECT_EQ(cos::recorded_warnings(store.reader()),
            (std::vector<Warning>{warning::XrefRepaired{}, warning::PageTreeNodeSkipped{2},
                                  warning::PagesRecovered{}}));

  const auto tree = read_page_tree(store.reader());
  ASSERT_TRUE(tree.has_value()) << tree.error().message();
  EXPECT_FALSE(tree->recovered);
  EXPECT_EQ(id_texts(*tree), (std::vector<std::string>{"p4.0", "p7.0"}));
  const auto catalog = cos::catalog(store.reader());
  ASSERT_TRUE(catalog.has_value());
  EXPECT_EQ(syntax::dict_get_name(**catalog, "PageMode"), "UseNone");
  const Object* root = syntax::dict_get(**catalog, "Pages");
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(root->is_reference());
  EXPECT_GT(root->as_reference()->number, 8u);
  const auto node = store.get_object(*root->as_reference());
  ASSERT_TRUE(node && *node);
  EXPECT_EQ(***node, testing::parse("<< /Type /Pages /Kids [4 0 R 7 0 R] /Count 2 >>"));
  const auto page = store.get_object({7, 0});
  ASSERT_TRUE(page && *page);
  const syntax::Dictionary& dict = *(**page)->as_dictionary();
  EXPECT_EQ(*syntax::dict_get(dict, "Parent"), *root);
  EXPECT_EQ(*syntax::dict_get(dict, "MediaBox"), testing::parse("[0 0 10 20]"));
  EXPECT_EQ(*syntax::dict_get(dict, "CropBox"), testing::parse("[1 1 9 9]"));
  EXPECT_EQ(*syntax::dict_get(dict, "Rotate"), Object(90));

  PdfFixture whole;
  whole.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  whole.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  whole.object(3, "<< /Type /Page /Parent 2 0 R >>");
  whole.raw("trailer\n<< /Root 1 0 R >>\n");
  cos::ObjectStore sound(open_bytes(whole.bytes()));
  ASSERT_TRUE(sound.reader().repaired());
  ASSERT_TRUE(settle_recovered_pages(sound));
  EXPECT_EQ(sound.state().slot_count(), 0u);
  ASSERT_TRUE(settle_recovered_pages(store));  // the settled tree gives its pages
  EXPECT_EQ(store.state().slot_count(), 4u);
}

// Every page object of a large file without a tree is found, once each.
// A catalog whose /Pages is gone and page objects 3 and on, without a table.
std::string pages_without_a_tree(std::uint32_t pages) {
  PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  for (std::uint32_t n = 3; n < pages + 3; ++n) pdf.object(n, "<< /Type /Page >>");
  pdf.raw("trailer\n<< /Root 1 0 R >>\n");
  return pdf.bytes();
}

TEST(PageTreeTest, ManyPagesWithoutATreeAreFound) {
  constexpr std::uint32_t kPages = 100'000;
  const cos::Reader reader = open_bytes(pages_without_a_tree(kPages));
  const auto tree = read_page_tree(reader);
  ASSERT_TRUE(tree.has_value()) << tree.error().message();
  ASSERT_EQ(tree->page_count(), kPages);
  EXPECT_EQ(tree->pages.back().object, (syntax::ObjectId{kPages + 2, 0}));
  EXPECT_EQ(cos::recorded_warnings(reader).size(), 3u);
  EXPECT_EQ(count_pages(reader).value_or(0), kPages);
}

// Many recovered pages get a balanced tree rather than one node with every page.
TEST(PageTreeTest, ManyRecoveredPagesGetABalancedTree) {
  constexpr std::uint32_t kPages = 2'000;
  cos::ObjectStore store(open_bytes(pages_without_a_tree(kPages)));
  ASSERT_TRUE(settle_recovered_pages(store));
  auto list = page_refs(store);
  ASSERT_TRUE(list.has_value()) << list.error().message();
  const std::vector<std::size_t> order = page_order(*list);
  ASSERT_EQ(order.size(), kPages);
  for (std::size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(list->pages[order[i]].id, (syntax::ObjectId{static_cast<std::uint32_t>(i + 3), 0}));
  EXPECT_GT(list->nodes.size(), 1u);
  for (const PageNode& node : list->nodes) EXPECT_LE(node.kids.size(), 32u);
  EXPECT_EQ(count_pages(store.reader()).value_or(0), kPages);
}

TEST(PageTreeTest, FailsOnNodesReachedTwice) {
  const std::string page = "<< /Type /Page >>";
  const std::vector<std::vector<std::string>> cases = {
      {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 3 0 R] >>", page},  // listed twice
      {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R] >>", "<< /Kids [4 0 R 2 0 R] >>", page},  // ancestor
      // Two nodes sharing one Kids array would multiply the walk at every level.
      {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 4 0 R] >>", "<< /Kids 5 0 R >>", "<< /Kids 5 0 R >>",
       "[<< /Type /Page >>]"},
  };
  for (const auto& objects : cases) {
    const cos::Reader reader = open_objects(objects);
    const auto tree = read_page_tree(reader);
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error().kind(), ReadError::Kind::ReferenceCycle);
    expect_count_agrees(objects);
  }
}

TEST(PageTreeTest, ReadsDownToTheDepthLimit) {
  // Nodes 2, 3, ... each with one kid; the page under the deepest node sits at
  // level `levels`.
  const auto chain = [](std::size_t levels) {
    std::vector<std::string> objects{"<< /Pages 2 0 R >>"};
    for (std::size_t level = 0; level < levels; ++level)
      objects.push_back("<< /Type /Pages /Kids [" + std::to_string(level + 3) + " 0 R] >>");
    objects.push_back("<< /Type /Page >>");
    return objects;
  };
  const cos::Reader at_limit = open_objects(chain(256));
  auto tree = read_page_tree(at_limit);
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->page_count(), 1u);
  EXPECT_TRUE(cos::recorded_warnings(at_limit).empty());

  const cos::Reader too_deep = open_objects(chain(257));
  tree = read_page_tree(too_deep);
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->page_count(), 0u);
  EXPECT_EQ(cos::recorded_warnings(too_deep),
            (std::vector<Warning>{warning::PageTreeNodeSkipped{259}}));
  expect_count_agrees(chain(256));
  expect_count_agrees(chain(257));
}

TEST(PageTreeTest, ResourcesThatAreNotADictionary) {
  const cos::Reader reader =
      open_objects({"<< /Pages 2 0 R >>", "<< /Type /Page /Resources 3 0 R >>",
                    "<< /Length 0 >>\nstream\n\nendstream"});
  const auto tree = read_page_tree(reader);
  ASSERT_TRUE(tree.has_value());
  ASSERT_EQ(tree->page_count(), 1u);
  EXPECT_EQ(page_resources(reader, tree->pages[0]).value(), nullptr);
  EXPECT_EQ(*inherited_resources(reader, *tree->pages[0].inherited).value(), ref(3));
}

// Opening a document never needs a page's resources, so the walk does not follow a
// /Resources reference: asking for them does. Whether the target reads as null still
// decides which value the page inherits, and what reading it warns or fails with
// comes then, not while walking.
TEST(PageTreeTest, FollowsAResourcesReferenceOnlyWhenAsked) {
  struct Case {
    std::vector<std::string> objects;
    std::optional<std::uint32_t> inherited;  // the reference the page ends up with
    bool dictionary;
    std::vector<Warning> warnings;  // of the question, none of the walk
  };
  const Case cases[] = {
      // A stale generation reads as null: the node's value shows through.
      {{"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Resources 4 0 R >>",
        "<< /Type /Page /Resources 4 1 R >>", "<< /ProcSet [/PDF] >>"},
       4, true, {warning::StaleGeneration{.object = 4, .generation = 1}}},
      // Through two levels of null targets, down to a direct dictionary.
      {{"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [5 0 R] /Resources << /Font << >> >> >>",
        "null", "null", "<< /Type /Pages /Kids [6 0 R] /Resources 3 0 R >>",
        "<< /Type /Page /Resources 4 0 R >>"},
       std::nullopt, true, {}},
      // A missing object is null too, and nothing is beneath it.
      {{"<< /Pages 2 0 R >>", "<< /Type /Page /Resources 9 0 R >>"}, std::nullopt, false, {}},
      // A target that does not parse still sets the key: no resources, not the node's.
      {{"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Resources << /Font << >> >> >>",
        "<< /Type /Page /Resources 4 0 R >>", "<< /ProcSet"},
       4, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objects.back());
    const cos::Reader reader = open_objects(c.objects);
    const auto tree = read_page_tree(reader);
    ASSERT_TRUE(tree.has_value()) << tree.error().message();
    ASSERT_EQ(tree->page_count(), 1u);
    EXPECT_TRUE(cos::recorded_warnings(reader).empty());
    expect_count_agrees(c.objects);

    const auto written = inherited_resources(page_at(*tree, 0));
    ASSERT_TRUE(written.has_value()) << written.error().message();
    if (c.inherited) {
      ASSERT_NE(*written, nullptr);
      EXPECT_EQ(**written, ref(*c.inherited));
    } else {
      EXPECT_EQ(*written != nullptr, c.dictionary);
    }
    const auto resources = page_resources(page_at(*tree, 0));
    ASSERT_TRUE(resources.has_value()) << resources.error().message();
    EXPECT_EQ(*resources != nullptr, c.dictionary);
    EXPECT_EQ(cos::recorded_warnings(reader), c.warnings);
  }

  // In strict mode or while the target's bytes are missing, the pages still list;
  // the question fails.
  cos::OpenOptions strict;
  strict.strict = true;
  const cos::Reader strict_reader = open_bytes(testing::numbered_objects(cases[0].objects).bytes(), strict);
  const auto strict_tree = read_page_tree(strict_reader);
  ASSERT_TRUE(strict_tree.has_value()) << strict_tree.error().message();
  const auto strict_resources = page_resources(page_at(*strict_tree, 0));
  ASSERT_FALSE(strict_resources.has_value());
  EXPECT_EQ(strict_resources.error().kind(), ReadError::Kind::Strict);

  const cos::Reader pending = testing::open_withholding(
      {"<< /Pages 2 0 R >>", "<< /Type /Page /Resources 3 0 R >>", "<< >>"}, 3);
  const auto pending_tree = read_page_tree(pending);
  ASSERT_TRUE(pending_tree.has_value()) << pending_tree.error().message();
  const auto pending_resources = page_resources(page_at(*pending_tree, 0));
  ASSERT_FALSE(pending_resources.has_value());
  EXPECT_EQ(pending_resources.error().kind(), ReadError::Kind::DataPending);
  EXPECT_EQ(pending.nesting_depth, 0u);
}

TEST(PageTreeTest, PassesOnFailuresThatEndTheRead) {
  const std::vector<std::string> objects = {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 4 0 R] >>",
                                            "<< /Type /Page >>", "<< /Type /Page >>", "7"};
  const cos::Reader pending = testing::open_withholding(objects, 4);
  auto tree = read_page_tree(pending);
  ASSERT_FALSE(tree.has_value());
  EXPECT_EQ(tree.error().kind(), ReadError::Kind::DataPending);
  EXPECT_EQ(pending.nesting_depth, 0u);

  // An inherited value whose bytes have not arrived ends the read too.
  const cos::Reader pending_value = testing::open_withholding(
      {"<< /Pages 2 0 R >>", "<< /Type /Page /MediaBox 3 0 R >>", "[0 0 1 1]"}, 3);
  tree = read_page_tree(pending_value);
  ASSERT_FALSE(tree.has_value());
  EXPECT_EQ(tree.error().kind(), ReadError::Kind::DataPending);

  cos::OpenOptions strict;
  strict.strict = true;
  const cos::Reader strict_reader =
      open_bytes(testing::numbered_objects(
                     {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 6] >>", "<< /Type /Page >>"})
                     .bytes(),
                 strict);
  tree = read_page_tree(strict_reader);
  ASSERT_FALSE(tree.has_value());
  EXPECT_EQ(tree.error().kind(), ReadError::Kind::Strict);

  expect_count_agrees([&] { return testing::open_withholding(objects, 4); });
  expect_count_agrees([] {
    return testing::open_withholding(
        {"<< /Pages 2 0 R >>", "<< /Type /Page /MediaBox 3 0 R >>", "[0 0 1 1]"}, 3);
  });
  // Neither read follows /Resources.
  expect_count_agrees([] {
    return testing::open_withholding(
        {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Resources 4 0 R >>",
         "<< /Type /Page >>", "<< >>"},
        4);
  });
  expect_count_agrees([&] {
    return open_bytes(testing::numbered_objects(
                          {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 6] >>", "<< /Type /Page >>"})
                          .bytes(),
                      strict);
  });
}

}  // namespace
}  // namespace osmirapdf::model
