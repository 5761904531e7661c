/*
 * Opens pages of a small document for editing, changes their content streams and resources, and
 * reads the results back from the object store. An edit starts from open_edit, holds the page's
 * contents list, its effective resources and an optional set of names in use, and writes its
 * changes to the store. The tests compare that list with the page dictionary in the store, and use
 * the journal and the slots to show which objects were left alone.
 */
#include "osmirapdf/content/write/page_edit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/content/load.hpp"
#include "support/page_edit.hpp"

namespace osmirapdf::content {
namespace {

using syntax::Object;
using syntax::ObjectId;
using namespace testing;

// Pages 3 (one stream by reference), 4 (a reference to a shared array), 5 (no
// /Contents, resources inherited from the tree), 6 (/Contents null) and 7 (the array
// itself, with resources of its own by reference).
std::string edit_document() {
  // Tests address pages by index, so index 0 is object 3 and index 4 is object 7. Object 10 is
  // used by three of the pages, and 11 and 21 are reached by reference, which lets the tests see
  // whether an edit to one page leaks into a shared object. The highest number in use is 21.
  return document(
      {3, 4, 5, 6, 7},
      {{3, page_body("/Contents 10 0 R")},
       {4, page_body("/Contents 11 0 R")},
       {5, page_body("")},
       {6, page_body("/Contents null")},
       {7, page_body("/Contents [10 0 R 12 0 R] /Resources 21 0 R")},
       {10, stream_body("0 0 1 rg 0 0 10 10 re f")},
       {11, "[10 0 R 12 0 R]"},
       {12, stream_body("1 0 0 rg")},
       {20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
       {21, "<< /Font << /F1 20 0 R /F2 20 0 R >> /ExtGState << /G1 << /CA 1 >> >> >>"}},
      " /Resources << /Font << /F9 20 0 R >> >>");
}

std::vector<Object> refs(std::initializer_list<std::uint32_t> numbers) {
  std::vector<Object> out;
  for (const std::uint32_t number : numbers) out.emplace_back(ObjectId{number, 0});
  return out;
}

// Reads the page from the store on each call, so it shows what an edit has written and not what
// the edit object holds.
syntax::Dictionary page_dict(const cos::ObjectStore& store, std::uint32_t number) {
  return *object_at(store, ObjectId{number, 0}).as_dictionary();
}

TEST(PageEditTest, OpensTheContentsListAndEffectiveResources) {
  cos::ObjectStore store = open_store(edit_document());
  const PageEdit single = open_edit(store, 0);
  EXPECT_EQ(single.contents, refs({10}));
  EXPECT_EQ(single.page_id, (ObjectId{3, 0}));
  // The set of names starts out absent, which is different from present but empty.
  EXPECT_FALSE(single.names_in_use);
  EXPECT_EQ(open_edit(store, 1).contents, refs({10, 12}));
  EXPECT_EQ(open_edit(store, 4).contents, refs({10, 12}));
  // Missing and null /Contents both open as an empty list.
  EXPECT_TRUE(open_edit(store, 2).contents.empty());
  EXPECT_TRUE(open_edit(store, 3).contents.empty());

  const PageEdit inherited = open_edit(store, 2);
  EXPECT_TRUE(syntax::dict_get(*syntax::dict_get(inherited.resources, "Font")->as_dictionary(), "F9"));
  const PageEdit own = open_edit(store, 4);
  EXPECT_EQ(own.resources, *object_at(store, ObjectId{21, 0}).as_dictionary());
}

TEST(PageEditTest, WritesContentsBackAsADirectArrayLeavingSharedObjects) {
  cos::ObjectStore store = open_store(edit_document());
  // The three pages hold a single reference, a reference to an array, and nothing. Each ends up
  // with an array of its own in the page dictionary.
  for (const std::size_t index : {0, 1, 2}) {
    PageEdit edit = open_edit(store, index);
    ASSERT_TRUE(write_page_contents(edit));
  }
  EXPECT_EQ(*syntax::dict_get(page_dict(store, 3), "Contents"), Object(syntax::Array(refs({10}))));
  EXPECT_EQ(*syntax::dict_get(page_dict(store, 4), "Contents"), Object(syntax::Array(refs({10, 12}))));
  EXPECT_EQ(*syntax::dict_get(page_dict(store, 5), "Contents"), Object(syntax::Array()));
  // The shared array and the inherited resources stay where they were.
  EXPECT_EQ(store.state().slot(11), nullptr);
  EXPECT_FALSE(syntax::dict_get(page_dict(store, 5), "Resources"));
}

TEST(PageEditTest, RefusesPagesItCannotEdit) {
  cos::ObjectStore store = open_store(edit_document());
  model::PageEntry entry = page_entry(store, 0);
  struct Case {
    std::optional<ObjectId> object;
    cos::ReadError error;
  };
  // The three ways to fail: no object id at all, an id that the document doesn't have, and an id
  // whose object is a content stream instead of a page dictionary.
  const std::vector<Case> cases{
      {std::nullopt,
       cos::ReadError::invalid_structure("page", "a page that is a direct dictionary can't be edited")},
      {ObjectId{40, 0}, cos::ReadError::invalid_structure("page", "the page object no longer exists")},
      {ObjectId{10, 0}, cos::ReadError::type("dictionary", "page")},
  };
  for (const Case& c : cases) {
    entry.object = c.object;
    const auto edit = open_page_edit(store, entry);
    ASSERT_FALSE(edit);
    EXPECT_EQ(edit.error(), c.error) << edit.error().message();
  }
}

TEST(PageEditTest, InsertsAppendsAndRemovesContentStreams) {
  cos::ObjectStore store = open_store(edit_document());
  PageEdit edit = open_edit(store, 1);
  const auto first = insert_content_stream(edit, 0, "0 g");
  // An index past the end is taken as the end, so 99 puts the stream after the two that are there.
  const auto last = insert_content_stream(edit, 99, "1 g");
  const auto appended = append_content_stream(edit, "0.5 g");
  ASSERT_TRUE(first && last && appended);
  const std::vector<Object> expected{Object(*first), Object(ObjectId{10, 0}), Object(ObjectId{12, 0}),
                                     Object(*last), Object(*appended)};
  EXPECT_EQ(edit.contents, expected);
  EXPECT_EQ(*syntax::dict_get(page_dict(store, 4), "Contents"), Object(syntax::Array(expected)));
  // The stored text gets a line feed at its end, which keeps its last token apart from the stream
  // that follows.
  EXPECT_EQ(stream_text(store, *first), "0 g\n");
  EXPECT_EQ(*syntax::dict_get(object_at(store, *first).as_stream()->dict(), "Filter"),
            syntax::new_name_object("FlateDecode"));

  // Filled by hand to see which calls drop it. Removing something that isn't listed returns false
  // without an error, writes nothing and keeps the set; a real removal clears it, since the
  // content it was gathered from has changed.
  edit.names_in_use.emplace();
  const std::size_t records = store.journal().size();
  const auto missing = remove_content_stream(edit, 10, 1);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_EQ(store.journal().size(), records);
  EXPECT_TRUE(edit.names_in_use);

  const auto removed = remove_content_stream(edit, 10, 0);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(edit.names_in_use);
  EXPECT_EQ(syntax::dict_get(page_dict(store, 4), "Contents")->as_array()->size(), 4u);
  EXPECT_TRUE(store.get_object(ObjectId{10, 0}).value());  // the stream itself stays

  PageEdit empty = open_edit(store, 3);
  // Empty content is still stored as a stream, holding just the added line feed.
  const auto only = append_content_stream(empty, "");
  ASSERT_TRUE(only);
  EXPECT_EQ(empty.contents, std::vector<Object>{Object(*only)});
  EXPECT_EQ(stream_text(store, *only), "\n");
}

TEST(PageEditTest, StoresOnlyAddedContentThatIsSelfContained) {
  struct Case {
    std::string content;
    bool accepted;
  };
  // Counting isn't enough: "q Q Q q" has as many q as Q, but its second Q restores a state that
  // the content didn't save. An open comment is accepted because the line feed added on storing
  // ends it, while an open string or array would run on into the next stream.
  const std::vector<Case> cases{
      {"", true},
      {"q 0 0 1 rg 0 0 5 5 re f Q", true},
      {"BT /F1 9 Tf (a) Tj ET /P BMC EMC", true},
      {"0 g % a comment left open", true},
      {"q", false},
      {"Q", false},
      {"q Q Q q", false},
      {"BT", false},
      {"/P << /MCID 0 >> BDC", false},
      {"0 g (never closed", false},
      {"0 g [1 2", false},
      {"BI /W 1 /H 1 /BPC 8 /CS /G ID x", false},
      // Dangling operands would become operands of whatever follows the stream: put
      // before a page's "1 0 0 rg 0 0 9 9 re f", they would make rg read 1 2 3.
      {"0.5 0 0 rg 1 2 3", false},
      {"0 g /Name", false},
  };
  cos::ObjectStore store = open_store(edit_document());
  PageEdit edit = open_edit(store, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // The journal's length is noted before the call, so that a refused insertion can be shown to
    // leave no record behind.
    const std::size_t records = store.journal().size();
    const auto stored = insert_content_stream(edit, 0, c.content);
    ASSERT_EQ(stored.has_value(), c.accepted) << (stored ? "" : stored.error().message());
    if (stored) {
      EXPECT_EQ(stream_text(store, *stored), c.content + "\n");
      continue;
    }
    EXPECT_EQ(stored.error(),
              cos::ReadError::invalid_structure(
                  "content stream",
                  "added content must end at a token boundary, close every q, text object and "
                  "marked-content sequence it opens and restore no state it didn't save"));
    EXPECT_EQ(store.journal().size(), records);
  }
}

TEST(PageEditTest, CommitRemovesResourcesIntoPrivateCopies) {
  cos::ObjectStore store = open_store(edit_document());
  // Neither name exists on the page: there is no F7 among the fonts and no Shading category, where
  // F1 would have to be. With nothing to remove, or an empty list, the commit writes nothing.
  PageEdit nothing = open_edit(store, 4);
  ASSERT_TRUE(commit_page_edit(nothing, {{"Font", "F7"}, {"Shading", "F1"}}));
  ASSERT_TRUE(commit_page_edit(nothing, {}));
  EXPECT_TRUE(store.journal().empty());

  PageEdit own = open_edit(store, 4);
  ASSERT_TRUE(commit_page_edit(own, {{"Font", "F1"}, {"ExtGState", "G1"}}));
  const syntax::Dictionary page = page_dict(store, 7);
  const syntax::Object* resources = syntax::dict_get(page, "Resources");
  ASSERT_TRUE(resources && resources->is_dictionary());
  // G1 was the sole entry of its category, so the category goes with it. The fonts keep F2 and
  // stay.
  EXPECT_FALSE(syntax::dict_get(*resources->as_dictionary(), "ExtGState"));
  const syntax::Object* fonts = syntax::dict_get(*resources->as_dictionary(), "Font");
  ASSERT_TRUE(fonts && fonts->is_dictionary());
  EXPECT_EQ(fonts->as_dictionary()->size(), 1u);
  EXPECT_TRUE(syntax::dict_get(*fonts->as_dictionary(), "F2"));
  EXPECT_EQ(store.state().slot(21), nullptr);  // the shared resources object is untouched

  PageEdit inherited = open_edit(store, 2);
  ASSERT_TRUE(commit_page_edit(inherited, {{"Font", "F9"}}));
  // The page gets an empty dictionary of its own. With no /Resources entry it would inherit F9
  // from the tree again. The commit also writes the contents, here as an empty array.
  EXPECT_EQ(*syntax::dict_get(page_dict(store, 5), "Resources"), Object(syntax::Dictionary()));
  EXPECT_EQ(*syntax::dict_get(page_dict(store, 5), "Contents"), Object(syntax::Array()));
}

TEST(PageEditTest, ReplacesWrittenSegmentsWithNewStreams) {
  cos::ObjectStore store = open_store(edit_document());
  PageEdit edit = open_edit(store, 4);
  const auto content = load_page_content(store.reader(), edit.page_dict, model::ElementId{});
  ASSERT_TRUE(content);
  ASSERT_EQ(content->segments.size(), 2u);
  edit.names_in_use.emplace();
  // An output without bytes keeps the stream of its segment, one with bytes puts a new stream in
  // its place, and one whose index, here 5, has no segment is passed over.
  const std::vector<SegmentOutput> outputs{{std::nullopt, 0}, {"0 1 0 rg", 1}, {"ignored", 5}};
  ASSERT_TRUE(replace_content_streams(edit, content->segments, outputs));
  ASSERT_EQ(edit.contents.size(), 2u);
  EXPECT_EQ(edit.contents[0], Object(ObjectId{10, 0}));
  const ObjectId* added = edit.contents[1].as_reference();
  ASSERT_TRUE(added);
  // The document uses numbers up to 21, so 22 or more shows that a new object was made and stream
  // 12 wasn't overwritten.
  EXPECT_GE(added->number, 22u);
  // Unlike inserted content, the bytes are stored as given, with no line feed added.
  EXPECT_EQ(stream_text(store, *added), "0 1 0 rg");
  EXPECT_EQ(stream_text(store, ObjectId{12, 0}), "1 0 0 rg");
  EXPECT_FALSE(edit.names_in_use);
  EXPECT_EQ(*syntax::dict_get(page_dict(store, 7), "Contents"), Object(syntax::Array(edit.contents)));
}

}  // namespace
}  // namespace osmirapdf::content
