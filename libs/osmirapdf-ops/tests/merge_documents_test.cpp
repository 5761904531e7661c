// Small documents merged into another: their records, the bookmarks under one item
// per file, kept or left out, the labels each merged page brings, the layers the
// pages use, the field names shared across sources, and the refusals, each leaving
// the document as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/optional_content.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "page_fixtures.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
namespace merge_documents_test {

using testing::expect_both_paths;
using testing::object_text;
using testing::pages_of_widths;
using testing::read_args;
using testing::run;
using testing::widths_of;

// One character repeated 64 times makes a distinct id for each source. It has to be a hex digit,
// as the parsed result is dereferenced unchecked.
BlobId blob(char digit) { return *blob_id_from_hex(std::string(64, digit)); }
// The same id as blob('a'), in the form the JSON arguments need.
const std::string kBlob(64, 'a');

// Takes the page's object number, not its place: the fixtures number pages from 3, so page(3) is
// the first page and page(9) is used for one that does not exist.
ElementId page(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }

// A merge names its sources by blob id and finds them in the target's edit inputs, so a source has
// to be held here first. An id that was never held is refused as unknown-source.
void hold(Document& target, char digit, Document source) {
  target.edit_inputs().sources[blob(digit)] = std::make_shared<Document>(std::move(source));
}

// Leaving `pages` out takes the whole source, while an empty list takes none of it. Leaving
// `title` out differs from an empty title in the same way: the empty one still makes a bookmark.
MergeSource from(char digit, std::optional<std::vector<ElementId>> pages = std::nullopt,
                 std::optional<std::string> title = std::nullopt) {
  return MergeSource{blob(digit), std::move(pages), std::move(title)};
}

// Runs the operation on a ready-made record and not on JSON. The defaults are those of a record
// without options, namely bookmarks per file and renamed fields, plus the end of the document as
// the place.
std::expected<OpChangeRecord, std::string> merge(Document& document, std::vector<MergeSource> sources,
                                                 PagePosition at = PageEnd{}, MergeOutline outline = OutlinePerFile{},
                                                 MergeFields fields = FieldsRename{}) {
  return run<OpKind::MergeDocuments>(document, MergeDocuments{std::move(sources), at, {outline, fields}});
}

// The outline as titles, children in braces after their parent, "*" on an open item.
std::string outline_text(const Document& document) {
  // A failed read is reported as a test failure and still returns text, so the caller's comparison
  // goes on and shows "unread".
  auto model = model::read_outline(document.reader());
  EXPECT_TRUE(model);
  if (!model) return "unread";
  std::string out;
  // A lambda cannot name itself, so the walk receives itself as its first argument and passes it
  // on for the children.
  const auto walk = [&](const auto& self, const std::vector<std::size_t>& items) -> void {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const model::OutlineNode& node = model->items[items[i]];
      if (i > 0) out += ",";
      const syntax::Object* title = syntax::dict_get(*node.dict, "Title");
      out += title && title->as_string() ? syntax::decode_text_string(title->as_string()->bytes()) : "?";
      // A positive /Count marks an open item. A closed one has a negative count and a leaf has
      // none, so neither gets the star.
      if (syntax::dict_get_int(*node.dict, "Count").value_or(0) > 0) out += "*";
      if (!node.children.empty()) {
        out += "{";
        self(self, node.children);
        out += "}";
      }
    }
  };
  walk(walk, model->roots);
  return out;
}

// A labelled target with one bookmark of its own.
Document target_document() {
  // Two pages, objects 3 and 4, labelled T-1 and T-2. The outline's objects start at 10, clear of
  // the numbers the pages take.
  return pages_of_widths({612, 500}, "/Outlines 10 0 R /PageLabels << /Nums [0 << /S /D /P (T-) >>] >>",
                         {{10, "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>"},
                          {11, "<< /Title (T) /Parent 10 0 R /Dest [3 0 R /Fit] >>"}});
}

