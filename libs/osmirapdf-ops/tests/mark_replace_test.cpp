// Replacing a mark by a new version of its kind and taking it off pages: only the
// listed pages change, each in the place its mark had; a hideable mark's layer stays
// while anything draws in it and leaves the layer list after; refusals change
// nothing.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "mark_fixtures.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"
#include "osmirapdf/ops/marks/execute.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/testing/objects.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace mark_replace {

using namespace mark_fixtures;
using testing::object_text;

// The id and the two JSON pieces are pasted in unescaped: `pages` has to be a whole JSON array and
// `mark` a whole object, while the id gets its quotes here.
std::string update_args(std::string_view id, const std::string& pages, std::string_view mark) {
  return R"({"id":")" + std::string(id) + R"(","pages":)" + pages + R"(,"mark":)" + std::string(mark) +
         R"(,"modified":"D:20261215090000Z"})";
}
std::string delete_args(std::string_view id, const std::string& pages) {
  return R"({"id":")" + std::string(id) + R"(","pages":)" + pages + "}";
}
// `text` lands inside a JSON string as it stands, so a line feed is passed as the two characters
// \n. `rest` follows the closed "mark" object and therefore has to begin with a comma, as in
// ,"hideable":true.
std::string text_watermark(std::string_view text, std::string_view rest = "") {
  return R"({"watermark":{"mark":{"text":{"text":")" + std::string(text) + R"(","size":48}})" + std::string(rest) +
         "}}";
}

// The text a watermark draws. The other outcomes come back as words and not as a failure, so a
// mismatch in EXPECT_EQ prints which one it was. The alternative is picked by index: 0 is the
// watermark in the record's variant, and reordering that variant would change what this reads.
std::string marked_text(const PlacedItem& item) {
  if (!item.record.mark) return "no mark";
  const auto* watermark = std::get_if<0>(&*item.record.mark);
  if (watermark == nullptr) return "another kind";
  const auto* text = std::get_if<build::mark::Text>(&watermark->value.mark);
  return text ? text->text : "an image";
}

// The layer is the /OC entry of the form's own dictionary. A missing entry and one that is not a
// reference both give nullopt, so callers that dereference the result rely on the mark having been
// added as hideable.
std::optional<ObjectId> layer_of(const PlacedItem& item) {
  const syntax::Object* group = syntax::dict_get(item.form_dict, "OC");
  if (group == nullptr || group->as_reference() == nullptr) return std::nullopt;
  return *group->as_reference();
}

// The leading space keeps a search for object 3 from matching inside "13 0 R". Where the reference
// comes right after a bracket, callers drop the space with substr(1).
std::string ref(ObjectId id) { return " " + std::to_string(id.number) + " 0 R"; }

// Objects 1 and 2 are the catalog and the page tree, so page n is object n + 2: page 1 is 3 0 R
// and page 5 is 7 0 R.
ElementId page_element(int page) { return ElementId::of_object(IdKind::Page, {static_cast<std::uint32_t>(page + 2), 0}); }

TEST(MarkReplaceTest, AnUpdateReplacesTheMarkInItsPlaceOnTheListedPagesOnly) {
  Document document = five_pages();
  ASSERT_TRUE(apply<OpKind::AddWatermark>(document, watermark_args("wm", page_ids({1, 2, 3, 4, 5}), kDraft,
                                                                    R"("opacity":0.5,)")));
  // Page 2 stands for all the marks as they were: its position, form and graphics state name are
  // what both updated pages are compared with below.
  const std::vector<PlacedItem> before = items_of(document, 2);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_TRUE(before[0].state_name);
  std::vector<std::string> untouched;
  // The pages left out of the update are kept as whole object texts, so a change to any of their
  // entries would show, not just one to the mark.
  for (const int page : {1, 3, 5}) untouched.push_back(object_text(document, page + 2));

  // The pages are listed as 4, 2 on purpose: `touched` has to follow the order of the request,
  // which page order would hide.
  const auto updated = apply<OpKind::UpdatePageMark>(document, update_args("wm", page_ids({4, 2}), text_watermark("FINAL")));
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->touched, (std::vector{page_element(4), page_element(2)}));
  for (const int page : {2, 4}) {
    const std::vector<PlacedItem> items = items_of(document, page);
    ASSERT_EQ(items.size(), 1u) << page;
    EXPECT_EQ(marked_text(items[0]), "FINAL");
    EXPECT_EQ(items[0].position, before[0].position);
    EXPECT_NE(items[0].form, before[0].form);
    EXPECT_FALSE(items[0].state_name);  // opaque now
    const std::string page_text = object_text(document, page + 2);
    // The old state's name has to leave the page's resources together with the old form. The slash
    // and the trailing space make this a search for the whole name, so a longer name that begins
    // the same way does not match.
    EXPECT_EQ(page_text.find("/" + *before[0].state_name + " "), std::string::npos) << page_text;
    EXPECT_EQ(page_text.find(ref(before[0].form)), std::string::npos) << page_text;
  }
  // The integer division turns pages 1, 3 and 5 into the indexes 0, 1 and 2 of `untouched`.
  for (const int page : {1, 3, 5}) EXPECT_EQ(object_text(document, page + 2), untouched[page / 2]);
  // Page 3 still reads DRAFT, so the update did not rewrite a form that an unlisted page draws.
  EXPECT_EQ(marked_text(items_of(document, 3)[0]), "DRAFT");
}

