// Page moves, inserts and removals on real documents: after writing the tree back,
// reading it again gives the expected order, the tree's counts and parents are
// consistent, and every page still has the boxes, rotation and resources it had.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/page_list.hpp"
#include "osmirapdf/model/page_placement.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/page_tree_writer.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/save/save_analysis.hpp"
#include "osmirapdf/save/write_save.hpp"
#include "osmirapdf/syntax/parser.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::model {
namespace {

using syntax::Object;
using syntax::ObjectId;

// What a page shows of its inherited attributes, with the defaults an absent value
// stands for: the crop box is the media box, no rotation, no resources.
struct Effective {
  Object media_box;
  Object crop_box;
  Object rotate;
  Object resources;
  friend bool operator==(const Effective&, const Effective&) = default;
};

Object resolved(const cos::Reader& reader, const syntax::SharedObject& value, Object fallback) {
  if (!value) return fallback;
  auto object = cos::resolve_owned(reader, *value);
  if (!object || !*object || !**object || (**object)->is_null()) return fallback;
  return ***object;
}

// The page objects in order with what each shows, as the store now holds the tree.
std::vector<std::pair<ObjectId, Effective>> pages_of(const cos::Reader& reader) {
  auto tree = read_page_tree(reader);
  EXPECT_TRUE(tree);
  std::vector<std::pair<ObjectId, Effective>> out;
  if (!tree) return out;
  for (const PageEntry& entry : tree->pages) {
    const InheritedAttributes& a = *entry.inherited;
    Effective e;
    e.media_box = resolved(reader, a.media_box, Object{});
    e.crop_box = resolved(reader, a.crop_box, e.media_box);
    e.rotate = resolved(reader, a.rotate, Object(0));
    e.resources = resolved(reader, inherited_resources(reader, a).value_or(nullptr), Object(syntax::Dictionary{}));
    out.emplace_back(entry.object.value_or(ObjectId{}), std::move(e));
  }
  return out;
}

ElementId page(ObjectId id) { return ElementId::of_object(IdKind::Page, id); }

void expect_sound_tree(cos::ObjectStore& store, const std::string& name) {
  auto list = page_refs(store);
  ASSERT_TRUE(list) << name;
  const std::vector<std::size_t> order = page_order(*list);
  EXPECT_EQ(syntax::dict_get_int(list->nodes[0].dict, "Count"),
            static_cast<std::int64_t>(order.size()))
      << name;
  for (std::size_t index : order) {
    const PageLeaf& leaf = list->pages[index];
    ASSERT_TRUE(leaf.parent) << name;
    const syntax::Object* parent = syntax::dict_get(leaf.dict, "Parent");
    ASSERT_NE(parent, nullptr) << name;
    EXPECT_EQ(*parent, Object(*list->nodes[*leaf.parent].id)) << name;
  }
}

TEST(PageEditCorpusTest, EditsKeepOrderAndInheritedAttributes) {
  const auto files = osmirapdf::testing::corpus_files();
  ASSERT_FALSE(files.empty());
  bool edited = false;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    const std::string base = osmirapdf::testing::read_file(path);
    auto reader = cos::open_reader(osmirapdf::testing::memory_source(base), {});
    ASSERT_TRUE(reader) << name;
    cos::ObjectStore store(std::move(*reader));
    const auto before = pages_of(store.reader());
    if (before.size() < 4) continue;
    edited = true;
    std::map<ObjectId, Effective> shown;
    std::vector<ObjectId> expected;
    for (const auto& [id, effective] : before) {
      shown.emplace(id, effective);
      expected.push_back(id);
    }

    auto list = page_refs(store);
    ASSERT_TRUE(list) << name;
    // the last page to the front
    ASSERT_TRUE(move_pages(*list, {page(expected.back())}, PagePosition::start())) << name;
    expected.insert(expected.begin(), expected.back());
    expected.pop_back();
    // the second page removed
    ASSERT_TRUE(detach_page(*list, page(expected[1]))) << name;
    shown.erase(expected[1]);
    expected.erase(expected.begin() + 1);
    // a blank page after the first
    auto blank = new_page_object(
        *list, *syntax::Parser("<< /MediaBox [0 0 200 300] /Resources << >> >>").parse_value_at()->as_dictionary(),
        PagePosition::after(page(expected[0])));
    ASSERT_TRUE(blank) << name;
    const ObjectId blank_id = *blank->holder_object();
    expected.insert(expected.begin() + 1, blank_id);
    // the third and fourth pages, in reverse, after the last
    ASSERT_TRUE(move_pages(*list, {page(expected[3]), page(expected[2])},
                           PagePosition::after(page(expected.back()))))
        << name;
    const ObjectId third = expected[2];
    const ObjectId fourth = expected[3];
    expected.erase(expected.begin() + 2, expected.begin() + 4);
    expected.push_back(fourth);
    expected.push_back(third);

    ASSERT_TRUE(write_page_tree(std::move(*list))) << name;

    const auto after = pages_of(store.reader());
    std::vector<ObjectId> order;
    for (const auto& [id, effective] : after) {
      order.push_back(id);
      if (id == blank_id) {
        EXPECT_EQ(effective.media_box, *syntax::Parser("[0 0 200 300]").parse_value_at()) << name;
        continue;
      }
      const auto was = shown.find(id);
      ASSERT_NE(was, shown.end()) << name;
      EXPECT_EQ(effective, was->second) << name << " page object " << id.number;
    }
    EXPECT_EQ(order, expected) << name;
    expect_sound_tree(store, name);
  }
  EXPECT_TRUE(edited) << "no corpus file has four pages";
}

