// Deleting annotations with their families: which annotations travel together, the
// refusals, and what their removal leaves of the pages' Annots, the Popup entries,
// the structure tree and its ParentTree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/ops/annotations/delete_annot.hpp"
#include "osmirapdf/ops/annotations/family.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/annotations/inventory_index.hpp"
#include "osmirapdf/ops/annotations/removal.hpp"
#include "osmirapdf/ops/forms/flattening.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace annotation_removal {

using records::IdKind;
using testing::object_text;
using testing::open_with_objects;

ElementId annot(std::uint32_t number) { return ElementId::of_object(IdKind::Annot, {number, 0}); }
ElementId page(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }

std::vector<ElementId> annots(std::initializer_list<std::uint32_t> numbers) {
  std::vector<ElementId> ids;
  for (const std::uint32_t number : numbers) ids.push_back(annot(number));
  return ids;
}

// The step run inside a committed transaction, or its code and message.
template <class Step>
auto in_transaction(Document& document, Step step) -> std::expected<typename decltype(step())::value_type, std::string> {
  if (!begin(document, std::nullopt, TagMark::Ordinary)) return std::unexpected("no transaction");
  auto result = step();
  if (!result) {
    (void)abort(document);
    return std::unexpected(std::string(result.error().code()) + ": " + result.error().message());
  }
  EXPECT_TRUE(commit(document));
  return *std::move(result);
}

