#include "osmirapdf/cos/object_access.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::cos {
namespace {

using syntax::Object;
using testing::PdfFixture;

// A reader over the fixture's bytes whose entries are the fixture's objects at their
// offsets (the file's own cross-reference data is not consulted), plus `extra`.
Reader reader_over(const PdfFixture& pdf, const std::vector<std::uint32_t>& numbers,
                   XrefEntries extra = {}, std::string trailer_root = "", bool strict = false) {
  XrefChain chain;
  for (const std::uint32_t number : numbers)
    chain.entries[number] = XrefInUse{pdf.offset_of(number), 0};
  for (auto& [number, entry] : extra) chain.entries[number] = entry;
  if (!trailer_root.empty())
    syntax::dict_set_object(
        chain.trailer, "Root",
        Object(syntax::ObjectId{static_cast<std::uint32_t>(std::stoul(trailer_root)), 0}));
  auto reader =
      new_reader(OpeningContext{"1.7", testing::memory_source(pdf.bytes()), Limits{}, strict},
                 std::move(chain), std::nullopt, WarningSink{});
  EXPECT_TRUE(reader.has_value());
  return std::move(*reader);
}

std::string code_of(const std::expected<syntax::SharedObject, ReadError>& result) {
  return result ? "ok" : std::string(result.error().code());
}

TEST(ResolveTest, CyclesAndChainLengths) {
  PdfFixture pdf;
  pdf.object(5, "5 0 R");
  for (std::uint32_t n = 10; n < 42; ++n) pdf.object(n, std::to_string(n + 1) + " 0 R");
  pdf.object(42, "(end)");
  std::vector<std::uint32_t> numbers = {5};
  for (std::uint32_t n = 10; n <= 42; ++n) numbers.push_back(n);
  const Reader reader = reader_over(pdf, numbers);

  auto self = resolve_reference(reader, 5, 0);
  ASSERT_FALSE(self.has_value());
  EXPECT_EQ(self.error(), ReadError::reference_cycle(5));
  // From 11, objects 11 to 41 refer on and 42 holds the string: 32 loads.
  auto within = resolve_reference(reader, 11, 0);
  ASSERT_TRUE(within.has_value());
  EXPECT_EQ(**within, Object(syntax::PdfString{"end", false}));
  // From 10 the chain needs 33.
  auto beyond = resolve_reference(reader, 10, 0);
  ASSERT_FALSE(beyond.has_value());
  const auto* limit = beyond.error().get_if<ReadError::LimitExceeded>();
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->limit, syntax::LimitKind::MaxReferenceDepth);
  // A direct value resolves to itself; resolve_owned drops a cycle.
  const Object direct(7);
  auto resolved = resolve(reader, direct);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(&**resolved, &direct);
  auto owned = resolve_owned(reader, Object(syntax::ObjectId{5, 0}));
  ASSERT_TRUE(owned.has_value());
  EXPECT_FALSE(owned->has_value());
}

TEST(ResolveTest, StaleFreeAndMissingEntriesReadAsNull) {
  PdfFixture pdf;
  pdf.object(7, "(seven)");
  const Reader reader = reader_over(pdf, {7}, {{8, XrefFree{}}});
  for (int round = 0; round < 2; ++round) {
    auto stale = resolve_reference(reader, 7, 1);
    ASSERT_TRUE(stale.has_value());
    EXPECT_TRUE((*stale)->is_null());
  }
  EXPECT_EQ(recorded_warnings(reader), std::vector<Warning>{(warning::StaleGeneration{7, 1})});
  for (const std::uint32_t number : {8u, 99u}) {
    auto absent = resolve_reference(reader, number, 0);
    ASSERT_TRUE(absent.has_value());
    EXPECT_TRUE((*absent)->is_null());
  }
  EXPECT_EQ(recorded_warnings(reader).size(), 1u);
  // Without the check any generation reads the object.
  auto unchecked = load_object(reader, 7, GenerationCheck::Off, 3);
  ASSERT_TRUE(unchecked.has_value());
  EXPECT_TRUE((*unchecked)->is_string());
}

