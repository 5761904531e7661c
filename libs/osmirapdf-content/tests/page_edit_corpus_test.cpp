// Real pages balanced, given a graphics state and a form that fills a small square,
// and saved as an incremental update: qpdf finds the file clean, both renderers draw
// the balanced page as before and the square on top of it with every other pixel
// unchanged, the original streams keep their bytes and the new names were free.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "osmirapdf/content/write/balance.hpp"
#include "osmirapdf/content/write/resources.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/syntax/lexer.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "support/page_edit.hpp"

namespace osmirapdf::content {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using osmirapdf::testing::PixelRect;
using osmirapdf::testing::Renderer;
using osmirapdf::testing::cached_command;
using syntax::Object;
using syntax::ObjectId;
using namespace testing;

constexpr double kSquare = 12;  // points

// What the later checks need to know about a page from before its edit. The index counts from
// zero; the stream ids are taken before balancing, and the names are filled in once the resources
// have been added.
struct EditedPage {
  std::size_t index = 0;
  std::vector<ObjectId> original_streams;
  model::Rect square;  // in page space
  std::vector<std::string> names;
};

// The effective resources dictionary of a page in qpdf's JSON of the objects.
json qpdf_resources(const json& objects, std::uint32_t page) {
  // Follows a string such as "12 0 R" to the entry "obj:12 0 R" and takes its value. An unknown
  // object gives null, which ends the loop, and the limit of eight hops ends a circle of
  // references.
  auto resolve = [&](json value) {
    for (int hops = 0; value.is_string() && hops < 8; ++hops) {
      const std::string text = value.get<std::string>();
      if (text.size() < 3 || text.substr(text.size() - 2) != " R") break;
      value = objects.value("obj:" + text, json::object()).value("value", json());
    }
    return value;
  };
  json node = resolve(json(std::to_string(page) + " 0 R"));
  // A page without /Resources inherits them from the nearest ancestor that has them. The depth
  // limit ends the walk if the parents form a circle.
  for (int depth = 0; depth < 32 && node.is_object(); ++depth) {
    if (node.contains("/Resources")) return resolve(node["/Resources"]);
    if (!node.contains("/Parent")) break;
    node = resolve(node["/Parent"]);
  }
  return json::object();
}

// True if none of the names is a key in a resource category of the original page and none is used
// in its original content. The second test matters because content can mention a name that the
// resources don't define, and adding that name would give it a meaning.
bool names_free(const json& objects, std::uint32_t page, const std::vector<std::string>& names,
                const std::string& content) {
  json resources = qpdf_resources(objects, page);
  for (auto& [category, value] : resources.items()) {
    json dict = value;
    if (dict.is_string()) {
      const std::string text = dict.get<std::string>();
      dict = objects.value("obj:" + text, json::object()).value("value", json());
    }
    // Entries that aren't dictionaries, such as the /ProcSet array, hold no names to clash with.
    if (!dict.is_object()) continue;
    for (const std::string& name : names) {
      if (dict.contains("/" + name)) return false;
    }
  }
  for (const std::string& name : names) {
    const std::string token = "/" + name;
    for (std::size_t at = content.find(token); at != std::string::npos;
         at = content.find(token, at + 1)) {
      // The character after the match tells a use of the name from a longer name with the same
      // start: /Gs1 is not a use of Gs.
      const std::size_t after = at + token.size();
      if (after == content.size() || syntax::is_delimiter(content[after])) return false;
    }
  }
  return true;
}

// Gives the stream's bytes after its filters are undone, so a comparison is about the content and
// not its compression. If qpdf fails, the test is marked as failed but its output is still
// returned.
std::string filtered_stream(const fs::path& file, ObjectId id) {
  const auto shown = cached_command({"qpdf", "--show-object=" + std::to_string(id.number),
                                     "--filtered-stream-data", file.string()});
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(shown)) << file << " " << id.number;
  return shown.output;
}

// The square in pixels of a render at 72 dpi, grown by one pixel beyond rounding.
PixelRect square_pixels(const model::PageGeometry& geometry, const model::Rect& square) {
  const model::Rect view = model::rect_to_view(geometry, square);
  // A side from 100.5 to 112.5 becomes 99 to 115, which leaves room for pixels that a renderer
  // blends at the edges.
  return PixelRect{static_cast<int>(std::floor(view.x1)) - 1, static_cast<int>(std::floor(view.y1)) - 1,
                   static_cast<int>(std::ceil(view.x2)) + 2, static_cast<int>(std::ceil(view.y2)) + 2};
}

