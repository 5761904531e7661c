// Added items on small pages: the private record written into a form and read back,
// the placing stream's exact bytes and where it goes among the page's streams, and
// the search that recognises placing streams again, lookalikes and damage included.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/added/item_record.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"
#include "osmirapdf/ops/added/placement.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/transaction.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace added_items {

using syntax::Object;
using testing::object_text;
using syntax::ObjectId;
namespace tag = placement_tag;

// /Length counts the data alone, not the line break before endstream, so "x" gives /Length 1. The
// entries are appended directly after that number, so a non-empty value has to begin with a space.
std::string stream(const std::string& data, const std::string& entries = "") {
  return "<< /Length " + std::to_string(data.size()) + entries + " >>\nstream\n" + data + "\nendstream";
}

// The smallest record the tests rely on: a string /Id and a name /Kind under /PieceInfo,
// /OsmiraPDF and /Private. Tests that find an item through form 5 read "box-1" back from here.
constexpr const char* kRecord = "/PieceInfo << /OsmiraPDF << /Private << /Id (box-1) /Kind /Shape >> >> >>";
// Starts with a space because stream() puts it straight after the length. Expected dictionaries
// reuse the same text, so a change here moves both sides of those comparisons.
constexpr const char* kFormEntries = " /Type /XObject /Subtype /Form /BBox [0 0 1 1]";

// Page 3 draws stream 4 and lists form 5 (which has a record) as Fm1; more objects
// and page entries as given.
Document page_with(const std::string& page_entries, const std::map<std::uint32_t, std::string>& more = {},
                   const std::string& resources = "<< /XObject << /Fm1 5 0 R >> >>") {
  // The page entries follow /MediaBox and /Resources inside object 3, so a caller can repeat a key
  // there as well as add new ones.
  std::map<std::uint32_t, std::string> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources " + resources + " " + page_entries +
              " >>"},
      {4, stream("0 0 1 rg 10 10 50 50 re f")},
      {5, stream("0 g 0 0 1 1 re f", std::string(kFormEntries) + " " + kRecord)},
  };
  // Assignment replaces as well as adds: passing number 4 or 5 swaps out the default page content
  // or the default form, and passing 6 or above adds an object.
  for (const auto& [number, body] : more) objects[number] = body;
  Document document = testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 30, objects);
  // Opens the transaction under which the tests write to the store. EXPECT is used because ASSERT
  // returns without a value and cannot appear in a function that returns a document.
  EXPECT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  return document;
}

// Reads the tree afresh from the store on each call. Tests call it again after a placement so that
// the next step starts from the page's current /Contents and resources, not from an entry read
// before the change.
model::PageEntry first_page(const Document& document) {
  auto tree = model::read_page_tree(document.store().reader());
  EXPECT_TRUE(tree && !tree->pages.empty());
  return tree->pages.at(0);
}

// Serialises the stream's dictionary without its data, so key order and spacing can be compared
// byte for byte. A missing object, or one that is no stream, gives "none" instead of failing the
// test here.
std::string form_dict_text(const Document& document, std::uint32_t number) {
  auto value = document.store().get_object({number, 0});
  if (!value || !*value || !(**value)->is_stream()) return "none";
  return syntax::object_to_bytes(Object((**value)->as_stream()->dict()));
}

// Gives the raw /Contents value of object 3, used as the message when the number of streams is
// wrong. It does not follow the references inside.
std::string contents_of(const Document& document) {
  auto page = cos::resolve_reference(document.store().reader(), 3, 0);
  const Object* contents = page ? syntax::dict_get(*(*page)->as_dictionary(), "Contents") : nullptr;
  return contents ? syntax::object_to_bytes(*contents) : "none";
}

// Compares decoded data, not stored bytes. The two fallback words keep an object that is no stream
// apart from a stream whose filters fail.
std::string stream_text(const Document& document, ObjectId id) {
  auto value = cos::resolve_reference(document.store().reader(), id.number, id.generation);
  if (!value || !(*value)->is_stream()) return "none";
  auto data = document.store().stream_data(*(*value)->as_stream());
  return data ? *data : "undecodable";
}

// Goes through the real reader, so the records under test hold a parsed mark and not its text. The
// text has to be valid, since the result is dereferenced even after a failed EXPECT.
build::PageMarkSpec mark_of(std::string_view text) {
  auto mark = build::read_page_mark_spec(text);
  EXPECT_TRUE(mark);
  return *mark;
}
build::ContentObjectSpec spec_of(std::string_view text) {
  auto spec = build::read_content_object_spec(text);
  EXPECT_TRUE(spec);
  return *spec;
}