// Follows one layer through four updates: kept by a hideable replacement, kept while one of two
// pages still uses it, dropped with the last use, then made anew. The steps build on each other,
// so their order matters.
TEST(MarkReplaceTest, AHideableMarkKeepsItsLayerUntilNothingDrawsInIt) {
  Document document = five_pages();
  ASSERT_TRUE(apply<OpKind::AddWatermark>(document, watermark_args("wm", page_ids({1, 2}), kDraft, R"("hideable":true,)")));
  const std::optional<ObjectId> group = layer_of(items_of(document, 1)[0]);
  ASSERT_TRUE(group);
  // With both brackets in the searched text, this matches only if the group is the sole entry of
  // the list. A second layer added by an update would fail it.
  const std::string listed = "/OCGs [" + ref(*group).substr(1) + "]";

  ASSERT_TRUE(apply<OpKind::UpdatePageMark>(
      document, update_args("wm", page_ids({2, 1}), text_watermark("FINAL\\ncopy", R"(,"hideable":true)"))));
  EXPECT_EQ(layer_of(items_of(document, 1)[0]), group);
  EXPECT_EQ(layer_of(items_of(document, 2)[0]), group);
  // The reused layer is renamed after the new mark, from the first line of its text: "FINAL\ncopy"
  // gives "Watermark: FINAL".
  EXPECT_EQ(object_text(document, group->number),
            "<< /Type /OCG /Name (Watermark: FINAL) /Usage << /PageElement << /Subtype /FG >> >> >>");
  EXPECT_NE(object_text(document, 1).find(listed), std::string::npos) << object_text(document, 1);

  // Page 2 still draws in the layer.
  ASSERT_TRUE(apply<OpKind::UpdatePageMark>(document, update_args("wm", page_ids({1}), text_watermark("PLAIN"))));
  EXPECT_FALSE(layer_of(items_of(document, 1)[0]));
  EXPECT_NE(object_text(document, 1).find(listed), std::string::npos);
  ASSERT_TRUE(apply<OpKind::UpdatePageMark>(document, update_args("wm", page_ids({2}), text_watermark("PLAIN"))));
  // With the last drawing gone, the whole /OCProperties entry goes too, and the catalog is back to
  // its two plain entries with no empty layer list left behind.
  EXPECT_EQ(object_text(document, 1), "<< /Type /Catalog /Pages 2 0 R >>");

  // A mark made hideable by an update gets a new layer.
  ASSERT_TRUE(apply<OpKind::UpdatePageMark>(
      document, update_args("wm", page_ids({1, 2}), text_watermark("AGAIN", R"(,"hideable":true)"))));
  const std::optional<ObjectId> fresh = layer_of(items_of(document, 2)[0]);
  ASSERT_TRUE(fresh);
  // The first layer was taken off the list when its last use went, so this one has to be another
  // object and not the old one listed again.
  EXPECT_NE(fresh, group);
  EXPECT_NE(object_text(document, fresh->number).find("(Watermark: AGAIN)"), std::string::npos);
  EXPECT_NE(object_text(document, 1).find("/OCGs [" + ref(*fresh).substr(1) + "]"), std::string::npos);
}

TEST(MarkReplaceTest, AnUpdatedBatesMarkNumbersItsPagesAgainInTheUpdatesOrder) {
  Document document = five_pages();
  ASSERT_TRUE(apply<OpKind::ApplyBates>(document, bates_args(page_ids({1, 2, 3, 4, 5}), R"("start":1,)")));
  // Page 5 is listed first and takes 100, page 3 follows with 101. In page order the two numbers
  // would be the other way round.
  ASSERT_TRUE(apply<OpKind::UpdatePageMark>(
      document, update_args("bn", page_ids({5, 3}), R"({"bates":{"start":100,"slot":"topLeft","prefix":"X"}})")));
  for (const auto& [page, number] : {std::pair{1, 1u}, {2, 2u}, {3, 101u}, {4, 4u}, {5, 100u}}) {
    const std::vector<PlacedItem> items = items_of(document, page);
    ASSERT_EQ(items.size(), 1u);
    // Index 3 is the Bates alternative of the record's variant. Its `start` holds the number of
    // the page itself, which is why pages 1, 2 and 4 still show 1, 2 and 4 from the first run.
    EXPECT_EQ(std::get<3>(*items[0].record.mark).value.start, number) << page;
  }
}