// The edited store, fully rewritten and saved as an incremental update, passes qpdf
// --check and qpdf sees the new order.
TEST(PageEditCorpusTest, SavedEditsPassQpdfCheck) {
  const auto files = osmirapdf::testing::corpus_files();
  ASSERT_FALSE(files.empty());
  std::size_t saved_files = 0;
  for (const auto& path : files) {
    if (saved_files == 3) break;  // a sample keeps the test short under the sanitizers
    const std::string name = path.filename().string();
    const std::string base = osmirapdf::testing::read_file(path);
    auto reader = cos::open_reader(osmirapdf::testing::memory_source(base), {});
    ASSERT_TRUE(reader) << name;
    cos::ObjectStore store(std::move(*reader));
    const auto before = pages_of(store.reader());
    if (before.size() < 4) continue;
    ++saved_files;
    std::vector<ObjectId> expected;
    for (const auto& [id, effective] : before) expected.push_back(id);
    auto list = page_refs(store);
    ASSERT_TRUE(list) << name;
    ASSERT_TRUE(move_pages(*list, {page(expected.back())}, PagePosition::start())) << name;
    expected.insert(expected.begin(), expected.back());
    expected.pop_back();
    ASSERT_TRUE(detach_page(*list, page(expected[1]))) << name;
    expected.erase(expected.begin() + 1);
    ASSERT_TRUE(write_page_tree(std::move(*list))) << name;

    save::SaveOptions options;
    options.entropy.emplace();
    std::string bytes;
    auto written =
        save::full_rewrite(save::FullRewriteRequest{store, {}, {}, {}, options}, bytes);
    ASSERT_TRUE(written) << name << " " << written.error().code();
    auto analysis = save::analyse_save({&store, false, false}, {});
    ASSERT_TRUE(analysis) << name;
    std::string update;
    auto appended = save::write_save({store}, update, options, *analysis, save::SavePlan{});
    ASSERT_TRUE(appended) << name << " " << appended.error().code();

    std::vector<std::string> wanted;
    for (const ObjectId& id : expected)
      wanted.push_back(std::to_string(id.number) + " " + std::to_string(id.generation) + " R");
    osmirapdf::testing::TempDir dir;
    for (const auto& [label, saved] : {std::pair{"rewritten", bytes}, {"updated", update}}) {
      const auto out = dir.path() / (std::string(label) + ".pdf");
      osmirapdf::testing::write_file(out, saved);
      const auto checked = osmirapdf::testing::cached_command({"qpdf", "--check", out.string()});
      // An update frees the tree nodes it replaced; qpdf warns about a free entry whose
      // generation follows that of a node stored in an object stream, a valid file.
      if (std::string(label) == "updated") {
        EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(checked)) << name << "\n" << checked.output;
      } else {
        EXPECT_EQ(checked.exit_code, 0) << name << " " << label << "\n" << checked.output;
      }
      const auto pages =
          osmirapdf::testing::cached_command({"qpdf", "--json=2", "--json-key=pages", out.string()});
      ASSERT_EQ(pages.exit_code, 0) << name << " " << label;
      std::vector<std::string> order;
      const auto listed = nlohmann::json::parse(pages.output);
      for (const auto& entry : listed.at("pages"))
        order.push_back(entry.at("object").get<std::string>());
      EXPECT_EQ(order, wanted) << name << " " << label;
    }
  }
  EXPECT_GT(saved_files, 0u) << "no corpus file has four pages";
}

}  // namespace
}  // namespace osmirapdf::model