// Three pages labelled i to iii; bookmarks to each kind of target:
//   A (open) to page 3, holding A1 (a URI action with an extra key);
//   B to page 5; C with a JavaScript action; D to page 5 holding E (GoTo page 4);
//   F with a title only.
Document outlined_source() {
  // /Count 6 on the root is the five top items plus A1, which shows because A is open. E is not
  // counted, since D is closed with -1.
  return pages_of_widths(
      {100, 200, 300}, "/Outlines 10 0 R /PageLabels << /Nums [0 << /S /r >>] >>",
      {{10, "<< /Type /Outlines /First 11 0 R /Last 15 0 R /Count 6 >>"},
       {11, "<< /Title (A) /Parent 10 0 R /Next 12 0 R /Dest [3 0 R /Fit] /First 16 0 R /Last 16 0 R /Count 1 >>"},
       {16, "<< /Title (A1) /Parent 11 0 R /A << /S /URI /URI (http://a.example/) /IsMap false >> >>"},
       {12, "<< /Title (B) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /Dest [5 0 R /Fit] >>"},
       {13, "<< /Title (C) /Parent 10 0 R /Prev 12 0 R /Next 14 0 R /A << /S /JavaScript /JS (app.alert(1)) >> >>"},
       {14, "<< /Title (D) /Parent 10 0 R /Prev 13 0 R /Next 15 0 R /Dest [5 0 R /Fit] /First 17 0 R /Last 17 0 R "
            "/Count -1 >>"},
       {17, "<< /Title (E) /Parent 14 0 R /A << /S /GoTo /D [4 0 R /XYZ 0 0 0] >> >>"},
       {15, "<< /Title (F) /Parent 10 0 R /Prev 14 0 R >>"}});
}

// An unreadable label tree fails the test here and gives an empty list, so the caller can still
// compare.
std::vector<model::PageLabelRange> labels_of(const Document& document) {
  auto ranges = model::read_page_labels(document.reader());
  EXPECT_TRUE(ranges);
  return ranges ? *ranges : std::vector<model::PageLabelRange>{};
}

// Anything that cannot be read as a dictionary comes back as an empty one. A lookup in it then
// finds nothing.
syntax::Dictionary item_dict(const Document& document, const ElementId& item) {
  auto value = document.store().get_object(*item.holder_object());
  return value && *value && (**value)->as_dictionary() ? *(**value)->as_dictionary() : syntax::Dictionary{};
}

TEST(MergeDocumentsTest, RecordsReadOrAreRefusedWithTheExactMessage) {
  const std::string source = R"({"source":")" + kBlob + R"("})";
  // A row holds the arguments and the message expected on each of the two paths, empty where the
  // record reads. Records may be written as maps or as lists in field order, and `options` may be
  // left out but not be null.
  expect_both_paths(
      "mergeDocuments",
      {
          {R"({"sources":[],"at":"end"})", "", ""},
          {R"({"sources":[[")" + kBlob + R"("]],"at":"start","options":{"outline":{"none":null}}})", "", ""},
          {R"([[)" + source + R"(],{"before":"p3.0"},["keep","link"]])", "", ""},
          {R"({"at":"end"})", "missing field `sources`", "missing field `sources`"},
          {R"({"sources":[]})", "missing field `at`", "missing field `at`"},
          {R"({"sources":{},"at":"end"})", "invalid type: map, expected a sequence",
           "invalid type: map, expected a sequence"},
          {R"([[]])", "invalid length 1, expected struct MergeDocuments with 3 elements",
           "invalid length 1, expected struct MergeDocuments with 3 elements"},
          {R"({"sources":[],"at":"end","options":null})", "invalid type: null, expected struct MergeOptions",
           "invalid type: null, expected struct MergeOptions"},
          {R"({"sources":[],"at":"end","options":{"outline":null}})",
           "invalid type: null, expected string or map", "invalid type: null, expected string or map"},
          {R"({"sources":[],"at":"end","options":{"outline":"perfile"}})",
           "unknown variant `perfile`, expected one of `perFile`, `keep`, `none`",
           "unknown variant `perfile`, expected one of `perFile`, `keep`, `none`"},
          {R"({"sources":[],"at":"end","options":{"fields":"rewrite"}})",
           "unknown variant `rewrite`, expected `rename` or `link`",
           "unknown variant `rewrite`, expected `rename` or `link`"},
          {R"({"sources":[{"source":")" + kBlob + R"(","title":7}],"at":"end"})",
           "invalid type: integer `7`, expected a string", "invalid type: integer `7`, expected a string"},
          {R"({"sources":[{"source":")" + kBlob + R"(","name":""}],"at":"end"})",
           "unknown field `name`, expected one of `source`, `pages`, `title`",
           "unknown field `name`, expected one of `source`, `pages`, `title`"},
          {R"({"sources":[{"pages":[]}],"at":"end"})", "missing field `source`", "missing field `source`"},
      });

  // [source] and nulls take every page and no title; [] takes none; "" is a title.
  const auto read = read_args<OpKind::MergeDocuments>(
      R"({"sources":[[")" + kBlob + R"("],{"source":")" + kBlob + R"(","pages":null,"title":null},)" +
      R"({"source":")" + kBlob + R"(","pages":[],"title":""}],"at":"end","options":{"fields":"link"}})");
  // The first source is a list holding just the id and the second a map with explicit nulls. Both
  // have to equal a source built without pages or title.
  ASSERT_EQ(read.sources.size(), 3u);
  EXPECT_EQ(read.sources[0], from('a'));
  EXPECT_EQ(read.sources[1], from('a'));
  EXPECT_EQ(read.sources[2], from('a', std::vector<ElementId>{}, ""));
  // Here just `fields` was given and in the next check just `outline`, so between them they show
  // the default of the other option: per file and rename.
  EXPECT_EQ(read.options, (MergeOptions{OutlinePerFile{}, FieldsLink{}}));
  EXPECT_EQ(read_args<OpKind::MergeDocuments>(R"({"sources":[],"at":"end","options":{"outline":"keep"}})").options,
            (MergeOptions{OutlineKeep{}, FieldsRename{}}));
}