// This text is expected back character for character in the written /Mark string, so its key
// order, lack of spaces and "40.0" all matter. The same holds for the shape below and /Spec.
constexpr std::string_view kBackground = R"({"background":{"mark":{"text":{"text":"B","size":40.0}}}})";
constexpr std::string_view kShape = R"({"shape":{"path":{"rect":{"rect":[0.0,0.0,1.0,1.0]}}}})";

TEST(AddedItemRecordTest, TheRecordIsWrittenWithItsKeysInOrderAfterTheFormsOwnEntries) {
  // The first field is the offset from UTC in minutes. Zero is written as Z and 90 as +01'30'; the
  // hour stays 17 in both, so the time is local to the offset and is not converted.
  const syntax::PdfDate utc{0, 2026, 12, 14, 17, 0, 0};
  const syntax::PdfDate ahead{90, 2026, 12, 14, 17, 0, 0};
  struct Row {
    ItemRecord record;
    syntax::PdfDate date;
    std::string written;  // after the form's own entries
  };
  // The record's fields are, in order, spec, mark, identifier, kind, alternative and the behind
  // flag. Absent optionals write no key, and a false flag writes no /Layer. The date appears
  // twice, inside /OsmiraPDF and on the form itself. The last row shows text outside Latin: UTF-8
  // E3 83 AD is U+30ED, written as UTF-16 big-endian 30 ED after the mark FE FF.
  const Row rows[] = {
      {{std::nullopt, mark_of(kBackground), "bg.1", "Background", std::nullopt, true}, utc,
       "/PieceInfo << /OsmiraPDF << /LastModified (D:20261214170000Z) /Private << /Id (bg.1) /Kind /Background "
       "/Mark ({\"background\":{\"mark\":{\"text\":{\"text\":\"B\",\"size\":40.0}}}}) /Layer /Behind >> >> >> "
       "/LastModified (D:20261214170000Z)"},
      {{spec_of(kShape), std::nullopt, "logo", "Image", AltChoice(Decorative{}), false}, ahead,
       "/PieceInfo << /OsmiraPDF << /LastModified (D:20261214170000+01'30') /Private << /Id (logo) /Kind /Image "
       "/Spec ({\"shape\":{\"path\":{\"rect\":{\"rect\":[0.0,0.0,1.0,1.0]}}}}) /Decorative true >> >> >> "
       "/LastModified (D:20261214170000+01'30')"},
      {{std::nullopt, std::nullopt, "t", "Text", alt_text("Logo"), false}, utc,
       "/PieceInfo << /OsmiraPDF << /LastModified (D:20261214170000Z) /Private << /Id (t) /Kind /Text /Alt (Logo) "
       ">> >> >> /LastModified (D:20261214170000Z)"},
      {{std::nullopt, std::nullopt, "t", "Text", alt_text("\xE3\x83\xAD"), false}, utc,
       "/PieceInfo << /OsmiraPDF << /LastModified (D:20261214170000Z) /Private << /Id (t) /Kind /Text /Alt "
       "(\xFE\xFF\x30\xED) >> >> >> /LastModified (D:20261214170000Z)"},
  };
  for (const Row& row : rows) {
    // Another application's entry under /PieceInfo is not carried over.
    Document document = page_with("/Contents 4 0 R",
                                  {{6, stream("x", std::string(kFormEntries) + " /PieceInfo << /App << /Private 1 >> >>")}});
    ASSERT_TRUE(write_item_record(document.store(), {6, 0}, row.record, row.date));
    // The form's data is "x", so its own entries begin with /Length 1. Comparing the whole
    // dictionary also proves that they keep their place and that nothing else is added.
    EXPECT_EQ(form_dict_text(document, 6), "<< /Length 1" + std::string(kFormEntries) + " " + row.written + " >>");
    auto form = cos::resolve_reference(document.store().reader(), 6, 0);
    ASSERT_TRUE(form);
    // Reading back must give an equal record, with /Mark and /Spec parsed again from their
    // strings. The date is not part of the record, so it is checked through the bytes alone.
    EXPECT_EQ(read_item_record(item_record_dict((*form)->as_stream()->dict())), row.record) << row.written;
  }
}

