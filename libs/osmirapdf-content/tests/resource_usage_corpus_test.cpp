// Resource entries that nothing on a real page uses, taken out of the page's private
// copy of its resources: the page must draw exactly as before in both trusted
// renderers. Forms and Type 3 glyph procedures without resources of their own look
// theirs up in the page's, so the names they use count as the page's.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "osmirapdf/content/edit/resource_usage.hpp"
#include "osmirapdf/content/resource_lookup.hpp"
#include "support/object_edit.hpp"
#include "support/page_edit.hpp"

namespace osmirapdf::content {
namespace {
namespace resource_usage_corpus {

using syntax::Object;
using testing::LocatedPage;
using testing::Sample;

// Only entries under these categories are ever candidates for removal, so a category missing here
// would leave its unused entries in place and untested.
constexpr std::string_view kCategories[] = {category::kColorSpace, category::kExtGState, category::kFont,
                                            category::kPattern,    category::kProperties, category::kShading,
                                            category::kXObject};

// Parses one form or glyph procedure as if it were a whole content stream. A stream that cannot be
// decoded or parsed yields no operations, so it adds no names to the usage.
std::vector<ContentOp> stream_ops(const cos::ObjectStore& store, const syntax::Stream& stream) {
  auto data = store.stream_data(stream);
  if (!data) return {};
  const std::vector<DecodedStream> streams{{0, std::nullopt, std::move(*data)}};
  auto content = parse_content(model::ElementId{}, streams, {});
  return content ? std::move(content->ops) : std::vector<ContentOp>{};
}

// Null both when the lookup failed and when it found nothing. The pointer leads into the object
// `found` holds, so the caller keeps `found` alive while using it.
const syntax::Dictionary* found_dict(const LenientRead<FoundResource>& found) {
  return found && *found ? model::dict_of(*(*found)->object) : nullptr;
}

// What the page's content uses, and what the forms and glyph procedures it draws
// without resources of their own use, however deep.
ResourceUsage page_usage(const cos::ObjectStore& store, const Object& resources,
                         std::vector<ContentOp> page_ops) {
  // A worklist instead of recursion: each run of operations adds its keys to the usage, and
  // streams reached through new keys are queued as further runs. The order does not matter, since
  // the result is a set.
  const cos::Reader& reader = store.reader();
  ResourceUsage usage;
  std::set<const Object*> visited;
  // Keeps every followed object alive, because `visited` compares addresses: a freed object's
  // address could be reused by another one, which would then be skipped as already seen.
  std::vector<syntax::SharedObject> held;
  std::vector<std::vector<ContentOp>> pending;
  pending.push_back(std::move(page_ops));
  const auto follow = [&](const syntax::SharedObject& object) {
    // Two names can lead to the same object; its stream is parsed once.
    if (object == nullptr || !visited.insert(object.get()).second) return;
    held.push_back(object);
    if (const syntax::Stream* stream = object->as_stream()) pending.push_back(stream_ops(store, *stream));
  };
  while (!pending.empty()) {
    // Moved out before the pop, as `follow` pushes onto `pending` while these operations are still
    // in use.
    const std::vector<ContentOp> ops = std::move(pending.back());
    pending.pop_back();
    for (const ResourceKey& key : resource_usage(ops)) {
      // Every name is looked up in the same page resources at any depth, so a repeated key leads
      // nowhere new. This also ends the loop for a form that draws itself.
      if (!usage.insert(key).second) continue;
      const auto found = lookup_resource(reader, &resources, key.first, key.second);
      const syntax::Dictionary* dict = found_dict(found);
      // An object with its own Resources entry finds its names there, so it counts as used but is
      // not followed.
      if (dict == nullptr || syntax::dict_contains(*dict, "Resources")) continue;
      const auto subtype = syntax::dict_get_name(*dict, "Subtype");
      if (key.first == category::kXObject && subtype == "Form") {
        follow((*found)->object);
      } else if (key.first == category::kFont && subtype == "Type3") {
        // The glyphs are followed whether or not the page shows them, which can only keep more
        // entries, not fewer. A font without a readable CharProcs dictionary still counts as used
        // itself.
        const syntax::Object* procs = syntax::dict_get(*dict, "CharProcs");
        auto resolved = procs != nullptr ? resolve_resource_object(reader, *procs) : LenientRead<syntax::SharedObject>{};
        const syntax::Dictionary* glyphs = resolved && *resolved ? (**resolved)->as_dictionary() : nullptr;
        if (glyphs == nullptr) continue;
        for (const syntax::DictEntry& glyph : *glyphs) {
          auto proc = resolve_resource_object(reader, glyph.value);
          if (proc && *proc) follow(**proc);
        }
      }
    }
  }
  return usage;
}

// Takes out every entry of the seven categories that nothing uses; true when there
// was one.
bool remove_unused(LocatedPage& page, PageEdit& edit) {
  const Object resources(edit.resources);
  const ResourceUsage used = page_usage(edit.store, resources, page.content.ops);
  std::set<ResourceKey> unused;
  for (const std::string_view category : kCategories) {
    const syntax::Object* entries = syntax::dict_get(edit.resources, category);
    if (entries == nullptr) continue;
    // A category may be a reference to a dictionary instead of the dictionary itself; one that
    // resolves to anything else has no entries to judge.
    auto resolved = resolve_resource_object(edit.store.reader(), *entries);
    const syntax::Dictionary* dict = resolved && *resolved ? (**resolved)->as_dictionary() : nullptr;
    if (dict == nullptr) continue;
    for (const syntax::DictEntry& entry : *dict) {
      // The category is part of the key, so a used Font/F1 does not save an unused XObject/F1.
      ResourceKey key{syntax::Bytes(category), entry.key.to_bytes()};
      if (!used.contains(key)) unused.insert(std::move(key));
    }
  }
  // Leaves before the commit, so a page with nothing to remove is not edited.
  if (unused.empty()) return false;
  const auto committed = commit_page_edit(edit, unused);
  EXPECT_TRUE(committed) << committed.error().message();
  return committed.has_value();
}

// A fatal assertion here ends only this file's check; the caller goes on to the next file.
void check_file(const std::filesystem::path& source) {
  Sample sample = testing::flattened_sample(source);
  cos::ObjectStore store = testing::open_store(sample.base);
  auto tree = model::read_page_tree(store.reader());
  ASSERT_TRUE(tree) << tree.error().message();
  for (const std::size_t index : testing::sampled_pages(tree->page_count())) {
    SCOPED_TRACE("page " + std::to_string(index + 1));
    if (!tree->pages[index].object) continue;
    // Has to come before the edit's result is compared, since it fills the drawings in `sample`
    // that the comparison starts from.
    testing::draw_before(sample, index);
    // Tells a page with nothing to remove from one whose edit was made but could not be drawn;
    // only the latter is a failure.
    bool removed = false;
    const auto after = testing::drawn_after_page_edit(sample, [&](LocatedPage& page, PageEdit& edit) {
      removed = remove_unused(page, edit);
      return removed;
    });
    if (removed) {
      ASSERT_TRUE(after);
      // The empty list allows no area to change.
      testing::expect_changed_only_in(sample, *after, {});
    }
  }
}

constexpr std::size_t kShards = 8;

class ResourceUsageCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ResourceUsageCorpusTest, PagesWithoutTheResourcesTheyDoNotUseDrawAsBefore) {
  const auto files = osmirapdf::testing::corpus_shard(GetParam(), kShards);
  if (files.empty()) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    check_file(file);
  }
}

// The range excludes its end, so the shards run from 0 to 7, one test each.
INSTANTIATE_TEST_SUITE_P(Corpus, ResourceUsageCorpusTest, ::testing::Range<std::size_t>(0, kShards));

// Inline images: one in the indexed space CS1 whose dictionary holds "ID" in a string
// before its colour space, and one in an indexed space over the resource CS0, which
// neither renderer draws but whose base is kept all the same.
TEST(ResourceUsageRenderTest, InlineImagesKeepTheirColourSpaceEntries) {
  // The length is given because the first byte is zero and would otherwise end the string. The two
  // bytes are palette indices: 0 picks FF0000, red, and 1 picks 00FF00, green.
  const std::string pixels("\x00\x01", 2);
  const std::string body = "q 100 0 0 100 50 50 cm BI /W 2 /H 1 /BPC 8 /Note (an ID here) /CS /CS1 ID " +
                           pixels + " EI Q q 10 0 0 10 0 0 cm BI /W 2 /H 1 /BPC 8 /CS [/I /CS0 1 " +
                           "<FF000000FF00>] ID " + pixels + " EI Q";
  // CS9 and Gs0 are the entries nothing uses. CS0 is named only as the base of the second image's
  // indexed space, so it is lost if usage stops at the outer array.
  const std::string base = testing::document(
      {3}, {{3, testing::page_body("/Contents 4 0 R /Resources << /ColorSpace << /CS0 /DeviceRGB /CS1 "
                                   "[/Indexed /DeviceRGB 1 <FF000000FF00>] /CS9 /DeviceRGB >> "
                                   "/ExtGState << /Gs0 << /CA 1 >> >> >>")},
            {4, testing::stream_body(body)}});
  osmirapdf::testing::TempDir dir;
  Sample sample{dir.path() / "base.pdf", base, 0, {}};
  osmirapdf::testing::write_file(sample.base_file, base);
  testing::draw_before(sample, 0);
  for (const auto& drawn : sample.before) {
    ASSERT_TRUE(drawn);
    // The first image spans x 50 to 150 with two pixels across, so 75 and 125 are the middles of
    // the red and the green half. Without this check, an image missing both before and after would
    // pass as unchanged.
    const std::uint8_t* left = drawn->at(75, 100);
    const std::uint8_t* right = drawn->at(125, 100);
    EXPECT_TRUE(left[0] > 200 && left[1] < 60 && right[0] < 60 && right[1] > 100)
        << "the image is drawn in red and green";
  }
  ResourceUsage kept;
  const auto after = testing::drawn_after_page_edit(sample, [&](LocatedPage& page, PageEdit& edit) {
    // Taken before the removal, so it describes the resources as the page came.
    kept = page_usage(edit.store, Object(edit.resources), page.content.ops);
    return remove_unused(page, edit);
  });
  EXPECT_EQ(kept, (ResourceUsage{{"ColorSpace", "CS0"}, {"ColorSpace", "CS1"}}));
  ASSERT_TRUE(after);
  testing::expect_changed_only_in(sample, *after, {});
}

}  // namespace resource_usage_corpus
}  // namespace
}  // namespace osmirapdf::content
