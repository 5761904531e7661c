/*
 * Answers the XML name and namespace questions that reading and writing XMP raise: which
 * characters and names are legal, what a prefix is bound to, and which prefix can stand for a URI.
 * Scopes form a linked chain from the innermost element outward. Adding a scope puts a new link in
 * front and shares the parent, and lookups walk from the newest declaration to the oldest, so an
 * inner binding hides an outer one. Both prefix searches rest on that lookup.
 */
#include "osmirapdf/model/xmp_namespaces.hpp"

#include <utility>

#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

std::optional<std::string_view> well_known_namespace(std::string_view prefix) {
  for (const WellKnownPrefix& known : kWellKnownPrefixes) {
    if (known.prefix == prefix) return known.uri;
  }
  return std::nullopt;
}

// Tab, line feed and carriage return are the control characters below 0x20 that pass.
bool is_forbidden_xml_char(char32_t c) {
  return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0xFFFE || c == 0xFFFF;
}

bool is_name_start_char(char32_t c) {
  if (c < 0x80) {
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }
  // The gaps matter: 0xD7 and 0xF7 are the multiplication and division signs and 0x37E is the
  // Greek question mark, none of which may start a name.
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

namespace {

bool is_name_char(char32_t c) {
  return is_name_start_char(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

bool is_xml_name(std::string_view name) {
  if (name.empty()) return false;
  bool first = true;
  while (!name.empty()) {
    const syntax::Utf8Unit unit = syntax::utf8_decode_unit(name);
    if (!unit.valid) return false;
    if (!(first ? is_name_start_char(unit.code_point) : is_name_char(unit.code_point)))
      return false;
    first = false;
    name.remove_prefix(unit.length);
  }
  return true;
}

// The colon needs its own test because is_xml_name accepts it: "rdf:li" is an XML name but not an
// NCName.
bool is_ncname(std::string_view name) {
  return name.find(':') == std::string_view::npos && is_xml_name(name);
}

NamespaceScope push_scope(NamespaceScope parent, std::span<const NamespaceDecl> declarations) {
  // An element without declarations adds no link, so a null parent stays null.
  if (declarations.empty()) return parent;
  return std::make_shared<const NamespaceLink>(
      NamespaceLink{{declarations.begin(), declarations.end()}, std::move(parent)});
}

std::optional<std::string_view> resolve_namespace_prefix(const NamespaceScope& scope,
                                                         std::string_view prefix) {
  // Tested before the chain, so no declaration can rebind this prefix.
  if (prefix == "xml") return xmp_ns::kXml;
  for (const NamespaceLink* link = scope.get(); link; link = link->parent.get()) {
    const auto& decls = link->declarations;
    for (auto it = decls.rbegin(); it != decls.rend(); ++it) {
      if (it->prefix == prefix) return std::string_view(it->uri);
    }
  }
  // No default namespace is an answer, the empty URI, while an undeclared prefix gives nullopt.
  if (prefix.empty()) return std::string_view();
  return std::nullopt;
}

std::optional<std::string> next_namespace_scope(const NamespaceScope& scope,
                                                std::span<const NamespaceDecl> extra,
                                                std::string_view uri) {
  const NamespaceScope place = push_scope(scope, extra);
  // A declaration counts only if its prefix still resolves to the URI from the innermost place.
  // With an outer a bound to U and an inner a bound to V, a search for U passes over a. The empty
  // prefix is refused because attributes can't use it.
  auto bound_here = [&](const NamespaceDecl& decl) {
    return !decl.prefix.empty() && resolve_namespace_prefix(place, decl.prefix) == uri;
  };
  for (const NamespaceLink* link = scope.get(); link; link = link->parent.get()) {
    const auto& decls = link->declarations;
    for (auto it = decls.rbegin(); it != decls.rend(); ++it) {
      if (bound_here(*it)) return it->prefix;
    }
  }
  for (auto it = extra.rbegin(); it != extra.rend(); ++it) {
    if (bound_here(*it)) return it->prefix;
  }
  return std::nullopt;
}

std::optional<std::string> prefix_candidate(const NamespaceScope& scope,
                                            std::span<const NamespaceDecl> new_declarations,
                                            std::string_view preferred, std::uint32_t n) {
  std::string prefix(preferred);
  if (n != 0) prefix += std::to_string(n);
  const auto bound = resolve_namespace_prefix(scope, prefix);
  // A prefix bound to the empty URI counts as free, like an unbound one.
  if (bound && !bound->empty()) return std::nullopt;
  for (const NamespaceDecl& decl : new_declarations) {
    if (decl.prefix == prefix) return std::nullopt;
  }
  return prefix;
}

std::string qualified_name(std::string_view prefix, std::string_view local) {
  if (prefix.empty()) return std::string(local);
  std::string name;
  name.reserve(prefix.size() + 1 + local.size());
  name += prefix;
  name += ':';
  name += local;
  return name;
}

}  // namespace osmirapdf::model