TEST(AddedItemRecordTest, AFormThatIsMissingOrNoStreamIsLeftAlone) {
  Document document = page_with("/Contents 4 0 R", {{6, "<< /Type /XObject >>"}});
  // The journal's length stands for "nothing was written": it is taken after the transaction has
  // begun and compared once both calls are done.
  const std::size_t records = document.store().journal().size();
  const ItemRecord record{std::nullopt, std::nullopt, "a", "Image", std::nullopt, false};
  // Object 6 exists but is a plain dictionary, and 29 is not among the objects given. Both calls
  // report success, so a caller cannot tell from the result that no record was written.
  EXPECT_TRUE(write_item_record(document.store(), {6, 0}, record, {}));
  EXPECT_TRUE(write_item_record(document.store(), {29, 0}, record, {}));
  EXPECT_EQ(document.store().journal().size(), records);
}

TEST(AddedItemRecordTest, OnlyAValidIdentifierAndANameKindMakeARecord) {
  struct Row {
    std::string dict;
    std::optional<ItemRecord> read;
  };
  // One character over the limit. Dropping the first leaves 64, the longest identifier accepted,
  // so the two rows sit on either side of the boundary.
  const std::string long_id(65, 'a');
  // Types are strict: /Id must be a string and /Kind a name, or there is no record at all.
  // Optional keys of the wrong type, such as /Decorative 1 or /Alt 3, are ignored and the record
  // stands. In /Sh#FFpe the escape is the byte FF, which is not valid UTF-8, so it reads as U+FFFD
  // (EF BF BD). A /Layer of /Front leaves the behind flag false.
  const Row rows[] = {
      {"<< /Id (a b) /Kind /Image >>", std::nullopt},
      {"<< /Id (" + long_id + ") /Kind /Image >>", std::nullopt},
      {"<< /Id (" + long_id.substr(1) + ") /Kind /Image >>",
       ItemRecord{std::nullopt, std::nullopt, long_id.substr(1), "Image", std::nullopt, false}},
      {"<< /Id (a) /Kind (Image) >>", std::nullopt},
      {"<< /Id /a /Kind /Image >>", std::nullopt},
      // A string Alt wins over Decorative; a /Spec that does not parse is left out.
      {"<< /Id (a) /Kind /Sh#FFpe /Alt (x) /Decorative true /Spec ({) /Layer /Front >>",
       ItemRecord{std::nullopt, std::nullopt, "a", "Sh\xEF\xBF\xBDpe", alt_text("x"), false}},
      {"<< /Id (a) /Kind /Image /Decorative true /Layer /Behind >>",
       ItemRecord{std::nullopt, std::nullopt, "a", "Image", AltChoice(Decorative{}), true}},
      {"<< /Id (a) /Kind /Image /Decorative 1 /Alt 3 >>",
       ItemRecord{std::nullopt, std::nullopt, "a", "Image", std::nullopt, false}},
  };
  for (const Row& row : rows) {
    const Object parsed = ::osmirapdf::testing::parse(row.dict);
    ASSERT_TRUE(parsed.is_dictionary()) << row.dict;
    EXPECT_EQ(read_item_record(parsed.as_dictionary()), row.read) << row.dict;
  }
  // A null dictionary is accepted and means no record, so the result of item_record_dict can be
  // passed on without a check, as the round trip above does.
  EXPECT_FALSE(read_item_record(nullptr));
}