TEST(MergeDocumentsTest, BookmarksGoUnderTheirFileKeptOrLeftOut) {
  // Every row merges the same two pages, so the mode and the title alone decide the outline. The
  // title matters in per-file mode only, and F stays although it leads nowhere even in the source.
  const struct {
    std::string label;
    MergeOutline mode;
    std::optional<std::string> title;
    std::string outline;
    std::size_t created;
    std::uint64_t left_out;
  } cases[] = {
      // B and C lead nowhere that came along; D loses its page but keeps E.
      {"per file", OutlinePerFile{}, "Report", "T,Report{A*{A1},D{E},F}", 1, 2},
      {"per file, an empty title", OutlinePerFile{}, "", "T,{A*{A1},D{E},F}", 1, 2},
      {"per file, no title", OutlinePerFile{}, std::nullopt, "T,A*{A1},D{E},F", 0, 2},
      {"keep", OutlineKeep{}, "Report", "T,A*{A1},D{E},F", 0, 2},
      {"none", OutlineNone{}, "Report", "T", 0, 0},
  };
  // A new target and source for each row, so no bookmarks or pages carry over from the row before.
  for (const auto& c : cases) {
    Document target = target_document();
    hold(target, 'a', outlined_source());
    const auto record = merge(target, {from('a', std::vector{page(3), page(4)}, c.title)}, PageEnd{}, c.mode);
    ASSERT_TRUE(record) << c.label << ": " << record.error();
    EXPECT_EQ(outline_text(target), c.outline) << c.label;
    // One item is created when a title is given in per-file mode, even an empty one. The carried
    // bookmarks are not counted among the created ones.
    EXPECT_EQ(record->created_outline_items.size(), c.created) << c.label;
    // Two are left out, B and C. With no outline asked for, the count is 0, as bookmarks are then
    // not considered at all.
    EXPECT_EQ(record->outline_items_left_out, c.left_out) << c.label;
    EXPECT_EQ(widths_of(target), (std::vector{612, 500, 100, 200})) << c.label;
  }

  // What the carried items lead to: the copies, through new actions of S and one key.
  Document target = target_document();
  // Merged again with the same pages, this time to look at the targets and not at the shape of the
  // outline.
  hold(target, 'a', outlined_source());
  const auto record = merge(target, {from('a', std::vector{page(3), page(4)}, "Report")});
  ASSERT_TRUE(record) << record.error();
  ASSERT_EQ(record->touched.size(), 2u);
  // The copies get new object numbers, so the expected targets are built from the touched ids,
  // which follow the order the pages were merged in.
  const std::string first = std::to_string(record->touched[0].holder_object()->number);
  const std::string second = std::to_string(record->touched[1].holder_object()->number);
  const syntax::Dictionary report = item_dict(target, record->created_outline_items[0]);
  // The file's own bookmark leads to the first page merged from that file.
  EXPECT_EQ(syntax::object_to_bytes(*syntax::dict_get(report, "Dest")), "[" + first + " 0 R /Fit]");
  auto model = model::read_outline(target.reader());
  ASSERT_TRUE(model);
  // Maps each title to the target it carries, /Dest or /A as written. Items with neither get no
  // entry.
  std::map<std::string, std::string> targets;
  for (const model::OutlineNode& node : model->items) {
    const std::string title = syntax::decode_text_string(syntax::dict_get(*node.dict, "Title")->as_string()->bytes());
    for (const char* key : {"Dest", "A"})
      if (const syntax::Object* value = syntax::dict_get(*node.dict, key))
        targets[title] = syntax::object_to_bytes(*value);
  }
  // A's destination named object 3 of the source, a number that in the target belongs to the
  // target's own first page. It has to be rewritten to the copy.
  EXPECT_EQ(targets["A"], "[" + first + " 0 R /Fit]");
  // The extra key /IsMap is gone: the action is built anew from /S and the one key that kind of
  // action needs.
  EXPECT_EQ(targets["A1"], "<< /S /URI /URI (http://a.example/) >>");
  // E went to page 4 of the source, the second page merged. The rest of the destination, /XYZ and
  // its numbers, is kept.
  EXPECT_EQ(targets["E"], "<< /S /GoTo /D [" + second + " 0 R /XYZ 0 0 0] >>");
  // D's page 5 was not merged, so D keeps no target at all, which is better than one pointing at
  // an unrelated object. contains() is used because operator[] would add the missing title.
  EXPECT_FALSE(targets.contains("D"));
  EXPECT_FALSE(targets.contains("F"));
}

