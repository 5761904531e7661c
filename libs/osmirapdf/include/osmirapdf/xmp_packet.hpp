#pragma once

// Small pieces of XML and of the XMP packet's wrapper that the XMP reader and
// writer share: qualified names, namespace scopes, the packet's padding, the
// closing xpacket instruction, and the other languages of a language alternative.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace osmirapdf {

// The namespace that the "xml" prefix is bound to, whatever a document declares.
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// One xmlns or xmlns:prefix attribute. The prefix is empty for the default
// namespace; an empty name is no namespace.
struct NamespaceDeclaration {
  std::string prefix;
  std::string name;
};

// The declarations made on one element, in document order. Scopes chain from the
// innermost element outwards; the enclosing scope must outlive this one.
struct NamespaceScope {
  std::vector<NamespaceDeclaration> declarations;
  const NamespaceScope* enclosing = nullptr;
};

// "prefix:local", or the local name alone when there is no prefix (an empty
// prefix is the default namespace, which is written without one).
std::string qualified_name(std::optional<std::string_view> prefix, std::string_view local);

// The namespace the prefix is bound to as seen from the innermost scope (which
// may be null: no declarations at all). The empty prefix without a declaration
// gives the empty namespace; any other unbound prefix gives nothing. The view
// points into the scopes or at kXmlNamespace.
std::optional<std::string_view> resolve_namespace_prefix(const NamespaceScope* innermost,
                                                         std::string_view prefix);

// Where a search for prefixes bound to a namespace stopped: declarations are
// walked from the innermost scope outwards, each scope's from its last to its
// first.
class NamespaceScopeWalk {
 public:
  explicit NamespaceScopeWalk(const NamespaceScope* innermost)
      : innermost_(innermost),
        scope_(innermost),
        remaining_(innermost ? innermost->declarations.size() : 0) {}

  friend std::optional<std::string_view> next_namespace_scope(NamespaceScopeWalk& walk,
                                                              std::string_view wanted);

 private:
  const NamespaceScope* innermost_;
  const NamespaceScope* scope_;
  std::size_t remaining_;  // declarations of scope_ not yet looked at
};

// The next non-empty prefix that, seen from the innermost scope, is bound to
// exactly the wanted namespace; nothing once the chain is exhausted. A prefix
// that an inner scope rebinds elsewhere is never offered.
std::optional<std::string_view> next_namespace_scope(NamespaceScopeWalk& walk,
                                                     std::string_view wanted);

// The packet's whitespace padding: one character for each position from first to
// last inclusive, a line feed where the position modulo 100 is 1 or the position
// is newline_at, else a space. Empty when last is below first.
std::string xmp_padding(std::size_t first, std::size_t last, std::size_t newline_at);

// The packet writer's initial padding: positions 1 to 2048, the last a line feed.
inline std::string xmp_empty_packet_padding() { return xmp_padding(1, 2048, 2048); }

// A byte range [start, end) of the packet text.
struct XmlSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const XmlSpan&, const XmlSpan&) = default;
};

enum class XmlEventKind {
  StartElement,
  EndElement,
  EmptyElement,
  Text,
  CData,
  Comment,
  ProcessingInstruction,
  Declaration,
  Doctype,
};

// One piece of markup as the XMP reader tokenised it.
struct XmlEvent {
  XmlEventKind kind = XmlEventKind::Text;
  XmlSpan span;
};

// The span of the closing "<?xpacket end" instruction: the last processing
// instruction whose span lies inside the text on character boundaries and begins
// with those 13 bytes. Events are taken off the back of the list as they are
// looked at; the qualifying one is consumed too, and when none qualifies the list
// ends up empty.
std::optional<XmlSpan> find_xpacket_end(std::vector<XmlEvent>& events, std::string_view text);

// One item of a language alternative (an rdf:Alt with xml:lang).
struct LanguageAlternativeEntry {
  std::optional<std::string_view> language;
  // The item's value when it is plain text; nothing when it is a structured value.
  std::optional<std::string_view> text;
};

// The (language, text) pairs to write after a new default text, in entry order:
// entries without a language, with a structured value, or for "x-default" (in any
// ASCII case) are dropped; an entry whose text equals the old default takes the
// new default.
std::vector<std::pair<std::string, std::string>> carry_language_alternatives(
    const std::vector<LanguageAlternativeEntry>& entries,
    std::optional<std::string_view> old_default, std::string_view new_default);

}  // namespace osmirapdf