TEST(AddedPlacementTest, TheOperatorRunIsWrittenExactly) {
  struct Row {
    FormPlacement placement;
    std::string bytes;
  };
  // A default matrix is the identity, written out in full as "1 0 0 1 0 0 cm" and not omitted. The
  // empty braces given as the matrix in later tests rely on this.
  const model::Matrix identity{};
  // The order is fixed: cm, then gs if there is a state, then BDC around Do if there is a tag.
  // Negative zero is written as 0. PaginationArtifact{3} becomes a /Pagination artifact with
  // /Subtype /Footer, whereas {1} is written as /Type /Background with no subtype.
  const Row rows[] = {
      {{"Fm1", "Gs1", tag::LayoutArtifact{}, identity},
       "q 1 0 0 1 0 0 cm /Gs1 gs /Artifact <</Type /Layout>> BDC /Fm1 Do EMC Q"},
      {{"Fm1", std::nullopt, tag::None{}, {2, 0, 0, 2, 0, 0}}, "q 2 0 0 2 0 0 cm /Fm1 Do Q"},
      {{"Fm2", std::nullopt, tag::None{}, {1, 0, 0, 1, 72.5, -0.0}}, "q 1 0 0 1 72.5 0 cm /Fm2 Do Q"},
      {{"Fm1", std::nullopt, tag::Figure{7}, identity}, "q 1 0 0 1 0 0 cm /Figure <</MCID 7>> BDC /Fm1 Do EMC Q"},
      {{"Fm1", std::nullopt, tag::Paragraph{0}, identity}, "q 1 0 0 1 0 0 cm /P <</MCID 0>> BDC /Fm1 Do EMC Q"},
      {{"Fm1", std::nullopt, tag::PaginationArtifact{3}, identity},
       "q 1 0 0 1 0 0 cm /Artifact <</Type /Pagination /Subtype /Footer>> BDC /Fm1 Do EMC Q"},
      {{"Fm1", std::nullopt, tag::PaginationArtifact{1}, identity},
       "q 1 0 0 1 0 0 cm /Artifact <</Type /Background>> BDC /Fm1 Do EMC Q"},
  };
  for (const Row& row : rows) EXPECT_EQ(placement_content(row.placement), row.bytes);
}

TEST(AddedPlacementTest, OpacityStatesAreNewPerCallAndTakeTheFirstFreeName) {
  // Gs1 and Gs3 are taken and Gs2 is left as a gap. What object 20 holds does not matter here, as
  // the search for a free name looks at the keys in use.
  Document document = page_with("/Contents 4 0 R", {}, "<< /ExtGState << /Gs1 20 0 R /Gs3 20 0 R >> >>");
  auto edit = content::open_page_edit(document.store(), first_page(document));
  ASSERT_TRUE(edit);
  // The outer result succeeds and the inner optional is empty: full opacity needs no state, and
  // 1.5 is treated as full too.
  EXPECT_EQ(*make_opacity_state(*edit, 1.0), std::optional<std::string>());
  EXPECT_EQ(*make_opacity_state(*edit, 1.5), std::optional<std::string>());
  const auto half = make_opacity_state(*edit, 0.5);
  // Zero opacity is still a state of its own, unlike full opacity. The call before took the gap at
  // Gs2 and Gs3 was in use from the start, so this one gets Gs4.
  const auto none = make_opacity_state(*edit, 0.0);
  ASSERT_TRUE(half && *half && none && *none);
  EXPECT_EQ(**half, "Gs2");
  EXPECT_EQ(**none, "Gs4");
  // The new names are looked up in the edit's own resources, because the edit has not been
  // committed to the page at this point.
  const syntax::Dictionary* states = syntax::dict_get(edit->resources, "ExtGState")->as_dictionary();
  const auto state_text = [&](const std::string& name) {
    return object_text(document, syntax::dict_get(*states, name)->as_reference()->number);
  };
  EXPECT_EQ(state_text("Gs2"), "<< /Type /ExtGState /CA 0.5 /ca 0.5 >>");
  EXPECT_EQ(state_text("Gs4"), "<< /Type /ExtGState /CA 0 /ca 0 >>");
  // A form the page already lists keeps its name.
  auto placed = place_form(*edit, {5, 0}, {}, std::nullopt, tag::None{});
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->form_name, "Fm1");
}

