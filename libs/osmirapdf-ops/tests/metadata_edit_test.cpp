/*
 * Checks metadata edits on small PDFs built in memory, from the cleaning of single strings up to
 * whole operations on an open session. packet_text writes the XMP, document and stream_object wrap
 * it into a PDF with fixed object numbers, and store_of or the fixture's open makes it editable.
 * After an edit, info_text, packet_of and metadata_stream read both sources back from the same
 * store, without saving a file. Where an edit must write nothing, the journal's count is compared
 * before and after it. The fixture begins a transaction before an operation runs, and the tests
 * leave it uncommitted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/metadata_keys.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/model/xmp_writer.hpp"
#include "osmirapdf/ops/metadata/authors.hpp"
#include "osmirapdf/ops/metadata/claims.hpp"
#include "osmirapdf/ops/metadata/entries.hpp"
#include "osmirapdf/ops/metadata/xmp_edit.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/readers.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::ops {
namespace {

using model::MetadataEntry;
using model::MetadataKey;
using model::MetadataValue;
using model::XmpValue;
namespace ns = model::xmp_ns;
namespace kit = ::osmirapdf::testing;

// A namespace that holds neither shared keys nor conformance claims, so a property set in it
// changes the packet and leaves Info alone.
constexpr std::string_view kExample = "http://example.com/ns/";

// The one rdf:Description declares the prefixes dc, pdf, pdfaid and ex, so the properties passed
// in may use these without declaring them. Any other prefix has to be declared in the properties
// themselves, or the packet does not parse.
std::string packet_text(std::string_view properties, std::string_view trailer = "w") {
  // The 200 spaces before the end mark are padding, room for an edit to grow the text without
  // changing the packet's length. The trailer is "w" for a writable packet and "r" for a read-only
  // one, which an edit has to rewrite whole.
  return std::string("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                     "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"") +
         std::string(ns::kRdf) + "\">\n<rdf:Description rdf:about=\"\" xmlns:dc=\"" + std::string(ns::kDublinCore) +
         "\" xmlns:pdf=\"" + std::string(ns::kPdf) + "\" xmlns:pdfaid=\"" + std::string(ns::kPdfaId) +
         "\" xmlns:ex=\"" + std::string(kExample) + "\">\n" + std::string(properties) +
         "\n</rdf:Description>\n</rdf:RDF></x:xmpmeta>\n" + std::string(200, ' ') + "\n<?xpacket end=\"" +
         std::string(trailer) + "\"?>";
}

std::string stream_object(std::string_view data, std::string_view entries = "/Type /Metadata /Subtype /XML") {
  // /Length is taken from the data, so a test may pass any bytes, even ones that do not fit the
  // filter it names in the entries.
  return "<< " + std::string(entries) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         std::string(data) + "\nendstream";
}

// A catalog (1), an empty page tree (2), an Info dictionary (3) and, when given, a
// metadata stream (4).
std::string document(std::optional<std::string> packet, std::string info = "<< /Title (Old) /Producer (P) >>",
                     std::string header = "%PDF-1.7\n") {
  kit::PdfFixture pdf(std::move(header));
  // The catalog names object 4 only when there is a packet, so a document without one has no
  // dangling /Metadata reference.
  pdf.object(1, packet ? "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>" : "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(3, info);
  if (packet) pdf.object(4, stream_object(*packet));
  // The size of 5 covers the object numbers 0 to 4, whether or not object 4 was written.
  pdf.table("/Size 5 /Root 1 0 R /Info 3 0 R");
  return pdf.bytes();
}

cos::ObjectStore store_of(std::string bytes) { return cos::ObjectStore(kit::open_bytes(std::move(bytes))); }

// The packet the store holds now; fails the test unless it parses.
model::ParsedPacket packet_of(const cos::ObjectStore& store) {
  // The packet is read through the store's own reader, so an edit is seen at once and no save is
  // needed.
  auto reading = model::read_xmp_metadata(store.reader());
  EXPECT_TRUE(reading.has_value());
  if (!reading) return {};
  auto* packet = std::get_if<model::ParsedPacket>(&*reading);
  EXPECT_NE(packet, nullptr);
  // A failed EXPECT does not stop the helper. It gives back an empty packet instead, so the
  // caller's comparisons fail without a null pointer being followed.
  return packet != nullptr ? std::move(*packet) : model::ParsedPacket{};
}

bool has_packet(const cos::ObjectStore& store) {
  auto reading = model::read_xmp_metadata(store.reader());
  // The empty state of the reading stands for no packet. A packet that cannot be parsed therefore
  // counts as present, while a failed read counts as absent.
  return reading && !std::holds_alternative<std::monostate>(*reading);
}

// The Info dictionary's text of the key, or none.
std::optional<std::string> info_text(const cos::ObjectStore& store, std::string_view key) {
  auto info = model::read_info_dict(store.reader());
  // A document without an Info dictionary and a dictionary without the key both give nullopt, so a
  // test of absence does not tell the two apart.
  if (!info || !*info) return std::nullopt;
  const syntax::Object* value = syntax::dict_get(*(*info)->dict, key);
  if (value == nullptr) return std::nullopt;
  return syntax::object_text(*value);
}

std::optional<std::string> xmp_text(const model::ParsedPacket& packet, std::string_view namespace_uri,
                                    std::string_view name) {
  // The text is copied into a string of its own because callers pass the temporary packet from
  // packet_of, which is gone at the end of their expression.
  auto text = model::property_text(packet, namespace_uri, name);
  return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

MetadataEntry set(MetadataKey key, MetadataValue value) { return {key, std::move(value)}; }
// An entry without a value asks for the key's removal, which is how one list of entries can hold
// both kinds of change.
MetadataEntry removal(MetadataKey key) { return {key, std::nullopt}; }
MetadataValue text(std::string value) { return MetadataValue{std::move(value)}; }
MetadataValue list(std::vector<std::string> items) { return MetadataValue{MetadataValue::List{std::move(items)}}; }

// This makes the value of a single XMP property, whereas text above makes the value of a shared
// metadata key. The two types are not interchangeable.
XmpValue xmp_text_value(std::string value) { return XmpValue{XmpValue::Text{std::move(value)}}; }

// The empty record of an edit that wrote no packet.
bool wrote_nothing(const OpChangeRecord& record) {
  return !record.removes_data && !record.xmp_rewritten_whole && record.xmp_written.empty();
}

// The code and the message are joined by a space, as in "invalid-xmp-property shape". Where a
// message is not fixed, tests compare just the beginning of this text.
std::string error_word(const OpError& error) { return std::string(error.code()) + " " + error.message_text(); }

TEST(MetadataTextTest, CleaningDropsOnlyWhatXmlForbids) {
  // Tab, carriage return and line feed are control characters that XML 1.0 allows, so they stay
  // while 01 and 07 go. A byte that is not valid UTF-8, such as FF, is replaced by U+FFFD and not
  // dropped.
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"a\x01\tb", "a\tb"},
      {"bell\x07", "bell"},
      {"keeps\r\nlines", "keeps\r\nlines"},
      {"\xEF\xBF\xBEz\xEF\xBF\xBF", "z"},  // U+FFFE and U+FFFF
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_xml_text(c.in), c.out) << c.in;
  // A list is cleaned item by item: "a" with a control character behind it becomes "a", and "b" is
  // left as it is.
  EXPECT_EQ(entry_value_for_xmp(list({"a\x02", "b"})), list({"a", "b"}));
}

TEST(MetadataTextTest, XDefaultIsNineBytesInAnyCase) {
  EXPECT_TRUE(is_x_default("x-default"));
  EXPECT_TRUE(is_x_default("X-Default"));
  // Ten bytes with a trailing space and eight bytes with the last letter missing both fail, so the
  // comparison neither trims nor accepts a beginning.
  EXPECT_FALSE(is_x_default("x-default "));
  EXPECT_FALSE(is_x_default("x-defaul"));
}

TEST(XmpEditStepTest, TheFirstFaultyArgumentIsNamed) {
  // Some rows have two faults and fix the order of the checks: the prefix "XmLp" with the name
  // "1n" is reported as a bad name, so names are judged before prefixes. A prefix that starts with
  // "xml" in any case is refused, while "x1" passes. A vertical tab in the namespace is refused
  // and a tab is not.
  const struct {
    std::string_view namespace_uri;
    std::string_view prefix;
    std::string_view name;
    XmpValue value;
    std::string_view fault;  // empty: recorded
  } cases[] = {
      {"", "p", "n", xmp_text_value("v"), "namespace"},
      {ns::kRdf, "p", "n", xmp_text_value("v"), "namespace"},
      {"http://e/\x0B", "p", "n", xmp_text_value("v"), "namespace"},
      {"http://e/\t", "p", "n", xmp_text_value("v"), ""},
      {kExample, "XmLp", "1n", xmp_text_value("v"), "name"},
      {ns::kDublinCore, "dc", "title", xmp_text_value("v"), "shape"},
      {kExample, "XmLp", "n", xmp_text_value("v"), "prefix"},
      {kExample, "a:b", "n", xmp_text_value("v"), "prefix"},
      {kExample, "x1", "n", xmp_text_value("v"), ""},
      {kExample, "p", "n", XmpValue{XmpValue::Seq{}}, "value"},
  };
  for (const auto& c : cases) {
    // Each row starts from a new empty packet, so the expected count of one edit, or of none,
    // belongs to this row alone.
    model::ParsedPacket packet = model::new_empty_packet();
    const SetXmpProperty args{std::string(c.namespace_uri), std::string(c.prefix), std::string(c.name), c.value};
    auto stepped = set_property_step(args, packet);
    if (c.fault.empty()) {
      ASSERT_TRUE(stepped.has_value()) << c.prefix << " " << c.name;
      EXPECT_EQ(packet.edits.property_edits.size(), 1u);
    } else {
      ASSERT_FALSE(stepped.has_value()) << c.fault;
      EXPECT_EQ(error_word(stepped.error()), "invalid-xmp-property " + std::string(c.fault));
      // A refused step must leave no edit behind, since a later write of this packet would
      // otherwise carry the faulty property.
      EXPECT_TRUE(packet.edits.empty());
    }
  }
}

TEST(XmpEditStepTest, IdentificationNamespacesAreReadOnly) {
  for (const std::string_view uri : {ns::kPdfaId, ns::kPdfuaId}) {
    auto checked = conformance_namespace_kind(uri);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().code(), "xmp-claim-read-only");
  }
  // The namespace is compared exactly. This text lacks the final slash of the PDF/A identification
  // namespace, so it counts as an ordinary one and is accepted.
  EXPECT_TRUE(conformance_namespace_kind("http://www.aiim.org/pdfa/ns/id").has_value());
  EXPECT_TRUE(conformance_namespace_kind(ns::kDublinCore).has_value());
  // The lookup gives the shared key that belongs to a namespace and name, or a null pointer.
  // pdf:Trapped has no shared key although it lies in the same namespace as pdf:Producer.
  EXPECT_NE(xmp_key_entry(ns::kPdf, "Producer"), nullptr);
  EXPECT_EQ(xmp_key_entry(ns::kPdf, "Trapped"), nullptr);
}

TEST(XmpEditStepTest, ListItemsMustAllBeText) {
  EXPECT_EQ(list_item_texts(std::vector<XmpValue>{xmp_text_value("a"), xmp_text_value("b")}),
            (std::vector<std::string>{"a", "b"}));
  // An empty list is a valid result and not an error. One item that is not text, like the integer
  // 2 below, refuses the whole list.
  EXPECT_EQ(list_item_texts({}), std::vector<std::string>{});
  auto refused = list_item_texts(std::vector<XmpValue>{xmp_text_value("a"), XmpValue{std::int64_t{2}}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(error_word(refused.error()), "invalid-xmp-property shape");
}

TEST(XmpEditStepTest, KeyEditsThatDoNotFitOrChangeNothingAreNotRecorded) {
  // The packet holds an author and a producer but no title, subject or date, which decides below
  // whether an edit would change anything.
  auto parsed = model::parse_xmp_packet(packet_text(
      "<dc:creator><rdf:Seq><rdf:li>X</rdf:li></rdf:Seq></dc:creator><pdf:Producer>P</pdf:Producer>"));
  ASSERT_TRUE(parsed.has_value());
  // The field recorded has two levels: the outer nullopt means that no edit is kept, and an inner
  // nullopt means that a removal is kept. An empty author list is recorded as a removal because
  // the packet holds author X, whereas removing the missing subject records nothing. A title given
  // as a date or list, or an author or date given as text, does not fit its key and is dropped.
  const struct {
    MetadataKey key;
    std::optional<MetadataValue> value;
    std::optional<std::optional<MetadataValue>> recorded;  // none: no edit of the key
  } cases[] = {
      {MetadataKey::Title, MetadataValue{syntax::PdfDate{}}, std::nullopt},
      {MetadataKey::Title, list({"a"}), std::nullopt},
      {MetadataKey::Author, text("A"), std::nullopt},
      {MetadataKey::ModDate, text("2024"), std::nullopt},
      {MetadataKey::Author, list({}), std::optional<MetadataValue>()},
      {MetadataKey::Producer, text("P"), std::nullopt},
      {MetadataKey::Producer, text("Q"), text("Q")},
      {MetadataKey::Subject, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    model::ParsedPacket packet = *parsed;
    // A pending edit of the key is dropped by a value the packet already holds.
    packet.edits.key_edits[MetadataKey::Producer] = text("pending");
    record_key_edit(packet, c.key, c.value);
    const auto& edits = packet.edits.key_edits;
    EXPECT_EQ(edits.contains(c.key), c.recorded.has_value()) << static_cast<int>(c.key);
    if (c.recorded && edits.contains(c.key)) {
      EXPECT_EQ(edits.at(c.key), *c.recorded);
    }
    // An edit of another key must leave the pending producer edit in place.
    if (c.key != MetadataKey::Producer) {
      EXPECT_TRUE(edits.contains(MetadataKey::Producer));
    }
  }
}

TEST(XmpEditStepTest, InfoFollowsTheReplacementPacketKeyByKey) {
  auto parsed = model::parse_xmp_packet(packet_text("<pdf:Producer>P\x01</pdf:Producer>"));
  // A forbidden character keeps the packet from parsing: the writer never leaves one.
  EXPECT_FALSE(parsed.has_value());
  parsed = model::parse_xmp_packet(packet_text("<pdf:Producer>P</pdf:Producer><pdf:Keywords>k</pdf:Keywords>"));
  ASSERT_TRUE(parsed.has_value());
  // These entries stand for what Info holds now, while the packet holds the producer "P" and the
  // keywords "k". The four checks below cover the ways in which the two can differ.
  const std::vector<MetadataEntry> info{set(MetadataKey::Title, text("T")), set(MetadataKey::Producer, text("P")),
                                        set(MetadataKey::Keywords, text("other"))};
  // The title is in Info but not in the packet, so Info has to lose it. Equal producers need no
  // change, differing keywords take the packet's value, and a subject that neither side holds
  // needs nothing.
  EXPECT_EQ(info_change_for_key(*parsed, info, MetadataKey::Title), removal(MetadataKey::Title));
  EXPECT_EQ(info_change_for_key(*parsed, info, MetadataKey::Producer), std::nullopt);
  EXPECT_EQ(info_change_for_key(*parsed, info, MetadataKey::Keywords), set(MetadataKey::Keywords, text("k")));
  EXPECT_EQ(info_change_for_key(*parsed, info, MetadataKey::Subject), std::nullopt);
}

TEST(ConformanceClaimsTest, ReplacementsAreComparedByTheirTrimmedClaimsInOrder) {
  // Parses the given properties inside a full packet. If they do not parse, the test is marked as
  // failed and an empty packet is returned.
  auto claiming = [](std::string_view properties) {
    auto parsed = model::parse_xmp_packet(packet_text(properties));
    EXPECT_TRUE(parsed.has_value()) << properties;
    return parsed ? std::move(*parsed) : model::ParsedPacket{};
  };
  const model::ParsedPacket bare = claiming("<pdfaid:part>2</pdfaid:part>");
  // A default reading stands for a document without a packet, which claims nothing. A replacement
  // that claims a part therefore does not match it, while one with an unrelated property does.
  EXPECT_FALSE(claims_match(model::XmpReading{}, bare));
  EXPECT_TRUE(claims_match(model::XmpReading{}, claiming("<ex:a>1</ex:a>")));
  // White space around a claim's value is trimmed before the comparison, so " 2" with a line feed
  // equals "2".
  EXPECT_TRUE(claims_match(model::XmpReading{claiming(" <pdfaid:part> 2\n</pdfaid:part>")}, bare));
  EXPECT_FALSE(claims_match(model::XmpReading{claiming("<pdfaid:part>3</pdfaid:part>")}, bare));
  // Both sides hold the same two claims in a different order, and that already counts as a
  // difference.
  EXPECT_FALSE(claims_match(
      model::XmpReading{claiming("<pdfaid:conformance>B</pdfaid:conformance><pdfaid:part>2</pdfaid:part>")},
      claiming("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>")));
}

TEST(ConformanceClaimsTest, AnUnreadablePacketClaimsWhatItsTextDeclares) {
  const std::string uri(ns::kPdfaId);
  // The control character at the end keeps each text from parsing, so the claim has to be found by
  // searching the text. The two samples cover an element and an attribute, double and single
  // quotes, and blanks around the equals sign.
  const std::string element = "<x xmlns:pa = \"" + uri + "\"><pa:part>2</pa:part>\x01";
  const std::string attribute = "<x xmlns:pa='" + uri + "' pa:part='2'/>\x01";
  for (const std::string& text : {element, attribute}) {
    const std::size_t at = text.find(uri);
    EXPECT_EQ(declared_prefix_before(text, at), "pa");
    // The prefixes are tried in turn. "nope" occurs nowhere in the text, so the value has to come
    // from the second one.
    EXPECT_EQ(claim_value_from_text(text, std::vector<std::string>{"nope", "pa"}, "part"), "2") << text;
    // The unreadable reading carries the raw text along, and the comparison draws the claims from
    // it: part 2 matches a packet with " 2 " and differs from one with "3".
    const model::XmpReading unreadable{model::XmpUnreadable{model::XmpErrorKind::Syntax, 0, text}};
    auto two = model::parse_xmp_packet(packet_text("<pdfaid:part> 2 </pdfaid:part>"));
    auto three = model::parse_xmp_packet(packet_text("<pdfaid:part>3</pdfaid:part>"));
    ASSERT_TRUE(two && three);
    EXPECT_TRUE(claims_match(unreadable, *two));
    EXPECT_FALSE(claims_match(unreadable, *three));
  }
  // Position 6 is where the namespace begins, right after <x a=" in the text. The attribute there
  // is a plain one and declares no prefix, so there is none to return.
  EXPECT_EQ(declared_prefix_before("<x a=\"" + uri, 6), std::nullopt);
}

// The stream object the catalog's /Metadata names now, and its number.
std::pair<syntax::ObjectId, syntax::Stream> metadata_stream(const cos::ObjectStore& store) {
  auto root = cos::catalog(store.reader());
  EXPECT_TRUE(root.has_value());
  if (!root) return {};
  const syntax::Object* entry = syntax::dict_get(**root, "Metadata");
  const syntax::ObjectId* id = entry != nullptr ? entry->as_reference() : nullptr;
  EXPECT_NE(id, nullptr);
  if (id == nullptr) return {};
  auto object = store.get_object(*id);
  EXPECT_TRUE(object && *object && (**object)->as_stream() != nullptr);
  if (!object || !*object || (**object)->as_stream() == nullptr) return {};
  return {*id, *(**object)->as_stream()};
}

// A store over the catalog (1) and object 4, which the change then edits.
cos::ObjectStore store_with(const std::string& catalog, const std::string& object4,
                            const std::function<void(cos::ObjectStore&)>& change) {
  // Just objects 1 and 4 are written to the file. The change runs on the opened store before the
  // tested edit and can set up states that a file could not hold.
  kit::PdfFixture pdf;
  pdf.object(1, catalog).object(4, object4);
  pdf.table("/Size 5 /Root 1 0 R");
  cos::ObjectStore store = store_of(pdf.bytes());
  change(store);
  return store;
}

std::function<void(cos::ObjectStore&)> trailer_change(std::function<void(syntax::Dictionary&)> change) {
  return [change = std::move(change)](cos::ObjectStore& store) {
    // The trailer is copied, changed and set back as a whole, because the change has to go through
    // set_trailer to reach the store.
    syntax::Dictionary trailer = store.trailer();
    change(trailer);
    store.set_trailer(std::move(trailer));
  };
}

// For the cases that edit the document just as the file was read.
const auto kAsRead = [](cos::ObjectStore&) {};

TEST(MetadataStreamTest, ThePacketIsStoredUncompressedWhereverTheEntryLed) {
  const std::string packet = packet_text("");
  // The filter entries and those for an outside file describe data that the new stream no longer
  // has, so they must go. /Custom says nothing about the data and has to survive.
  const std::string custom =
      "/Type /Metadata /Subtype /XML /Filter /FlateDecode /DecodeParms << /Predictor 1 >> /DL 9 /Custom 7 "
      "/F (outside.xml) /FFilter /FlateDecode /FDecodeParms << >>";
  // Here the catalog is a dictionary within the trailer and not an object of its own, so the new
  // /Metadata entry has to be written into the trailer.
  const auto catalog_in_trailer = trailer_change([](syntax::Dictionary& trailer) {
    syntax::dict_set_dict(trailer, "Root", syntax::Dictionary{{syntax::new_name("Type"), syntax::new_name_object("Catalog")}});
  });
  // A stream cannot be written inside another object, but an edit can leave one there.
  const auto direct_stream = [](cos::ObjectStore& store) {
    syntax::Dictionary catalog{{syntax::new_name("Type"), syntax::new_name_object("Catalog")}};
    syntax::dict_set_object(catalog, "Metadata", syntax::Object(syntax::Stream(syntax::Dictionary{}, "x")));
    // The lambda returns nothing, which ASSERT_TRUE needs, since it leaves the function with a
    // plain return when it fails.
    ASSERT_TRUE(store.put_object({1, 0}, syntax::Object(std::move(catalog))).has_value());
  };
  // The field same_object says whether the packet must stay in object 4. That holds just where
  // /Metadata already led to a stream. In the other cases the entry is missing, direct, or leads
  // to something else, and the packet gets another number.
  const struct {
    std::string_view what;
    std::string catalog;
    std::string object4;
    std::function<void(cos::ObjectStore&)> change;
    bool same_object;
  } cases[] = {
      {"an existing stream", "<< /Type /Catalog /Metadata 4 0 R >>", stream_object("x", custom), kAsRead, true},
      {"a direct stream", "<< /Type /Catalog >>", "null", direct_stream, false},
      {"a non-stream", "<< /Type /Catalog /Metadata 4 0 R >>", "<< /Type /Metadata >>", kAsRead, false},
      {"nothing", "<< /Type /Catalog /Metadata 9 0 R >>", "null", kAsRead, false},
      {"a catalog in the trailer", "<< /Type /Catalog >>", "null", catalog_in_trailer, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cos::ObjectStore store = store_with(c.catalog, c.object4, c.change);
    ASSERT_TRUE(write_metadata_stream(store, packet).has_value());
    const auto [id, stream] = metadata_stream(store);
    EXPECT_EQ(id == (syntax::ObjectId{4, 0}), c.same_object);
    // The stream's data equals the packet byte for byte, which together with the missing /Filter
    // shows that it is stored uncompressed.
    EXPECT_EQ(stream.data(), packet);
    const syntax::Dictionary& dict = stream.dict();
    for (const char* gone : {"Filter", "DecodeParms", "DL", "F", "FFilter", "FDecodeParms"})
      EXPECT_FALSE(syntax::dict_contains(dict, gone)) << gone;
    EXPECT_EQ(syntax::dict_get_name(dict, "Type"), "Metadata");
    EXPECT_EQ(syntax::dict_get_name(dict, "Subtype"), "XML");
    // The private entry is kept when the existing stream's dictionary is reused, and a new stream
    // does not have it.
    EXPECT_EQ(syntax::dict_get_int(dict, "Custom"), c.same_object ? std::optional<std::int64_t>(7) : std::nullopt);
  }
}

TEST(MetadataStreamTest, ADocumentWithoutACatalogFailsRatherThanDropThePacket) {
  // The first case takes /Root out of the trailer. The second points it at object 4, which holds
  // the integer 12, so a catalog is named but has the wrong type. Each must give its own error
  // code.
  const struct {
    std::function<void(cos::ObjectStore&)> change;
    std::string_view code;
  } cases[] = {
      {trailer_change([](syntax::Dictionary& trailer) { syntax::dict_remove(trailer, "Root"); }), "missing-root"},
      {trailer_change([](syntax::Dictionary& trailer) { syntax::dict_set_ref(trailer, "Root", 4, 0); }), "type"},
  };
  for (const auto& c : cases) {
    cos::ObjectStore store = store_with("<< /Type /Catalog >>", "12", c.change);
    auto written = write_metadata_stream(store, packet_text(""));
    ASSERT_FALSE(written.has_value()) << c.code;
    EXPECT_EQ(written.error().code(), c.code);
  }
}

const std::vector<MetadataEntry> kTitleOnly{set(MetadataKey::Title, text("T"))};

TEST(MetadataEntriesTest, APacketIsMadeOnlyWhereThePresetAllowsAndFilledFromInfo) {
  // The Info dictionary made by document holds the title "Old" and the producer "P", which the
  // checks below rely on.
  cos::ObjectStore info_only = store_of(document(std::nullopt));
  auto written = write_metadata_entries(info_only, kTitleOnly, EntryWriteOptions::set_info());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(info_text(info_only, "Title"), "T");
  EXPECT_FALSE(has_packet(info_only));

  cos::ObjectStore both = store_of(document(std::nullopt));
  written = write_metadata_entries(both, kTitleOnly, EntryWriteOptions::set_metadata(false));
  ASSERT_TRUE(written.has_value());
  EXPECT_FALSE(written->xmp_rewritten_whole);
  EXPECT_EQ(info_text(both, "Title"), "T");
  const model::ParsedPacket packet = packet_of(both);
  EXPECT_EQ(xmp_text(packet, ns::kDublinCore, "title"), "T");
  // The producer was not part of the edit. It is in the new packet because that one is first
  // filled from Info.
  EXPECT_EQ(xmp_text(packet, ns::kPdf, "Producer"), "P");

  // Removals make no packet under any preset.
  cos::ObjectStore removing = store_of(document(std::nullopt));
  // The preset would allow a new packet, but a removal alone is no reason to make one. Info loses
  // its producer and the document stays without XMP.
  ASSERT_TRUE(write_metadata_entries(removing, std::vector{removal(MetadataKey::Producer)},
                                     EntryWriteOptions::set_metadata(false)));
  EXPECT_EQ(info_text(removing, "Producer"), std::nullopt);
  EXPECT_FALSE(has_packet(removing));
}

TEST(MetadataEntriesTest, APdf20DocumentKeepsItsDescriptiveKeysInXmpAlone) {
  // The header alone makes this a PDF 2.0 document. Its Info has a title and no date.
  cos::ObjectStore store = store_of(document(std::nullopt, "<< /Title (Old) >>", "%PDF-2.0\n"));
  // An offset of zero is written as Z in both forms: D:20240305070809Z in Info and
  // 2024-03-05T07:08:09Z in XMP.
  const syntax::PdfDate date{0, 2024, 3, 5, 7, 8, 9};
  const std::vector entries{set(MetadataKey::Title, text("T")), set(MetadataKey::ModDate, MetadataValue{date})};
  ASSERT_TRUE(write_metadata_entries(store, entries, EntryWriteOptions::set_info()).has_value());
  // The title goes to the packet alone, so Info keeps "Old". A packet is made here even under
  // set_info, which makes none for a title in a PDF 1.7 document.
  EXPECT_EQ(info_text(store, "Title"), "Old");
  EXPECT_EQ(info_text(store, "ModDate"), "D:20240305070809Z");
  const model::ParsedPacket packet = packet_of(store);
  EXPECT_EQ(xmp_text(packet, ns::kDublinCore, "title"), "T");
  EXPECT_EQ(xmp_text(packet, ns::kXmpBasic, "ModifyDate"), "2024-03-05T07:08:09Z");
}

TEST(MetadataEntriesTest, InfoThatIsNoObjectOfItsOwnBecomesOne) {
  // The rows are the ways in which /Info can fail to lead to a dictionary object. A dictionary
  // written directly in the trailer is still usable, so its title must be carried over into the
  // new object.
  const struct {
    std::string_view what;
    std::string trailer_info;
    std::optional<std::string> old_title;
  } cases[] = {
      {"a dictionary in the trailer", "/Info << /Title (Old) /Author (A) >>", "Old"},
      {"an integer", "/Info 7", std::nullopt},
      {"a reference to a non-dictionary", "/Info 3 0 R", std::nullopt},
      {"no entry", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kit::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog >>").object(3, "(not a dictionary)");
    pdf.table("/Size 4 /Root 1 0 R " + c.trailer_info);
    cos::ObjectStore store = store_of(pdf.bytes());
    ASSERT_TRUE(write_metadata_entries(store, std::vector{set(MetadataKey::Subject, text("S"))},
                                       EntryWriteOptions::set_info()));
    const syntax::Object* info = syntax::dict_get(store.trailer(), "Info");
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->as_reference(), nullptr);
    // The highest object number in the file is 3, so a greater one proves that a new object was
    // made and that the string in object 3 was not overwritten.
    EXPECT_GT(info->as_reference()->number, 3u);
    EXPECT_EQ(info_text(store, "Subject"), "S");
    EXPECT_EQ(info_text(store, "Title"), c.old_title);
  }
}

TEST(MetadataEntriesTest, AuthorsAndControlCharactersAgreeInBothSources) {
  const std::string packet =
      packet_text("<dc:creator><rdf:Seq><rdf:li>X</rdf:li></rdf:Seq></dc:creator><pdf:Producer>P</pdf:Producer>");
  cos::ObjectStore store = store_of(document(packet, "<< /Author (X) /Producer (P) >>"));
  // The empty author list acts as a removal in both sources and sets removes_data. The literal is
  // split before "b" because the hexadecimal escape would otherwise take that letter in as a
  // further digit.
  auto written = write_metadata_entries(store, std::vector{set(MetadataKey::Author, list({})),
                                                           set(MetadataKey::Producer, text("a\x07" "b"))},
                                        EntryWriteOptions::set_metadata(false));
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(written->removes_data);
  EXPECT_EQ(info_text(store, "Author"), std::nullopt);
  EXPECT_EQ(info_text(store, "Producer"), "ab");
  const model::ParsedPacket after = packet_of(store);
  EXPECT_EQ(model::key_value_in_packet(after, MetadataKey::Author), std::nullopt);
  EXPECT_EQ(xmp_text(after, ns::kPdf, "Producer"), "ab");
  // The packet fitted its padding.
  EXPECT_EQ(after.source.size(), packet.size());

  // This second edit works on the store that the first one left. It adds authors where there are
  // none, so it removes no data. Info gets them joined as "A; B" and the packet keeps two items.
  written = write_metadata_entries(store, std::vector{set(MetadataKey::Author, list({"A", "B"}))},
                                   EntryWriteOptions::set_metadata(false));
  ASSERT_TRUE(written.has_value());
  EXPECT_FALSE(written->removes_data);
  EXPECT_EQ(info_text(store, "Author"), "A; B");
  EXPECT_EQ(model::key_value_in_packet(packet_of(store), MetadataKey::Author), list({"A", "B"}));
}

// Neither Info nor the packet holds a title or keywords, so the journal must not grow, even though
// the removal itself succeeds.
TEST(MetadataEntriesTest, RemovingWhatNeitherSourceHoldsWritesNothing) {
  cos::ObjectStore store = store_of(document(packet_text("<pdf:Producer>P</pdf:Producer>"), "<< /Producer (P) >>"));
  const cos::JournalMark mark = store.take_mark();
  auto written = write_metadata_entries(store, std::vector{removal(MetadataKey::Title), removal(MetadataKey::Keywords)},
                                        EntryWriteOptions::remove_metadata(false));
  ASSERT_TRUE(written.has_value());
  EXPECT_FALSE(written->removes_data);
  EXPECT_EQ(store.take_mark().count, mark.count);
  // An empty list of entries is accepted and is not an error.
  EXPECT_TRUE(write_metadata_entries(store, {}, EntryWriteOptions::set_metadata(false)).has_value());
}

TEST(MetadataEntriesTest, AnUnreadablePacketUnderEachPolicy) {
  // The control character makes the packet unreadable, while the Info dictionary beside it is
  // intact.
  const std::string broken = "<?xpacket begin=\"\"?><x:xmpmeta>\x01</x:xmpmeta>";
  const struct {
    UnreadablePolicy policy;
    std::string_view error;  // empty: written
    bool packet_replaced;
  } cases[] = {
      {UnreadablePolicy::Replace, "", true},
      {UnreadablePolicy::Refuse, "malformed-xmp", false},
      {UnreadablePolicy::Leave, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.policy));
    cos::ObjectStore store = store_of(document(broken));
    const cos::JournalMark mark = store.take_mark();
    auto written = write_metadata_entries(store, kTitleOnly, {true, true, true, c.policy});
    if (!c.error.empty()) {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().code(), c.error);
      // The refusal comes before anything is written, so Info does not change either and the two
      // sources cannot drift apart.
      EXPECT_EQ(store.take_mark().count, mark.count);
      continue;
    }
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(info_text(store, "Title"), "T");
    if (c.packet_replaced) {
      // The replacement is built from Info and the edit: "T" comes from the edit and "P" from
      // Info. It takes the place of the old stream and keeps its object number, 4.
      const model::ParsedPacket packet = packet_of(store);
      EXPECT_EQ(xmp_text(packet, ns::kDublinCore, "title"), "T");
      EXPECT_EQ(xmp_text(packet, ns::kPdf, "Producer"), "P");
      EXPECT_EQ(metadata_stream(store).first, (syntax::ObjectId{4, 0}));
    } else {
      // Under Leave the title reaches Info and the broken packet stays as it was, byte for byte.
      EXPECT_EQ(metadata_stream(store).second.data(), broken);
    }
  }
}

TEST(MetadataEntriesTest, AStreamWhoseFilterFailsReadsAsNoPacketAndIsReplacedInPlace) {
  kit::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Metadata 4 0 R >>")
      .object(4, stream_object("not deflate data", "/Type /Metadata /Subtype /XML /Filter /FlateDecode"));
  pdf.table("/Size 5 /Root 1 0 R");
  cos::ObjectStore store = store_of(pdf.bytes());
  ASSERT_TRUE(write_metadata_entries(store, kTitleOnly, EntryWriteOptions::set_metadata(false)).has_value());
  const auto [id, stream] = metadata_stream(store);
  // The old stream's object is used again even though its content was lost, and the filter entry
  // goes because the new data is plain.
  EXPECT_EQ(id, (syntax::ObjectId{4, 0}));
  EXPECT_FALSE(syntax::dict_contains(stream.dict(), "Filter"));
  EXPECT_EQ(xmp_text(packet_of(store), ns::kDublinCore, "title"), "T");
}

SetXmpProperty example_property(std::string value) {
  return SetXmpProperty{std::string(kExample), "ex", "a", xmp_text_value(std::move(value))};
}

std::expected<OpChangeRecord, OpError> set_example(cos::ObjectStore& store, std::string value) {
  const SetXmpProperty args = example_property(std::move(value));
  // The flag true lets the edit make a packet where there is none. The step given to it just
  // records the change in the parsed packet, and edit_xmp_property turns that record into a write
  // of the stream.
  return edit_xmp_property(store, true, UnreadablePolicy::Refuse,
                           [&args](model::ParsedPacket& packet) { return set_property_step(args, packet); });
}

std::expected<OpChangeRecord, OpError> remove_example(cos::ObjectStore& store) {
  // A removal passes false, so a document without a packet is left without one.
  return edit_xmp_property(store, false, UnreadablePolicy::Refuse, [](model::ParsedPacket& packet) {
    return remove_property_step(kExample, "a", packet);
  });
}

TEST(XmpPropertyEditTest, ASetMakesAPacketFromInfoAndARemovalNever) {
  cos::ObjectStore none = store_of(document(std::nullopt));
  auto removed = remove_example(none);
  // Removing a property from a document without a packet succeeds with an empty record and is not
  // an error.
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(wrote_nothing(*removed));
  EXPECT_FALSE(has_packet(none));

  auto made = set_example(none, "v");
  ASSERT_TRUE(made.has_value());
  EXPECT_FALSE(made->xmp_rewritten_whole);
  ASSERT_FALSE(made->xmp_written.empty());
  // The property that was asked for is the last in the list, so it can be checked without regard
  // to what stands before it.
  EXPECT_EQ(made->xmp_written.back(), (XmpWrittenProperty{std::string(kExample), "ex", "a", "v"}));
  const model::ParsedPacket packet = packet_of(none);
  EXPECT_EQ(xmp_text(packet, kExample, "a"), "v");
  // The title came from Info when the packet was made, although the edit named a different
  // property.
  EXPECT_EQ(xmp_text(packet, ns::kDublinCore, "title"), "Old");
}

TEST(XmpPropertyEditTest, EditsThatLeaveThePacketAsItWasWriteNothing) {
  cos::ObjectStore store = store_of(document(packet_text("<ex:a>v</ex:a>")));
  // This mark covers the edit that sets the value already there. The removal of a missing property
  // runs on a second store and is judged by its record.
  const cos::JournalMark mark = store.take_mark();
  auto same = set_example(store, "v");
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(wrote_nothing(*same));
  cos::ObjectStore other = store_of(document(packet_text("<ex:b>v</ex:b>")));
  auto absent = remove_example(other);
  ASSERT_TRUE(absent.has_value());
  EXPECT_TRUE(wrote_nothing(*absent));
  EXPECT_EQ(store.take_mark().count, mark.count);

  // This removal finds the property and therefore does change the packet, in contrast to the two
  // edits above.
  auto gone = remove_example(store);
  ASSERT_TRUE(gone.has_value());
  EXPECT_TRUE(gone->removes_data);
  EXPECT_EQ(xmp_text(packet_of(store), kExample, "a"), std::nullopt);
}

TEST(XmpPropertyEditTest, AReadOnlyPacketIsRewrittenWholeAndSaysSo) {
  // The trailer "r" declares the packet read-only, so it may not be changed in place. The edit is
  // still carried out, and the record says that the packet was written anew.
  cos::ObjectStore store = store_of(document(packet_text("<ex:a>v</ex:a>", "r")));
  auto written = set_example(store, "w");
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(written->xmp_rewritten_whole);
  EXPECT_EQ(xmp_text(packet_of(store), kExample, "a"), "w");
}

// The executors, reached through the operation log's kinds on an open session.
class MetadataExecutorTest : public ::testing::Test {
 protected:
  Document open(std::string bytes) {
    // No save services are given, as these tests read the store and do not save.
    auto opened = kit::open_session(std::move(bytes), DocumentServices{model::model_services(), edit_services(),
                                                                           change_record_services(), nullptr});
    EXPECT_TRUE(opened.has_value());
    // The operation changes the store, so a transaction is begun here for each document before it
    // is handed out.
    EXPECT_TRUE(begin(*opened, std::nullopt, TagMark::Ordinary).has_value());
    return std::move(*opened);
  }

  template <OpKind K>
  static std::expected<OpChangeRecord, OpError> run(Document& document, Args<K> args) {
    // A refused operation hands its error on. A successful one yields a change behind a base
    // pointer, and the cast below gets at the record that these tests look into.
    auto applied = make_op<K>(std::move(args))->apply(document);
    if (!applied) return std::unexpected(std::move(applied.error()));
    return *dynamic_cast<const OpChangeRecord*>(applied->get());
  }
};

TEST_F(MetadataExecutorTest, ConformanceClaimsGoOnlyWhenAskedAndPresent) {
  const std::string claims = packet_text(
      "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance><pdfaid:year>2011</pdfaid:year>"
      "<pdf:Producer>P</pdf:Producer>");
  // With neither flag set the operation is invalid, but a flag for a claim that is not there
  // succeeds without writing. The row with both flags shows that a missing PDF/UA claim does not
  // stop the PDF/A claim from being removed.
  const struct {
    std::string_view what;
    std::optional<std::string> packet;
    RemoveConformanceClaims args;
    std::string_view error;
    bool removes;
  } cases[] = {
      {"no flag", std::nullopt, {false, false}, "invalid-op removeConformanceClaims needs pdfa or pdfua", false},
      {"no packet", std::nullopt, {true, false}, "", false},
      {"no PDF/UA claim", claims, {false, true}, "", false},
      {"the PDF/A claim", claims, {true, true}, "", true},
      {"an unreadable packet", "<x:xmpmeta>\x01", {true, false}, "malformed-xmp ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The function is named in full because the variable declared here has the same name, which is
    // already in scope within its own initialiser and would hide the function.
    Document document = open(::osmirapdf::ops::document(c.packet));
    const cos::JournalMark mark = document.store().take_mark();
    auto removed = run<OpKind::RemoveConformanceClaims>(document, c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(removed.has_value());
      // Just the beginning is compared, so the row for the unreadable packet fixes the code and
      // leaves the detail behind it open.
      EXPECT_EQ(error_word(removed.error()).substr(0, c.error.size()), c.error);
      continue;
    }
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->removes_data, c.removes);
    if (!c.removes) {
      EXPECT_EQ(document.store().take_mark().count, mark.count);
      continue;
    }
    const model::ParsedPacket packet = packet_of(document.store());
    // Part, conformance and year all lie in this namespace, so the loop shows that the whole claim
    // went and not just its part. The producer and Info are untouched.
    for (const model::PacketProperty& property : packet.properties) EXPECT_NE(property.namespace_uri, ns::kPdfaId);
    EXPECT_EQ(xmp_text(packet, ns::kPdf, "Producer"), "P");
    EXPECT_EQ(info_text(document.store(), "Title"), "Old");
  }
}

TEST_F(MetadataExecutorTest, ASavesStampChangesTheDatesAndTheInstanceTogether) {
  const std::string packet = packet_text("<pdf:Producer>P</pdf:Producer>");
  const syntax::PdfDate date{90, 2024, 3, 5, 7, 8, 9};
  {
    Document with_packet = open(document(packet));
    // One date goes to ModDate in Info and to both ModifyDate and MetadataDate in the packet, and
    // 90 minutes is written as +01'30' or +01:30. The control character behind the id is cleaned
    // away.
    ASSERT_TRUE(run<OpKind::UpdateSaveMetadata>(with_packet, UpdateSaveMetadata{date, "uuid:1\x07"}).has_value());
    const model::ParsedPacket after = packet_of(with_packet.store());
    EXPECT_EQ(info_text(with_packet.store(), "ModDate"), "D:20240305070809+01'30'");
    EXPECT_EQ(xmp_text(after, ns::kXmpBasic, "ModifyDate"), "2024-03-05T07:08:09+01:30");
    EXPECT_EQ(xmp_text(after, ns::kXmpBasic, "MetadataDate"), "2024-03-05T07:08:09+01:30");
    EXPECT_EQ(xmp_text(after, ns::kXmpMediaManagement, "InstanceID"), "uuid:1");
  }
  {
    Document undated = open(document(packet, "<< /ModDate (D:2020) >>"));
    // Without a date the id alone is written. Info keeps its old ModDate, and that date is not
    // copied into the packet either.
    ASSERT_TRUE(run<OpKind::UpdateSaveMetadata>(undated, UpdateSaveMetadata{std::nullopt, "uuid:2"}).has_value());
    const model::ParsedPacket after = packet_of(undated.store());
    EXPECT_EQ(info_text(undated.store(), "ModDate"), "D:2020");
    EXPECT_EQ(xmp_text(after, ns::kXmpBasic, "ModifyDate"), std::nullopt);
    EXPECT_EQ(xmp_text(after, ns::kXmpMediaManagement, "InstanceID"), "uuid:2");
  }
  {
    Document bare = open(document(std::nullopt));
    // With no packet the id has nowhere to go, and none is made for it. The date still reaches
    // Info.
    ASSERT_TRUE(run<OpKind::UpdateSaveMetadata>(bare, UpdateSaveMetadata{date, "uuid:3"}).has_value());
    EXPECT_EQ(info_text(bare.store(), "ModDate"), "D:20240305070809+01'30'");
    EXPECT_FALSE(has_packet(bare.store()));
  }
}

TEST(MetadataAuthorsTest, AuthorsAreCleanedButNeverTrimmed) {
  // An author that is empty, or becomes empty once the forbidden characters are gone, is no
  // author. Blanks and line feeds count as text, so a name of two spaces is kept as it is.
  EXPECT_EQ(clean_author(""), std::nullopt);
  EXPECT_EQ(clean_author("\x01\x0c"), std::nullopt);
  EXPECT_EQ(clean_author("\n"), "\n");
  EXPECT_EQ(clean_author("  "), "  ");
  EXPECT_EQ(clean_author("A\x07nn"), "Ann");
  const std::vector<std::string> given = {"", " Ann ", "\x01", "Bob\x0b", "\x1f"};
  std::span<const std::string> rest(given);
  // Each call moves the span past the entry it returns and past the unusable ones before it. The
  // first call skips "" and takes " Ann ", which leaves 3 of 5. The next skips a control character
  // and takes "Bob". The last finds nothing and leaves the span empty.
  EXPECT_EQ(next_author(rest), " Ann ");
  EXPECT_EQ(rest.size(), 3u);
  EXPECT_EQ(next_author(rest), "Bob");
  EXPECT_EQ(next_author(rest), std::nullopt);
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(written_authors(given), (std::vector<std::string>{" Ann ", "Bob"}));
}

// The packet's value of a shared key, as the writer left it.
std::optional<MetadataValue> key_value(const cos::ObjectStore& store, MetadataKey key) {
  // Reads the stored packet anew at each call, so a check after a second operation sees that
  // operation's result.
  return model::key_value_from_packet(packet_of(store), key);
}

const syntax::PdfDate kAt{0, 2024, 6, 1, 12, 0, 0};

TEST_F(MetadataExecutorTest, SetInfoWritesInfoAndAPacketOnlyWhereOneMayBe) {
  const std::string packet = packet_text("<pdf:Keywords>k</pdf:Keywords>");
  {
    Document document = open(::osmirapdf::ops::document(packet, "<< /Title (Old) /Keywords (k) >>"));
    // Each field of the patch has three states: set to a value, cleared, or left alone. The
    // subject is not mentioned here and so is not edited.
    InfoPatch patch;
    patch.title = syntax::Patch<std::string>::set("New");
    patch.author = syntax::Patch<std::string>::set("A; B");
    patch.keywords = syntax::Patch<std::string>::clear();
    ASSERT_TRUE(run<OpKind::SetInfo>(document, SetInfo{patch, kAt}).has_value());
    const cos::ObjectStore& store = document.store();
    EXPECT_EQ(info_text(store, "Title"), "New");
    EXPECT_EQ(info_text(store, "Author"), "A; B");
    EXPECT_EQ(info_text(store, "Keywords"), std::nullopt);
    EXPECT_EQ(info_text(store, "ModDate"), "D:20240601120000Z");
    EXPECT_EQ(key_value(store, MetadataKey::Title), text("New"));
    // This operation takes the author as one string, so "A; B" becomes a single creator in the
    // packet and is not split into two.
    EXPECT_EQ(key_value(store, MetadataKey::Author), list({"A; B"}));
    EXPECT_EQ(key_value(store, MetadataKey::Keywords), std::nullopt);
    EXPECT_EQ(key_value(store, MetadataKey::ModDate), MetadataValue{kAt});
    // setInfo's date is no metadata date.
    EXPECT_EQ(key_value(store, MetadataKey::MetadataDate), std::nullopt);
  }
  InfoPatch titled;
  titled.title = syntax::Patch<std::string>::set("T");
  {
    Document older = open(::osmirapdf::ops::document(std::nullopt));
    // The document is older than PDF 2.0 and has no packet, so Info alone takes the title. The PDF
    // 2.0 document below gets a packet for the same patch, and its Info keeps the old title.
    ASSERT_TRUE(run<OpKind::SetInfo>(older, SetInfo{titled, std::nullopt}).has_value());
    EXPECT_EQ(info_text(older.store(), "Title"), "T");
    EXPECT_FALSE(has_packet(older.store()));
  }
  {
    Document pdf2 = open(::osmirapdf::ops::document(std::nullopt, "<< /Title (Old) >>", "%PDF-2.0\n"));
    ASSERT_TRUE(run<OpKind::SetInfo>(pdf2, SetInfo{titled, std::nullopt}).has_value());
    EXPECT_EQ(info_text(pdf2.store(), "Title"), "Old");
    EXPECT_EQ(key_value(pdf2.store(), MetadataKey::Title), text("T"));
  }
  {
    const std::string unreadable = "<x:xmpmeta>\x01";
    Document damaged = open(::osmirapdf::ops::document(unreadable));
    // An unreadable packet does not stop this operation: the title goes to Info and the packet's
    // bytes are left exactly as they were.
    ASSERT_TRUE(run<OpKind::SetInfo>(damaged, SetInfo{titled, std::nullopt}).has_value());
    EXPECT_EQ(info_text(damaged.store(), "Title"), "T");
    const auto kept = model::read_metadata_bytes(damaged.store().reader());
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ(**kept, unreadable);
  }
  {
    Document untouched = open(::osmirapdf::ops::document(packet));
    const cos::JournalMark mark = untouched.store().take_mark();
    // A patch without fields and without a date leaves the journal as it was and gives an empty
    // record.
    auto nothing = run<OpKind::SetInfo>(untouched, SetInfo{});
    ASSERT_TRUE(nothing.has_value());
    EXPECT_TRUE(wrote_nothing(*nothing));
    EXPECT_EQ(untouched.store().take_mark().count, mark.count);
  }
}

using Authors = syntax::Patch<std::vector<std::string>>;

// Builds a patch that touches nothing but the authors, so each row below tests that field alone.
MetadataPatch authors_patch(Authors authors) {
  MetadataPatch patch;
  patch.authors = std::move(authors);
  return patch;
}

TEST_F(MetadataExecutorTest, SetMetadataCleansFiltersAndDatesItsEntries) {
  // A list with no usable author left acts like null, and the key goes from both sources. In the
  // middle row the blanks stay: " Ann " and "Bob " are joined by "; " to " Ann ; Bob " in Info.
  const struct {
    std::string_view what;
    MetadataPatch patch;
    std::optional<std::string> author;  // Info's after the edit
    std::optional<MetadataValue> creators;
  } author_cases[] = {
      {"no author left", authors_patch(Authors::set({"", "\x01"})), std::nullopt, std::nullopt},
      {"spaces kept", authors_patch(Authors::set({" Ann ", "Bob "})), " Ann ; Bob ", list({" Ann ", "Bob "})},
      {"null", authors_patch(Authors::clear()), std::nullopt, std::nullopt},
  };
  for (const auto& c : author_cases) {
    SCOPED_TRACE(c.what);
    Document document = open(::osmirapdf::ops::document(packet_text(""), "<< /Author (Old) >>"));
    ASSERT_TRUE(run<OpKind::SetMetadata>(document, SetMetadata{c.patch, std::nullopt, false}).has_value());
    EXPECT_EQ(info_text(document.store(), "Author"), c.author);
    EXPECT_EQ(key_value(document.store(), MetadataKey::Author), c.creators);
  }

  // A title without its form feed and bell; `at` dates the metadata always and the
  // modification unless the patch names it. A document without a packet gets one.
  const syntax::PdfDate created{60, 2020, 1, 2, 3, 4, 5};
  Document dated = open(::osmirapdf::ops::document(std::nullopt, "<< /ModDate (D:2019) >>"));
  MetadataPatch patch;
  // The literal is split because "B" is a hexadecimal digit and would otherwise become part of the
  // escape before it.
  patch.title = syntax::Patch<std::string>::set("A\x0c" "B\x07");
  patch.created = syntax::Patch<syntax::PdfDate>::set(created);
  // The patch does not name the modification date, so kAt replaces the old date of 2019 in Info.
  // The same instant becomes the metadata date in the packet that is made here.
  ASSERT_TRUE(run<OpKind::SetMetadata>(dated, SetMetadata{patch, kAt, false}).has_value());
  EXPECT_EQ(info_text(dated.store(), "Title"), "AB");
  EXPECT_EQ(info_text(dated.store(), "CreationDate"), "D:20200102030405+01'00'");
  EXPECT_EQ(info_text(dated.store(), "ModDate"), "D:20240601120000Z");
  EXPECT_EQ(key_value(dated.store(), MetadataKey::Title), text("AB"));
  EXPECT_EQ(key_value(dated.store(), MetadataKey::MetadataDate), MetadataValue{kAt});
  patch = MetadataPatch{};
  patch.modified = syntax::Patch<syntax::PdfDate>::clear();
  const syntax::PdfDate later{0, 2025, 1, 1, 0, 0, 0};
  // Clearing the modification date explicitly wins over the date passed along, so the key
  // disappears from both sources. The metadata date still moves on to the later instant.
  ASSERT_TRUE(run<OpKind::SetMetadata>(dated, SetMetadata{patch, later, false}).has_value());
  EXPECT_EQ(info_text(dated.store(), "ModDate"), std::nullopt);
  EXPECT_EQ(key_value(dated.store(), MetadataKey::ModDate), std::nullopt);
  EXPECT_EQ(key_value(dated.store(), MetadataKey::MetadataDate), MetadataValue{later});

  // An unreadable packet is refused, or replaced by one that holds Info and the patch.
  patch = MetadataPatch{};
  patch.subject = syntax::Patch<std::string>::set("S");
  Document refused = open(::osmirapdf::ops::document("<x:xmpmeta>\x01"));
  auto malformed = run<OpKind::SetMetadata>(refused, SetMetadata{patch, std::nullopt, false});
  ASSERT_FALSE(malformed.has_value());
  EXPECT_EQ(malformed.error().code(), "malformed-xmp");
  // The refused edit must not have reached Info, since the next call uses the same document and
  // expects to start from its old state.
  EXPECT_EQ(info_text(refused.store(), "Subject"), std::nullopt);
  // The last argument is now true, which allows the unreadable packet to be replaced. The new one
  // holds the title and producer from Info besides the subject of the patch.
  ASSERT_TRUE(run<OpKind::SetMetadata>(refused, SetMetadata{patch, std::nullopt, true}).has_value());
  EXPECT_EQ(key_value(refused.store(), MetadataKey::Title), text("Old"));
  EXPECT_EQ(key_value(refused.store(), MetadataKey::Producer), text("P"));
  EXPECT_EQ(key_value(refused.store(), MetadataKey::Subject), text("S"));
  EXPECT_EQ(info_text(refused.store(), "Subject"), "S");
}

TEST_F(MetadataExecutorTest, RemoveMetadataRemovesEachKeyOnceAndMakesNoPacket) {
  const std::string packet =
      packet_text("<pdf:Producer>P</pdf:Producer><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li>"
                  "</rdf:Alt></dc:title>");
  Document document = open(::osmirapdf::ops::document(packet, "<< /Title (Old) /Producer (P) /Creator (C) >>"));
  // Creator is listed twice and exists in Info alone, so the operation has to cope with a repeated
  // key and with one that the packet lacks. Title is not listed and must stay in both sources.
  const RemoveMetadata args{{MetadataKey::Creator, MetadataKey::Creator, MetadataKey::Producer}, false};
  auto removed = run<OpKind::RemoveMetadata>(document, args);
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(removed->removes_data);
  EXPECT_EQ(info_text(document.store(), "Creator"), std::nullopt);
  EXPECT_EQ(info_text(document.store(), "Producer"), std::nullopt);
  EXPECT_EQ(info_text(document.store(), "Title"), "Old");
  EXPECT_EQ(key_value(document.store(), MetadataKey::Producer), std::nullopt);
  EXPECT_EQ(key_value(document.store(), MetadataKey::Title), text("Old"));

  Document bare = open(::osmirapdf::ops::document(std::nullopt));
  // Info loses its title, and no packet is made to record a removal.
  ASSERT_TRUE(run<OpKind::RemoveMetadata>(bare, RemoveMetadata{{MetadataKey::Title}, false}).has_value());
  EXPECT_EQ(info_text(bare.store(), "Title"), std::nullopt);
  EXPECT_FALSE(has_packet(bare.store()));
}

XmpValue lang_alt(std::vector<model::XmpLangText> items) { return XmpValue{XmpValue::LangAlt{std::move(items)}}; }

TEST_F(MetadataExecutorTest, XmpPropertyRefusalsNameWhatIsWrong) {
  const XmpValue plain = xmp_text_value("v");
  // Rows with two faults show which check comes first. A bad name in an identification namespace
  // is still reported as a read-only claim, and an empty list for dc:title is a bad value before
  // it is a bad shape. Languages are compared without regard to case, so "en" and "EN" are
  // duplicates. A title may hold just its default text, not a further language.
  const struct {
    std::string_view namespace_uri, prefix, name;
    XmpValue value;
    std::string_view error;
  } cases[] = {
      {ns::kPdfaId, "pdfaid", "part", plain, "xmp-claim-read-only"},
      {ns::kPdfuaId, "pdfuaid", "not:a:name", plain, "xmp-claim-read-only"},
      {kExample, "ex", "p", XmpValue{XmpValue::Seq{}}, "invalid-xmp-property value"},
      {kExample, "ex", "p", XmpValue{XmpValue::Bag{{plain, XmpValue{std::int64_t{1}}}}}, "invalid-xmp-property value"},
      {kExample, "ex", "p", lang_alt({{"en", "a"}, {"EN", "b"}}), "invalid-xmp-property value"},
      {kExample, "ex", "p", lang_alt({{" ", "a"}}), "invalid-xmp-property value"},
      {ns::kDublinCore, "dc", "title", lang_alt({{"x-default", "a"}, {"de", "b"}}), "invalid-xmp-property shape"},
      {ns::kDublinCore, "dc", "title", lang_alt({{"en", "a"}}), "invalid-xmp-property shape"},
      {ns::kDublinCore, "dc", "title", XmpValue{XmpValue::Seq{}}, "invalid-xmp-property value"},
      {ns::kDublinCore, "dc", "creator", XmpValue{XmpValue::Seq{{XmpValue{XmpValue::Uri{"u"}}}}},
       "invalid-xmp-property shape"},
      {ns::kXmpBasic, "xmp", "CreateDate", xmp_text_value("2020"), "invalid-xmp-property shape"},
      {ns::kPdf, "pdf", "Producer", XmpValue{std::int64_t{3}}, "invalid-xmp-property shape"},
      {kExample, "XmL", "p", plain, "invalid-xmp-property prefix"},
      {kExample, "xmlns", "p", plain, "invalid-xmp-property prefix"},
      {kExample, "ex", "a:b", plain, "invalid-xmp-property name"},
      {ns::kXmpMeta, "x", "p", plain, "invalid-xmp-property namespace"},
      {"", "ex", "p", plain, "invalid-xmp-property namespace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.namespace_uri) + " " + std::string(c.prefix) + ":" + std::string(c.name));
    Document document = open(::osmirapdf::ops::document(packet_text("")));
    const cos::JournalMark mark = document.store().take_mark();
    // The last argument is false here, and the packet is readable, so each refusal is due to the
    // property itself.
    const SetXmpProperty args{std::string(c.namespace_uri), std::string(c.prefix), std::string(c.name), c.value, false};
    auto refused = run<OpKind::SetXmpProperty>(document, args);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(error_word(refused.error()).substr(0, c.error.size()), c.error);
    // A refused property must leave the journal as it was.
    EXPECT_EQ(document.store().take_mark().count, mark.count);
  }
  Document document = open(::osmirapdf::ops::document(packet_text("")));
  // Removing a property passes the same guards on claims and names as setting one.
  auto removal = run<OpKind::RemoveXmpProperty>(document, RemoveXmpProperty{std::string(ns::kPdfaId), "part", false});
  ASSERT_FALSE(removal.has_value());
  EXPECT_EQ(removal.error().code(), "xmp-claim-read-only");
  removal = run<OpKind::RemoveXmpProperty>(document, RemoveXmpProperty{std::string(kExample), "a:b", false});
  ASSERT_FALSE(removal.has_value());
  EXPECT_EQ(error_word(removal.error()), "invalid-xmp-property name");
}

TEST_F(MetadataExecutorTest, SharedKeysSetThroughXmpReachInfo) {
  const syntax::PdfDate created{0, 2021, 2, 3, 4, 5, 6};
  // The rows set a shared key by its namespace and name and then look at both sources. A text and
  // a default-language entry in any case both serve as a title. DocumentID has no counterpart in
  // Info, so nothing is expected there.
  const struct {
    std::string_view namespace_uri, name;
    XmpValue value;
    std::string_view info_key;
    std::optional<std::string> info;
    MetadataKey key;
    MetadataValue packet;
  } cases[] = {
      {ns::kDublinCore, "title", xmp_text_value("T"), "Title", "T", MetadataKey::Title, text("T")},
      {ns::kDublinCore, "title", lang_alt({{"X-DEFAULT", "U"}}), "Title", "U", MetadataKey::Title, text("U")},
      {ns::kDublinCore, "creator", XmpValue{XmpValue::Seq{{xmp_text_value("A"), xmp_text_value("B")}}}, "Author",
       "A; B", MetadataKey::Author, list({"A", "B"})},
      {ns::kXmpBasic, "CreateDate", XmpValue{created}, "CreationDate", "D:20210203040506Z", MetadataKey::CreationDate,
       MetadataValue{created}},
      {ns::kXmpMediaManagement, "DocumentID", xmp_text_value("uuid:d"), "DocumentID", std::nullopt,
       MetadataKey::DocumentID, text("uuid:d")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // The document has no packet, so each row also makes one.
    Document document = open(::osmirapdf::ops::document(std::nullopt));
    const SetXmpProperty args{std::string(c.namespace_uri), "p", std::string(c.name), c.value, false};
    ASSERT_TRUE(run<OpKind::SetXmpProperty>(document, args).has_value());
    EXPECT_EQ(info_text(document.store(), c.info_key), c.info);
    EXPECT_EQ(key_value(document.store(), c.key), c.packet);
    // The packet made for it holds what Info held.
    EXPECT_EQ(key_value(document.store(), MetadataKey::Producer), text("P"));
  }

  // Any other property goes into the packet alone; removing a shared one takes Info's too.
  Document document = open(::osmirapdf::ops::document(packet_text("<pdf:Producer>P</pdf:Producer>")));
  // An integer is stored in the packet as its digits, so the value 4 reads back as the text "4".
  const SetXmpProperty own{std::string(kExample), "ex", "rating", XmpValue{std::int64_t{4}}, false};
  ASSERT_TRUE(run<OpKind::SetXmpProperty>(document, own).has_value());
  EXPECT_EQ(xmp_text(packet_of(document.store()), kExample, "rating"), "4");
  EXPECT_EQ(info_text(document.store(), "Title"), "Old");
  // The producer is a shared key, so removing it through its XMP name also takes it out of Info.
  // Otherwise the two sources would disagree.
  ASSERT_TRUE(run<OpKind::RemoveXmpProperty>(document, RemoveXmpProperty{std::string(ns::kPdf), "Producer", false}));
  EXPECT_EQ(info_text(document.store(), "Producer"), std::nullopt);
  EXPECT_EQ(key_value(document.store(), MetadataKey::Producer), std::nullopt);
  ASSERT_TRUE(run<OpKind::RemoveXmpProperty>(document, RemoveXmpProperty{std::string(kExample), "rating", false}));
  EXPECT_EQ(xmp_text(packet_of(document.store()), kExample, "rating"), std::nullopt);
}

TEST_F(MetadataExecutorTest, AReplacedPacketBringsInfoInStepUnlessItsClaimsDiffer) {
  const std::string titled =
      packet_text("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title>"
                  "<pdf:Producer>P</pdf:Producer>");
  const std::string claimed = packet_text("<pdfaid:part>2</pdfaid:part><pdf:Producer>P</pdf:Producer>");
  {
    Document document = open(::osmirapdf::ops::document(titled));
    const cos::JournalMark mark = document.store().take_mark();
    // A replacement equal to the stored packet adds nothing to the journal. Info already agrees
    // with it on the title and producer.
    auto same = run<OpKind::ReplaceXmpPacket>(document, ReplaceXmpPacket{titled});
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(document.store().take_mark().count, mark.count);
    const std::string retitled =
        packet_text("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">New</rdf:li></rdf:Alt></dc:title>"
                    "<dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li>B</rdf:li></rdf:Seq></dc:creator>");
    // The new packet brings a title and two authors but no producer. Info follows it in full: it
    // takes the first two and loses the producer.
    ASSERT_TRUE(run<OpKind::ReplaceXmpPacket>(document, ReplaceXmpPacket{retitled}).has_value());
    EXPECT_EQ(info_text(document.store(), "Title"), "New");
    EXPECT_EQ(info_text(document.store(), "Author"), "A; B");
    EXPECT_EQ(info_text(document.store(), "Producer"), std::nullopt);
    // The packet is stored exactly as given and is not written anew from its parsed form.
    EXPECT_EQ(packet_of(document.store()).source, syntax::Bytes(retitled));
    // This packet has no properties, so Info loses the title that it had just been given.
    ASSERT_TRUE(run<OpKind::ReplaceXmpPacket>(document, ReplaceXmpPacket{packet_text("")}).has_value());
    EXPECT_EQ(info_text(document.store(), "Title"), std::nullopt);
  }
  // A change of claims is refused in every direction: adding, dropping or altering a part, and
  // claiming where there was no packet. An unreadable packet counts too, as its claim is found in
  // its text. The last row fails earlier, because the replacement does not parse.
  const struct {
    std::string_view what;
    std::optional<std::string> current;
    std::string replacement;
    std::string_view error;
  } refusals[] = {
      {"adds a part", titled, claimed, "xmp-claim-read-only"},
      {"drops the part", claimed, titled, "xmp-claim-read-only"},
      {"changes the part", claimed, packet_text("<pdfaid:part>3</pdfaid:part>"), "xmp-claim-read-only"},
      {"claims where there was no packet", std::nullopt, claimed, "xmp-claim-read-only"},
      {"drops what an unreadable packet's text claims",
       "<x:xmpmeta xmlns:pa = 'http://www.aiim.org/pdfa/ns/id/'><pa:part>2</pa:part>\x01", titled,
       "xmp-claim-read-only"},
      {"is no XML", titled, "<x:xmpmeta", "invalid-xmp-packet"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    Document document = open(::osmirapdf::ops::document(c.current));
    const cos::JournalMark mark = document.store().take_mark();
    auto refused = run<OpKind::ReplaceXmpPacket>(document, ReplaceXmpPacket{c.replacement});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), c.error);
    // Neither the packet nor Info may have changed when the replacement is refused.
    EXPECT_EQ(document.store().take_mark().count, mark.count);
  }
  // The same claims, a PDF 2.0 document: its Info gets no title, the packet is PDF/A's.
  Document pdf2 = open(::osmirapdf::ops::document(claimed, "<< /Producer (P) >>", "%PDF-2.0\n"));
  // The part is written with blanks around it here, but the trimmed claims agree, so the
  // replacement is allowed.
  const std::string retitled = packet_text("<pdfaid:part> 2 </pdfaid:part><dc:title><rdf:Alt><rdf:li "
                                           "xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>");
  ASSERT_TRUE(run<OpKind::ReplaceXmpPacket>(pdf2, ReplaceXmpPacket{retitled}).has_value());
  // The title stays out of Info because it is a descriptive key in a PDF 2.0 document. The old
  // producer still goes, since the new packet has none.
  EXPECT_EQ(info_text(pdf2.store(), "Title"), std::nullopt);
  EXPECT_EQ(info_text(pdf2.store(), "Producer"), std::nullopt);
  EXPECT_EQ(key_value(pdf2.store(), MetadataKey::Title), text("T"));
}

}  // namespace
}  // namespace osmirapdf::ops
