/*
 * Copies pages from a source document into another object store and checks what arrives there.
 * import_pages drives the steps in their required order: prepare the page dictionaries, walk the
 * objects they reach, digest them, then copy and remap. A CopyContext remembers source-to-target
 * mappings between imports, and a CopyJournal records one import so that it can be undone. One
 * test uses a small handwritten document, one sets the walk's limits low, and one compares corpus
 * files with their copies value by value through Agreement.
 */
#include "osmirapdf/model/graph_copy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using syntax::ObjectId;
using testing::open_bytes;
using testing::open_objects;

// The bodies are numbered by position from 1, so the catalog's 2 0 R is the empty page tree. Tests
// reach copied pages through the ids returned by the import, not through Kids.
cos::ObjectStore empty_target() {
  return cos::ObjectStore(
      open_objects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
}

// A failed read and an absent object both come back as null, so a caller that needs to tell them
// apart must query the store itself.
syntax::SharedObject target_object(const cos::ObjectStore& store, ObjectId id) {
  auto got = store.get_object(id);
  if (!got || !*got) return nullptr;
  return **got;
}

// A page prepared for import: without Parent, inherited attributes written in.
syntax::Dictionary prepared(const cos::Reader& reader, const PageEntry& page) {
  // Works on a copy, so the page entry stays as read and can be prepared again for comparison.
  syntax::Dictionary dict = page.dict;
  // Parent leads to the source page tree and, through Kids, to its other pages.
  syntax::dict_remove(dict, "Parent");
  // A page without inherited data, or whose resources cannot be looked up, yields null values that
  // the loop below passes over.
  const std::pair<const char*, syntax::SharedObject> inherited[] = {
      {"MediaBox", page.inherited ? page.inherited->media_box : nullptr},
      {"CropBox", page.inherited ? page.inherited->crop_box : nullptr},
      {"Rotate", page.inherited ? page.inherited->rotate : nullptr},
      {"Resources", page.inherited ? inherited_resources(reader, *page.inherited).value_or(nullptr) : nullptr},
  };
  for (const auto& [key, value] : inherited) {
    // The page's own value wins over an inherited one, but an explicit null counts as absent, as
    // usual in PDF.
    const syntax::Object* own = syntax::dict_get(dict, key);
    if (value && (own == nullptr || own->is_null())) syntax::dict_set_object(dict, key, *value);
  }
  return dict;
}

// Keeps the walk next to the new ids so that tests can inspect what was visited, skipped or
// dropped. The ids stand in the same order as the imported entries.
struct Imported {
  ImportWalk walk;
  std::vector<ObjectId> pages;
};

// Runs one whole import and turns errors into exceptions. The caller supplies the journal, so
// successive imports through one context can be undone separately.
Imported import_pages(CopyContext& context, cos::ObjectStore& target,
                      const std::vector<PageEntry>& entries, CopyJournal& journal) {
  std::vector<syntax::Dictionary> dicts;
  std::set<ObjectId> ids;
  // Parallel to dicts: position i in both describes the same page. A page without an object id of
  // its own keeps an empty slot here and is left out of ids.
  std::vector<std::optional<ObjectId>> sources;
  for (const PageEntry& page : entries) {
    dicts.push_back(prepared(*context.source, page));
    sources.push_back(page.object);
    if (page.object) ids.insert(*page.object);
  }
  auto walk = walk_import_graph(context, dicts, ids);
  if (!walk) throw std::runtime_error(walk.error().message());
  // Must come between walk and copy: it needs the walked objects, and copying uses the digests to
  // recognise streams with equal content.
  digest_objects(context, *walk);
  auto pages = copy_object_graph(context, target, sources, dicts, *walk, journal);
  if (!pages) throw std::runtime_error(pages.error().message());
  return {std::move(*walk), std::move(*pages)};
}

TEST(GraphCopyTest, PageImportRemapsDropsAndShares) {
  // Objects 3 and 4 are the pages, and only 3 is imported. Images 6 and 7 differ only in key
  // order. Streams 10 and 12 each lead back to themselves through an array, 9 is a structure
  // element belonging to page 4, and 99 does not exist.
  const auto source = open_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 50 50] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [8 0 R 14 0 R]"
      " /Resources << /XObject << /I1 6 0 R /I2 7 0 R >> >> /Extra [9 0 R 99 0 R 10 0 R 12 0 R] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Length 3 >>\nstream\nq Q\nendstream",
      "<< /Subtype /Image /Length 4 /Width 1 >>\nstream\nabcd\nendstream",
      "<< /Length 4 /Subtype /Image /Width 1 >>\nstream\nabcd\nendstream",
      "<< /Subtype /Link /P 3 0 R /Dest [4 0 R /Fit] /Rect [0 0 1 1] >>",
      "<< /Type /StructElem /S /P /P 4 0 R >>",
      "<< /Length 1 /Next 11 0 R >>\nstream\nx\nendstream",
      "[10 0 R]",
      "<< /Length 1 /Next 13 0 R >>\nstream\nx\nendstream",
      "[12 0 R]",
      "<< /Subtype /Popup /P 4 0 R /Rect [0 0 1 1] >>",
  });
  auto tree = read_page_tree(source);
  ASSERT_TRUE(tree);
  auto target = empty_target();
  CopyContext context(source);
  CopyJournal journal;
  const auto imported = import_pages(context, target, {tree->pages[0]}, journal);

  // Page 4 and structure element 9 exist but are deliberately left behind. The missing object 99
  // appears only among the dropped ones.
  EXPECT_EQ(imported.walk.skipped, (std::set<ObjectId>{{4, 0}, {9, 0}}));
  EXPECT_EQ(imported.walk.dropped, (std::set<ObjectId>{{4, 0}, {9, 0}, {99, 0}}));
  ASSERT_EQ(imported.pages.size(), 1u);
  const auto page = target_object(target, imported.pages[0]);
  ASSERT_TRUE(page && page->is_dictionary());
  const syntax::Dictionary& dict = *page->as_dictionary();
  EXPECT_FALSE(syntax::dict_contains(dict, "Parent"));
  // The box was written on the Pages node, so finding it here shows that inheritance was resolved
  // before Parent was removed.
  EXPECT_EQ(*syntax::dict_get(dict, "MediaBox"), *tree->pages[0].inherited->media_box);

  // The image embedded twice is written once; the self-referring streams are not merged.
  const auto* xobjects = syntax::dict_get(*syntax::dict_get(dict, "Resources")->as_dictionary(), "XObject");
  const auto* i1 = syntax::dict_get(*xobjects->as_dictionary(), "I1")->as_reference();
  const auto* i2 = syntax::dict_get(*xobjects->as_dictionary(), "I2")->as_reference();
  ASSERT_TRUE(i1 && i2);
  EXPECT_EQ(*i1, *i2);
  const auto image = target_object(target, *i1);
  ASSERT_TRUE(image && image->is_stream());
  EXPECT_EQ(image->as_stream()->data(), "abcd");
  // The copied dictionary carries no Length, which is why Agreement ignores that key too.
  EXPECT_FALSE(syntax::dict_contains(image->as_stream()->dict(), "Length"));

  const auto& extra = *syntax::dict_get(dict, "Extra")->as_array();
  // Dropped references turn into null instead of being removed, so the remaining elements keep
  // their positions.
  ASSERT_EQ(extra.size(), 4u);
  EXPECT_TRUE(extra[0].is_null());  // a structure element of the page not imported
  EXPECT_TRUE(extra[1].is_null());  // a missing object
  ASSERT_TRUE(extra[2].is_reference() && extra[3].is_reference());
  EXPECT_NE(*extra[2].as_reference(), *extra[3].as_reference());
  const auto loop = target_object(target, *extra[2].as_reference());
  const auto back = target_object(
      target, *syntax::dict_get(loop->as_stream()->dict(), "Next")->as_reference());
  // The cycle 10 -> 11 -> 10 is closed inside the target: the copied array points at the copied
  // stream.
  EXPECT_EQ(back->as_array()->at(0), extra[2]);

  // Annotations of the page are copied whatever their P says; P follows the page and
  // a destination on the page left behind keeps its other elements.
  const auto& annots = *syntax::dict_get(dict, "Annots")->as_array();
  ASSERT_EQ(annots.size(), 2u);
  const auto link = target_object(target, *annots[0].as_reference());
  // The link's 3 0 R now names the imported page's new id.
  EXPECT_EQ(*syntax::dict_get(*link->as_dictionary(), "P"), syntax::Object(imported.pages[0]));
  const syntax::Array dest = {syntax::Object(), syntax::Object(syntax::Name("Fit"))};
  EXPECT_EQ(*syntax::dict_get(*link->as_dictionary(), "Dest"), syntax::Object(dest));
  // Popup 14 and structure element 9 both name page 4 in P, yet only the popup survives, because
  // the page lists it in Annots.
  EXPECT_TRUE(annots[1].is_reference());

  // The same context does not copy the page's objects a second time.
  const auto before_second = context.mappings;
  // These are copies, not references, because the next import may change the context.
  const auto streams_before_second = context.copies_by_digest;
  CopyJournal second;
  const auto again = import_pages(context, target, {tree->pages[0]}, second);
  // Everything reachable from the page was mapped by the first import, so the walk has nothing new
  // to visit.
  EXPECT_TRUE(again.walk.visited.empty());
  const auto page_again = target_object(target, again.pages[0]);
  EXPECT_EQ(*syntax::dict_get(*page_again->as_dictionary(), "Contents"),
            *syntax::dict_get(dict, "Contents"));

  // Undoing a copy's journal gives the context back as it was before that copy.
  undo_copy(context, second);
  EXPECT_EQ(context.mappings, before_second);
  EXPECT_EQ(context.copies_by_digest, streams_before_second);
  // Journals are undone newest first. The context began empty, so undoing the first import must
  // leave it empty again.
  undo_copy(context, journal);
  EXPECT_TRUE(context.mappings.empty());
  EXPECT_TRUE(context.copies_by_digest.empty());
}

