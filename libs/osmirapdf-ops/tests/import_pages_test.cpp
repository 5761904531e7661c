// Pages of a small source document, written out as PDF text, brought into another:
// where insertPagesFrom and replacePages put the copies, what the references to
// replaced pages lead to afterwards, the refusals (each leaving the document as it
// was), and the carry's closing steps: the sweep, the version and the claims.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/pages/import_pages.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "page_fixtures.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace import_pages_test {

using testing::expect_both_paths;
using testing::object_text;
using testing::read_args;
using testing::pages_of_widths;
using testing::run;
using testing::widths_of;

// The id only has to be well formed, 64 lowercase hex digits. hold_source files whatever document
// a test gives it under this id, whatever its content.
const std::string kSource = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const BlobId kSourceId = *blob_id_from_hex(kSource);

// Ids name pages by object number, not by position. The fixture's pages start at object 3, so
// page(3) is the first page, in the source as well as in the target.
ElementId page(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }

// Makes the source available to the operations under kSourceId. It has to run before insert or
// replace, which otherwise refuse with unknown-source. A second call puts another document in
// place of the first.
void hold_source(Document& target, Document source) {
  target.edit_inputs().sources[kSourceId] = std::make_shared<Document>(std::move(source));
}

// Here pages names pages of the source, while an anchor in the position names a page of the
// target. An error comes back as text that starts with its code, followed by a colon.
std::expected<OpChangeRecord, std::string> insert(Document& document, std::vector<ElementId> pages, PagePosition at,
                                                  Carry carry = {}) {
  return run<OpKind::InsertPagesFrom>(document, InsertPagesFrom{kSourceId, std::move(pages), at, carry});
}

// The targets are pages of the document and the pages are those of the source. Both are matched by
// their order in the lists.
std::expected<OpChangeRecord, std::string> replace(Document& document, std::vector<ElementId> targets,
                                                   std::vector<ElementId> pages) {
  return run<OpKind::ReplacePages>(document, ReplacePages{std::move(targets), kSourceId, std::move(pages), {}});
}

// Before and after both hold a PageAnchor, so the type alone cannot choose between them and the
// index has to be given.
PagePosition before(std::uint32_t number) { return PagePosition(std::in_place_index<kPageBefore>, PageAnchor{{page(number)}}); }
PagePosition after(std::uint32_t number) { return PagePosition(std::in_place_index<kPageAfter>, PageAnchor{{page(number)}}); }

