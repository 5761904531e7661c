/*
 * Checks the building blocks for reading and editing a packet's text: namespace scopes, free
 * prefixes, padding, the trailer, language alternatives, indentation and insertion points. The
 * tests do not depend on one another and call the functions on small literals instead of whole
 * packets. Scopes are linked from inner to outer through scope_of, while elements come from
 * element_at, which parses a literal and keeps its tree alive. Offsets are byte positions in the
 * literal, so changing a literal's white space changes the expected numbers too.
 */
#include "osmirapdf/model/xmp_packet.hpp"
#include "osmirapdf/model/xmp_reader.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf::model {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The default null parent makes an outermost scope; passing an earlier result links the new
// declarations in front of it.
NamespaceScope scope_of(std::vector<NamespaceDecl> declarations, NamespaceScope parent = nullptr) {
  return push_scope(std::move(parent), declarations);
}

TEST(XmpPacketTest, QualifiedNameJoinsPrefixOnlyWhenThereIsOne) {
  EXPECT_EQ(qualified_name("dc", "title"), "dc:title");
  EXPECT_EQ(qualified_name("", "title"), "title");
}

TEST(XmpPacketTest, PrefixResolvesThroughInnermostLatestDeclaration) {
  const NamespaceScope outer = scope_of({{"", "urn:default"}, {"a", "urn:outer-a"}, {"b", "urn:b"}});
  // The inner scope declares "a" twice and tries to rebind "xml". The later "a" wins, and "xml"
  // keeps its fixed namespace whatever is declared.
  const NamespaceScope inner =
      scope_of({{"a", "urn:first-a"}, {"xml", "urn:not-xml"}, {"a", "urn:inner-a"}}, outer);
  const NamespaceScope none;

  EXPECT_EQ(resolve_namespace_prefix(inner, "xml"), xmp_ns::kXml);
  EXPECT_EQ(resolve_namespace_prefix(none, "xml"), xmp_ns::kXml);
  EXPECT_EQ(resolve_namespace_prefix(inner, "a"), "urn:inner-a");
  EXPECT_EQ(resolve_namespace_prefix(outer, "a"), "urn:outer-a");
  EXPECT_EQ(resolve_namespace_prefix(inner, "b"), "urn:b");
  EXPECT_EQ(resolve_namespace_prefix(inner, ""), "urn:default");
  // The empty prefix resolves to the empty namespace when nothing declares it, while a named
  // prefix without a declaration gives nullopt, as "c" does on the next line.
  EXPECT_EQ(resolve_namespace_prefix(none, ""), std::optional<std::string_view>(""));
  EXPECT_EQ(resolve_namespace_prefix(inner, "c"), std::nullopt);
  // Prefixes compare bytewise.
  EXPECT_EQ(resolve_namespace_prefix(inner, "A"), std::nullopt);
  // No declarations share the parent's link.
  EXPECT_EQ(push_scope(inner, {}), inner);
}

TEST(XmpPacketTest, PrefixSearchOffersOnlyPrefixesStillBoundToTheNamespace) {
  // Within one scope the latest match wins: "a", the default and "c" are all bound to urn:x here,
  // and "c" is the one offered.
  const NamespaceScope outer = scope_of({{"a", "urn:x"}, {"", "urn:x"}, {"c", "urn:x"}});
  const NamespaceScope middle = scope_of({{"b", "urn:x"}, {"d", "urn:y"}}, outer);
  // Seen from here, urn:x is still reachable through "b" in the middle scope and "c" in the outer
  // one; the nearer "b" is preferred.
  const NamespaceScope inner = scope_of({{"a", "urn:other"}}, middle);

  // a is rebound by the inner scope; the default prefix is never offered.
  EXPECT_EQ(next_namespace_scope(inner, {}, "urn:x"), "b");
  EXPECT_EQ(next_namespace_scope(outer, {}, "urn:x"), "c");
  EXPECT_EQ(next_namespace_scope(inner, {}, "urn:other"), "a");
  EXPECT_EQ(next_namespace_scope(inner, {}, "urn:z"), std::nullopt);
  // Extra declarations come last, and rebind what the scope offered.
  const std::vector<NamespaceDecl> extra{{"e", "urn:z"}, {"b", "urn:q"}};
  EXPECT_EQ(next_namespace_scope(inner, extra, "urn:z"), "e");
  // The extra list binds "b" to urn:q and the inner scope binds "a" to urn:other, so the search
  // for urn:x goes on outwards to "c".
  EXPECT_EQ(next_namespace_scope(inner, extra, "urn:x"), "c");
  EXPECT_EQ(next_namespace_scope(nullptr, {}, "urn:x"), std::nullopt);
}

