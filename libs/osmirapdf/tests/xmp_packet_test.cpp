#include "osmirapdf/xmp_packet.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(XmpPacketTest, QualifiedNameJoinsPrefixOnlyWhenThereIsOne) {
  EXPECT_EQ(qualified_name("dc", "title"), "dc:title");
  EXPECT_EQ(qualified_name(std::nullopt, "title"), "title");
  EXPECT_EQ(qualified_name("", "title"), "title");
}

TEST(XmpPacketTest, PrefixResolvesThroughInnermostLatestDeclaration) {
  NamespaceScope outer{{{"", "urn:default"}, {"a", "urn:outer-a"}, {"b", "urn:b"}}, nullptr};
  NamespaceScope inner{{{"a", "urn:first-a"}, {"xml", "urn:not-xml"}, {"a", "urn:inner-a"}},
                       &outer};
  NamespaceScope bare{{}, nullptr};

  EXPECT_EQ(resolve_namespace_prefix(&inner, "xml"), kXmlNamespace);
  EXPECT_EQ(resolve_namespace_prefix(nullptr, "xml"), kXmlNamespace);
  EXPECT_EQ(resolve_namespace_prefix(&inner, "a"), "urn:inner-a");
  EXPECT_EQ(resolve_namespace_prefix(&outer, "a"), "urn:outer-a");
  EXPECT_EQ(resolve_namespace_prefix(&inner, "b"), "urn:b");
  EXPECT_EQ(resolve_namespace_prefix(&inner, ""), "urn:default");
  EXPECT_EQ(resolve_namespace_prefix(&bare, ""), std::optional<std::string_view>(""));
  EXPECT_EQ(resolve_namespace_prefix(nullptr, ""), std::optional<std::string_view>(""));
  EXPECT_EQ(resolve_namespace_prefix(&inner, "c"), std::nullopt);
  // Prefixes compare bytewise.
  EXPECT_EQ(resolve_namespace_prefix(&inner, "A"), std::nullopt);
}

TEST(XmpPacketTest, PrefixWalkOffersOnlyPrefixesStillBoundToTheNamespace) {
  NamespaceScope outer{{{"a", "urn:x"}, {"", "urn:x"}, {"c", "urn:x"}}, nullptr};
  NamespaceScope middle{{{"b", "urn:x"}, {"d", "urn:y"}}, &outer};
  NamespaceScope inner{{{"a", "urn:other"}}, &middle};

  NamespaceScopeWalk walk(&inner);
  std::vector<std::string> offered;
  while (auto prefix = next_namespace_scope(walk, "urn:x")) offered.emplace_back(*prefix);
  // a is rebound by the inner scope; the default prefix is never offered.
  EXPECT_EQ(offered, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(next_namespace_scope(walk, "urn:x"), std::nullopt);

  // Each declaration is looked at once: the outer declaration of a is offered
  // again, since a, seen from the inner scope, is still bound to the namespace.
  NamespaceScopeWalk other(&inner);
  EXPECT_EQ(next_namespace_scope(other, "urn:other"), "a");
  EXPECT_EQ(next_namespace_scope(other, "urn:other"), "a");
  EXPECT_EQ(next_namespace_scope(other, "urn:other"), std::nullopt);

  NamespaceScopeWalk none(nullptr);
  EXPECT_EQ(next_namespace_scope(none, "urn:x"), std::nullopt);
}

TEST(XmpPacketTest, PaddingPutsLineFeedsEveryHundredAndAtTheNewlinePosition) {
  EXPECT_EQ(xmp_padding(5, 4, 4), "");
  EXPECT_EQ(xmp_padding(99, 102, 0), "  \n ");
  EXPECT_EQ(xmp_padding(3, 3, 3), "\n");

  const std::string padding = xmp_empty_packet_padding();
  ASSERT_EQ(padding.size(), 2048u);
  std::vector<std::size_t> feeds;
  for (std::size_t i = 0; i < padding.size(); ++i) {
    if (padding[i] == '\n') feeds.push_back(i + 1);
    else EXPECT_EQ(padding[i], ' ');
  }
  std::vector<std::size_t> expected;
  for (std::size_t p = 1; p <= 2001; p += 100) expected.push_back(p);
  expected.push_back(2048);
  EXPECT_EQ(feeds, expected);
}

TEST(XmpPacketTest, XpacketEndIsTheLastQualifyingInstruction) {
  // Spans: [0, 19) [19, 23) [23, 42) [42, 51), then a two-byte character.
  const std::string text = "<?xpacket end='w'?><x/><?xpacket end='r'?><?other?>\xC3\xA9";
  using K = XmlEventKind;
  std::vector<XmlEvent> events{
      {K::ProcessingInstruction, {0, 19}},  // qualifies
      {K::EmptyElement, {19, 23}},
      {K::ProcessingInstruction, {23, 42}},  // qualifies, the last one that does
      {K::ProcessingInstruction, {42, 51}},  // another instruction
      {K::Comment, {23, 42}},                // not an instruction
      {K::ProcessingInstruction, {23, 500}},  // past the text
      {K::ProcessingInstruction, {23, 52}},   // ends inside a character
      {K::ProcessingInstruction, {23, 35}},   // shorter than the marker
  };
  EXPECT_EQ(find_xpacket_end(events, text), (XmlSpan{23, 42}));
  ASSERT_EQ(events.size(), 2u);  // the earlier ones are left for the caller
  EXPECT_EQ(find_xpacket_end(events, text), (XmlSpan{0, 19}));
  EXPECT_TRUE(events.empty());

  std::vector<XmlEvent> without{{K::ProcessingInstruction, {42, 51}}, {K::Text, {0, 13}}};
  EXPECT_EQ(find_xpacket_end(without, text), std::nullopt);
  EXPECT_TRUE(without.empty());
}

TEST(XmpPacketTest, LanguageAlternativesKeepOtherLanguagesAndFollowTheDefault) {
  const std::vector<LanguageAlternativeEntry> entries{
      {"X-DEFAULT", "T1"}, {"en", "T1"}, {"de", "T2"}, {std::nullopt, "T1"}, {"fr", std::nullopt}};
  EXPECT_EQ(carry_language_alternatives(entries, "T1", "T3"),
            (Pairs{{"en", "T3"}, {"de", "T2"}}));
  // Without an old default, every kept entry keeps its own text.
  EXPECT_EQ(carry_language_alternatives(entries, std::nullopt, "T3"),
            (Pairs{{"en", "T1"}, {"de", "T2"}}));
  EXPECT_EQ(carry_language_alternatives({}, "T1", "T3"), Pairs{});
}

}  // namespace
}  // namespace osmirapdf