TEST(MarkReplaceTest, DeletingTakesTheMarkOffItsPagesAndItsLayerAfterTheLast) {
  Document document = five_pages();
  // A second hideable mark with a layer of its own, on a page the watermark does not touch. It
  // shows later that removing one layer leaves the other listed.
  ASSERT_TRUE(apply<OpKind::AddBackground>(document, watermark_args("bg", page_ids({5}), kDraft, R"("hideable":true,)")));
  ASSERT_TRUE(apply<OpKind::AddWatermark>(document, watermark_args("wm", page_ids({1, 2, 3}), kDraft,
                                                                    R"("opacity":0.5,"hideable":true,)")));
  // Copied out before the deletion, since the stream, form and names searched for afterwards can
  // no longer be read from the page.
  const PlacedItem mark = items_of(document, 2).at(0);
  const ObjectId background_layer = *layer_of(items_of(document, 5).at(0));
  const ObjectId group = *layer_of(mark);

  const auto deleted = apply<OpKind::DeletePageMark>(document, delete_args("wm", page_ids({2})));
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(deleted->removes_data);
  EXPECT_TRUE(items_of(document, 2).empty());
  // Object 4 is page 2. The placing stream has to leave /Contents, and the form and state names
  // have to leave the resources, while /Contents itself stays an array.
  const std::string page = object_text(document, 4);
  EXPECT_EQ(page.find(ref(mark.content_stream)), std::string::npos) << page;
  EXPECT_EQ(page.find("/" + mark.form_name + " "), std::string::npos) << page;
  EXPECT_EQ(page.find("/" + *mark.state_name + " "), std::string::npos) << page;
  EXPECT_NE(page.find("/Contents ["), std::string::npos) << page;
  // Left in the store, unreferenced.
  EXPECT_NE(object_text(document, mark.form.number), "none");
  EXPECT_NE(object_text(document, mark.content_stream.number), "none");
  EXPECT_EQ(items_of(document, 1).size(), 1u);
  // Pages 1 and 3 still draw in the layer, so the catalog has to go on listing it.
  EXPECT_NE(object_text(document, 1).find(ref(group)), std::string::npos);

  const auto rest = apply<OpKind::DeletePageMark>(document, delete_args("wm", page_ids({3, 1})));
  ASSERT_TRUE(rest) << rest.error();
  EXPECT_EQ(rest->touched, (std::vector{page_element(3), page_element(1)}));
  const std::string layer = ref(background_layer).substr(1);
  // The watermark's layer has to go from /Order as well as from /OCGs, and comparing the whole
  // catalog catches a leftover in either place.
  EXPECT_EQ(object_text(document, 1), "<< /Type /Catalog /Pages 2 0 R /OCProperties << /D << /Name (Default) /Order [" +
                                           layer + "] >> /OCGs [" + layer + "] >> >>");
  ASSERT_TRUE(apply<OpKind::DeletePageMark>(document, delete_args("bg", page_ids({5}))));
  EXPECT_EQ(object_text(document, 1), "<< /Type /Catalog /Pages 2 0 R >>");
}

// A second placing stream drawing the same mark: the first in /Contents order goes,
// and the names the second draws with stay.
TEST(MarkReplaceTest, OfTwoItemsWithTheIdOnlyTheFirstIsTakenOff) {
  Document document = five_pages();
  ASSERT_TRUE(apply<OpKind::AddWatermark>(document, watermark_args("wm", page_ids({1}), kDraft)));
  const PlacedItem first = items_of(document, 1).at(0);
  // The copy holds the same drawing operators as the first stream, so both draw one form through
  // the same resource names.
  auto copy = document.store().add_object(
      syntax::Object(syntax::flate_encode_stream({}, stream_text(document, first.content_stream))));
  ASSERT_TRUE(copy);
  auto page = document.store().get_object({3, 0});
  // The page's dictionary and its contents array are copied, changed and put back whole. Appending
  // the copy makes it second in drawing order, which is what decides the item taken off.
  syntax::Dictionary dict = *(**page)->as_dictionary();
  syntax::Array contents = *syntax::dict_get(dict, "Contents")->as_array();
  contents.push_back(syntax::Object(*copy));
  syntax::dict_set_object(dict, "Contents", syntax::Object(std::move(contents)));
  ASSERT_TRUE(document.store().put_object({3, 0}, syntax::Object(std::move(dict))));
  ASSERT_EQ(items_of(document, 1).size(), 2u);

  ASSERT_TRUE(apply<OpKind::DeletePageMark>(document, delete_args("wm", page_ids({1}))));
  const std::vector<PlacedItem> left = items_of(document, 1);
  ASSERT_EQ(left.size(), 1u);
  // The survivor is the appended stream, and its form still resolves: had the deletion dropped the
  // form's name from the resources, this item could not be read back with that form.
  EXPECT_EQ(left[0].content_stream, *copy);
  EXPECT_EQ(left[0].form, first.form);
}

