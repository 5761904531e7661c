// The bookmark operations run through the session's batch on small outlines: the
// tree read back by its stored links (titles, counts, children), every refusal with
// the store left as it was, and outlines whose stored links need mending.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/model/outline_edit.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "paths.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Dictionary;
using syntax::Object;

// Top level A (open: A1 (open: A1a), A2), B, C (closed: C1); links and counts agree.
constexpr std::string_view kOutline[] = {
    "<< /Type /Outlines /First 11 0 R /Last 13 0 R /Count 6 >>",
    "<< /Title (A) /Parent 10 0 R /Next 12 0 R /First 14 0 R /Last 15 0 R /Count 3 /Dest [3 0 R /Fit] >>",
    "<< /Title (B) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /F 4 >>",
    "<< /Title (C) /Parent 10 0 R /Prev 12 0 R /First 16 0 R /Last 16 0 R /Count -1 >>",
    "<< /Title (A1) /Parent 11 0 R /Next 15 0 R /First 17 0 R /Last 17 0 R /Count 1 >>",
    "<< /Title (A2) /Parent 11 0 R /Prev 14 0 R >>",
    "<< /Title (C1) /Parent 13 0 R >>",
    "<< /Title (A1a) /Parent 14 0 R >>",
};

// Builds a two-page file and opens it as a session. The entry text goes into the catalog as it
// stands, so an empty one gives a document with no outline. Numbers 1 to 4 are taken by the
// catalog and pages, so callers number their own objects from 10.
Document outline_document(std::string_view outlines_entry, const std::map<std::uint32_t, std::string>& objects) {
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + std::string(outlines_entry) + " >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
      .object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  for (const auto& [number, body] : objects) pdf.object(number, body);
  // Size 30 leaves numbers up to 29 for the file's own objects; the refusal test relies on 30
  // being unused.
  pdf.table("/Size 30 /Root 1 0 R");
  auto document = ::osmirapdf::testing::open_session(
      pdf.bytes(), DocumentServices{model::model_services(), edit_services(), change_record_services(), nullptr});
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

Document sample_outline() {
  std::map<std::uint32_t, std::string> objects;
  // The array index plus 10 is the object number, which the references inside kOutline rely on:
  // the root is 10, A is 11, B 12, C 13, A1 14, A2 15, C1 16 and A1a 17. The tests name the items
  // by these numbers, as in o14.0 for A1, so reordering the array would break both.
  for (std::uint32_t i = 0; i < std::size(kOutline); ++i) objects[10 + i] = std::string(kOutline[i]);
  return outline_document("/Outlines 10 0 R", objects);
}

// For a reference, the result points into the object that keep holds, so keep must outlive the use
// of the pointer. A direct dictionary is returned from ref itself and leaves keep untouched. The
// result is null when nothing is stored under the ID or the value is not a dictionary.
const Dictionary* stored_dict(const Document& document, const Object& ref, syntax::SharedObject& keep) {
  const syntax::ObjectId* id = ref.as_reference();
  if (id == nullptr) return ref.as_dictionary();
  auto value = document.store().get_object(*id);
  if (!value || !*value) return nullptr;
  keep = **value;
  return keep->as_dictionary();
}

// The tree as its stored First and Next links give it: "Title" with ":Count" when
// there is one and the children in brackets; the root's Count first. Parent and Prev
// are checked on the way.
std::string list_text(const Document& document, const Dictionary& parent, const Object* parent_ref,
                      std::set<syntax::ObjectId>& seen) {
  std::string out;
  const Object* at = syntax::dict_get(parent, "First");
  const Object* previous = nullptr;
  // Only references are followed, so an item written directly inside its parent ends the list. The
  // set is shared with the recursive calls, so a link back to an item met at any depth ends the
  // walk instead of looping.
  while (at != nullptr && at->as_reference() != nullptr && seen.insert(*at->as_reference()).second) {
    syntax::SharedObject keep;
    const Dictionary* item = stored_dict(document, *at, keep);
    // The Next link is lost with an unreadable item, so the list stops here with a mark.
    if (item == nullptr) return out + "?";
    if (!out.empty()) out += " ";
    const auto title = syntax::object_text(syntax::dict_get(*item, "Title") ? *syntax::dict_get(*item, "Title") : Object());
    out += title.value_or("?");
    if (const auto count = syntax::dict_get_int(*item, "Count")) out += ":" + std::to_string(*count);
    const Object* up = syntax::dict_get(*item, "Parent");
    // The marks below go into the text itself, so a bad link makes the comparison with the
    // expected tree fail and shows where it is.
    if (parent_ref != nullptr && (up == nullptr || *up != *parent_ref)) out += "!parent";
    const Object* prev = syntax::dict_get(*item, "Prev");
    // The first item must have no Prev, and each later one must refer to the item just visited.
    if ((prev == nullptr) != (previous == nullptr) || (prev != nullptr && *prev != *previous)) out += "!prev";
    // The reference that led to this item is what its children must name as their Parent.
    if (syntax::dict_get(*item, "First") != nullptr) out += "[" + list_text(document, *item, at, seen) + "]";
    previous = at;
    at = syntax::dict_get(*item, "Next");
  }
  return out;
}

// Starts from the catalog on each call, so it shows the outline as stored after the latest edit or
// undo. A root without a Count prints "-" in its place, and a catalog without an outline gives
// "none".
std::string tree_text(const Document& document) {
  auto catalog = cos::catalog(document.reader());
  if (!catalog) return "no catalog";
  const Object* outlines = syntax::dict_get(**catalog, "Outlines");
  if (outlines == nullptr) return "none";
  syntax::SharedObject keep;
  const Dictionary* root = stored_dict(document, *outlines, keep);
  if (root == nullptr) return "not a dictionary";
  std::set<syntax::ObjectId> seen;
  const auto count = syntax::dict_get_int(*root, "Count");
  return (count ? std::to_string(*count) : std::string("-")) + ": " + list_text(document, *root, outlines, seen);
}

// The report handle is null when the operation was refused.
struct Applied {
  std::string code;  // empty when it applied
  EditReportHandle report;
};

// Wraps one operation and its arguments in a log of its own and applies it. A refusal keeps only
// its code, which is what the tests compare.
Applied apply_outline_op(Document& document, std::string_view op, std::string_view args) {
  const std::string log = testing::object_form_log(op, args);
  auto applied = apply_ops(document, syntax::BytesView(log.data(), log.size()));
  if (!applied) return {std::string(applied.error().code()), nullptr};
  return {"", *applied};
}

// A refused operation has no report, so an empty static one stands in and the reference is valid
// either way. Otherwise the reference points into the report held by the argument, which must stay
// alive while it is used.
const records::EditReport& report_of(const Applied& applied) {
  static const records::EditReport none;
  return applied.report ? *applied.report : none;
}

// Looks up generation 0 only, and gives "none" when nothing is stored under the number.
std::string item_text(const Document& document, std::uint32_t number) {
  auto value = document.store().get_object(syntax::ObjectId{number, 0});
  return value && *value ? syntax::object_to_bytes(***value) : "none";
}

// The sample as tree_text prints it. The root's 6 counts the items in view: A, A1, A1a, A2, B and
// C. C is closed, so its count is negative and C1 is not among the six.
constexpr std::string_view kSample = "6: A:3[A1:1[A1a] A2] B C:-1[C1]";

TEST(OutlineOpsTest, EditsGiveTheTreeTheyAskFor) {
  struct Row {
    std::string_view name;
    std::string_view op;
    std::string_view args;
    std::string_view tree;
  };
  // The counts are the main thing to follow here. Closing A turns its 3 into -3 and takes 3 from
  // the root's 6. A child added under closed C changes -1 to -2 and leaves the root alone, and the
  // first child of leaf B gives -1, so B starts closed. Moving A under C brings A and its 3 items
  // in view to join C1, so C has -5 and the root keeps only B and C.
  const Row rows[] = {
      {"add first at the top", "addOutlineItem", R"({"at":"first","title":"Z","target":{"named":"x"}})",
       "7: Z A:3[A1:1[A1a] A2] B C:-1[C1]"},
      {"add after a sibling", "addOutlineItem",
       R"({"parent":"o11.0","at":{"after":"o14.0"},"title":"N","target":{"uri":"https://example.org/x"}})",
       "7: A:4[A1:1[A1a] N A2] B C:-1[C1]"},
      {"add under a closed item", "addOutlineItem", R"({"parent":"o13.0","at":"last","title":"N","target":{"named":"x"}})",
       "6: A:3[A1:1[A1a] A2] B C:-2[C1 N]"},
      {"add under a leaf", "addOutlineItem", R"({"parent":"o12.0","at":"first","title":"N","target":{"named":"x"}})",
       "6: A:3[A1:1[A1a] A2] B:-1[N] C:-1[C1]"},
      {"close an open item", "updateOutlineItem", R"({"item":"o11.0","open":false})", "3: A:-3[A1:1[A1a] A2] B C:-1[C1]"},
      {"open a closed item", "updateOutlineItem", R"({"item":"o13.0","open":true})", "7: A:3[A1:1[A1a] A2] B C:1[C1]"},
      {"retitle", "updateOutlineItem", R"({"item":"o15.0","title":"Zwei"})", "6: A:3[A1:1[A1a] Zwei] B C:-1[C1]"},
      {"move last within its own parent", "moveOutlineItem", R"({"item":"o14.0","parent":"o11.0","at":"last"})",
       "6: A:3[A2 A1:1[A1a]] B C:-1[C1]"},
      {"move to the top before another", "moveOutlineItem", R"({"item":"o17.0","at":{"before":"o12.0"}})",
       "6: A:2[A1 A2] A1a B C:-1[C1]"},
      {"move a subtree under a closed item", "moveOutlineItem", R"({"item":"o11.0","parent":"o13.0","at":"first"})",
       "2: B C:-5[A:3[A1:1[A1a] A2] C1]"},
      {"move after itself's sibling", "moveOutlineItem", R"({"item":"o11.0","at":{"after":"o13.0"}})",
       "6: B C:-1[C1] A:3[A1:1[A1a] A2]"},
      {"delete with its children", "deleteOutlineItem", R"({"item":"o11.0","children":"delete"})", "2: B C:-1[C1]"},
      {"delete promoting its children", "deleteOutlineItem", R"({"item":"o11.0","children":"promote"})",
       "5: A1:1[A1a] A2 B C:-1[C1]"},
      {"delete the last item of a list", "deleteOutlineItem", R"({"item":"o16.0","children":"delete"})",
       "6: A:3[A1:1[A1a] A2] B C"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a fresh document, so no row depends on the edits of another.
    Document document = sample_outline();
    ASSERT_EQ(tree_text(document), kSample);
    const Applied applied = apply_outline_op(document, row.op, row.args);
    ASSERT_EQ(applied.code, "");
    EXPECT_EQ(tree_text(document), row.tree);
    // The sample's links and counts already agree, so an ordinary edit must not report a repair.
    EXPECT_FALSE(report_of(applied).outline_repaired);
    // One undo must bring back the whole tree, with its links and counts, not just the item that
    // was edited.
    ASSERT_TRUE(undo(document));
    EXPECT_EQ(tree_text(document), kSample);
  }
}

TEST(OutlineOpsTest, AnAddedItemCarriesItsTitleTargetAndStyle) {
  // The catalog has no outline at all, so the first added item must also create the root and link
  // it in.
  Document document = outline_document("", {});
  const Applied applied = apply_outline_op(
      document, "addOutlineItem",
      R"({"at":"last","title":"Caf\u00e9 \u2192","target":{"uri":"https://example.org/x"},)"
      R"("style":{"color":"#ff8000","bold":true}})");
  ASSERT_EQ(applied.code, "");
  ASSERT_EQ(report_of(applied).created_outline_items.size(), 1u);
  const std::string id = report_of(applied).created_outline_items[0];
  EXPECT_EQ(tree_text(document), "1: Caf\xc3\xa9 \xe2\x86\x92");
  auto catalog = cos::catalog(document.reader());
  ASSERT_TRUE(catalog);
  const Object* outlines = syntax::dict_get(**catalog, "Outlines");
  ASSERT_NE(outlines, nullptr);
  ASSERT_NE(outlines->as_reference(), nullptr);
  const std::string root = item_text(document, outlines->as_reference()->number);
  // An item ID is the letter o, the object number, a dot and the generation. The substring between
  // the letter and the dot is the number: "o12.0" gives "12". A sole item is both First and Last
  // of the root.
  EXPECT_EQ(root, "<< /Type /Outlines /First " + id.substr(1, id.find('.') - 1) + " 0 R /Last " +
                      id.substr(1, id.find('.') - 1) + " 0 R /Count 1 >>");
  // The conversion stops at the dot, so only the object number is read.
  const std::string item = item_text(document, static_cast<std::uint32_t>(std::stoul(id.substr(1))));
  EXPECT_NE(item.find("/A << /S /URI /URI (https://example.org/x) >>"), std::string::npos) << item;
  // The colour is stored as fractions of 255: ff is 1, 80 is 128 / 255, written 0.502, and 00 is
  // 0. Bold alone sets the flag value 2.
  EXPECT_NE(item.find("/C [1 0.502 0] /F 2"), std::string::npos) << item;
  EXPECT_EQ(item.find("/Dest"), std::string::npos) << item;

  // A changed target takes the other key's place; an update that changes nothing
  // leaves no step.
  ASSERT_EQ(apply_outline_op(document, "updateOutlineItem", R"({"item":")" + id + R"(","target":{"named":"x"}})").code, "");
  const std::string retargeted = item_text(document, static_cast<std::uint32_t>(std::stoul(id.substr(1))));
  EXPECT_NE(retargeted.find("/Dest (x)"), std::string::npos) << retargeted;
  // An item must not hold both keys, so the old action has to go when the destination is written.
  // The space after the key keeps the search from matching longer names that start with A.
  EXPECT_EQ(retargeted.find("/A "), std::string::npos) << retargeted;
  // Taken after the target change, so the title update that follows, which repeats the stored
  // title, must add nothing to it.
  const std::size_t steps = document.history().undo.size();
  ASSERT_EQ(apply_outline_op(document, "updateOutlineItem", R"({"item":")" + id + R"(","title":"Caf\u00e9 \u2192"})").code, "");
  EXPECT_EQ(document.history().undo.size(), steps);
}

TEST(OutlineOpsTest, RefusalsCarryTheirCodeAndChangeNothing) {
  struct Row {
    std::string_view name;
    std::string_view op;
    std::string_view args;
    std::string_view code;
  };
  // Without a parent, a position refers to the top level. That is why "after o14.0" is refused: A1
  // exists but is a child of A. In the last row, o3.0 names an object that exists, but it is a
  // page and not an outline item.
  const Row rows[] = {
      {"add under an unknown parent", "addOutlineItem", R"({"parent":"o40.0","at":"last","title":"N","target":{"named":"x"}})",
       "unknown-outline-item"},
      {"add before an unknown item", "addOutlineItem", R"({"at":{"before":"o40.0"},"title":"N","target":{"named":"x"}})",
       "unknown-outline-item"},
      {"add after an item of another parent", "addOutlineItem",
       R"({"at":{"after":"o14.0"},"title":"N","target":{"named":"x"}})", "outline-not-a-sibling"},
      {"add with an empty name", "addOutlineItem", R"({"at":"last","title":"N","target":{"named":""}})",
       "empty-destination-name"},
      {"add with a refused URI", "addOutlineItem", R"({"at":"last","title":"N","target":{"uri":"http:x"}})",
       "link-uri-refused"},
      {"add on an unknown page", "addOutlineItem",
       R"({"at":"last","title":"N","target":{"destination":{"page":"p40.0","view":{"kind":"fit"}}}})", "unknown-page"},
      {"update an unknown item", "updateOutlineItem", R"({"item":"o40.0","open":true})", "unknown-outline-item"},
      {"move under its own grandchild", "moveOutlineItem", R"({"item":"o11.0","parent":"o17.0","at":"last"})",
       "outline-move-into-itself"},
      {"move under itself", "moveOutlineItem", R"({"item":"o11.0","parent":"o11.0","at":"last"})",
       "outline-move-into-itself"},
      {"move after itself", "moveOutlineItem", R"({"item":"o12.0","at":{"after":"o12.0"}})", "outline-move-into-itself"},
      {"move under an unknown parent", "moveOutlineItem", R"({"item":"o12.0","parent":"o40.0","at":"last"})",
       "unknown-outline-item"},
      {"move beside an item elsewhere", "moveOutlineItem", R"({"item":"o12.0","at":{"before":"o16.0"}})",
       "outline-not-a-sibling"},
      {"delete an unknown item", "deleteOutlineItem", R"({"item":"o3.0","children":"delete"})", "unknown-outline-item"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = sample_outline();
    EXPECT_EQ(apply_outline_op(document, row.op, row.args).code, row.code);
    EXPECT_EQ(tree_text(document), kSample);
    // A refused operation must not leave an undo step either, or the next undo would appear to do
    // nothing.
    EXPECT_TRUE(document.history().undo.empty());
    EXPECT_EQ(item_text(document, 30), "none");  // no object was left behind
  }
}

TEST(OutlineOpsTest, DamagedOutlinesAreMendedByAnyEdit) {
  // Wrong counts, a Next cycle, an item that is not a dictionary, and an item written
  // directly inside its parent.
  const std::map<std::uint32_t, std::string> wrong_counts = {
      {10, "<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 9 >>"},
      {11, "<< /Title (A) /Parent 10 0 R /Next 12 0 R /First 13 0 R /Last 13 0 R /Count 5 >>"},
      {12, "<< /Title (B) /Parent 10 0 R /Prev 11 0 R >>"},
      {13, "<< /Title (A1) /Parent 11 0 R >>"}};
  // B's Next leads back to A, so following the links without remembering visited items would never
  // end.
  const std::map<std::uint32_t, std::string> cycle = {
      {10, "<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 2 >>"},
      {11, "<< /Title (A) /Parent 10 0 R /Next 12 0 R >>"},
      {12, "<< /Title (B) /Parent 10 0 R /Prev 11 0 R /Next 11 0 R >>"}};
  // Object 12 is an array, so B cannot be kept and the mended list goes from A straight to the new
  // item.
  const std::map<std::uint32_t, std::string> not_a_dictionary = {
      {10, "<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 2 >>"},
      {11, "<< /Title (A) /Parent 10 0 R /Next 12 0 R >>"},
      {12, "[/Title (B)]"}};
  // A1 is written out in both First and Last and has no object number of its own. The expected
  // tree still shows it after the edit, and since list_text follows only references, it must by
  // then have become an object that A refers to.
  const std::map<std::uint32_t, std::string> direct = {
      {10, "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 2 >>"},
      {11, "<< /Title (A) /Parent 10 0 R /First << /Title (A1) >> /Last << /Title (A1) >> /Count 1 >>"}};
  struct Row {
    std::string_view name;
    const std::map<std::uint32_t, std::string>* objects;
    std::string_view tree;  // after adding "N" at the end of the top level
  };
  // The root counts are worked out again from the items and not adjusted from the stored ones:
  // with wrong counts, the stored 9 becomes 4, for A, A1, B and N, and A's 5 becomes 1.
  const Row rows[] = {
      {"wrong counts", &wrong_counts, "4: A:1[A1] B N"},
      {"a Next cycle", &cycle, "3: A B N"},
      {"an item that is no dictionary", &not_a_dictionary, "2: A N"},
      {"an item inside its parent", &direct, "3: A:1[A1] N"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = outline_document("/Outlines 10 0 R", *row.objects);
    const Applied applied =
        apply_outline_op(document, "addOutlineItem", R"({"at":"last","title":"N","target":{"named":"x"}})");
    ASSERT_EQ(applied.code, "");
    EXPECT_TRUE(report_of(applied).outline_repaired);
    EXPECT_EQ(tree_text(document), row.tree);
  }

  // The item written inside its parent cannot be acted on: its ID changes when the
  // outline is next written.
  Document document = outline_document("/Outlines 10 0 R", direct);
  // Loading gives the inner item an ID although it is not an object of its own. The two nodes are
  // A and then A1, so index 1 is the inner one.
  auto loaded = model::load_outline(document.reader());
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->nodes.size(), 2u);
  const std::string inner = model::element_id_text(loaded->nodes[1].id);
  for (const std::string& args : {R"({"item":")" + inner + R"(","open":true})"}) {
    EXPECT_EQ(apply_outline_op(document, "updateOutlineItem", args).code, "direct-outline-item");
  }
  EXPECT_EQ(apply_outline_op(document, "deleteOutlineItem", R"({"item":")" + inner + R"(","children":"delete"})").code,
            "direct-outline-item");
  // It cannot serve as the parent of a new item either, and the refusal is the same as for
  // changing or deleting it.
  EXPECT_EQ(apply_outline_op(document, "addOutlineItem",
                      R"({"parent":")" + inner + R"(","at":"last","title":"N","target":{"named":"x"}})")
                .code,
            "direct-outline-item");
}

}  // namespace
}  // namespace osmirapdf::ops
