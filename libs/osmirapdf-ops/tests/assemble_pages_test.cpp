// A new document made of chosen pages of a small one: the pages once each in the
// order asked, each with the label it had, the bookmarks leading to them at one
// level, the version; nothing of what the source lacks; and the refusals, after
// which the source is as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "page_fixtures.hpp"

namespace osmirapdf::ops {
namespace {
namespace assemble_pages_test {

using testing::pages_of_widths;
using testing::widths_of;

ElementId page(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }

// Pages 100, 200, 300 (objects 3 to 5) labelled i to iii at version 1.4 raised to 1.6
// by the catalog. Bookmarks: A to page 3 holding A1 to page 5 and A2 to page 4; B to
// page 5; C with a JavaScript action; D to page 4 holding D1 to page 5.
Document source_document() {
  return pages_of_widths(
      {100, 200, 300}, "/Version /1.6 /Outlines 10 0 R /PageLabels << /Nums [0 << /S /r >>] >>",
      {{10, "<< /Type /Outlines /First 11 0 R /Last 16 0 R /Count 7 >>"},
       {11, "<< /Title (A) /Parent 10 0 R /Next 12 0 R /Dest [3 0 R /Fit] /First 14 0 R /Last 15 0 R /Count 2 >>"},
       {14, "<< /Title (A1) /Parent 11 0 R /Next 15 0 R /Dest [5 0 R /Fit] >>"},
       {15, "<< /Title (A2) /Parent 11 0 R /Prev 14 0 R /Dest [4 0 R /Fit] >>"},
       {12, "<< /Title (B) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /Dest [5 0 R /Fit] >>"},
       {13, "<< /Title (C) /Parent 10 0 R /Prev 12 0 R /Next 16 0 R /A << /S /JavaScript /JS (app.alert(1)) >> >>"},
       {16, "<< /Title (D) /Parent 10 0 R /Prev 13 0 R /Dest [4 0 R /Fit] /First 17 0 R /Last 17 0 R /Count 1 >>"},
       {17, "<< /Title (D1) /Parent 16 0 R /Dest [5 0 R /Fit] >>"}},
      "%PDF-1.4\n");
}

// The top level's titles, and "+" after one with children.
std::string outline_text(const Document& document) {
  auto outline = model::read_outline(document.reader());
  EXPECT_TRUE(outline);
  if (!outline) return "unread";
  std::string out;
  for (const std::size_t item : outline->roots) {
    const model::OutlineNode& node = outline->items[item];
    const syntax::Object* title = syntax::dict_get(*node.dict, "Title");
    out += out.empty() ? "" : ",";
    out += title && title->as_string() ? syntax::decode_text_string(title->as_string()->bytes()) : "?";
    if (!node.children.empty()) out += "+";
  }
  return out;
}

std::vector<std::string> labels_of(const Document& document, std::size_t pages) {
  auto ranges = model::read_page_labels(document.reader());
  EXPECT_TRUE(ranges);
  std::vector<std::string> labels;
  for (std::size_t i = 0; ranges && i < pages; ++i) labels.push_back(model::page_label_text(*ranges, i).value_or("none"));
  return labels;
}

bool catalog_has(const Document& document, const char* key) {
  auto catalog = cos::catalog(document.reader());
  return catalog && syntax::dict_contains(**catalog, key);
}

TEST(ImportFromSourceTest, PagesComeOnceInTheOrderAskedWithTheirLabelsAndBookmarksAtOneLevel) {
  const Document source = source_document();
  auto made = import_from_source(source, std::vector{page(5), page(3), page(5)});
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(widths_of(*made), (std::vector{300, 100}));
  EXPECT_EQ(labels_of(*made, 2), (std::vector<std::string>{"iii", "i"}));
  // A2 and D led to a page left behind, C leads nowhere; D1 stands alone.
  EXPECT_EQ(outline_text(*made), "A,A1,B,D1");
  EXPECT_EQ(model::catalog_version(made->reader()).value(), "1.6");
  EXPECT_TRUE(made->history().undo.empty());
  EXPECT_EQ(made->transaction(), nullptr);
  EXPECT_EQ(source.store().state().slot_count(), 0u) << "the source is only read";
}

TEST(ImportFromSourceTest, WhatTheSourceLacksTheNewDocumentLacksToo) {
  // No labels, and no bookmark that leads to page 4.
  const Document plain = pages_of_widths({100, 200});
  auto made = import_from_source(plain, std::vector{page(4)});
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(widths_of(*made), (std::vector{200}));
  EXPECT_FALSE(catalog_has(*made, "PageLabels"));
  EXPECT_FALSE(catalog_has(*made, "Outlines"));

  const Document outlined = pages_of_widths(
      {100, 200}, "/Outlines 10 0 R",
      {{10, "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>"},
       {11, "<< /Title (A) /Parent 10 0 R /Dest [3 0 R /Fit] >>"}});
  auto unled = import_from_source(outlined, std::vector{page(4)});
  ASSERT_TRUE(unled) << unled.error().message();
  EXPECT_FALSE(catalog_has(*unled, "Outlines"));
}

TEST(ImportFromSourceTest, RefusalsNameTheirCodeAndLeaveTheSourceAsItWas) {
  const Document source = source_document();
  struct Case {
    const char* name;
    std::vector<ElementId> pages;
    const char* code;
  };
  const std::vector<Case> cases{
      {"nothing", {}, "no-pages-left"},
      {"an annotation", {ElementId::of_object(IdKind::Annot, {3, 0})}, "unknown-page"},
      // Object 6 is a page of a larger document, not of this one.
      {"a page of another document", {page(3), page(6)}, "unknown-page"},
  };
  for (const Case& each : cases) {
    auto made = import_from_source(source, each.pages);
    ASSERT_FALSE(made) << each.name;
    EXPECT_EQ(made.error().code(), each.code) << each.name;
  }
  EXPECT_EQ(source.store().state().slot_count(), 0u);
}

}  // namespace assemble_pages_test
}  // namespace
}  // namespace osmirapdf::ops
