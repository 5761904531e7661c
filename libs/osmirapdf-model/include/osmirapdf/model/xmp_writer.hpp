#pragma once

// Writing an XMP packet back with its pending edits. The writer changes as little as
// it can: it splices new text into the packet's own text, leaves every other byte
// where it was and absorbs the change in length in the trailing padding, so a packet
// that still fits keeps its exact length. Only where splicing cannot work (or the
// packet is read-only or was UTF-16) is the packet written whole, and even then every
// property the edits leave alone is copied byte for byte. Nothing the writer does not
// know is interpreted: unknown properties, forms and namespaces travel as text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/model/metadata_keys.hpp"
#include "osmirapdf/model/xmp_namespaces.hpp"
#include "osmirapdf/model/xmp_packet.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/date.hpp"

namespace osmirapdf::model {

// The 53-byte header of a new or wholly rewritten packet (its begin attribute holds
// the byte order mark) and the trailer of a writable one.
inline constexpr std::string_view kXmpPacketHeader =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
inline constexpr std::string_view kXmpPacketTrailer = "<?xpacket end=\"w\"?>";
static_assert(kXmpPacketHeader.size() == 53);

// A packet holding only dc:format "application/pdf" and 2048 padding characters.
ParsedPacket new_empty_packet();

// The same escaping for element content and attribute values: &, <, > and " as
// entities, tab, line feed and carriage return as character references, the
// characters XML 1.0 forbids dropped, everything else (the apostrophe too) as it is.
std::string escape_xml(std::string_view text);
// The same, appended to `out`.
void append_escaped_xml(std::string& out, std::string_view text);

// The XMP date form: "YYYY-MM-DDThh:mm:ss", then "Z" or "+hh:mm" when the date has a
// zone. Fractions of a second are never written.
std::string xmp_date_text(const syntax::PdfDate& date);

// The text of a simple value (a real in decimal notation, shortest, without ".0"; a
// boolean "True" or "False"); none for langAlt, seq and bag, and for a real that is
// not finite.
std::optional<std::string> xmp_value_text(const XmpValue& value);

// A text as it is, a list joined with "; ", a date in the XMP form.
std::string entry_value_text(const MetadataValue& value);

// Prefix choices at a place: the scope there and the declarations still to be
// written there, to which a choice may add one.
//
// The preferred prefix, else it followed by 1, 2, ... up to 65535, whichever is first
// neither bound nor newly declared; the empty prefix when none is free.
std::string free_prefix(const NamespaceScope& scope, std::span<const NamespaceDecl> new_declarations,
                        std::string_view preferred);
// A prefix already bound to the URI, else a free one with a new declaration.
std::string prefix_for_namespace(const NamespaceScope& scope, std::vector<NamespaceDecl>& new_declarations,
                                 std::string_view uri, std::string_view preferred);
// As prefix_for_namespace for RDF, except that a shared key's value may use the
// empty prefix where RDF is the default namespace.
std::string rdf_prefix(const NamespaceScope& scope, std::vector<NamespaceDecl>& new_declarations,
                       bool shared_key);
// ` xmlns:p="uri"` for each declaration in order (` xmlns="uri"` for the empty prefix).
std::string namespace_declarations_text(std::span<const NamespaceDecl> declarations);
// The same, appended to `out`.
void append_namespace_declarations(std::string& out, std::span<const NamespaceDecl> declarations);

// The first block that itself declares the URI; block 0 when none does.
std::size_t block_for_namespace(const ParsedPacket& packet, std::string_view uri);

// (language, text) items written after the x-default item of a language alternative.
using LanguageItems = std::vector<std::pair<std::string, std::string>>;

// The items of the packet's property for the key that a new default text keeps: each
// with a language other than x-default and a text value; one whose text was the old
// default takes the new text.
LanguageItems kept_language_items(const ParsedPacket& packet, const MetadataKeyInfo& key,
                                  const MetadataValue& value);

// One change the writer makes: a metadata key's (with its row) or a property's.
struct PendingEdit {
  const MetadataKeyInfo* key = nullptr;  // none for a property edit
  // A key edit sets a MetadataValue, a property edit an XmpValue; none is a removal.
  std::variant<std::monostate, MetadataValue, XmpValue> value;
  std::string namespace_uri;
  std::string name;
  std::string preferred_prefix;

  bool is_set() const { return !std::holds_alternative<std::monostate>(value); }
};

// The key edits in key order, then the property edits in (namespace, name) order.
std::vector<PendingEdit> pending_edits(const PacketEdits& edits);

// The whole element of a property that an edit sets, on one line: a shared key's
// value in its key's form (a language alternative with the kept items after its
// x-default item), a property's value in its own. `edit` must be a set.
std::string property_element(std::string_view qualified, std::span<const NamespaceDecl> new_declarations,
                             const PendingEdit& edit, std::string_view rdf, const LanguageItems& kept);

// New text for the span [start, end) of the old text; a pure insertion when empty.
struct TextSplice {
  std::string text;
  XmlSpan span;
};

// Why a packet was written whole rather than spliced.
enum class WholeRewriteReason : std::uint8_t {
  Utf16Source,          // it was read from UTF-16 and comes out as UTF-8
  ReadOnly,             // its trailer says end="r"
  BlockOutOfRange,      // a property names a block that does not exist
  NoBlock,              // a new property has no block to go into
  SelfClosingBlockEnd,  // a self-closing block that does not end in "/>"
  OverlappingSplices,
  SpliceIntoPadding,
  SplitCharacter,       // a splice offset inside a UTF-8 sequence
};

// One property this write set, with the prefix it was written with.
struct WrittenProperty {
  PendingEdit edit;
  std::string prefix;
};

struct WriterReport {
  syntax::Bytes bytes;
  std::vector<WrittenProperty> written;  // in the order they were written
  bool rewritten_whole = false;
  // Why, when rewritten whole: for tests and diagnostics, never a failure.
  std::optional<WholeRewriteReason> whole_rewrite_reason;
};

// The packet's bytes with its pending edits applied; the source bytes unchanged when
// there are none and the rewrite flag is clear. Never fails.
WriterReport write_packet(const ParsedPacket& packet);

}  // namespace osmirapdf::model