TEST(ImportPagesTest, RecordsReadOrAreRefusedWithTheExactMessage) {
  const std::string pages = R"("pages":["p3.0"])";
  // Each row holds a record as JSON text and the message expected on each of the two paths. A
  // record may also be an array with its fields in the order source, pages, at, carry. Of these
  // only carry may be left out, so an array of two is refused for its length, while the array of
  // three read further down is accepted. A null carry is refused, which is different from leaving
  // it out.
  expect_both_paths(
      "insertPagesFrom",
      {
          {R"({"source":")" + kSource + R"(",)" + pages + R"(,"at":"end"})", "", ""},
          {R"({"source":")" + kSource + R"(",)" + pages + R"(,"at":"end","carry":{}})", "", ""},
          {R"({"source":")" + kSource + R"(",)" + pages + R"(,"at":"end","carry":[false,"link"]})", "", ""},
          {R"([")" + kSource + R"(",[],{"before":"p4.0"}])", "", ""},
          {R"({)" + pages + R"(,"at":"end"})", "missing field `source`", "missing field `source`"},
          {R"({"source":")" + kSource + R"(","at":"end"})", "missing field `pages`", "missing field `pages`"},
          {R"({"source":")" + kSource + R"(",)" + pages + R"(})", "missing field `at`", "missing field `at`"},
          {R"({"source":"ABC",)" + pages + R"(,"at":"end"})", "not a blob id (64 lowercase hex digits)",
           "not a blob id (64 lowercase hex digits)"},
          {R"({"source":")" + kSource + R"(",)" + pages + R"(,"at":"end","carry":null})",
           "invalid type: null, expected struct Carry", "invalid type: null, expected struct Carry"},
          {R"({"source":")" + kSource + R"(",)" + pages + R"(,"at":"end","carry":{"annotations":null}})",
           "invalid type: null, expected a boolean", "invalid type: null, expected a boolean"},
          {R"({"source":")" + kSource + R"(",)" + pages + R"(,"at":"end","carry":{"fields":"merge"}})",
           "unknown variant `merge`, expected `rename` or `link`",
           "unknown variant `merge`, expected `rename` or `link`"},
          {R"({"source":")" + kSource + R"(",)" + pages + R"(,"at":"end","carry":{"outline":"keep"}})",
           "unknown field `outline`, expected `annotations` or `fields`",
           "unknown field `outline`, expected `annotations` or `fields`"},
          {R"([")" + kSource + R"(",[]])", "invalid length 2, expected struct InsertPagesFrom with 4 elements",
           "invalid length 2, expected struct InsertPagesFrom with 4 elements"},
      });
  // A replacement takes its places from the targets and has no position of its own, so "at" is an
  // unknown field here. As an array the order is targets, source, pages, carry.
  expect_both_paths(
      "replacePages",
      {
          {R"({"targets":["p3.0"],"source":")" + kSource + R"(","pages":[]})", "", ""},
          {R"([[],")" + kSource + R"(",["p3.0"],{"fields":"link"}])", "", ""},
          {R"({"source":")" + kSource + R"(","pages":[]})", "missing field `targets`", "missing field `targets`"},
          {R"({"targets":[],"source":")" + kSource + R"(","pages":[],"at":"end"})",
           "unknown field `at`, expected one of `targets`, `source`, `pages`, `carry`",
           "unknown field `at`, expected one of `targets`, `source`, `pages`, `carry`"},
      });

  // Three elements leave out carry, which then means annotations are carried and clashing fields
  // renamed. The pages keep the order they were listed in, 5 before 3.
  const auto inserted = read_args<OpKind::InsertPagesFrom>(R"([")" + kSource + R"(",["p5.0","p3.0"],"start"])");
  EXPECT_EQ(inserted, (InsertPagesFrom{kSourceId, {page(5), page(3)}, PageStart{}, Carry{true, FieldsRename{}}}));
  const auto replaced = read_args<OpKind::ReplacePages>(
      R"({"targets":["p4.0"],"source":")" + kSource + R"(","pages":[],"carry":{"annotations":false,"fields":"link"}})");
  EXPECT_EQ(replaced.carry, (Carry{false, FieldsLink{}}));
}

TEST(ImportPagesTest, CopiesKeepTheirOrderAtEveryPosition) {
  // The target's pages are 3 and 4 with widths 612 and 500, and the source's are 3, 4 and 5 with
  // widths 100, 200 and 300, so each width tells which page stands where. In the third case the
  // list 5, 3, 5 gives 300 and 100 at the start: the copies follow the list and not the source,
  // and the second 5 adds nothing.
  const struct {
    std::string label;
    std::vector<ElementId> pages;
    PagePosition at;
    std::vector<int> widths;
  } cases[] = {
      {"before the first page", {page(3), page(4), page(5)}, before(3), {100, 200, 300, 612, 500}},
      {"after the first page", {page(3), page(4), page(5)}, after(3), {612, 100, 200, 300, 500}},
      {"at the start, a page listed twice once", {page(5), page(3), page(5)}, PageStart{}, {300, 100, 612, 500}},
      {"at the end", {page(4)}, PageEnd{}, {612, 500, 200}},
  };
  for (const auto& c : cases) {
    Document target = pages_of_widths({612, 500});
    hold_source(target, pages_of_widths({100, 200, 300}));
    const auto record = insert(target, c.pages, c.at);
    ASSERT_TRUE(record) << c.label << ": " << record.error();
    EXPECT_EQ(widths_of(target), c.widths) << c.label;
    // The target starts with two pages, so the rest are copies. In the third case 4 widths less 2
    // make 2 touched pages, although three were listed.
    EXPECT_EQ(record->touched.size(), c.widths.size() - 2) << c.label;
    ASSERT_TRUE(record->page_order) << c.label;
    // The recorded order lists all pages of the document, not just the copies.
    EXPECT_EQ(record->page_order->size(), c.widths.size()) << c.label;
  }
}