TEST(ResolveTest, StaleGenerationInStrictModeFails) {
  PdfFixture pdf;
  pdf.object(7, "1");
  XrefChain chain;
  chain.entries[7] = XrefInUse{pdf.offset_of(7), 0};
  auto reader =
      new_reader(OpeningContext{"1.7", testing::memory_source(pdf.bytes()), Limits{}, true},
                 std::move(chain), std::nullopt, WarningSink{});
  ASSERT_TRUE(reader.has_value());
  auto stale = resolve_reference(*reader, 7, 2);
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error(), ReadError::strict(warning::StaleGeneration{7, 2}));
}

TEST(ResolveTest, SelfReferencingLengthIsRecoveredBySearching) {
  PdfFixture pdf;
  pdf.object(6, "<< /Length 6 0 R >> stream\nabc\nendstream");
  pdf.object(9, "<< /Length 10 0 R >> stream\nabcd\nendstream");
  pdf.object(10, "4");
  const Reader reader = reader_over(pdf, {6, 9, 10});
  auto self = resolve_reference(reader, 6, 0);
  ASSERT_TRUE(self.has_value()) << self.error().message();
  EXPECT_EQ((*self)->as_stream()->data(), "abc");
  auto indirect = resolve_reference(reader, 9, 0);
  ASSERT_TRUE(indirect.has_value());
  EXPECT_EQ((*indirect)->as_stream()->data(), "abcd");
  EXPECT_EQ(recorded_warnings(reader), std::vector<Warning>{warning::StreamLengthRecovered{6}});
}

TEST(ResolveTest, OffsetHoldingAnotherObjectYieldsItUnderTheAskedNumber) {
  PdfFixture pdf;
  pdf.object(13, "(thirteen)");
  const Reader reader = reader_over(pdf, {}, {{12, XrefInUse{pdf.offset_of(13), 0}}});
  auto loaded = resolve_reference(reader, 12, 0);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ((*loaded)->as_string()->bytes(), "thirteen");
  // An offset that holds no object fails every time it is asked for.
  const Reader broken = reader_over(pdf, {}, {{4, XrefInUse{3, 0}}});
  for (int round = 0; round < 2; ++round)
    EXPECT_EQ(code_of(resolve_reference(broken, 4, 0)), "syntax");
  auto owned = resolve_owned(broken, Object(syntax::ObjectId{4, 0}));
  ASSERT_TRUE(owned.has_value());
  EXPECT_FALSE(owned->has_value());
}

TEST(CatalogTest, RootMustNameADictionary) {
  PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog >>");
  pdf.object(3, "[1 2]");
  auto good = catalog(reader_over(pdf, {1, 3}, {}, "1"));
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(syntax::dict_get_name(**good, "Type"), "Catalog");
  auto missing = catalog(reader_over(pdf, {1, 3}));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), ReadError::missing_root());
  auto array = catalog(reader_over(pdf, {1, 3}, {}, "3"));
  ASSERT_FALSE(array.has_value());
  EXPECT_EQ(array.error(), ReadError::type("dictionary", "/Root"));
}

// An object stream written without filters: objects 12 and 13, and /N 3.
PdfFixture object_stream_file(const std::string& length = "") {
  const std::string data = "12 0 13 4 (a) [13]";
  PdfFixture pdf;
  pdf.object(10, "<< /Type /ObjStm /N 3 /First 10 /Length " +
                     (length.empty() ? std::to_string(data.size()) : length) + " >> stream\n" +
                     data + "\nendstream");
  pdf.object(11, "<< /Not /AStream >>");
  return pdf;
}