TEST(GraphCopyTest, WalkLimits) {
  const auto source = open_objects({
      "<< /Type /Catalog >>",
      "[[[[1]]]]",
      "<< /Length 4 >>\nstream\nabcd\nendstream",
  });
  CopyContext context(source);
  // Object 2 nests four arrays, which exceeds a depth of two. The error must name that object,
  // although the walk started from a dictionary with no id.
  context.limits.max_nesting_depth = 2;
  const syntax::Dictionary page = {{syntax::Name("A"), syntax::Object(ObjectId{2, 0})}};
  auto walk = walk_import_graph(context, {page}, {});
  ASSERT_FALSE(walk);
  const auto* limit = walk.error().get_if<cos::ReadError::LimitExceeded>();
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->limit, syntax::LimitKind::MaxNestingDepth);
  EXPECT_EQ(limit->object, 2u);

  // Depth is restored first so that only the decode budget can fail: the stream holds four bytes
  // against a budget of three.
  context.limits.max_nesting_depth = 256;
  context.limits.decode_budget = 3;
  const syntax::Dictionary streams = {{syntax::Name("S"), syntax::Object(ObjectId{3, 0})}};
  walk = walk_import_graph(context, {streams}, {});
  ASSERT_FALSE(walk);
  limit = walk.error().get_if<cos::ReadError::LimitExceeded>();
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->limit, syntax::LimitKind::DecodeBudget);
}

