/*
 * Text-level helpers for reading and rebuilding an XMP packet: namespace lookup, padding, finding
 * the closing processing instruction and carrying language alternatives over. Namespace scopes
 * form a chain through enclosing, searched from the innermost outwards. next_namespace_scope
 * checks its candidates with resolve_namespace_prefix, so both agree on which declaration is in
 * force. The namespace functions return views, not copies, so the scope chain must outlive what
 * they return.
 */
#include "osmirapdf/xmp_packet.hpp"

namespace osmirapdf {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A position that does not fall inside a UTF-8 sequence.
bool on_character_boundary(std::string_view text, std::size_t pos) {
  if (pos == 0 || pos == text.size()) return true;
  if (pos > text.size()) return false;
  return (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

}  // namespace

std::string qualified_name(std::optional<std::string_view> prefix, std::string_view local) {
  // An absent and an empty prefix both give the bare local name, never a name with a leading
  // colon.
  if (!prefix || prefix->empty()) return std::string(local);
  std::string name;
  name.reserve(prefix->size() + 1 + local.size());
  name += *prefix;
  name += ':';
  name += local;
  return name;
}

std::optional<std::string_view> resolve_namespace_prefix(const NamespaceScope* innermost,
                                                         std::string_view prefix) {
  if (prefix == "xml") return kXmlNamespace;
  for (const NamespaceScope* scope = innermost; scope; scope = scope->enclosing) {
    const auto& decls = scope->declarations;
    // Searching backwards lets the later of two declarations of one prefix in the same scope win.
    for (auto it = decls.rbegin(); it != decls.rend(); ++it) {
      if (it->prefix == prefix) return std::string_view(it->name);
    }
  }
  // An undeclared empty prefix means "no namespace", which is a valid answer; any other undeclared
  // prefix is reported as nullopt.
  if (prefix.empty()) return std::string_view();
  return std::nullopt;
}

// The walk keeps its place between calls, so each call goes on after the prefix returned last.
// Once the outermost scope is used up, scope_ is null and further calls return nullopt.
std::optional<std::string_view> next_namespace_scope(NamespaceScopeWalk& walk,
                                                     std::string_view wanted) {
  while (walk.scope_) {
    while (walk.remaining_ > 0) {
      --walk.remaining_;
      const NamespaceDeclaration& decl = walk.scope_->declarations[walk.remaining_];
      if (decl.prefix.empty()) continue;
      // Resolving again from the innermost scope rejects shadowed prefixes: if an outer scope
      // binds p to X and an inner one binds p to Y, a search for X passes over p.
      if (resolve_namespace_prefix(walk.innermost_, decl.prefix) == wanted) {
        return std::string_view(decl.prefix);
      }
    }
    walk.scope_ = walk.scope_->enclosing;
    walk.remaining_ = walk.scope_ ? walk.scope_->declarations.size() : 0;
  }
  return std::nullopt;
}

// Both ends are inclusive. With first 99, last 102 and newline_at 102 the result is two spaces
// (99, 100) and two newlines (101, 102).
std::string xmp_padding(std::size_t first, std::size_t last, std::size_t newline_at) {
  std::string out;
  if (last < first) return out;
  out.reserve(last - first + 1);
  // Stepping up to last inclusive without computing last + 1, which may overflow.
  for (std::size_t pos = first;; ++pos) {
    out += (pos % 100 == 1 || pos == newline_at) ? '\n' : ' ';
    if (pos == last) break;
  }
  return out;
}

// Takes events from the back, so the last matching instruction wins. The match and everything
// after it are removed from the caller's vector; with no match the vector ends up empty.
std::optional<XmlSpan> find_xpacket_end(std::vector<XmlEvent>& events, std::string_view text) {
  static constexpr std::string_view kEnd = "<?xpacket end";
  while (!events.empty()) {
    const XmlEvent event = events.back();
    events.pop_back();
    if (event.kind != XmlEventKind::ProcessingInstruction) continue;
    const XmlSpan span = event.span;
    // Checked before the subtraction and substr below: a reversed span would wrap around, and
    // substr throws on a start past the end.
    if (span.start > span.end || span.end > text.size()) continue;
    if (!on_character_boundary(text, span.start) || !on_character_boundary(text, span.end)) {
      continue;
    }
    if (span.end - span.start < kEnd.size()) continue;
    if (text.substr(span.start, kEnd.size()) != kEnd) continue;
    return span;
  }
  return std::nullopt;
}

// Entries without a language or text are dropped, and so is x-default in any letter case. A text
// equal to the old default follows the change: with old "A" and new "B", en "A" becomes en "B"
// while fr "C" stays. Without an old default no text is replaced.
std::vector<std::pair<std::string, std::string>> carry_language_alternatives(
    const std::vector<LanguageAlternativeEntry>& entries,
    std::optional<std::string_view> old_default, std::string_view new_default) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const LanguageAlternativeEntry& entry : entries) {
    if (!entry.language || !entry.text) continue;
    if (equals_ignoring_ascii_case(*entry.language, "x-default")) continue;
    const bool was_default = old_default && *entry.text == *old_default;
    out.emplace_back(std::string(*entry.language),
                     std::string(was_default ? new_default : *entry.text));
  }
  return out;
}

}  // namespace osmirapdf