TEST(ImportPagesTest, RefusalsLeaveTheDocumentAsItWas) {
  // The position is used only by the rows that insert. The direct-page row lists the unknown page
  // 9 first and is still refused for the path of its second target, which shows that paths are
  // checked before pages are looked up. The last row lists page 3 twice, and the two different
  // targets already make up the whole document.
  const struct {
    std::string label;
    bool replacing;
    std::vector<ElementId> targets;
    std::vector<ElementId> pages;
    PagePosition at;
    std::string refusal;
  } cases[] = {
      // Page 9 is a page of neither: the source's pages are 3 to 5.
      {"a page the source lacks", false, {}, {page(3), page(9)}, PageEnd{}, "unknown-page"},
      {"an anchor found missing after copying", false, {}, {page(3)}, before(9), "unknown-page"},
      {"a target not in the document", true, {page(9)}, {page(3)}, PageEnd{}, "unknown-page"},
      {"a target with a path, before anything is read", true,
       {page(9), ElementId::of_object(IdKind::Page, {3, 0}, {records::PathStep::name("Kids")})}, {}, PageEnd{},
       "direct-page"},
      {"every page replaced by none", true, {page(3), page(4), page(3)}, {}, PageEnd{}, "no-pages-left"},
  };
  for (const auto& c : cases) {
    Document target = pages_of_widths({612, 500});
    hold_source(target, pages_of_widths({100, 200, 300}));
    // Widths alone would miss copied objects that no page leads to. The slot count shows them,
    // which matters most for the missing anchor, found only after the copying.
    const std::size_t slots = target.store().state().slot_count();
    const auto record = c.replacing ? replace(target, c.targets, c.pages) : insert(target, c.pages, c.at);
    ASSERT_FALSE(record) << c.label;
    // The refusal is compared by its code, the text before the first colon, so the wording after
    // it may change.
    EXPECT_EQ(record.error().substr(0, record.error().find(':')), c.refusal) << c.label << ": " << record.error();
    EXPECT_EQ(widths_of(target), (std::vector{612, 500})) << c.label;
    EXPECT_EQ(target.store().state().slot_count(), slots) << c.label;
  }

  // A fresh document that holds no source yet, so the lookup of the source itself fails. The 14
  // characters compared are the length of "unknown-source".
  Document target = pages_of_widths({612, 500});
  EXPECT_EQ(insert(target, {page(3)}, PageEnd{}).error().substr(0, 14), "unknown-source");
  // No page, or no target: nothing happens, whatever the position names.
  hold_source(target, pages_of_widths({100}));
  // Page 9 does not exist, and yet the insert succeeds: with no pages to place, the anchor is not
  // looked up. The record then has no touched pages and no page order.
  const auto none = insert(target, {}, before(9));
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->touched.empty());
  EXPECT_FALSE(none->page_order);
  ASSERT_TRUE(replace(target, {}, {page(3)}));
  // Checked after both calls, so neither the insert without pages nor the replacement without
  // targets changed the pages.
  EXPECT_EQ(widths_of(target), (std::vector{612, 500}));
}

TEST(ImportPagesTest, TheCopyRuleWeighsOwnerRevisionPermsAndTheCopyBit) {
  // Sets just the four fields the rule depends on and leaves the others at their defaults.
  const auto handler = [](std::uint8_t r, std::int32_t p, cos::PermsCheck check, bool owner) {
    cos::SecurityHandler h;
    h.r = r;
    h.p = p;
    h.perms_check = check;
    h.owner = owner;
    return h;
  };
  // In two's complement -4 has every bit set except the lowest two, so the copy bit is granted.
  constexpr std::int32_t kAll = -4;
  // 0x10 is bit 5 when bits are counted from 1. Clearing it turns -4 into -20, and setting it
  // again, as the first case does, gives back -4.
  constexpr std::int32_t kNoCopy = -4 & ~0x10;
  // The owner may copy even without the bit. At revision 6 the bit is not enough: with all
  // permissions granted, a /Perms that does not match still refuses the copy.
  const struct {
    std::string label;
    cos::SecurityHandler handler;
    bool allowed;
  } cases[] = {
      {"R 4 granting copying", handler(4, kNoCopy | 0x10, cos::PermsCheck::NotChecked, false), true},
      {"R 4 without bit 5", handler(4, kNoCopy, cos::PermsCheck::NotChecked, false), false},
      {"R 4 without bit 5, opened as owner", handler(4, kNoCopy, cos::PermsCheck::NotChecked, true), true},
      {"R 6 with a matching /Perms", handler(6, kAll, cos::PermsCheck::Match, false), true},
      {"R 6 whose /Perms does not confirm /P", handler(6, kAll, cos::PermsCheck::Mismatch, false), false},
      {"R 6 without bit 5", handler(6, kNoCopy, cos::PermsCheck::Match, false), false},
  };
  for (const auto& c : cases) EXPECT_EQ(cos::copy_permitted(&c.handler), c.allowed) << c.label;
  // A null pointer, for a document without a security handler, permits copying.
  EXPECT_TRUE(cos::copy_permitted(nullptr));
}