// Compares a source value with its copy: references must follow the mappings, and
// the objects behind them must agree in turn (each pair once).
struct Agreement {
  // The first four members are references, so the objects passed in must outlive the comparison.
  const cos::Reader& source;
  const cos::ObjectStore& target;
  const CopyContext& context;
  const std::set<ObjectId>& pages;
  // Pairs are recorded before descending, which ends the recursion on cycles. The target id is
  // part of the key because merged streams can bring one source object up against different
  // copies.
  std::set<std::pair<ObjectId, ObjectId>> seen;
  // Holds the first disagreement; empty means that everything compared so far agrees.
  std::string failure;

  // References are handled before kinds are compared, since a dropped reference legitimately
  // becomes null and would otherwise fail as a different kind.
  bool same(const syntax::Object& a, const syntax::Object& b) {
    if (const auto* ref = a.as_reference()) {
      const auto mapped = context.mappings.find(*ref);
      if (mapped == context.mappings.end() ||
          std::holds_alternative<Dropped>(mapped->second)) {
        auto loaded = cos::resolve_reference(source, ref->number, ref->generation);
        // Without any mapping, null is accepted only if the source object is unreadable or null
        // itself. A mapping marked Dropped justifies null for a readable object as well.
        const bool null_or_refused = !loaded || (*loaded)->is_null() ||
                                     mapped != context.mappings.end();
        if (!null_or_refused || !b.is_null()) failure = "dropped reference";
        return failure.empty();
      }
      // A stream merged with an equal one may lead, through its references, to
      // copies of other (equal) source objects: the target is followed as written.
      if (!b.is_reference()) return fail("reference not remapped");
      // A page must lead to exactly its mapped copy, while other references may point at an equal
      // object.
      if (pages.contains(*ref) && *b.as_reference() != std::get<Copied>(mapped->second).target)
        return fail("page reference not remapped");
      const ObjectId to = *b.as_reference();
      // Pages are compared from their prepared dictionaries, not here.
      if (pages.contains(*ref) || !seen.insert({*ref, to}).second) return true;
      auto from_object = cos::resolve_reference(source, ref->number, ref->generation);
      auto to_object = target.get_object(to);
      if (!from_object || !to_object || !*to_object) return fail("unreadable object");
      return same(**from_object, ***to_object);
    }
    // From here both values have the same kind, so the matching accessors on b can be
    // dereferenced.
    if (a.kind() != b.kind()) return fail("kind differs");
    if (const auto* items = a.as_array()) {
      if (items->size() != b.as_array()->size()) return fail("array size");
      for (std::size_t i = 0; i < items->size(); ++i)
        if (!same((*items)[i], (*b.as_array())[i])) return false;
      return true;
    }
    if (const auto* dict = a.as_dictionary()) return same_dict(*dict, *b.as_dictionary());
    if (const auto* stream = a.as_stream()) {
      if (stream->data() != b.as_stream()->data()) return fail("stream data");
      return same_dict(stream->dict(), b.as_stream()->dict());
    }
    return a == b || fail("value differs");
  }