TEST(MergeDocumentsTest, MergedPagesBringTheirSourceLabels) {
  using Style = model::PageLabelStyle;
  // A labelled source brings i, ii; an unlabelled one the decimal place each page had
  // in it; the document's pages keep theirs wherever they end up.
  Document target = target_document();
  // Source a is labelled in roman numerals and source b has no labels, so both ways of finding a
  // merged page's label are covered.
  hold(target, 'a', outlined_source());
  hold(target, 'b', pages_of_widths({10, 20, 30}));
  // The pages go between the target's two. Before and after hold the same anchor type, so the
  // position has to be chosen by index and not by type.
  const auto record = merge(target, {from('a', std::vector{page(3), page(4)}), from('b', std::vector{page(4), page(5)})},
                            PagePosition(std::in_place_index<kPageAfter>, PageAnchor{{page(3)}}));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(widths_of(target), (std::vector{612, 100, 200, 20, 30, 500}));
  // Read by page index: 0 is T-1; 1 and 2 are i and ii; 3 and 4 are 2 and 3, the places those
  // pages had in source b; 5 is T-2. The last range has to start at 2, or the second page would
  // turn into T-1 or continue from the merged ones.
  EXPECT_EQ(labels_of(target), (std::vector<model::PageLabelRange>{{0, Style::Decimal, "T-", 1},
                                                                   {1, Style::LowerRoman, "", 1},
                                                                   {3, Style::Decimal, "", 2},
                                                                   {5, Style::Decimal, "T-", 2}}));

  // No labels anywhere: none written.
  Document plain = pages_of_widths({612});
  // Neither side has labels here. Writing decimal ones would change nothing a reader sees but
  // would add an entry to the catalog.
  hold(plain, 'b', pages_of_widths({10, 20}));
  ASSERT_TRUE(merge(plain, {from('b')}));
  EXPECT_EQ(widths_of(plain), (std::vector{612, 10, 20}));
  EXPECT_FALSE(syntax::dict_contains(**cos::catalog(plain.reader()), "PageLabels"));
}