// Front item F, then behind items B1 and B2, on a page of one stream P: balanced once,
// the behind items in their order after the opening stream, F after the closing one.
TEST(AddedPlacementTest, BehindItemsGoBeforeThePageAndFrontItemsAfterIt) {
  Document document = page_with("/Contents 4 0 R");
  const model::PageEntry page = first_page(document);
  // The last two fields are the opacity and the behind flag. Opacity 1 leads to no gs operator, so
  // F's stream is the shorter form checked below.
  const ItemPlacement front{tag::None{}, {}, 1, false};
  const ItemPlacement behind{tag::None{}, {}, 0.5, true};
  auto f = place_added_form(document.store(), page, {5, 0}, front, {});
  ASSERT_TRUE(f) << f.error().message();
  // The page is read again because placing F turned its single /Contents reference into an array
  // with balancing streams around P.
  auto b1 = place_added_form(document.store(), first_page(document), {5, 0}, behind, {});
  ASSERT_TRUE(b1);
  // Passing the streams of behind items already placed is what puts B2 after B1. With an empty
  // list, as for B1, the stream goes directly after the opening one.
  const std::vector<ObjectId> behind_streams{*b1};
  auto b2 = place_added_form(document.store(), first_page(document), {5, 0}, behind, behind_streams);
  ASSERT_TRUE(b2);
  auto entries = cos::resolve_reference(document.store().reader(), 3, 0);
  const syntax::Array& contents = *syntax::dict_get(*(*entries)->as_dictionary(), "Contents")->as_array();
  // The six are the opening "q", B1, B2, P, the closing stream and F. Placing three items must not
  // add a second balancing pair.
  ASSERT_EQ(contents.size(), 6u) << contents_of(document);
  EXPECT_EQ(stream_text(document, *contents[0].as_reference()), "q\n");
  EXPECT_EQ(*contents[1].as_reference(), *b1);
  EXPECT_EQ(*contents[2].as_reference(), *b2);
  EXPECT_EQ(*contents[3].as_reference(), (ObjectId{4, 0}));
  EXPECT_EQ(*contents[5].as_reference(), *f);
  // The stored stream ends in a line break that placement_content does not produce, which keeps
  // its last operator apart from whatever follows.
  EXPECT_EQ(stream_text(document, *f), "q 1 0 0 1 0 0 cm /Fm1 Do Q\n");
  // B1 and B2 have the same opacity, yet B2 uses Gs2: a state is made per placement and is not
  // shared.
  EXPECT_EQ(stream_text(document, *b2), "q 1 0 0 1 0 0 cm /Gs2 gs /Fm1 Do Q\n");

  auto items = find_placed_items(document.store(), first_page(document));
  ASSERT_TRUE(items);
  // Items come back in drawing order, and a position is an index into /Contents, here 1, 2 and 5.
  // The balancing streams and P count towards positions but are not items.
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].position, 1u);
  EXPECT_EQ((*items)[0].state_name, "Gs1");
  EXPECT_EQ((*items)[0].opacity, 0.5);
  EXPECT_EQ((*items)[2].position, 5u);
  EXPECT_EQ((*items)[2].opacity, 1.0);
  EXPECT_EQ((*items)[2].record.id, "box-1");
}

TEST(AddedPlacementTest, AReplacedItemKeepsItsPlaceAndDropsTheNamesItNoLongerUses) {
  Document document = page_with("/Contents 4 0 R", {{6, stream("1 g 0 0 1 1 re f", std::string(kFormEntries) + " " + kRecord)}});
  // Behind the page with half opacity, so this item brings in Gs1 and lands at index 1, after the
  // opening "q". The next call adds a front item that draws the same form.
  ASSERT_TRUE(place_added_form(document.store(), first_page(document), {5, 0}, {tag::None{}, {}, 0.5, true}, {}));
  ASSERT_TRUE(place_added_form(document.store(), first_page(document), {5, 0}, {tag::None{}, {}, 1, false}, {}));
  auto items = find_placed_items(document.store(), first_page(document));
  ASSERT_TRUE(items && items->size() == 2);
  const PlacedItem old = (*items)[0];
  ASSERT_EQ(old.position, 1u);
  // The new placement asks for the front, yet the item stays at index 1: a replacement takes over
  // the old stream's slot whatever its behind flag says.
  auto replaced = replace_placed_form(document.store(), first_page(document), old, {6, 0},
                                      {tag::Figure{2}, {2, 0, 0, 2, 0, 0}, 1, false});
  ASSERT_TRUE(replaced) << replaced.error().message();
  auto after = find_placed_items(document.store(), first_page(document));
  ASSERT_TRUE(after && after->size() == 2);
  EXPECT_EQ((*after)[0].position, 1u);
  // The returned identifier is that of the stream now in the slot, so a caller has to use it from
  // here on in place of the old one.
  EXPECT_EQ((*after)[0].content_stream, *replaced);
  EXPECT_EQ((*after)[0].form, (ObjectId{6, 0}));
  EXPECT_EQ((*after)[0].tag, PlacementTag(tag::Figure{2}));
  EXPECT_FALSE((*after)[0].state_name);
  // Fm1 still draws the front item; the old state is gone with the item that used it.
  const std::string page = object_text(document, 3);
  EXPECT_NE(page.find("/Fm1 5 0 R"), std::string::npos) << page;
  EXPECT_EQ(page.find("/Gs1"), std::string::npos) << page;
  // Once the last item drawing Fm1 is replaced, its name goes too.
  ASSERT_TRUE(replace_placed_form(document.store(), first_page(document), (*after)[1], {6, 0},
                                  {tag::None{}, {}, 1, false}));
  const std::string last = object_text(document, 3);
  EXPECT_EQ(last.find("/Fm1"), std::string::npos) << last;
  // Form 6 was named Fm2 in the first replacement, while Fm1 was still in use. The second
  // replacement reuses that name and does not list the form again.
  EXPECT_NE(last.find("/Fm2 6 0 R"), std::string::npos) << last;
}