std::map<std::uint32_t, std::string> two_pages(std::string annots_3, std::string annots_4,
                                               std::map<std::uint32_t, std::string> more) {
  more[1] = more.contains(1) ? more[1] : "<< /Type /Catalog /Pages 2 0 R >>";
  more[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
  more[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Annots " + annots_3 + " >>";
  more[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Annots " + annots_4 + " >>";
  return more;
}

std::string annotation(std::string subtype, std::string extra = "") {
  return "<< /Type /Annot /Subtype /" + subtype + " /Rect [0 0 9 9] " + extra + ">>";
}

// A note 10 with its popup 11 (found through the popup's Parent), replies 12 and 13,
// a reply 14 to 12 and 14's popup 15 on page 4; a group 20 with its members 21 and 22;
// 30 answers itself.
std::map<std::uint32_t, std::string> families() {
  return two_pages("[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 20 0 R 21 0 R 22 0 R 30 0 R 31 0 R]", "[15 0 R]",
                   {{10, annotation("Text")},
                    {11, annotation("Popup", "/Parent 10 0 R ")},
                    {12, annotation("Text", "/IRT 10 0 R ")},
                    {13, annotation("Text", "/IRT 10 0 R ")},
                    {14, annotation("Text", "/IRT 12 0 R /Popup 15 0 R ")},
                    {15, annotation("Popup", "/Parent 14 0 R ")},
                    {20, annotation("Square")},
                    {21, annotation("Square", "/IRT 20 0 R /RT /Group ")},
                    {22, annotation("Square", "/IRT 20 0 R /RT /Group ")},
                    {30, annotation("Text", "/IRT 30 0 R ")},
                    {31, annotation("Highlight")}});
}

TEST(AnnotationFamilyTest, RepliesGroupsAndPopupsTravelTogether) {
  Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, families());
  const auto inventory = collect_annotation_records(document.store().reader());
  ASSERT_TRUE(inventory);
  const AnnotationIndex index(*inventory);
  const struct {
    std::uint32_t start;
    std::vector<ElementId> family;
  } cases[] = {
      {10, annots({10, 11, 12, 13, 14, 15})},
      {12, annots({12, 14, 15})},
      {21, annots({21, 20, 22})},
      {30, annots({30})},
      {11, annots({11})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    auto found = find_annotation_record(*inventory, annot(c.start));
    ASSERT_TRUE(found);
    const auto family = annotation_family(found->record, index);
    EXPECT_EQ(family, c.family);
    EXPECT_FALSE(family_has_other_redaction(found->record, family, index));
  }
}

TEST(AnnotationFamilyTest, ARedactionMarkOfTheFamilyOtherThanTheStart) {
  auto objects = families();
  objects[13] = annotation("Redact", "/IRT 10 0 R ");
  objects[31] = annotation("Redact");
  Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, objects);
  const auto inventory = collect_annotation_records(document.store().reader());
  ASSERT_TRUE(inventory);
  const AnnotationIndex index(*inventory);
  const auto record_of = [&](std::uint32_t number) {
    auto found = find_annotation_record(*inventory, annot(number));
    EXPECT_TRUE(found) << number;
    return found ? found->record : model::AnnotRecord{};
  };
  const auto family = annotation_family(record_of(10), index);
  // The mark in the family counts for every other member, not for itself; one
  // outside the family never does.
  EXPECT_TRUE(is_family_redaction(annot(10), family, record_of(13)));
  EXPECT_FALSE(is_family_redaction(annot(13), family, record_of(13)));
  EXPECT_FALSE(is_family_redaction(annot(10), family, record_of(31)));
  EXPECT_FALSE(is_family_redaction(annot(10), family, record_of(12)));
  EXPECT_TRUE(family_has_other_redaction(record_of(10), family, index));
  EXPECT_FALSE(family_has_other_redaction(record_of(13), annotation_family(record_of(13), index), index));
}

// The order the family is defined by: the start (and a group reply's primary), then
// passes over the inventory until none adds a member. At each record, first its IRT or
// Parent may bring it in, then a member brings its listed popup.
std::vector<ElementId> family_by_passes(const model::AnnotRecord& start, const std::vector<PageAnnotations>& inventory) {
  std::vector<ElementId> listed;
  for (const PageAnnotations& page : inventory)
    for (const model::AnnotRecord& record : page.annotations) listed.push_back(record.id);
  const auto is_listed = [&](const std::optional<ElementId>& id) { return id && std::ranges::count(listed, *id) > 0; };
  std::vector<ElementId> members{start.id};
  const auto member = [&](const std::optional<ElementId>& id) { return id && std::ranges::count(members, *id) > 0; };
  const auto add = [&](const ElementId& id) {
    if (member(id)) return false;
    members.push_back(id);
    return true;
  };
  if (start.reply_group && is_listed(start.in_reply_to)) add(*start.in_reply_to);
  for (bool grew = true; grew;) {
    grew = false;
    for (const PageAnnotations& page : inventory)
      for (const model::AnnotRecord& record : page.annotations) {
        if ((member(record.in_reply_to) || member(record.parent)) && add(record.id)) grew = true;
        if (member(record.id) && is_listed(record.popup) && add(*record.popup)) grew = true;
      }
  }
  return members;
}

// Every seventh number is an annotation written inside its page's Annots array, as an
// inventory names a direct dictionary.
ElementId linked_id(std::uint32_t number) {
  if (number % 7 != 0) return annot(number);
  return ElementId::of_object(IdKind::Annot, {3, 0}, {records::PathStep::name("Annots"), records::PathStep::index(number)});
}

model::AnnotRecord linked(std::uint32_t number, std::optional<std::uint32_t> irt, std::optional<std::uint32_t> popup,
                          std::optional<std::uint32_t> parent, bool group = false) {
  const auto id_of = [](std::optional<std::uint32_t> n) { return n ? std::optional(linked_id(*n)) : std::nullopt; };
  model::AnnotRecord record;
  record.id = linked_id(number);
  record.in_reply_to = id_of(irt);
  record.popup = id_of(popup);
  record.parent = id_of(parent);
  record.reply_group = group;
  return record;
}

// Irregular inventories: records listed twice, on one page or on two, answering
// themselves, naming as IRT and Parent one annotation, naming popups that are not
// listed, replies to group members, and pages without annotations. Numbers run from
// 100 to 139; the records use 100 to 135, so some are only ever named.
class RandomInventory {
 public:
  explicit RandomInventory(unsigned seed) : random_(seed) {}
  std::uint32_t pick(std::uint32_t below) {
    return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(random_);
  }
  std::optional<std::uint32_t> maybe() {
    if (pick(3) == 0) return std::nullopt;
    return 100 + pick(40);
  }
  model::AnnotRecord record(std::uint32_t number) {
    const std::optional<std::uint32_t> irt = maybe();
    const std::optional<std::uint32_t> popup = maybe();
    const std::optional<std::uint32_t> parent = pick(5) == 0 ? irt : maybe();
    return linked(number, irt, popup, parent, pick(4) == 0);
  }
  std::vector<PageAnnotations> pages() {
    std::vector<PageAnnotations> inventory(1 + pick(4));
    std::uint32_t position = 0;
    for (PageAnnotations& listed : inventory) {
      listed.page = page(3 + position++);
      const std::uint32_t count = pick(12);
      for (std::uint32_t i = 0; i < count; ++i) {
        listed.annotations.push_back(record(100 + pick(36)));
        listed.annotations.back().index = i;
      }
    }
    return inventory;
  }

 private:
  std::mt19937 random_;
};

TEST(AnnotationFamilyTest, MembersComeInTheOrderThePassesMeetThem) {
  // 40 answers 41, listed before it, so it joins on the second pass, after 41's popup
  // 44 (met on the first pass, as 41 joins); 45 answers 40 and joins on that pass.
  const std::vector<PageAnnotations> written{
      {page(3), {linked(40, 41, {}, {}), linked(44, {}, {}, 41)}},
      {page(4), {linked(41, 43, 44, {}), linked(43, {}, {}, {}), linked(45, 40, {}, {})}}};
  EXPECT_EQ(annotation_family(written[1].annotations[1], AnnotationIndex(written)), annots({43, 41, 44, 40, 45}));

  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomInventory random(seed);
    const std::vector<PageAnnotations> inventory = random.pages();
    const AnnotationIndex index(inventory);
    for (const PageAnnotations& listed : inventory)
      for (const model::AnnotRecord& start : listed.annotations)
        EXPECT_EQ(annotation_family(start, index), family_by_passes(start, inventory));
    // A start the inventory does not list still brings what answers it.
    model::AnnotRecord outside = random.record(100 + random.pick(40));
    outside.reply_group = true;
    EXPECT_EQ(annotation_family(outside, index), family_by_passes(outside, inventory));
  }
}

// What the index answers is what a search of the whole inventory finds: every record
// with the identifier and every record answering it, in inventory order, and the same
// first record that the lookups by search return.
TEST(AnnotationIndexTest, LookupsEqualASearchOfTheInventory) {
  for (const unsigned seed : {11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<PageAnnotations> inventory = RandomInventory(seed).pages();
    const AnnotationIndex index(inventory);
    std::vector<const model::AnnotRecord*> in_order;
    for (const PageAnnotations& listed : inventory)
      for (const model::AnnotRecord& record : listed.annotations) in_order.push_back(&record);
    ASSERT_EQ(index.size(), in_order.size());

    for (std::uint32_t number = 98; number < 142; ++number) {
      const ElementId id = linked_id(number);
      SCOPED_TRACE(model::element_id_text(id));
      std::vector<std::size_t> with_id;
      std::vector<std::size_t> answering;
      for (std::size_t place = 0; place < in_order.size(); ++place) {
        const model::AnnotRecord& record = *in_order[place];
        EXPECT_EQ(index.at(place).record, &record);
        if (record.id == id) with_id.push_back(place);
        if (record.in_reply_to == id || record.parent == id) answering.push_back(place);
      }
      EXPECT_EQ(std::vector(index.places_of(id).begin(), index.places_of(id).end()), with_id);
      EXPECT_EQ(std::vector(index.answering(id).begin(), index.answering(id).end()), answering);
      EXPECT_EQ(index.lists(id), !with_id.empty());

      const auto searched = find_annotation_record(inventory, id);
      const auto located = locate_annotation_record(index, id);
      ASSERT_EQ(located.has_value(), !with_id.empty());
      if (!located) {
        EXPECT_EQ(searched.error().kind(), OpError::Kind::UnknownAnnotation);
        continue;
      }
      EXPECT_EQ(located->record, in_order[with_id.front()]);
      EXPECT_EQ(located->page, &inventory[located->page_index]);
      const auto& annotations = located->page->annotations;
      EXPECT_TRUE(located->record >= annotations.data() && located->record < annotations.data() + annotations.size());
      if (!id.path.empty()) continue;  // found, but not an object of its own to edit
      ASSERT_TRUE(searched);
      EXPECT_EQ(searched->record, *located->record);
      EXPECT_EQ(searched->page, located->page->page);
    }
  }
}

TEST(DeleteAnnotTest, ANoteGoesWithItsPopupAndReplies) {
  Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, families());
  auto record = in_transaction(document, [&] { return delete_annot(document.store(), annot(12)); });
  ASSERT_TRUE(record) << record.error();
  for (const std::uint32_t gone : {12, 14, 15}) EXPECT_EQ(object_text(document, gone), "none") << gone;
  EXPECT_EQ(record->touched, (std::vector<ElementId>{page(3), page(4)}));
  EXPECT_EQ(record->further_elements, annots({14, 15}));
  EXPECT_TRUE(record->removes_data);
  EXPECT_NE(object_text(document, 3).find("/Annots [10 0 R 11 0 R 13 0 R 20 0 R"), std::string::npos);
  EXPECT_NE(object_text(document, 4).find("/Annots []"), std::string::npos);

  // Four objects for a note with its popup and two replies; three reported.
  auto note = in_transaction(document, [&] { return delete_annot(document.store(), annot(10)); });
  ASSERT_TRUE(note) << note.error();
  EXPECT_EQ(note->further_elements, annots({11, 13}));
  for (const std::uint32_t gone : {10, 11, 13}) EXPECT_EQ(object_text(document, gone), "none") << gone;
  EXPECT_NE(object_text(document, 3).find("/Annots [20 0 R 21 0 R 22 0 R 30 0 R 31 0 R]"), std::string::npos);
}

TEST(DeleteAnnotTest, AnnotationsListedTwiceLeaveEveryPlace) {
  // 12 is listed twice on page 3 and again on page 4; 15, the popup of 12's reply,
  // also on page 3. A mark that answers 13 and is listed only on page 4 still guards it.
  auto objects = families();
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Annots [10 0 R 12 0 R 11 0 R 12 0 R 13 0 R 14 0 R "
               "15 0 R 31 0 R] >>";
  objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Annots [12 0 R 15 0 R 32 0 R] >>";
  objects[32] = annotation("Redact", "/IRT 13 0 R ");
  Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, objects);
  auto guarded = in_transaction(document, [&] { return delete_annot(document.store(), annot(10)); });
  ASSERT_FALSE(guarded);
  EXPECT_NE(guarded.error().find("would delete a redaction mark"), std::string::npos);

  auto record = in_transaction(document, [&] { return delete_annot(document.store(), annot(12)); });
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->further_elements, annots({14, 15}));
  EXPECT_EQ(record->touched, (std::vector<ElementId>{page(3), page(4)}));
  EXPECT_NE(object_text(document, 3).find("/Annots [10 0 R 11 0 R 13 0 R 31 0 R]"), std::string::npos);
  EXPECT_NE(object_text(document, 4).find("/Annots [32 0 R]"), std::string::npos);
}