TEST(ImportPagesTest, ReplacementsTakeTheTargetsPlacesAndWhatLedToThem) {
  // Outline items leading to the pages 3, 4 and 5 of a four-page document.
  const std::string catalog = "/Outlines 10 0 R";
  // The keys are object numbers from 10 on, clear of the pages 3 to 6. Item 11 has an XYZ view and
  // the others Fit, so that a changed view can be seen.
  const std::map<std::uint32_t, std::string> outline{
      {10, "<< /Type /Outlines /First 11 0 R /Last 13 0 R /Count 3 >>"},
      {11, "<< /Title (a) /Parent 10 0 R /Next 12 0 R /Dest [3 0 R /XYZ 0 0 0] >>"},
      {12, "<< /Title (b) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /Dest [4 0 R /Fit] >>"},
      {13, "<< /Title (c) /Parent 10 0 R /Prev 12 0 R /Dest [5 0 R /Fit] >>"},
  };
  // Reads the object number out of the item's destination: the 7 characters of "/Dest [" are
  // skipped and the text up to the next space is taken, so "/Dest [4 0 R /Fit]" gives "4".
  const auto destination_page = [](const Document& document, std::uint32_t item) {
    const std::string text = object_text(document, item);
    const std::size_t at = text.find("/Dest [");
    return at == std::string::npos ? std::string("none") : text.substr(at + 7, text.find(' ', at + 7) - at - 7);
  };
  {
    // Two targets, three pages: the third follows the second.
    Document target = pages_of_widths({612, 500, 400, 450}, catalog, outline);
    hold_source(target, pages_of_widths({100, 200, 300}));
    const auto record = replace(target, {page(3), page(4)}, {page(3), page(4), page(5)});
    ASSERT_TRUE(record) << record.error();
    // The copies 100 and 200 stand in for 612 and 500, the third copy follows with 300, and the
    // pages 400 and 450 stay.
    EXPECT_EQ(widths_of(target), (std::vector{100, 200, 300, 400, 450}));
    ASSERT_EQ(record->touched.size(), 3u);
    // The numbers of the copies are not known in advance, so they are read from the record, whose
    // touched pages follow the order of the source pages.
    EXPECT_EQ(destination_page(target, 11), std::to_string(record->touched[0].holder_object()->number));
    EXPECT_EQ(destination_page(target, 12), std::to_string(record->touched[1].holder_object()->number));
    // Page 5 was not a target, so the item that leads to it is left as it was.
    EXPECT_EQ(destination_page(target, 13), "5");
    // The item had an XYZ view with coordinates. When its page is replaced the destination changes
    // to Fit along with the page.
    EXPECT_NE(object_text(target, 11).find("/Fit]"), std::string::npos);
    EXPECT_TRUE(record->removes_data);
    EXPECT_EQ(record->structure_entries.size(), 2u);
  }
  {
    // Three targets, one page: the second and third targets' references go to the
    // nearest page that stays.
    Document target = pages_of_widths({612, 500, 400, 450}, catalog, outline);
    hold_source(target, pages_of_widths({100, 200, 300}));
    const auto record = replace(target, {page(3), page(4), page(5)}, {page(4)});
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(widths_of(target), (std::vector{200, 450}));
    // The first target is paired with the only copy, so the item that led to page 3 now leads to
    // that copy.
    EXPECT_EQ(destination_page(target, 11), std::to_string(record->touched.at(0).holder_object()->number));
    // Page 4 has no copy of its own and page 5 goes too, so the reference moves on to page 6. The
    // copy next to it is not chosen, since only the document's own remaining pages count.
    EXPECT_EQ(destination_page(target, 12), "6");
    EXPECT_EQ(destination_page(target, 13), "6");
  }
  {
    // Every page replaced: exactly the copies stay, each where its target stood (the
    // first copy where the second page was), the surplus after the last placed.
    Document target = pages_of_widths({612, 500});
    hold_source(target, pages_of_widths({100, 200, 300}));
    // Pairs follow the lists: source page 5 (300) goes where page 4 was and source page 3 (100)
    // where page 3 was. The surplus source page 4 (200) goes after the copy placed last, the one
    // of width 100, which gives 100, 200, 300.
    ASSERT_TRUE(replace(target, {page(4), page(3)}, {page(5), page(3), page(4)}));
    EXPECT_EQ(widths_of(target), (std::vector{100, 200, 300}));
  }
}