TEST(AddedPlacementTest, ContentEndingInsideAStringIsRefusedAndNothingIsPlaced) {
  // The parenthesis never closes, so an operator appended after this content would be read as part
  // of the string and the added form would not be drawn.
  Document document = page_with("/Contents 4 0 R", {{4, stream("BT (unclosed Tj ET")}});
  const std::size_t records = document.store().journal().size();
  // Opacity 0.5 is chosen so that a success would also need a graphics state. The unchanged
  // journal then shows that the refusal comes before any object is made, not just before the page
  // is changed.
  EXPECT_FALSE(place_added_form(document.store(), first_page(document), {5, 0}, {tag::None{}, {}, 0.5, false}, {}));
  EXPECT_EQ(document.store().journal().size(), records);
}

TEST(PlacedItemsTest, OnlyExactPlacingStreamsWithARecordAreItems) {
  const std::string run = "q 1 0 0 1 0 0 cm /Fm1 Do Q";
  struct Row {
    std::string name;
    std::string placing;                 // object 7, the page's second stream
    std::map<std::uint32_t, std::string> more;
    bool item = true;
    double opacity = 1;
    PlacementTag tag = tag::None{};
    std::string resources = "<< /XObject << /Fm1 5 0 R >> /ExtGState << /Gs1 8 0 R >> >>";
  };
  // The run, one space and this padding come to exactly 513 bytes, one more than the search
  // accepts. Trailing spaces do no harm in themselves, as the 512-byte row shows, but they count
  // towards the limit.
  const std::string pad(513 - run.size() - 1, ' ');
  // The stream must match the placing form exactly, with a supported tag, and its form needs a
  // valid record held directly, not by reference. Opacity never disqualifies an item: a missing
  // state gives 1, /ca is clamped to 0 to 1, and /CA is used if /ca is absent. A /ca of the wrong
  // type gives 1 even beside /CA 0.4. A /Subtype that is no name reads as PaginationArtifact{5}.
  const Row rows[] = {
      {"exact", run, {}},
      {"second cm", "q 1 0 0 1 0 0 cm 1 0 0 1 0 0 cm /Fm1 Do Q", {}, false},
      {"w before Q", "q 1 0 0 1 0 0 cm /Fm1 Do 2 w Q", {}, false},
      {"operand left over", run + " 5", {}, false},
      {"512 bytes", run + std::string(512 - run.size(), ' '), {}},
      {"513 bytes", run + " " + pad, {}, false},
      {"BDC property name", "q 1 0 0 1 0 0 cm /Figure /MC0 BDC /Fm1 Do EMC Q", {}, false},
      {"BDC without EMC", "q 1 0 0 1 0 0 cm /Figure <</MCID 1>> BDC /Fm1 Do Q", {}, false},
      {"Figure without MCID", "q 1 0 0 1 0 0 cm /Figure <<>> BDC /Fm1 Do EMC Q", {}, false},
      {"Span", "q 1 0 0 1 0 0 cm /Span <</MCID 1>> BDC /Fm1 Do EMC Q", {}, false},
      {"Figure", "q 1 0 0 1 0 0 cm /Figure <</MCID 4>> BDC /Fm1 Do EMC Q", {}, true, 1, tag::Figure{4}},
      {"layout artifact", "q 1 0 0 1 0 0 cm /Artifact <</Type /Layout>> BDC /Fm1 Do EMC Q", {}, true, 1,
       tag::LayoutArtifact{}},
      {"Bates", "q 1 0 0 1 0 0 cm /Artifact <</Type /Pagination /Subtype /Bates>> BDC /Fm1 Do EMC Q", {}, true,
       1, tag::PaginationArtifact{4}},
      {"pagination", "q 1 0 0 1 0 0 cm /Artifact <</Type /Pagination /Subtype 3>> BDC /Fm1 Do EMC Q", {}, true,
       1, tag::PaginationArtifact{5}},
      {"PieceInfo by reference", run, {{5, stream("x", std::string(kFormEntries) + " /PieceInfo 9 0 R")},
                                       {9, "<< /OsmiraPDF << /Private << /Id (a) /Kind /Image >> >> >>"}}, false},
      {"Id with a space", run, {{5, stream("x", std::string(kFormEntries) +
                                                    " /PieceInfo << /OsmiraPDF << /Private << /Id (a b) /Kind /Image >> >> >>")}},
       false},
      {"Id of 65", run, {{5, stream("x", std::string(kFormEntries) + " /PieceInfo << /OsmiraPDF << /Private << /Id (" +
                                             std::string(65, 'x') + ") /Kind /Image >> >> >>")}},
       false},
      {"form given directly", run, {}, false, 1, tag::None{}, "<< /XObject << /Fm1 << /Type /XObject >> >> >>"},
      {"gs of a missing state", "q 1 0 0 1 0 0 cm /Gs9 gs /Fm1 Do Q", {}},
      {"ca 1.5", "q 1 0 0 1 0 0 cm /Gs1 gs /Fm1 Do Q", {{8, "<< /ca 1.5 /CA 0.2 >>"}}},
      {"ca -0.2", "q 1 0 0 1 0 0 cm /Gs1 gs /Fm1 Do Q", {{8, "<< /ca -0.2 >>"}}, true, 0},
      {"CA alone", "q 1 0 0 1 0 0 cm /Gs1 gs /Fm1 Do Q", {{8, "<< /CA 0.4 >>"}}, true, 0.4},
      {"ca a name", "q 1 0 0 1 0 0 cm /Gs1 gs /Fm1 Do Q", {{8, "<< /ca /Half /CA 0.4 >>"}}},
      {"undecodable", "", {{7, stream("garbage", " /Filter /FlateDecode")}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::map<std::uint32_t, std::string> more = row.more;
    // Rows that define object 7 themselves, such as the undecodable one, keep their version, and
    // so do rows with their own state 8. The default state has /ca 0.5, yet the plain run still
    // expects opacity 1, since a listed state counts only when the stream applies it.
    if (!more.contains(7)) more[7] = stream(row.placing);
    if (!more.contains(8)) more[8] = "<< /ca 0.5 >>";
    Document document = page_with("/Contents [4 0 R 7 0 R]", more, row.resources);
    auto items = find_placed_items(document.store(), first_page(document));
    // The search itself succeeds in all rows, damaged streams included: what is not recognised is
    // left out of the list and is not reported as an error.
    ASSERT_TRUE(items) << items.error().message();
    EXPECT_EQ(items->size(), row.item ? 1u : 0u);
    // A wrong count has already been reported above. Moving on avoids calling front() on an empty
    // list.
    if (!row.item || items->size() != 1) continue;
    const PlacedItem& item = items->front();
    EXPECT_EQ(item.position, 1u);
    EXPECT_EQ(item.content_stream, (ObjectId{7, 0}));
    EXPECT_EQ(item.form, (ObjectId{5, 0}));
    EXPECT_EQ(item.form_name, "Fm1");
    EXPECT_EQ(item.opacity, row.opacity);
    EXPECT_EQ(item.tag, row.tag);
  }
}

TEST(PlacedItemsTest, ASingleReferenceIsAnItemAtPositionZeroAndADirectPageHasNone) {
  Document document = page_with("/Contents 7 0 R", {{7, stream("q 1 0 0 1 0 0 cm /Fm1 Do Q")}});
  auto items = find_placed_items(document.store(), first_page(document));
  ASSERT_TRUE(items && items->size() == 1);
  EXPECT_EQ(items->front().position, 0u);
  EXPECT_FALSE(items->front().state_name);
  model::PageEntry direct = first_page(document);
  // Without an object of its own the page has nothing to look up, and the answer is an empty list,
  // not an error.
  direct.object.reset();
  EXPECT_TRUE(find_placed_items(document.store(), direct)->empty());
}

TEST(MarkPagesTest, PageListsAreCheckedAndPagesCollectedWithLabelAndLayout) {
  const auto page = [](std::uint32_t number) {
    return records::ElementId::of_object(records::IdKind::Page, {number, 0});
  };
  // Filled with one page first because the elements need a starting value, then renumbered from 1
  // so that all are distinct. Its length is then the one thing wrong with this list, which keeps
  // it apart from the case of duplicates.
  std::vector<records::ElementId> many(kMaxMarkPages + 1, page(3));
  for (std::uint32_t i = 0; i < many.size(); ++i) many[i] = page(i + 1);
  const std::vector<records::ElementId> twice{page(3), page(3)};
  for (const auto& list : {std::vector<records::ElementId>{}, many, twice}) {
    const auto checked = check_mark_pages(list);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code(), "invalid-op");
    EXPECT_EQ(checked.error().message(), kMarkRequestMessage);
  }
  // Exactly the maximum is accepted. Most of these pages exist in no document: the check sees the
  // list alone, and unknown pages are found later, when they are collected.
  many.pop_back();
  EXPECT_TRUE(check_mark_pages(many));

  // The page now has /MediaBox twice, and the expected layout shows that the later one is used.
  // With the quarter turn, 612 by 792 becomes 792 wide and 612 high.
  Document document = page_with("/Contents 4 0 R /Rotate 90 /MediaBox [0 0 612 792]");
  auto tree = model::read_page_tree(document.store().reader());
  ASSERT_TRUE(tree);
  auto pages = collect_mark_pages(document.store(), std::vector{tree->ids[0]});
  ASSERT_TRUE(pages) << pages.error().message();
  ASSERT_EQ(pages->size(), 1u);
  EXPECT_EQ((*pages)[0].label, "1");
  EXPECT_EQ((*pages)[0].layout, (PageLayout{792, 612, {0, 1, 1, 0, 0, 0}}));
  // The identifier is well formed but names no page of this document, and the whole call fails
  // instead of skipping it.
  const auto unknown = collect_mark_pages(document.store(), std::vector{page(9)});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code(), "unknown-page");

  // The box is 100 by 200, the unit 2 and the turn three quarters, so the layout is 400 by 200.
  // The matrix leads from layout to page, with the layout's origin at the top left: (0, 0) gives
  // the corner (110, 220), and (400, 200) gives 110 - 100 = 10 and 220 - 200 = 20.
  const model::PageGeometry turned{10, 20, 110, 220, 2, 3, false};
  EXPECT_EQ(page_layout(turned), (PageLayout{400, 200, {0, -0.5, -0.5, 0, 110, 220}}));
  // Unturned, the matrix just flips the vertical axis: layout (0, 0) is page (0, 792). With a half
  // turn, on the next line, it is (612, 0).
  EXPECT_EQ(page_layout({0, 0, 612, 792, 1, 0, false}), (PageLayout{612, 792, {1, 0, 0, -1, 0, 792}}));
  EXPECT_EQ(page_layout({0, 0, 612, 792, 1, 2, false}), (PageLayout{612, 792, {-1, 0, 0, 1, 612, 0}}));
}