  // Pairs entries by position once Length is left out on both sides, so the order of keys matters.
  // Sizes are compared first to keep the index valid for both lists.
  bool same_dict(const syntax::Dictionary& a, const syntax::Dictionary& b) {
    std::vector<const syntax::DictEntry*> left, right;
    for (const auto& e : a) if (e.key != syntax::BytesView("Length")) left.push_back(&e);
    for (const auto& e : b) if (e.key != syntax::BytesView("Length")) right.push_back(&e);
    if (left.size() != right.size()) return fail("dictionary size");
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (left[i]->key != right[i]->key) return fail("dictionary key");
      if (!same(left[i]->value, right[i]->value)) return false;
    }
    return true;
  }

  // Returns false in every case, so a caller can record the reason and leave in one expression.
  bool fail(std::string why) {
    failure = std::move(why);
    return false;
  }
};

TEST(GraphCopyCorpusTest, EveryPageCopiesByValueWithStreamsStoredOnce) {
  const auto files = osmirapdf::testing::corpus_files();
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const auto source = open_bytes(osmirapdf::testing::read_file(file));
    auto tree = read_page_tree(source);
    ASSERT_TRUE(tree);
    auto target = empty_target();
    CopyContext context(source);
    CopyJournal journal;
    // Declared outside the assertion because the macro puts its statement in a scope of its own.
    Imported imported;
    ASSERT_NO_THROW(imported = import_pages(context, target, tree->pages, journal));
    ASSERT_EQ(imported.pages.size(), tree->pages.size());

    // One instance serves all pages of a file, so objects shared between pages are compared only
    // once.
    Agreement agreement{source, target, context, imported.walk.pages, {}, {}};
    for (std::size_t i = 0; i < tree->pages.size(); ++i) {
      const auto copy = target_object(target, imported.pages[i]);
      ASSERT_TRUE(copy);
      // The page is prepared again from the source, giving the same dictionary that was handed to
      // the import.
      ASSERT_TRUE(agreement.same(syntax::Object(prepared(source, tree->pages[i])), *copy))
          << "page " << i << ": " << agreement.failure;
    }

    // No two stream objects of the target hold the same content.
    std::set<ObjectId> stream_targets;
    std::set<std::string> contents;
    for (const auto& [id, object] : imported.walk.visited) {
      if (!object->is_stream()) continue;
      // Throws if a visited stream has no mapping or was dropped, so this also requires that
      // visited streams were really copied.
      const ObjectId to = std::get<Copied>(context.mappings.at(id)).target;
      // Several source streams may share one merged copy. Counting it again would report a
      // duplicate that is not there.
      if (!stream_targets.insert(to).second) continue;
      const auto copy = target_object(target, to);
      const auto digest = context.digests.find(id);
      // A stream without a digest cannot be matched by content, so it is exempt from the
      // uniqueness check.
      if (digest == context.digests.end() || !digest->second) continue;
      // The serialised form covers dictionary and data together, so streams with equal data but
      // different entries count as distinct.
      EXPECT_TRUE(contents.insert(syntax::object_to_bytes(*copy)).second)
          << "stream " << id.number << " stored twice";
    }
  }
}

}  // namespace
}  // namespace osmirapdf::model