TEST(ObjectStreamLoadTest, MembersComeFromTheContainer) {
  const PdfFixture pdf = object_stream_file();
  const Reader reader = reader_over(pdf, {10, 11},
                                    {{12, XrefCompressed{10, 0}},
                                     {13, XrefCompressed{10, 0}},  // stale index
                                     {14, XrefCompressed{10, 2}},  // not in the header
                                     {15, XrefCompressed{13, 0}},  // container is compressed
                                     {16, XrefCompressed{11, 0}},  // container is no stream
                                     {17, XrefCompressed{99, 0}}});
  auto twelve = resolve_reference(reader, 12, 0);
  ASSERT_TRUE(twelve.has_value()) << twelve.error().message();
  EXPECT_EQ((*twelve)->as_string()->bytes(), "a");
  auto thirteen = resolve_reference(reader, 13, 0);
  ASSERT_TRUE(thirteen.has_value());
  EXPECT_TRUE((*thirteen)->is_array());
  auto fourteen = resolve_reference(reader, 14, 0);
  ASSERT_TRUE(fourteen.has_value());
  EXPECT_TRUE((*fourteen)->is_null());
  EXPECT_EQ(recorded_warnings(reader), std::vector<Warning>{warning::ObjstmIndexMismatch{13}});
  EXPECT_EQ(reader.object_stream_cache.size(), 1u);

  auto compressed = resolve_reference(reader, 15, 0);
  ASSERT_FALSE(compressed.has_value());
  EXPECT_EQ(compressed.error(),
            ReadError::invalid_structure("object stream", "container is not a top-level object"));
  EXPECT_EQ(code_of(resolve_reference(reader, 17, 0)), "invalid-structure");
  auto dictionary = resolve_reference(reader, 16, 0);
  ASSERT_FALSE(dictionary.has_value());
  EXPECT_EQ(dictionary.error(), ReadError::type("stream", "object stream container"));
}

// Only the member asked for first is kept from the container's parse; the others are
// parsed again from the kept text when asked. Whichever comes first, every member
// reads the same, a damaged one fails every time, and the container's encoded object
// is not held once its text is.
TEST(ObjectStreamLoadTest, MembersReadAlikeInAnyOrder) {
  const std::string data = "12 0 13 4 14 14 (a) [13 <<>>] <zz>";
  PdfFixture pdf;
  pdf.object(10, "<< /Type /ObjStm /N 3 /First 16 /Length " + std::to_string(data.size()) +
                     " >> stream\n" + data + "\nendstream");
  const XrefEntries members{
      {12, XrefCompressed{10, 0}}, {13, XrefCompressed{10, 1}}, {14, XrefCompressed{10, 2}}};
  const auto read_in = [&](std::vector<std::uint32_t> order) {
    const Reader reader = reader_over(pdf, {10}, members);
    std::map<std::uint32_t, std::string> read;
    for (int round = 0; round < 2; ++round) {
      for (const std::uint32_t number : order) {
        auto value = resolve_reference(reader, number, 0);
        read[number] += value ? syntax::object_to_bytes(**value) : std::string(code_of(value));
        read[number] += ";";
      }
    }
    EXPECT_EQ(reader.object_cache.find(*reader.index().slot(10)), nullptr);
    return read;
  };
  const auto forwards = read_in({12, 13, 14});
  EXPECT_EQ(forwards.at(12), "(a);(a);");
  EXPECT_EQ(forwards.at(13), "[13 << >>];[13 << >>];");
  EXPECT_EQ(forwards.at(14), "syntax;syntax;");
  EXPECT_EQ(read_in({14, 13, 12}), forwards);
  EXPECT_EQ(read_in({13, 12, 14}), forwards);
}

// A container's text: its header of number and offset pairs, then the values.
std::string container_text(std::uint32_t first_number, const std::vector<std::string>& values) {
  std::string header;
  std::string body;
  for (std::size_t i = 0; i < values.size(); ++i) {
    header += std::to_string(first_number + i) + " " + std::to_string(body.size()) + " ";
    body += values[i] + " ";
  }
  return header + body;
}

