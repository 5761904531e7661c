#pragma once

// The namespaces XMP metadata is read and written in, the names XML allows, and the
// scopes of namespace declarations that prefixes resolve through.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf::model {

namespace xmp_ns {
inline constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// The namespace that the "xml" prefix is bound to, whatever a packet declares.
inline constexpr std::string_view kXml = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmpMeta = "adobe:ns:meta/";
inline constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kXmpBasic = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kPdf = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view kXmpMediaManagement = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr std::string_view kPdfaId = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr std::string_view kPdfuaId = "http://www.aiim.org/pdfua/ns/id/";
inline constexpr std::string_view kPdfaExtension = "http://www.aiim.org/pdfa/ns/extension/";
inline constexpr std::string_view kPdfaSchema = "http://www.aiim.org/pdfa/ns/schema#";
inline constexpr std::string_view kPdfaProperty = "http://www.aiim.org/pdfa/ns/property#";
inline constexpr std::string_view kPdfaType = "http://www.aiim.org/pdfa/ns/type#";
inline constexpr std::string_view kPdfaField = "http://www.aiim.org/pdfa/ns/field#";
}  // namespace xmp_ns

// The namespaces in which no property may be set.
inline constexpr std::array<std::string_view, 8> kReservedNamespaces = {
    xmp_ns::kRdf,           xmp_ns::kXml,         xmp_ns::kXmpMeta,       xmp_ns::kPdfaExtension,
    xmp_ns::kPdfaSchema,    xmp_ns::kPdfaProperty, xmp_ns::kPdfaType,     xmp_ns::kPdfaField,
};

struct WellKnownPrefix {
  std::string_view prefix;
  std::string_view uri;
};

// The prefixes a packet may use without declaring them, in the order they are tried.
inline constexpr std::array<WellKnownPrefix, 8> kWellKnownPrefixes = {{
    {"xap", xmp_ns::kXmpBasic},
    {"xapMM", xmp_ns::kXmpMediaManagement},
    {"dc", xmp_ns::kDublinCore},
    {"xmp", xmp_ns::kXmpBasic},
    {"pdf", xmp_ns::kPdf},
    {"xmpMM", xmp_ns::kXmpMediaManagement},
    {"pdfaid", xmp_ns::kPdfaId},
    {"pdfuaid", xmp_ns::kPdfuaId},
}};

// The namespace of a well-known prefix (compared byte for byte), or none.
std::optional<std::string_view> well_known_namespace(std::string_view prefix);

// The characters XML 1.0 forbids in a document: the C0 controls but tab, line feed
// and carriage return, and U+FFFE and U+FFFF.
bool is_forbidden_xml_char(char32_t c);

// XML 1.0 (fifth edition) NameStartChar.
bool is_name_start_char(char32_t c);
// The Name production over UTF-8 text; ill-formed UTF-8 is no name.
bool is_xml_name(std::string_view name);
// A Name without a colon.
bool is_ncname(std::string_view name);

// One xmlns or xmlns:prefix attribute. The prefix is empty for the default namespace;
// only a default declaration may have an empty URI (it undeclares the default).
struct NamespaceDecl {
  std::string prefix;
  std::string uri;
  friend bool operator==(const NamespaceDecl&, const NamespaceDecl&) = default;
};

// One link of a chain of declaration scopes: the declarations of one element in
// source order and the scope around it. Links are shared and never changed, so a
// scope taken from a parse stays valid for as long as anyone holds it.
struct NamespaceLink;
using NamespaceScope = std::shared_ptr<const NamespaceLink>;

struct NamespaceLink {
  std::vector<NamespaceDecl> declarations;
  NamespaceScope parent;
};

// The scope inside an element that makes these declarations: the parent itself when
// there are none.
NamespaceScope push_scope(NamespaceScope parent, std::span<const NamespaceDecl> declarations);

// What a prefix is bound to: "xml" always to the XML namespace; otherwise the
// innermost declaration (the last one within a link). The empty prefix without a
// declaration gives the empty namespace; any other undeclared prefix gives none. The
// view points into the scope or at a constant.
std::optional<std::string_view> resolve_namespace_prefix(const NamespaceScope& scope,
                                                         std::string_view prefix);

// A non-empty prefix bound to the URI at the place where `extra` is declared inside
// the scope: the scope's declarations innermost first and last first, then those of
// `extra` last first. A prefix counts only when, resolved there, it still gives the
// URI.
std::optional<std::string> next_namespace_scope(const NamespaceScope& scope,
                                                std::span<const NamespaceDecl> extra,
                                                std::string_view uri);

// The n-th prefix to try for a new declaration: the preferred prefix for n = 0, else
// the prefix followed by n in decimal; none when that prefix is already bound to a
// non-empty URI at that place or taken by one of the new declarations.
std::optional<std::string> prefix_candidate(const NamespaceScope& scope,
                                            std::span<const NamespaceDecl> new_declarations,
                                            std::string_view preferred, std::uint32_t n);

// "prefix:local", or the local name alone when the prefix is empty.
std::string qualified_name(std::string_view prefix, std::string_view local);

}  // namespace osmirapdf::model