TEST(MergeDocumentsTest, CopiedLayersAreRegisteredWithTheSourceStates) {
  // A and B are used on page 3, C nowhere. Under BaseState OFF only A is on.
  const auto source_with_order = [](const std::string& order) {
    // `order` is pasted in as PDF text, so each row can try another nesting. The page's
    // /Properties entry is what ties layers A and B to the page; C is listed in the catalog alone.
    return pages_of_widths({100}, "/OCProperties << /OCGs [20 0 R 21 0 R 22 0 R] /D << /BaseState /OFF /ON [20 0 R] "
                                  "/Order " + order + " >> >>",
                           {{20, "<< /Type /OCG /Name (A) >>"}, {21, "<< /Type /OCG /Name (B) >>"},
                            {22, "<< /Type /OCG /Name (C) >>"}},
                           "%PDF-1.7\n", {{3, "/Resources << /Properties << /a 20 0 R /b 21 0 R >> >>"}});
  };
  // Builds A inside 33 nested arrays and then inside 32, one on each side of the depth limit. The
  // outer list of /Order itself comes on top in both rows.
  std::string deep = "20 0 R";
  for (int i = 0; i < 33; ++i) deep = "[" + deep + "]";
  std::string shallow = "20 0 R";
  for (int i = 0; i < 32; ++i) shallow = "[" + shallow + "]";
  const struct {
    std::string label;
    std::string order;
    std::string expected;  // A and B standing for their copies
  } cases[] = {
      {"labels stay, an emptied group goes", "[(Text) [22 0 R (only)] 20 0 R [(Sub) 21 0 R]]", "[(Text) A [(Sub) B]]"},
      {"nested 32 deep", "[21 0 R " + shallow + "]", "[B " + shallow.substr(0, 32) + "A" + std::string(32, ']') + "]"},
      {"nested deeper than 32", "[21 0 R " + deep + "]", "[B]"},
  };
  // In the deepest row A drops out of /Order, yet the checks on groups and states below still hold
  // for it: the depth limit affects the listing and not the layer.
  for (const auto& c : cases) {
    Document target = pages_of_widths({612});
    hold(target, 'a', source_with_order(c.order));
    const auto record = merge(target, {from('a')});
    ASSERT_TRUE(record) << c.label << ": " << record.error();
    // The copied layers have new numbers, so they are found through the names a and b in the
    // merged page's own resources.
    auto copy = target.store().get_object(*record->touched[0].holder_object());
    ASSERT_TRUE(copy && *copy);
    const syntax::Dictionary& properties = *syntax::dict_get(
        *syntax::dict_get(*(**copy)->as_dictionary(), "Resources")->as_dictionary(), "Properties")->as_dictionary();
    const std::string a = syntax::object_to_bytes(*syntax::dict_get(properties, "a"));
    const std::string b = syntax::object_to_bytes(*syntax::dict_get(properties, "b"));

    const auto config = model::read_oc_config(target.reader());
    ASSERT_TRUE(config && *config) << c.label;
    // The two groups are A and B. C is used on no merged page and is not brought along.
    EXPECT_EQ((*config)->groups.size(), 2u) << c.label;
    // The source's /BaseState /OFF must not spread to the target, where it would turn off layers
    // that belong to other pages.
    EXPECT_FALSE((*config)->base_state_off) << c.label;
    // The target's base state is ON: B, off in the source, is listed OFF; A needs nothing.
    EXPECT_EQ((*config)->off, model::OcGroupSet{syntax::dict_get(properties, "b")->as_reference()->number});
    // A was listed as on in the source because its base was off. Under the target's base of on,
    // the same state needs no entry.
    EXPECT_TRUE((*config)->on.empty()) << c.label;
    const syntax::Dictionary& oc =
        *syntax::dict_get(**cos::catalog(target.reader()), "OCProperties")->as_dictionary();
    std::string order = syntax::object_to_bytes(*syntax::dict_get(*syntax::dict_get(oc, "D")->as_dictionary(), "Order"));
    // Each reference is replaced by its letter until none is left, so the expected text does not
    // depend on the numbers the copies got. The loop ends because a letter never contains a
    // reference.
    for (const auto& [ref, letter] : {std::pair{a, "A"}, std::pair{b, "B"}})
      for (std::size_t at = order.find(ref); at != std::string::npos; at = order.find(ref)) order.replace(at, ref.size(), letter);
    EXPECT_EQ(order, c.expected) << c.label;
  }
}