TEST(XmpPacketTest, PrefixCandidatesSkipBoundAndNewlyDeclaredPrefixes) {
  const NamespaceScope scope = scope_of({{"dc", "urn:dc"}, {"", "urn:default"}});
  const std::vector<NamespaceDecl> added{{"dc1", "urn:other"}};
  // Number 0 stands for the bare prefix and a higher number is appended to it. "dc" is taken by
  // the scope and "dc1" by the added list, so "dc2" is the first one free.
  EXPECT_EQ(prefix_candidate(scope, added, "dc", 0), std::nullopt);
  EXPECT_EQ(prefix_candidate(scope, added, "dc", 1), std::nullopt);
  EXPECT_EQ(prefix_candidate(scope, added, "dc", 2), "dc2");
  EXPECT_EQ(prefix_candidate(scope, {}, "foo", 0), "foo");
}

TEST(XmpPacketTest, PaddingPutsLineFeedsEveryHundredAndAtTheNewlinePosition) {
  // The range includes both ends, so an end below the start gives an empty string and equal ends
  // give one character.
  EXPECT_EQ(xmp_padding(5, 4, 4), "");
  // Positions 99 to 102 make four characters. The feed falls on 101, one past a multiple of a
  // hundred, and a newline position of 0 lies outside the range.
  EXPECT_EQ(xmp_padding(99, 102, 0), "  \n ");
  EXPECT_EQ(xmp_padding(3, 3, 3), "\n");

  const std::string padding = xmp_empty_packet_padding();
  ASSERT_EQ(padding.size(), 2048u);
  std::vector<std::size_t> feeds;
  for (std::size_t i = 0; i < padding.size(); ++i) {
    // Positions count from one, hence i + 1.
    if (padding[i] == '\n') feeds.push_back(i + 1);
    else EXPECT_EQ(padding[i], ' ');
  }
  std::vector<std::size_t> expected;
  // The feeds stand at 1, 101, and so on up to 2001, and the last one closes the padding at 2048.
  for (std::size_t p = 1; p <= 2001; p += 100) expected.push_back(p);
  expected.push_back(2048);
  EXPECT_EQ(feeds, expected);
}

TEST(XmpPacketTest, PacketTrailerIsTheLastQualifyingInstruction) {
  // Spans: [0, 19) [19, 23) [23, 42) [42, 51), then a two-byte character.
  const std::string text = "<?xpacket end='w'?><x/><?xpacket end='r'?><?other?>\xC3\xA9";
  // Nodes are built by hand so that spans can be tried that a parse of the text would not give,
  // such as one that ends inside the two-byte character at 51.
  auto other = [](std::size_t start, std::size_t end) { return XmlNode{XmlOther{start, end}}; };
  std::vector<XmlNode> roots{
      other(0, 19),  // qualifies
      XmlNode{XmlElement{}},
      other(23, 42),  // qualifies, the last one that does
      other(42, 51),  // another instruction
      XmlNode{XmlText{"", 23, 42}},  // not an instruction
      other(23, 500),  // past the text
      other(23, 52),   // ends inside a character
      other(23, 35),   // shorter than the marker
  };
  EXPECT_EQ(packet_trailer_span(roots, text), (XmlSpan{23, 42}));
  // Only the first instruction and the element remain, so the search has to settle for the span at
  // 0.
  roots.resize(2);
  EXPECT_EQ(packet_trailer_span(roots, text), (XmlSpan{0, 19}));
  EXPECT_EQ(packet_trailer_span({other(42, 51), XmlNode{XmlText{"", 0, 13}}}, text), std::nullopt);
}