// The container object of that text; /First stands after the header's 2 * count tokens.
std::string container_object(const std::string& text, std::size_t count, bool deflate) {
  std::size_t header_end = 0;
  for (std::size_t spaces = 0; header_end < text.size() && spaces < 2 * count; ++header_end)
    if (text[header_end] == ' ') ++spaces;
  const std::string data = deflate ? syntax::flate_encode(text) : text;
  return "<< /Type /ObjStm /N " + std::to_string(count) + " /First " + std::to_string(header_end) +
         (deflate ? " /Filter /FlateDecode" : "") + " /Length " + std::to_string(data.size()) +
         " >> stream\n" + data + "\nendstream";
}

// Members of deflated containers read as those of the same containers stored plain,
// in any order, though a text is decoded only as far as the members read reach and
// more containers are being read at once than the reader holds zlib states for.
TEST(ObjectStreamLoadTest, DeflatedContainersReadAsPlainOnes) {
  constexpr std::uint32_t kContainers = ObjectStreamCache::kHeldStates + 3;
  constexpr std::uint32_t kMembers = 30;
  const auto file = [&](bool deflate) {
    PdfFixture pdf;
    for (std::uint32_t c = 0; c < kContainers; ++c) {
      std::vector<std::string> values;
      for (std::uint32_t m = 0; m < kMembers; ++m) {
        const std::uint32_t n = 1000 + c * kMembers + m;
        switch (m % 4) {
          case 0: values.push_back("<< /N " + std::to_string(n) + " /S (" + std::string(300 + m, 'a' + c % 26) + ") >>"); break;
          case 1: values.push_back(std::to_string(n)); break;  // a number, looked past
          case 2: values.push_back("[" + std::to_string(n) + " 0 R 7]"); break;
          default: values.push_back("(" + std::string(200, 'z') + ")"); break;
        }
      }
      pdf.object(10 + c, container_object(container_text(1000 + c * kMembers, values), kMembers, deflate));
    }
    return pdf;
  };
  const PdfFixture plain = file(false);
  const PdfFixture deflated = file(true);
  std::vector<std::uint32_t> containers;
  XrefEntries members;
  for (std::uint32_t c = 0; c < kContainers; ++c) {
    containers.push_back(10 + c);
    for (std::uint32_t m = 0; m < kMembers; ++m)
      members[1000 + c * kMembers + m] = XrefCompressed{10 + c, m};
  }
  const auto read_in = [&](const PdfFixture& pdf, const std::vector<std::uint32_t>& order) {
    const Reader reader = reader_over(pdf, containers, members);
    std::map<std::uint32_t, std::string> read;
    for (const std::uint32_t number : order) {
      auto value = resolve_reference(reader, number, 0);
      read[number] = value ? syntax::object_to_bytes(**value) : std::string(code_of(value));
    }
    EXPECT_EQ(recorded_warnings(reader), std::vector<Warning>{});
    return read;
  };
  // Member by member across the containers, each member a step further into every
  // text; then backwards.
  std::vector<std::uint32_t> across;
  for (std::uint32_t m = 0; m < kMembers; ++m)
    for (std::uint32_t c = 0; c < kContainers; ++c) across.push_back(1000 + c * kMembers + m);
  const std::vector<std::uint32_t> backwards(across.rbegin(), across.rend());
  const auto expected = read_in(plain, across);
  EXPECT_EQ(expected.at(1001), "1001");
  EXPECT_EQ(read_in(deflated, across), expected);
  EXPECT_EQ(read_in(deflated, backwards), expected);

  // The first member needs only the first bytes of its text.
  const Reader reader = reader_over(deflated, containers, members);
  ASSERT_TRUE(resolve_reference(reader, 1000, 0).has_value());
  const SharedObjectStream first = reader.object_stream_cache.find(10);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->whole());
  EXPECT_LT(first->text().size(), 4096u);
}