TEST(ImportPagesTest, CopiesNothingReachesAreSwept) {
  Document target = pages_of_widths({612});
  cos::ObjectStore& store = target.store();
  // The writes below are made inside an open step, which the test drops at its end with abort.
  ASSERT_TRUE(begin(target, std::nullopt, TagMark::Ordinary));
  // An older object that refers to a new one 2 levels down, and to another past 64.
  std::string deep = "9 0 R";
  // Wraps the reference in 65 arrays, one more than the 64 levels the sweep is expected to follow.
  for (int i = 0; i < 65; ++i) deep = "[" + deep + "]";
  // Marks the border between older objects and new ones: the sweep may remove only numbers from
  // here on. The fixture uses 1 to 3, so the first new number is 4. If the store has not yet
  // assigned a next number, the base size gives it.
  const std::uint64_t first_new = store.state().next_number().value_or(store.base_size());
  ASSERT_EQ(first_new, 4u);
  const auto add = [&](const std::string& text) {
    auto id = store.add_object(syntax::Object(syntax::PdfString(text)));
    EXPECT_TRUE(id);
    return id->number;
  };
  // Refers to object 5 before it exists. This works because numbers are handed out in sequence, so
  // the order of the calls below must not change.
  const auto root = store.add_object(syntax::Object(syntax::Array{syntax::Object(syntax::ObjectId{5, 0})}));  // 4
  add("reached from the root");                                                                               // 5
  add("reached from nothing");                                                                                // 6
  add("reached from the catalog");                                                                            // 7
  add("reached from the trailer");                                                                            // 8
  add("reached too deep");                                                                                    // 9
  auto catalog = cos::catalog(target.reader());
  ASSERT_TRUE(catalog);
  // The catalog is copied before the change and then stored whole, so its entries other than Near
  // stay in place.
  syntax::Dictionary changed = **catalog;
  syntax::dict_set_object(changed, "Near", syntax::Object(syntax::Array{syntax::Object(syntax::Array{
                                               syntax::Object(syntax::ObjectId{7, 0})})}));
  ASSERT_TRUE(store.put_object({1, 0}, syntax::Object(std::move(changed))));
  // Replaces the older page 3 by a plain dictionary whose Deep entry holds the only reference to
  // object 9.
  ASSERT_TRUE(store.put_object({3, 0}, ::osmirapdf::testing::parse("<< /Type /Page /Deep " + deep + " >>")));
  syntax::Dictionary trailer = store.trailer();
  syntax::dict_set_object(trailer, "Extra", syntax::Object(syntax::ObjectId{8, 0}));
  store.set_trailer(std::move(trailer));

  // Object 4 is passed as a root because nothing in the document refers to it yet. Without that,
  // it and object 5 behind it would be removed.
  ASSERT_TRUE(sweep_unreachable_copies(store, first_new, std::vector{*root}));
  // Object 9 goes although page 3 still refers to it, because the search does not reach that
  // depth. Object 6 goes because nothing refers to it.
  for (const auto& [number, kept] : std::map<std::uint32_t, bool>{{4, true}, {5, true}, {6, false}, {7, true},
                                                                  {8, true}, {9, false}})
    EXPECT_EQ(object_text(target, number) != "none", kept) << number;
  EXPECT_TRUE(abort(target));
}