TEST(XmpPacketTest, LanguageAlternativesKeepOtherLanguagesAndFollowTheDefault) {
  // The old default is T1. "X-DEFAULT" is recognised in capitals and dropped, "en" repeats T1 and
  // so moves to T3, and "de" has a text of its own and keeps it. The entry without a language and
  // the one without a text are dropped.
  const std::vector<LanguageAlternativeEntry> entries{
      {"X-DEFAULT", "T1"}, {"en", "T1"}, {"de", "T2"}, {std::nullopt, "T1"}, {"fr", std::nullopt}};
  EXPECT_EQ(carry_language_alternatives(entries, "T1", "T3"),
            (Pairs{{"en", "T3"}, {"de", "T2"}}));
  // Without an old default, every kept entry keeps its own text.
  EXPECT_EQ(carry_language_alternatives(entries, std::nullopt, "T3"),
            (Pairs{{"en", "T1"}, {"de", "T2"}}));
  EXPECT_EQ(carry_language_alternatives({}, "T1", "T3"), Pairs{});
}

// The first top-level element; its tree stays for the whole run, as the element views it.
XmlElement element_at(std::string_view text) {
  // A deque does not move its elements when another is pushed, so views into earlier trees stay
  // valid; a vector could relocate them as it grows.
  static std::deque<XmlTree> trees;
  auto tree = build_xml_tree(text);
  EXPECT_TRUE(tree.has_value()) << text;
  if (tree) {
    trees.push_back(std::move(*tree));
    for (const XmlNode& node : trees.back().roots) {
      if (const XmlElement* element = node.element()) return *element;
    }
  }
  // Reached after a failed parse, already reported above, or when the text has no top-level
  // element.
  return XmlElement{};
}

TEST(XmpPacketTest, ValueTextPrefersTheDefaultLanguageWhenItIsText) {
  using P = PropertyValue;
  auto item = [](std::optional<std::string> lang, P value) { return ArrayItem{std::move(lang), std::move(value)}; };
  const P text{P::Text{"t"}};
  const P raw{P::Raw{"<r/>"}};
  // The default language is matched without regard to case and wins over the item in front of it.
  EXPECT_EQ(value_text(P{P::Array{ArrayKind::Alt, {item("en", P{P::Text{"e"}}), item("X-Default", P{P::Text{"d"}})}}}), "d");
  // When the default item is not text the result is empty; there is no fallback to the "en" item.
  EXPECT_EQ(value_text(P{P::Array{ArrayKind::Alt, {item("en", text), item("x-default", raw)}}}), std::nullopt);
  // With no default item the first one decides, so the raw second item does no harm.
  EXPECT_EQ(value_text(P{P::Array{ArrayKind::Seq, {item(std::nullopt, text), item("de", raw)}}}), "t");
  EXPECT_EQ(value_text(P{P::Array{ArrayKind::Bag, {}}}), std::nullopt);
  EXPECT_EQ(value_text(raw), std::nullopt);
}

TEST(XmpPacketTest, IndentationComesFromTheLineInFrontOfTheOffset) {
  const std::string text = "<a>\n  \t<b/><c/>\n   x <d/>";
  EXPECT_EQ(line_break_and_indent(text, text.find("<b/>")), "\n  \t");
  // <b/> stands between the line's white space and <c/>, so just the bare line feed is returned.
  EXPECT_EQ(line_break_and_indent(text, text.find("<c/>")), "\n");
  EXPECT_EQ(line_break_and_indent(text, 0), "\n");
  // In contrast to line_break_and_indent, this gives the line's leading white space even when
  // other text stands in front of the offset.
  EXPECT_EQ(line_indent_of(text, text.find("<c/>")), "\n  \t");
  EXPECT_EQ(line_indent_of(text, text.find("<d/>")), "\n   ");
}