// A deflated container cut short gives the members it still holds, warns once, when a
// read reaches the cut, and a member past it fails as at the end of a whole text.
TEST(ObjectStreamLoadTest, CutDeflatedContainerWarnsWhenAReadReachesTheCut) {
  // Letters that do not repeat, so that the deflated data shrink little.
  std::vector<std::string> values;
  std::uint32_t seed = 1;
  for (int m = 0; m < 20; ++m) {
    std::string letters;
    for (int i = 0; i < 500; ++i) {
      seed = seed * 1103515245 + 12345;
      letters += static_cast<char>('a' + (seed >> 16) % 26);
    }
    values.push_back("(" + letters + ")");
  }
  const std::string text = container_text(12, values);
  std::string object = container_object(text, values.size(), true);
  // The deflated data cut to their first half, /Length with them.
  const std::string data = syntax::flate_encode(text);
  const std::string cut = data.substr(0, data.size() / 2);
  object.replace(object.find(data), data.size(), cut);
  object.replace(object.find("/Length " + std::to_string(data.size())),
                 8 + std::to_string(data.size()).size(), "/Length " + std::to_string(cut.size()));
  PdfFixture pdf;
  pdf.object(10, object);
  XrefEntries members;
  for (std::uint32_t m = 0; m < 20; ++m) members[12 + m] = XrefCompressed{10, m};
  const Reader reader = reader_over(pdf, {10}, members);
  auto early = resolve_reference(reader, 12, 0);
  ASSERT_TRUE(early.has_value()) << early.error().message();
  EXPECT_EQ("(" + (*early)->as_string()->to_bytes() + ")", values[0]);
  EXPECT_EQ(recorded_warnings(reader), std::vector<Warning>{});
  EXPECT_EQ(code_of(resolve_reference(reader, 31, 0)), "unexpected-eof");
  EXPECT_EQ(recorded_warnings(reader), std::vector<Warning>{warning::FlateTruncated{10}});
  EXPECT_TRUE(resolve_reference(reader, 13, 0).has_value());
  EXPECT_EQ(recorded_warnings(reader), std::vector<Warning>{warning::FlateTruncated{10}});
}

// A member's damage is found when that member is read: reading its neighbours first
// warns of nothing, and under strict reading only the damaged member fails.
TEST(ObjectStreamLoadTest, MemberDamageIsWarnedWhenTheMemberIsRead) {
  const std::string data = "12 0 13 4 (a) << /A 1 ) /B 2 >>";
  PdfFixture pdf;
  pdf.object(10, "<< /Type /ObjStm /N 2 /First 10 /Length " + std::to_string(data.size()) +
                     " >> stream\n" + data + "\nendstream");
  const XrefEntries members{{12, XrefCompressed{10, 0}}, {13, XrefCompressed{10, 1}}};
  const Reader reader = reader_over(pdf, {10}, members);
  ASSERT_TRUE(resolve_reference(reader, 12, 0).has_value());
  EXPECT_EQ(recorded_warnings(reader), std::vector<Warning>{});
  auto thirteen = resolve_reference(reader, 13, 0);
  ASSERT_TRUE(thirteen.has_value()) << thirteen.error().message();
  EXPECT_EQ(syntax::dict_get_int(*(*thirteen)->as_dictionary(), "B"), 2);
  EXPECT_EQ(recorded_warnings(reader), std::vector<Warning>{warning::DictionaryKeySkipped{13}});

  const Reader strict = reader_over(pdf, {10}, members, "", true);
  EXPECT_TRUE(resolve_reference(strict, 12, 0).has_value());
  auto failed = resolve_reference(strict, 13, 0);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), ReadError::strict(warning::DictionaryKeySkipped{13}));
}

TEST(ObjectStreamLoadTest, LengthInsideItsOwnContainerIsRecovered) {
  // /Length names object 20, which lives inside container 10 itself.
  const PdfFixture pdf = object_stream_file("20 0 R");
  const Reader reader =
      reader_over(pdf, {10}, {{12, XrefCompressed{10, 0}}, {20, XrefCompressed{10, 1}}});
  auto twelve = resolve_reference(reader, 12, 0);
  ASSERT_TRUE(twelve.has_value()) << twelve.error().message();
  EXPECT_EQ((*twelve)->as_string()->bytes(), "a");
  EXPECT_EQ(recorded_warnings(reader), std::vector<Warning>{warning::StreamLengthRecovered{10}});
}

}  // namespace
}  // namespace osmirapdf::cos