TEST(ImportPagesTest, VersionsReadAndRise) {
  // Both parts need digits and may carry one plus sign, so "+2.+0" reads as 2.0. A second dot, a
  // minus, a doubled plus, a missing part or a missing dot refuses the text. 4294967296 is 2 to
  // the power 32, one more than an unsigned 32-bit number can hold, and is refused, not wrapped to
  // 0.
  const struct {
    std::string text;
    std::optional<model::PdfVersion> version;
  } texts[] = {{"1.7", model::PdfVersion{1, 7}}, {"+2.+0", model::PdfVersion{2, 0}}, {"1.7.1", std::nullopt},
               {"1.-1", std::nullopt},          {"4294967296.0", std::nullopt},     {".7", std::nullopt},
               {"1.", std::nullopt},            {"17", std::nullopt},               {"1.++7", std::nullopt}};
  for (const auto& t : texts) EXPECT_EQ(parse_pdf_version(t.text), t.version) << t.text;

  // The version only rises. Pages from a 1.7 file give a 1.4 document a Version of 1.7 in its
  // catalog, while the other way round no entry is written.
  const struct {
    std::string target;
    std::string source;
    std::string version;
  } cases[] = {{"%PDF-1.4\n", "%PDF-1.7\n", "/1.7"}, {"%PDF-1.7\n", "%PDF-1.4\n", "none"}};
  for (const auto& c : cases) {
    Document target = pages_of_widths({612}, "", {}, c.target);
    hold_source(target, pages_of_widths({100}, "", {}, c.source));
    ASSERT_TRUE(insert(target, {page(3)}, PageEnd{}));
    auto catalog = cos::catalog(target.reader());
    // Null when the catalog has no Version. The pointer leads into the catalog held above, so it
    // must not outlive it.
    const syntax::Object* version = syntax::dict_get(**catalog, "Version");
    EXPECT_EQ(version ? syntax::object_to_bytes(*version) : "none", c.version) << c.source;
  }
}

// Builds a metadata stream object whose XMP packet carries the given properties as attributes of
// its one rdf:Description.
std::string xmp_stream(const std::string& properties) {
  const std::string packet =
      R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
      R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" )"
      R"(xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/" )" +
      properties + R"(/></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";
  // Length is taken from the finished packet, so the properties can be of any size. The line break
  // before endstream is not counted.
  return "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) + " >>\nstream\n" + packet +
         "\nendstream";
}

TEST(ImportPagesTest, CopiesAreNotedWhenTheClaimsDiffer) {
  const std::string a2b = R"(pdfaid:part="2" pdfaid:conformance="B")";
  // Part and conformance are compared together. Against a target claiming part 2 with B, a source
  // with U, one without a conformance and one without a packet all count as different.
  const struct {
    std::string target;
    std::optional<std::string> source;
    bool noted;
  } cases[] = {
      {a2b, a2b, false},
      {a2b, R"(pdfaid:part="2" pdfaid:conformance="U")", true},
      {a2b, R"(pdfaid:part="2")", true},
      {a2b, std::nullopt, true},
      // A packet without a claim notes nothing, whatever the source claims.
      {R"(pdfuaid:part="1")", a2b, false},
  };
  for (const auto& c : cases) {
    // The metadata is object 9 in both documents, which keeps clear of their single page, object
    // 3.
    Document target = pages_of_widths({612}, "/Metadata 9 0 R", {{9, xmp_stream(c.target)}});
    hold_source(target, c.source ? pages_of_widths({100}, "/Metadata 9 0 R", {{9, xmp_stream(*c.source)}})
                                 : pages_of_widths({100}));
    const auto record = insert(target, {page(3)}, PageEnd{});
    ASSERT_TRUE(record) << record.error();
    // When noted, the list has to equal the touched pages, so each copy is named. Otherwise it has
    // to be empty.
    EXPECT_EQ(record->pages_pdfa_unchecked, c.noted ? record->touched : std::vector<ElementId>{})
        << c.target << " from " << c.source.value_or("no packet");
  }
}