TEST(MergeDocumentsTest, FieldNamesAndVersionsAccumulateOverTheSources) {
  // One text field on the page, merged twice: the second copy is renamed.
  const auto with_field = [](const std::string& header) {
    // The field is a parent with one widget, and the page names the widget alone in /Annots. The
    // merge has to get from there to the parent to bring the name along.
    return pages_of_widths({100}, "/AcroForm << /Fields [30 0 R] >>",
                           {{30, "<< /FT /Tx /T (name) /Kids [31 0 R] >>"},
                            {31, "<< /Type /Annot /Subtype /Widget /Parent 30 0 R /Rect [0 0 1 1] >>"}},
                           header, {{3, "/Annots [31 0 R]"}});
  };
  // The target has no form at all, so the first field to arrive keeps its name.
  Document target = pages_of_widths({612}, "", {}, "%PDF-1.5\n");
  hold(target, 'a', with_field("%PDF-1.4\n"));
  hold(target, 'b', with_field("%PDF-1.7\n"));
  hold(target, 'c', with_field("%PDF-1.6\n"));
  // All three come in one merge, so names taken by an earlier source have to count for the later
  // ones: the third copy must find both name and name#2 in use.
  const auto record = merge(target, {from('a'), from('b'), from('c')});
  ASSERT_TRUE(record) << record.error();
  auto fields = model::read_field_tree(target.reader());
  ASSERT_TRUE(fields);
  std::vector<std::string> names;
  for (const auto& [name, field] : *fields) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"name", "name#2", "name#3"}));
  // Two entries for three fields, as many as had to be renamed.
  EXPECT_EQ(record->carried_fields.size(), 2u);
  // The highest of 1.5, 1.4, 1.7 and 1.6. It sits in the middle source, so taking the first or the
  // last version would give another result.
  EXPECT_EQ(model::catalog_version(target.reader()).value(), "1.7");
}

TEST(MergeDocumentsTest, RefusalsLeaveTheDocumentAsItWas) {
  // The rows fail at different stages: looking up the sources, reading a later source's pages, and
  // placing the copies.
  const struct {
    std::string label;
    std::vector<MergeSource> sources;
    PagePosition at;
    std::string refusal;
  } cases[] = {
      // The unknown source is found before the first source's unknown page is read.
      {"an unknown source among three", {from('a', std::vector{page(9)}), from('a'), from('f')}, PageEnd{},
       "unknown-source"},
      {"a page the second source lacks", {from('a'), from('a', std::vector{page(3), page(9)})}, PageEnd{},
       "unknown-page"},
      {"an anchor found missing after copying", {from('a')},
       PagePosition(std::in_place_index<kPageBefore>, PageAnchor{{page(9)}}), "unknown-page"},
  };
  for (const auto& c : cases) {
    Document target = target_document();
    hold(target, 'a', outlined_source());
    // The slot count is taken before the merge, so objects copied in ahead of a late refusal would
    // show as extra slots even though no page refers to them.
    const std::size_t slots = target.store().state().slot_count();
    const auto record = merge(target, c.sources, c.at);
    ASSERT_FALSE(record) << c.label;
    // Just the code before the colon is compared, and the full message is printed on a mismatch.
    EXPECT_EQ(record.error().substr(0, record.error().find(':')), c.refusal) << c.label << ": " << record.error();
    EXPECT_EQ(widths_of(target), (std::vector{612, 500})) << c.label;
    EXPECT_EQ(outline_text(target), "T") << c.label;
    EXPECT_EQ(target.store().state().slot_count(), slots) << c.label;
  }

  // No source, or none with a page: nothing changes, whatever `at` says.
  Document target = target_document();
  // Both merges below run on this one target, so the slot count at the end covers the two
  // together.
  hold(target, 'a', outlined_source());
  // The anchor names a page that does not exist, which was refused above. With no page to place it
  // is never needed, and the merge succeeds with an empty record.
  for (const std::vector<MergeSource>& sources : {std::vector<MergeSource>{}, {from('a', std::vector<ElementId>{})}}) {
    const auto record = merge(target, sources, PagePosition(std::in_place_index<kPageBefore>, PageAnchor{{page(9)}}));
    ASSERT_TRUE(record) << record.error();
    EXPECT_TRUE(record->touched.empty());
    EXPECT_TRUE(record->created_outline_items.empty());
  }
  // Zero slots means the store was not written to. Holding a source does not count, as it lives in
  // the edit inputs and not in the store.
  EXPECT_EQ(target.store().state().slot_count(), 0u);
}

}  // namespace merge_documents_test
}  // namespace
}  // namespace osmirapdf::ops