TEST(MarkReplaceTest, RefusalsChangeNothing) {
  const std::string invalid =
      "invalid-op: a page mark needs pages without repeats, some text (or an image), a size from 1 to 500, finite "
      "angle and margins, and at most 20 digits";
  const std::string unknown = "unknown-page-mark: the page has no page mark with the id wm";
  const std::string shape = R"({"shape":{"path":{"ellipse":{"rect":[0,0,1,1]}},"fill":[0]}})";
  // `outcome` is compared as a prefix of the result, so a row can give just the code, or the whole
  // message where the wording matters.
  struct Case {
    bool update;
    std::string args;
    std::string outcome;
  };
  // Rows that list pages 1 and 4 put a page with the mark before one without it. An update or
  // deletion that worked page by page, without checking them all first, would have changed page 1
  // by the time it refused.
  const std::vector<Case> cases = {
      {true, update_args("wm", page_ids({1}), R"({"background":{"mark":{"text":{"text":"X","size":9}}}})"),
       "invalid-op: a page mark is replaced by one of its own kind"},
      {true, update_args("wm", page_ids({1, 4}), text_watermark("X")), unknown},
      {false, delete_args("wm", page_ids({1, 4})), unknown},
      {true, update_args("other", page_ids({1}), text_watermark("X")), "unknown-page-mark"},
      {true, update_args("wm", page_ids({1}), text_watermark("X", R"(,"angle":400)")), invalid},
      {true, update_args("wm", page_ids({1}), R"({"watermark":{"mark":{"text":{"text":"X","size":0.5}},"hideable":true}})"),
       invalid},
      {false, delete_args("wm", "[]"), invalid},
      {false, delete_args("wm", page_ids({1, 1})), invalid},
      {false, delete_args("wm", page_ids({9})), "unknown-page"},
      // Page 3 holds a content object of the id, which is no page mark.
      {true, update_args("wm", page_ids({3}), text_watermark("X")), unknown},
      {false, delete_args("wm", page_ids({3})), unknown},
      // Page 5 is written inside the page tree, and has no items.
      {true, update_args("wm", "[\"direct\"]", text_watermark("X")), unknown},
      {false, delete_args("wm", "[\"direct\"]"), unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Document document = five_pages();
    ASSERT_TRUE(apply<OpKind::AddWatermark>(document, watermark_args("wm", page_ids({1, 2}), kDraft,
                                                                      R"("hideable":true,)")));
    // p5.0 is object 5, so the shape goes on page 3 and shares the id wm with the watermark on
    // pages 1 and 2.
    ASSERT_TRUE(apply<OpKind::AddContentObject>(
        document, R"({"id":"wm","page":"p5.0","object":)" + shape + R"(,"matrix":[1,0,0,1,0,0],"modified":"D:2024"})"));
    // Page 5 becomes a dictionary written inside /Kids and so has no object number to build an id
    // from. Its id is read from the page tree instead, at index 4 counted from zero, and put in
    // place of the "direct" marker.
    ASSERT_TRUE(document.store().put_object(
        {2, 0}, ::osmirapdf::testing::parse("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R << /Type /Page /Parent 2 "
                                           "0 R /MediaBox [0 0 612 792] >>] /Count 5 >>")));
    const auto tree = model::read_page_tree(document.store().reader());
    ASSERT_TRUE(tree);
    const std::string direct = "\"" + model::element_id_text(*model::page_at(*tree, 4).id) + "\"";
    std::string args = c.args;
    // The 8 characters replaced are the word and its two quotes, since `direct` brings quotes of
    // its own.
    if (const auto at = args.find("\"direct\""); at != std::string::npos) args.replace(at, 8, direct);

    std::string before;
    // Objects 1 to 6 are the catalog, the page tree and pages 1 to 4. Page 5 is covered as well,
    // being written inside object 2.
    for (std::uint32_t number = 1; number <= 6; ++number) before += object_text(document, number);
    const auto result = c.update ? apply<OpKind::UpdatePageMark>(document, args)
                                 : apply<OpKind::DeletePageMark>(document, args);
    EXPECT_EQ(code_of(result).substr(0, c.outcome.size()), c.outcome);
    std::string after;
    for (std::uint32_t number = 1; number <= 6; ++number) after += object_text(document, number);
    EXPECT_EQ(after, before);
  }
}

}  // namespace mark_replace
}  // namespace
}  // namespace osmirapdf::ops