TEST(DeleteAnnotTest, RedactionMarksAndLocksRefuse) {
  const auto with = [](std::map<std::uint32_t, std::string> changes) {
    auto objects = families();
    for (auto& [number, body] : changes) objects[number] = body;
    return objects;
  };
  const struct {
    std::uint32_t target;
    std::map<std::uint32_t, std::string> changes;
    std::string refusal;  // empty: deleted
  } cases[] = {
      {31,
       {{32, annotation("Redact", "/IRT 31 0 R ")}, {33, annotation("Text", "/IRT 32 0 R ")}},
       "invalid-op: deleting this annotation would delete a redaction mark grouped with or answering it: delete "
       "the mark first"},
      // The mark itself goes, its review state with it.
      {32, {{32, annotation("Redact", "/IRT 31 0 R ")}, {33, annotation("Text", "/IRT 32 0 R ")}}, ""},
      {10, {{13, annotation("Text", "/IRT 10 0 R /F 132 ")}}, "annotation-locked: annotation a13.0 is locked against this change"},
      {10, {{15, annotation("Popup", "/Parent 14 0 R /F 128 ")}}, "annotation-locked: annotation a15.0 is locked against this change"},
      {10, {{10, annotation("Text", "/F 512 ")}}, ""},
      {99, {}, "unknown-annotation: no annotation of the document is a99.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto objects = with(c.changes);
    if (c.changes.contains(32))
      objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Annots [31 0 R 32 0 R 33 0 R] >>";
    Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, objects);
    auto record = in_transaction(document, [&] { return delete_annot(document.store(), annot(c.target)); });
    if (c.refusal.empty()) {
      EXPECT_TRUE(record) << record.error();
      continue;
    }
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), c.refusal);
    for (const auto& [number, body] : objects) EXPECT_EQ(object_text(document, number), body) << number;
  }
}