TEST(MarkPagesTest, APageWithoutLabelsTakesItsNumberAndLabelsAreRead) {
  osmirapdf::testing::PdfFixture pdf;
  // The pages carry no /MediaBox of their own and take this one from their parent.
  std::map<std::uint32_t, std::string> objects{{2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] /Count 5 "
                                                   "/MediaBox [0 0 10 10] >>"}};
  for (std::uint32_t i = 10; i < 15; ++i) objects[i] = "<< /Type /Page /Parent 2 0 R >>";
  for (const std::string labels : {"", "/PageLabels << /Nums [0 << /S /r >>] >>"}) {
    objects[1] = "<< /Type /Catalog /Pages 2 0 R " + labels + " >>";
    Document document = testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 20, objects);
    auto tree = model::read_page_tree(document.store().reader());
    ASSERT_TRUE(tree);
    // Asked for out of document order on purpose: the results follow the request, while index and
    // label come from the place in the tree. Index 4 is the fifth page, "5" without labels and "v"
    // in lower-case Roman; index 1 is "2" or "ii".
    auto pages = collect_mark_pages(document.store(), std::vector{tree->ids[4], tree->ids[1]});
    ASSERT_TRUE(pages);
    EXPECT_EQ((*pages)[0].label, labels.empty() ? "5" : "v");
    EXPECT_EQ((*pages)[0].index, 4u);
    EXPECT_EQ((*pages)[1].label, labels.empty() ? "2" : "ii");
  }
}

}  // namespace added_items
}  // namespace
}  // namespace osmirapdf::ops