TEST(XmpPacketTest, ClosingInsertionPointSitsAfterTheLastChild) {
  const std::string text =
      "<rdf:Description xmlns:rdf='urn:r' xmlns:p='urn:p'>\n   <p:a/>\n  <p:b>x</p:b>\n </rdf:Description>";
  const XmlElement element = element_at(text);
  const auto point = closing_insertion_point(text, element, nullptr);
  ASSERT_TRUE(point.has_value());
  // The 6 is the length of "</p:b>": the point lies directly after the last child, in front of the
  // white space that leads to the end tag.
  EXPECT_EQ(point->offset, text.find("</p:b>") + 6);
  // The children are indented differently on purpose: the three spaces are those of the first
  // child, not the two in front of the last.
  EXPECT_EQ(point->indentation, "\n   ");
  // The element's own declarations are part of the point's scope, even with a null parent scope.
  EXPECT_EQ(resolve_namespace_prefix(point->scope, "p"), "urn:p");

  const std::string empty = "  <e>\n  </e>";
  const auto none_inside = closing_insertion_point(empty, element_at(empty), nullptr);
  ASSERT_TRUE(none_inside.has_value());
  // Without children the point follows the start tag: two spaces and "<e>" make 5. The indentation
  // is the element's own two spaces plus one.
  EXPECT_EQ(none_inside->offset, 5u);
  EXPECT_EQ(none_inside->indentation, "\n   ");

  // A self-closing element has no inside to insert into, and an end tag with white space before
  // its ">" gives no point either.
  EXPECT_FALSE(closing_insertion_point("<e/>", element_at("<e/>"), nullptr).has_value());
  EXPECT_FALSE(closing_insertion_point("<e></e >", element_at("<e></e >"), nullptr).has_value());
}

TEST(XmpPacketTest, StructuresAreResourcesOrDescriptions) {
  const std::string rdf = " xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:p='urn:p'";
  const XmlElement resource = element_at("<p:s" + rdf + " rdf:parseType='Resource' p:f=' a '><p:f> b </p:f></p:s>");
  const auto container = struct_container(resource, nullptr);
  ASSERT_TRUE(container.has_value());
  // The container refers to the very element passed in, not to a copy, so that element has to
  // outlive it.
  EXPECT_EQ(container->element, &resource);
  // The field is present both as an attribute and as a child; the child's text wins, and it is
  // trimmed from " b " to "b".
  EXPECT_EQ(struct_field_text(*container->element, "urn:p", "f"), "b");
  EXPECT_EQ(struct_field_text(*container->element, "urn:p", "g"), std::nullopt);

  const XmlElement literal = element_at("<p:s" + rdf + " rdf:parseType='Literal'><p:f/></p:s>");
  EXPECT_FALSE(struct_container(literal, nullptr).has_value());
  // Here the rdf:Description child makes the structure, although the same parseType without such a
  // child gave none above.
  const XmlElement described = element_at(
      "<p:s" + rdf + " rdf:parseType='Literal'><rdf:Description xmlns:q='urn:q' p:f=' c '/></p:s>");
  const auto inner = struct_container(described, nullptr);
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(struct_field_text(*inner->element, "urn:p", "f"), "c");
  // The returned scope joins the Description's own declarations to those of the element around it,
  // so both prefixes resolve.
  EXPECT_EQ(resolve_namespace_prefix(inner->scope, "q"), "urn:q");
  EXPECT_EQ(resolve_namespace_prefix(inner->scope, "p"), "urn:p");
}

}  // namespace
}  // namespace osmirapdf::model