TEST(AnnotationRemovalTest, SharedAnnotsArraysAndPopupsOfAnnotationsThatStay) {
  // Pages 3 and 4 share the Annots array 5; the note 12 on page 4's own list of
  // another document keeps its place. 11 is 10's popup, 13 names 14 as its popup.
  auto objects = two_pages("5 0 R", "5 0 R",
                           {{5, "[10 0 R 11 0 R 13 0 R]"},
                            {10, annotation("Text", "/Popup 11 0 R ")},
                            {11, annotation("Popup", "/Parent 10 0 R ")},
                            {13, annotation("Text", "/Popup 14 0 R ")},
                            {14, annotation("Popup", "/Parent 13 0 R ")}});
  Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, objects);
  const auto inventory = collect_annotation_records(document.store().reader());
  ASSERT_TRUE(inventory);
  auto pages = in_transaction(document, [&] { return remove_annotations_with_tags(document.store(), *inventory, annots({11, 14})); });
  ASSERT_TRUE(pages) << pages.error();
  EXPECT_EQ(*pages, (std::vector<ElementId>{page(3), page(4)}));
  EXPECT_EQ(object_text(document, 5), "[10 0 R 13 0 R]");
  EXPECT_EQ(object_text(document, 10), annotation("Text").substr(0, annotation("Text").size() - 3) + " >>");
  EXPECT_EQ(object_text(document, 11), "none");
  EXPECT_EQ(object_text(document, 14), "none");
  EXPECT_EQ(object_text(document, 3), objects[3]);

  // A popup kept while its parent goes keeps its Parent; a direct annotation leaves
  // the array without any object deleted.
  objects = two_pages("[10 0 R << /Type /Annot /Subtype /Square /Rect [0 0 1 1] >> 12 0 R]", "[11 0 R]",
                      {{10, annotation("Text", "/Popup 11 0 R ")},
                       {11, annotation("Popup", "/Parent 10 0 R ")},
                       {12, annotation("Ink")}});
  Document mixed = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, objects);
  const auto listed = collect_annotation_records(mixed.store().reader());
  ASSERT_TRUE(listed);
  const ElementId direct = listed->at(0).annotations.at(1).id;
  auto removed = in_transaction(mixed, [&] {
    return remove_annotations_with_tags(mixed.store(), *listed, std::vector<ElementId>{annot(10), direct});
  });
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, std::vector<ElementId>{page(3)});
  EXPECT_NE(object_text(mixed, 3).find("/Annots [12 0 R]"), std::string::npos);
  EXPECT_EQ(object_text(mixed, 11), objects[11]);
}