TEST(ImportPagesTest, WidgetsAloneComeWithoutAnnotationsAndClashingNamesAreRenamed) {
  // The source page holds a note and the widgets of two text fields, "name" and
  // "orphan": the target's form lists the first, and a widget on its page that no
  // form lists names the second.
  Document target = pages_of_widths({612}, "/AcroForm << /Fields [9 0 R] >>",
                                    {{9, "<< /FT /Tx /T (name) /V (x) >>"},
                                     {10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (orphan) /Rect [0 0 5 5] >>"}},
                                    "%PDF-1.7\n", {{3, "/Annots [10 0 R]"}});
  // The source uses object 10 for the note while the target uses it for a widget, so a copy that
  // kept its old number would collide.
  hold_source(target,
              pages_of_widths({100}, "/AcroForm << /Fields [11 0 R 12 0 R] >>",
                              {{10, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (note) >>"},
                               {11, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 50 20] /P 3 0 R >>"},
                               {12, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (orphan) /Rect [0 30 50 50] >>"}},
                              "%PDF-1.7\n", {{3, "/Annots [10 0 R 11 0 R 12 0 R]"}}));
  // Annotations are switched off, yet the widgets have to come along, because they belong to the
  // fields being carried.
  const auto record = insert(target, {page(3)}, PageEnd{}, Carry{false, FieldsRename{}});
  ASSERT_TRUE(record) << record.error();
  const std::uint32_t copy = record->touched.at(0).holder_object()->number;
  const std::string page_text = object_text(target, copy);
  const std::size_t annots = page_text.find("/Annots [");
  ASSERT_NE(annots, std::string::npos) << page_text;
  // Cuts out the text between the brackets of Annots, skipping the 9 characters of "/Annots [".
  std::istringstream list(page_text.substr(annots + 9, page_text.find(']', annots) - annots - 9));
  std::vector<std::string> names;
  // Each reference is read as three words, number, generation and R. The loop ends when no further
  // number can be read.
  for (std::uint32_t number = 0, generation = 0; list >> number >> generation;) {
    std::string r;
    list >> r;
    const std::string widget = object_text(target, number);
    EXPECT_NE(widget.find("/Subtype /Widget"), std::string::npos) << widget;
    // Takes the field name from between "/T (" and the next closing bracket, which is enough for
    // names that contain no brackets themselves.
    names.push_back(widget.substr(widget.find("/T (") + 4, widget.find(')', widget.find("/T (")) - widget.find("/T (") - 4));
  }
  // Both names clash, one with a field the form lists and the other with a widget found only on
  // the page, so both get the suffix #2.
  EXPECT_EQ(names, (std::vector<std::string>{"name#2", "orphan#2"}));
  EXPECT_EQ(record->carried_fields.size(), 2u);
  // The note was copied with the page and then dropped; nothing is left of it.
  for (std::uint32_t n = copy; n < copy + 8; ++n)
    EXPECT_EQ(object_text(target, n).find("/Contents (note)"), std::string::npos) << n;
}

TEST(ImportPagesTest, ALinkedFieldLeavesNoCopiedRootBehind) {
  // The same text field "total" with the same value on both sides, its widget a kid.
  Document target = pages_of_widths({612}, "/AcroForm << /Fields [9 0 R] >>",
                                    {{9, "<< /FT /Tx /T (total) /V (7) /Kids [10 0 R] >>"},
                                     {10, "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [0 0 5 5] /P 3 0 R >>"}},
                                    "%PDF-1.7\n", {{3, "/Annots [10 0 R]"}});
  // The source keeps its field in object 11 with the widget 12 as its kid, so linking has to move
  // the widget over to the target's object 9 and drop the copied field.
  hold_source(target, pages_of_widths({100}, "/AcroForm << /Fields [11 0 R] >>",
                                      {{11, "<< /FT /Tx /T (total) /V (7) /Kids [12 0 R] >>"},
                                       {12, "<< /Type /Annot /Subtype /Widget /Parent 11 0 R /Rect [0 0 9 9] >>"}},
                                      "%PDF-1.7\n", {{3, "/Annots [12 0 R]"}}));
  const auto record = insert(target, {page(3)}, PageEnd{}, Carry{true, FieldsLink{}});
  ASSERT_TRUE(record) << record.error();
  // The space after "10 0 R" means that another kid follows the document's own widget. With no
  // widget added, the text would be "[10 0 R]" and not match.
  EXPECT_NE(object_text(target, 9).find("/Kids [10 0 R "), std::string::npos) << object_text(target, 9);
  std::size_t roots = 0;
  // Looks at all objects of the store and not just those the form reaches, so a copied field left
  // behind without any reference would be counted too.
  for (const std::uint32_t number : target.store().state().slot_numbers())
    roots += object_text(target, number).find("/T (total)") != std::string::npos;
  EXPECT_EQ(roots, 1u) << "only the document's own field is named total";
}

}  // namespace import_pages_test
}  // namespace
}  // namespace osmirapdf::ops