// One store collects the edits of the whole file and is saved twice: after balancing and after the
// square is added. That gives three states to draw, so a changed pixel can be put down to one step
// or the other. A failed ASSERT leaves this function, which ends the checks of this file alone.
void check_file(const fs::path& source) {
  osmirapdf::testing::TempDir dir;
  const auto flattened = testing::flattened_copy(source);
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(flattened.made));
  const fs::path& flat = flattened.path;
  const std::string base = osmirapdf::testing::read_file(flat);
  cos::ObjectStore store = open_store(base);
  auto tree = model::read_page_tree(store.reader());
  ASSERT_TRUE(tree) << tree.error().message();

  // Full opacity for fills, so the graphics state leaves the colour of the square unmixed. This
  // object and the form are added once and shared by the edited pages.
  const ObjectId gs = *store.add_object(
      Object(syntax::Dictionary{{syntax::Name("Type"), syntax::new_name_object("ExtGState")},
                                {syntax::Name("ca"), Object(1)}}));
  syntax::Dictionary form_dict{{syntax::Name("Type"), syntax::new_name_object("XObject")},
                               {syntax::Name("Subtype"), syntax::new_name_object("Form")},
                               {syntax::Name("BBox"), Object(syntax::Array{0, 0, 1, 1})}};
  // The form paints its one by one box blue; the matrix in the added content gives it its size and
  // place.
  const ObjectId form =
      *store.add_object(Object(syntax::Stream(std::move(form_dict), "0 0 1 rg 0 0 1 1 re f")));

  // Balance every page first, so that a file of balanced pages alone can be drawn.
  std::vector<EditedPage> edited;
  std::vector<PageEdit> edits;
  for (const std::size_t index : sampled_pages(tree->page_count())) {
    SCOPED_TRACE(index);
    const model::PageEntry& entry = tree->pages[index];
    // A page that is a direct dictionary has no object to edit.
    if (!entry.object) continue;
    auto geometry = model::page_geometry(model::page_at(*tree, index));
    ASSERT_TRUE(geometry);
    // With a user unit of 1, one point is one pixel at 72 dpi, which the size of the square relies
    // on.
    if (geometry->user_unit != 1) continue;
    auto edit = open_page_edit(store, entry);
    ASSERT_TRUE(edit) << edit.error().message();
    EditedPage page{index, {}, {}, {}};
    // Read before balancing, which may put streams of its own into the list.
    for (const Object& stream : edit->contents) {
      if (const ObjectId* id = stream.as_reference()) page.original_streams.push_back(*id);
    }
    const auto balanced = balance_page_content(*edit);
    ASSERT_TRUE(balanced) << balanced.error().message();
    // The square starts at the centre of the page box and grows up and to the right: on a box of
    // 612 by 792 it covers 306 to 318 and 396 to 408.
    const double x = (geometry->x0 + geometry->x1) / 2;
    const double y = (geometry->y0 + geometry->y1) / 2;
    page.square = {x, y, x + kSquare, y + kSquare};
    // The two lists grow together, so one index finds both the record and the edit of a page, even
    // after pages were passed over.
    edited.push_back(std::move(page));
    edits.push_back(std::move(*edit));
  }
  ASSERT_FALSE(edited.empty());
  const fs::path balanced_file = dir.path() / "balanced.pdf";
  osmirapdf::testing::write_file(balanced_file, saved(base, store));

  for (std::size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(edited[i].index);
    PageEdit& edit = edits[i];
    // "Gs" and "Fm" are just proposals. The name that comes back is the one to use in the content
    // and to check against the original page.
    auto gs_name = add_page_resource(edit, "ExtGState", "Gs", Object(gs));
    auto form_name = add_page_resource(edit, "XObject", "Fm", Object(form));
    ASSERT_TRUE(gs_name && form_name);
    edited[i].names = {gs_name->to_bytes(), form_name->to_bytes()};
    const model::Rect& square = edited[i].square;
    // The q and Q make the addition self-contained. The cm scales the unit form by 12 and moves it
    // to the corner of the square. std::to_string writes plain decimals such as 12.000000, which
    // matters because PDF numbers have no exponent form.
    const std::string added = "q /" + gs_name->to_bytes() + " gs " + std::to_string(kSquare) + " 0 0 " +
                              std::to_string(kSquare) + " " + std::to_string(square.x1) + " " +
                              std::to_string(square.y1) + " cm /" + form_name->to_bytes() + " Do Q";
    ASSERT_TRUE(append_content_stream(edit, added));

    // Balancing must settle: a second run on the page, opened again from the store, reports no
    // change and leaves no new record in the journal.
    const std::size_t records = store.journal().size();
    auto again = open_page_edit(store, tree->pages[edited[i].index]);
    ASSERT_TRUE(again);
    const auto second = balance_page_content(*again);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    EXPECT_EQ(store.journal().size(), records);
  }
  const fs::path after_file = dir.path() / "after.pdf";
  osmirapdf::testing::write_file(after_file, saved(base, store));
  const auto checked = cached_command({"qpdf", "--check", after_file.string()});
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(checked)) << checked.output;
  EXPECT_NE(checked.output.find("No syntax or stream encoding errors"), std::string::npos)
      << checked.output;

  // Taken from the file before the edits, since the names have to be free in the original page.
  // The second element of qpdf's array is the map of objects.
  const auto objects_json = cached_command({"qpdf", "--json", "--json-key=qpdf", flat.string()});
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(objects_json));
  const json objects = json::parse(objects_json.output)["qpdf"][1];

  // The drawn checks on one page of each file keep the run short.
  const EditedPage& page = edited[edited.size() / 2];
  SCOPED_TRACE("drawn page " + std::to_string(page.index + 1));
  std::string original_content;
  for (const ObjectId id : page.original_streams) {
    const std::string before = filtered_stream(flat, id);
    EXPECT_EQ(filtered_stream(after_file, id), before) << id.number;
    // The line feed keeps the last token of one stream apart from the first of the next.
    original_content += before + "\n";
  }
  EXPECT_TRUE(names_free(objects, tree->pages[page.index].object->number, page.names, original_content));

  const auto geometry = model::page_geometry(model::page_at(*tree, page.index));
  ASSERT_TRUE(geometry);
  const PixelRect square = square_pixels(*geometry, page.square);
  // The renderers count pages from 1.
  const int number = static_cast<int>(page.index) + 1;
  for (const Renderer renderer : {Renderer::Pdftoppm, Renderer::Mutool}) {
    SCOPED_TRACE(renderer == Renderer::Pdftoppm ? "pdftoppm" : "mutool");
    const auto before = osmirapdf::testing::render_page(renderer, flat, number);
    const auto balanced = osmirapdf::testing::render_page(renderer, balanced_file, number);
    const auto after = osmirapdf::testing::render_page(renderer, after_file, number);
    ASSERT_TRUE(before && balanced && after);
    // With no rectangle to leave out, balancing alone may not change a single pixel. The next
    // check leaves out just the area of the square.
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(*before, *balanced, {}), 0u);
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(*before, *after, {square}), 0u);
    // The centre pixel has to be blue, so the square is known to be drawn on top and not hidden or
    // clipped away. The bounds allow for small colour differences between the renderers.
    const std::uint8_t* centre =
        after->at((square.x0 + square.x1) / 2, (square.y0 + square.y1) / 2);
    EXPECT_TRUE(centre[0] < 40 && centre[1] < 40 && centre[2] > 200)
        << int(centre[0]) << " " << int(centre[1]) << " " << int(centre[2]);
  }
}

// Files spread over shards that the test runner can run side by side.
constexpr std::size_t kEditShards = 8;

// The parameter is the number of the shard, from 0 to 7. kEditShards sets both the range of the
// parameter and the split of the files, so the two can't drift apart.
class PageEditCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PageEditCorpusTest, BalancedPagesTakeAddedContentAndDrawAsBeforeAroundIt) {
  const auto files = osmirapdf::testing::corpus_shard(GetParam(), kEditShards);
  if (files.empty()) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    // An ASSERT that fails inside returns to this loop, so the remaining files of the shard are
    // still checked.
    check_file(file);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, PageEditCorpusTest, ::testing::Range<std::size_t>(0, kEditShards));

}  // namespace
}  // namespace osmirapdf::content