// A Figure 40 with the OBJR of 20 only, under a Div 41 whose K names it alone; a
// paragraph 42 with marked content and the OBJR of 21 (by reference, 43). The
// ParentTree's leaves: 44 holds key 0 (page 3's array) and key 5 (20), and 45 keys 6
// (21) and 7 and an odd trailing key.
std::map<std::uint32_t, std::string> tagged(std::string root = "10 0 R") {
  return two_pages("[20 0 R 21 0 R 22 0 R]", "[]",
                   {{1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot " + root + " >>"},
                    {10, "<< /Type /StructTreeRoot /K [41 0 R 42 0 R] /ParentTree 46 0 R >>"},
                    {20, annotation("Square", "/StructParent 5 ")},
                    {21, annotation("Square", "/StructParent 6 ")},
                    {22, annotation("Square", "/StructParent 7 ")},
                    {40, "<< /Type /StructElem /S /Figure /P 41 0 R /K << /Type /OBJR /Obj 20 0 R >> >>"},
                    {41, "<< /Type /StructElem /S /Div /P 10 0 R /K 40 0 R >>"},
                    {42, "<< /Type /StructElem /S /P /P 10 0 R /Pg 3 0 R /K [0 43 0 R 1] >>"},
                    {43, "<< /Type /OBJR /Obj 21 0 R >>"},
                    {44, "<< /Limits [0 5] /Nums [0 [42 0 R 42 0 R] 5 40 0 R] >>"},
                    {45, "<< /Limits [6 9] /Nums [6 42 0 R 7 null 9] >>"},
                    {46, "<< /Kids [44 0 R 45 0 R] >>"}});
}

TEST(AnnotationRemovalTest, ObjrKidsAndParentTreeKeysLeaveWithTheAnnotations) {
  Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 50, tagged());
  const auto inventory = collect_annotation_records(document.store().reader());
  ASSERT_TRUE(inventory);
  auto pages = in_transaction(document, [&] { return remove_annotations_with_tags(document.store(), *inventory, annots({20, 21})); });
  ASSERT_TRUE(pages) << pages.error();
  EXPECT_EQ(object_text(document, 40), "<< /Type /StructElem /S /Figure /P 41 0 R >>");
  EXPECT_EQ(object_text(document, 41), "<< /Type /StructElem /S /Div /P 10 0 R /K [] >>");
  EXPECT_EQ(object_text(document, 42), "<< /Type /StructElem /S /P /P 10 0 R /Pg 3 0 R /K [0 1] >>");
  EXPECT_EQ(object_text(document, 43), "<< /Type /OBJR /Obj 21 0 R >>");
  EXPECT_EQ(object_text(document, 44), "<< /Limits [0 5] /Nums [0 [42 0 R 42 0 R]] >>");
  EXPECT_EQ(object_text(document, 45), "<< /Limits [6 9] /Nums [7 null] >>");
  EXPECT_EQ(object_text(document, 3).find("20 0 R"), std::string::npos);

  // Without an indirect root nothing of the structure is touched.
  auto objects = tagged("<< /Type /StructTreeRoot /K [41 0 R 42 0 R] /ParentTree 46 0 R >>");
  Document direct = open_with_objects(::osmirapdf::testing::PdfFixture{}, 50, objects);
  const auto listed = collect_annotation_records(direct.store().reader());
  ASSERT_TRUE(listed);
  ASSERT_TRUE(in_transaction(direct, [&] { return remove_annotations_with_tags(direct.store(), *listed, annots({20, 21})); }));
  EXPECT_EQ(object_text(direct, 20), "none");
  for (const std::uint32_t kept : {40, 41, 42, 44, 45}) EXPECT_EQ(object_text(direct, kept), objects[kept]) << kept;
}

}  // namespace annotation_removal
}  // namespace
}  // namespace osmirapdf::ops
