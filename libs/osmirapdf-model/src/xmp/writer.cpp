/*
 * Turns a parsed XMP packet and its pending edits into packet bytes. write_packet returns the
 * source as it is when nothing is pending; otherwise it flattens the edits into a work list and
 * has PatchPath splice them into the old text, so that the rest stays byte for byte. If patching
 * is ruled out or gives up with a reason, rewrite_whole builds a new packet from the parsed spans.
 * Both routes format properties with property_element and record the prefixes they used, because
 * the PDF/A descriptions are worked out from that record and so must come after the edits.
 */
#include "osmirapdf/model/xmp_writer.hpp"

#include <algorithm>
#include <expected>

#include "osmirapdf/model/pdfa_claim.hpp"
#include "osmirapdf/model/pdfa_extension.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

namespace {

constexpr std::string_view kXmpMetaStart = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
constexpr std::string_view kXmpMetaEnd = "</x:xmpmeta>";
// Used just to size reserve calls; the padding itself comes from new_padding(), so a mismatch
// would cost a reallocation and not change the output.
constexpr std::size_t kNewPadding = 2048;  // as xmp_empty_packet_padding() gives

// Built on first use and then shared, so the returned reference stays valid for the rest of the
// program.
const std::string& new_padding() {
  static const std::string padding = xmp_empty_packet_padding();
  return padding;
}

// Pads to two digits, so 7 becomes 07; a value of 100 or more would keep all its digits.
void append_two_digits(std::string& out, unsigned value) {
  if (value < 10) out += '0';
  syntax::append_uint64(out, value);
}

bool is_default_language(std::string_view language) {
  return syntax::equals_ignoring_ascii_case(language, "x-default");
}

// Returns the first match in list order, the same one PatchPath::apply keeps when a property
// occurs more than once, or null when there is none.
const PacketProperty* first_property(const ParsedPacket& packet, std::string_view xmp_namespace,
                                     std::string_view name) {
  for (const PacketProperty& property : packet.properties) {
    if (property.namespace_uri == xmp_namespace && property.local_name == name) return &property;
  }
  return nullptr;
}

// "<li>text</li>", or with xml:lang.
void append_item(std::string& out, std::string_view li, std::optional<std::string_view> language,
                 std::string_view text) {
  // The text and language are escaped here, but li is written as given and must already be a
  // qualified name.
  out += '<';
  out += li;
  if (language) {
    out += " xml:lang=\"";
    append_escaped_xml(out, *language);
    out += '"';
  }
  out += '>';
  append_escaped_xml(out, text);
  out += "</";
  out += li;
  out += '>';
}

// The URI sits in an attribute of an empty element, so the item has no text content.
void append_resource_item(std::string& out, std::string_view li, std::string_view resource,
                          std::string_view uri) {
  out += '<';
  out += li;
  out += ' ';
  out += resource;
  out += "=\"";
  append_escaped_xml(out, uri);
  out += "\"/>";
}

void append_open(std::string& out, std::string_view name) {
  out += '<';
  out += name;
  out += '>';
}

void append_close(std::string& out, std::string_view name) {
  out += "</";
  out += name;
  out += '>';
}

// Both accessors return null for an edit that holds neither kind of value, which is how
// pending_edits marks a removal.
const MetadataValue* key_value(const PendingEdit& edit) { return std::get_if<MetadataValue>(&edit.value); }
const XmpValue* property_value(const PendingEdit& edit) { return std::get_if<XmpValue>(&edit.value); }

// True just for key edits that set a value; kept_items_for relies on this before it dereferences
// both the key and the value.
bool is_language_alternative_key(const PendingEdit& edit) {
  return edit.key != nullptr && edit.key->form == XmpForm::LanguageAlternative && key_value(edit) != nullptr;
}

// The text an attribute can hold, when the value needs no element.
std::optional<std::string> simple_text(const PendingEdit& edit) {
  if (const MetadataValue* value = key_value(edit)) {
    // The other key forms are written as RDF arrays, which an attribute cannot hold.
    if (edit.key != nullptr && (edit.key->form == XmpForm::Text || edit.key->form == XmpForm::Date))
      return entry_value_text(*value);
    return std::nullopt;
  }
  if (const XmpValue* value = property_value(edit)) {
    // A URI does have text, but property_element writes it as a resource attribute, so it must not
    // be treated as plain text here.
    if (std::holds_alternative<XmpValue::Uri>(value->value)) return std::nullopt;
    return xmp_value_text(*value);
  }
  return std::nullopt;
}

LanguageItems kept_items_for(const ParsedPacket& packet, const PendingEdit& edit) {
  if (!is_language_alternative_key(edit)) return {};
  return kept_language_items(packet, *edit.key, *key_value(edit));
}

// Whether an edit of the work list sets or removes the property.
bool touched_by(std::span<const PendingEdit> work, const PacketProperty& property) {
  return std::ranges::any_of(work, [&](const PendingEdit& edit) {
    return edit.namespace_uri == property.namespace_uri && edit.name == property.local_name;
  });
}

// Additions to one description block, gathered until close_blocks. Several edits can add to the
// same block, and its start tag should be opened and extended just once.
struct BlockWork {
  std::vector<NamespaceDecl> declarations;  // onto the block's start tag
  std::string insertion;                    // after its last element child
};

// Edits the packet by collecting splices whose offsets all refer to the old text, then applying
// them in one pass; no offset has to be shifted while edits are still being gathered. It holds
// references and views into the packet and the work list, so both must outlive it. An object is
// good for one run, since run moves its results out.
class PatchPath {
 public:
  PatchPath(const ParsedPacket& packet, std::span<const PendingEdit> work, PdfaMode mode)
      : packet_(packet), text_(packet.text), work_(work), mode_(mode), blocks_(packet.blocks.size()) {}

  // The order matters: describe needs the written_ list that apply fills, and may itself add to a
  // block, so close_blocks must come after both. Any step may return a reason, upon which the
  // caller falls back to the whole rewrite; the packet is held const, so nothing has to be undone.
  std::expected<WriterReport, WholeRewriteReason> run(const std::optional<XmlSpan>& trailer) {
    for (const PendingEdit& edit : work_) {
      if (auto failed = apply(edit)) return std::unexpected(*failed);
    }
    if (auto failed = describe()) return std::unexpected(*failed);
    if (auto failed = close_blocks()) return std::unexpected(*failed);
    replace_header();
    // At equal starts the shorter span goes first: an insertion at 120 must precede a replacement
    // of 120 to 140, or rebuild would see an overlap. The sort is stable so that several
    // insertions at one offset keep the order in which they were added.
    std::ranges::stable_sort(splices_, [](const TextSplice& a, const TextSplice& b) {
      return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
    });
    auto bytes = rebuild(trailer);
    if (!bytes) return std::unexpected(bytes.error());
    return WriterReport{std::move(*bytes), std::move(written_), false, std::nullopt};
  }

 private:
  // The cut begins at removal_start, whereas a replacement begins at span.start.
  void remove(const PacketProperty& property) {
    splices_.push_back({"", {property.removal_start, property.span.end}});
  }

  // Plans the splices for one edit; an empty result means success. The first match is replaced
  // where it stands if its form can hold the new value, and otherwise removed and added again as
  // an element. A property not yet present is added to a block.
  std::optional<WholeRewriteReason> apply(const PendingEdit& edit) {
    std::vector<const PacketProperty*> matches;
    for (const PacketProperty& property : packet_.properties) {
      if (property.namespace_uri == edit.namespace_uri && property.local_name == edit.name)
        matches.push_back(&property);
    }
    // Later duplicates go for a set as well as for a removal: of three matches, the second and
    // third are cut and the first carries the new value.
    for (std::size_t i = 1; i < matches.size(); ++i) remove(*matches[i]);
    if (!edit.is_set()) {
      if (!matches.empty()) remove(*matches.front());
      return std::nullopt;
    }
    if (matches.empty()) {
      if (packet_.blocks.empty()) return WholeRewriteReason::NoBlock;
      // With no match to take a place from, the property goes to the block that declares its
      // namespace, or to the first block.
      add(block_for_namespace(packet_, edit.namespace_uri), edit);
      return std::nullopt;
    }
    const PacketProperty& match = *matches.front();
    if (match.block >= packet_.blocks.size()) return WholeRewriteReason::BlockOutOfRange;
    const DescriptionBlock& block = packet_.blocks[match.block];
    const std::optional<std::string> text = simple_text(edit);
    if (match.form == PropertyForm::Attribute && text) {
      // The last character of the span is the closing quote, so the new value keeps the quote
      // style of the old attribute.
      const char quote = match.span.end > match.span.start ? text_[match.span.end - 1] : '"';
      std::string value;
      // escape_xml leaves apostrophes alone, which suits double quotes; inside single quotes an
      // apostrophe would end the value early, so it becomes an entity here.
      for (const char c : escape_xml(*text)) {
        if (c == '\'' && quote == '\'') {
          value += "&apos;";
        } else {
          value += c;
        }
      }
      splices_.push_back({qualified_name(match.prefix, edit.name) + "=" + quote + value + quote, match.span});
      written_.push_back({edit, std::string(match.prefix)});
      return std::nullopt;
    }
    if (match.form == PropertyForm::Element) {
      // The new element replaces the old start tag too, so the declarations that stood on it are
      // carried over; the prefix may depend on them.
      std::vector<NamespaceDecl> declarations(match.declarations.begin(), match.declarations.end());
      // The parser can accept a prefix that was not declared, so the declaration is added here if
      // the prefix does not resolve.
      if (!resolve_namespace_prefix(push_scope(block.scope, match.declarations), match.prefix))
        declarations.push_back({std::string(match.prefix), edit.namespace_uri});
      // This call may append an RDF declaration to the list, so it has to run before
      // property_element writes that list into the start tag.
      const std::string rdf = rdf_prefix(block.scope, declarations, edit.key != nullptr);
      splices_.push_back({property_element(qualified_name(match.prefix, edit.name), declarations, edit, rdf,
                                           kept_items_for(packet_, edit)),
                          match.span});
      written_.push_back({edit, std::string(match.prefix)});
      return std::nullopt;
    }
    // An attribute cannot hold the new value: the property moves into an element.
    remove(match);
    // The element stays in the block that held the attribute, even if another block declares the
    // namespace.
    add(match.block, edit);
    return std::nullopt;
  }

  // A new namespace declaration goes onto the block's start tag through work.declarations, so
  // later additions to the block reuse its prefix. The block must exist, as index is not checked
  // here.
  void add(std::size_t index, const PendingEdit& edit) {
    const DescriptionBlock& block = packet_.blocks[index];
    BlockWork& work = blocks_[index];
    const std::string prefix =
        prefix_for_namespace(block.scope, work.declarations, edit.namespace_uri, edit.preferred_prefix);
    // An RDF declaration, if one is needed, goes onto the property element itself and not onto the
    // block.
    std::vector<NamespaceDecl> own;
    const std::string rdf = rdf_prefix(push_scope(block.scope, work.declarations), own, edit.key != nullptr);
    work.insertion += block.child_indentation;
    // No language items are passed because add runs only when there is no first match or when that
    // match is not an element.
    work.insertion += property_element(qualified_name(prefix, edit.name), own, edit, rdf, {});
    written_.push_back({edit, prefix});
  }

  // Adds the PDF/A extension descriptions the packet needs after the edits. Those that fit into
  // the existing extension text become insertions there; the leftovers go into a new schemas
  // property in a block.
  std::optional<WholeRewriteReason> describe() {
    if (mode_ == PdfaMode::None) return std::nullopt;
    const auto descriptions = describe_properties(packet_, work_, written_, mode_);
    ExtensionPlacement placement = place_descriptions(packet_.extension, descriptions);
    // The span is empty, so the splice inserts text without replacing any.
    for (DescriptionInsertion& insertion : placement.insertions)
      splices_.push_back({std::move(insertion.text), {insertion.offset, insertion.offset}});
    if (placement.leftovers.empty()) return std::nullopt;
    if (packet_.blocks.empty()) return WholeRewriteReason::NoBlock;
    const std::size_t index = block_for_namespace(packet_, xmp_ns::kPdfaExtension);
    const DescriptionBlock& block = packet_.blocks[index];
    BlockWork& work = blocks_[index];
    work.insertion += block.child_indentation;
    // The scope includes the declarations that earlier edits queued for this block, so their
    // prefixes count as bound.
    work.insertion += schemas_property(placement.leftovers, push_scope(block.scope, work.declarations));
    return std::nullopt;
  }

  // Turns the gathered work of each block into splices, once all additions are known. Blocks
  // without work get no splice and stay as they were.
  std::optional<WholeRewriteReason> close_blocks() {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      BlockWork& work = blocks_[i];
      if (work.declarations.empty() && work.insertion.empty()) continue;
      const DescriptionBlock& block = packet_.blocks[i];
      std::string declarations = namespace_declarations_text(work.declarations);
      if (block.self_closing) {
        // A self-closing tag has to be opened up to take children, which means replacing its last
        // two bytes: for an end of 100, bytes 98 and 99. The bounds are tested first because the
        // subtraction would wrap and the substr could throw.
        if (block.end < 2 || block.end > text_.size() || text_.substr(block.end - 2, 2) != "/>")
          return WholeRewriteReason::SelfClosingBlockEnd;
        std::string closed = std::move(declarations);
        // The queued declarations come before this bracket, so they end up inside the start tag.
        closed += '>';
        closed += work.insertion;
        closed += block.indentation;
        append_close(closed, block.qname);
        splices_.push_back({std::move(closed), {block.end - 2, block.end}});
      } else {
        // start_tag_end lies one past the closing bracket: for 80, the declarations go in at 79,
        // just before the bracket at that offset.
        const std::size_t tag_end = block.start_tag_end - 1;
        splices_.push_back({std::move(declarations), {tag_end, tag_end}});
        splices_.push_back({std::move(work.insertion), {block.insertion_offset, block.insertion_offset}});
      }
    }
    return std::nullopt;
  }

  // A header that states a length or an encoding would lie after the splice.
  void replace_header() {
    static constexpr std::string_view kBegin = "<?xpacket begin";
    for (const XmlNode& root : packet_.roots) {
      const auto* other = std::get_if<XmlOther>(&root.value);
      // kBegin has 15 characters, so a shorter node cannot match. The end is checked against the
      // text before substr uses it.
      if (other == nullptr || other->end > text_.size() || other->end - other->start < 15) continue;
      const std::string_view header = text_.substr(other->start, other->end - other->start);
      if (!header.starts_with(kBegin)) continue;
      if (header.find("bytes=") != std::string_view::npos || header.find("encoding=") != std::string_view::npos)
        splices_.push_back({std::string(kXmpPacketHeader), {other->start, other->end}});
      // The first header found settles the matter, even if it states neither value and is left
      // alone.
      return;
    }
  }

  // Applies the sorted splices in one pass, then adjusts the white space before the trailer so
  // that the trailer keeps its old offset if the new content fits. Without a trailer the text is
  // returned with no padding work.
  std::expected<std::string, WholeRewriteReason> rebuild(const std::optional<XmlSpan>& trailer) {
    const std::size_t length = text_.size();
    // The old padding: the white space that ends where the trailer starts.
    std::size_t padding_start = length;
    if (trailer) {
      // The walk back stops at the first character that is not white space, or at the start of the
      // text, which keeps the index from going below zero.
      padding_start = trailer->start;
      while (padding_start > 0 && std::string_view(" \t\n\r").find(text_[padding_start - 1]) != std::string_view::npos)
        --padding_start;
    }
    std::string out;
    out.reserve(length + kNewPadding);
    std::size_t position = 0;
    for (const TextSplice& splice : splices_) {
      // Starts are sorted, so one before position means this splice cuts into text the previous
      // one already replaced. Splices that merely touch are fine.
      if (splice.span.start < position) return std::unexpected(WholeRewriteReason::OverlappingSplices);
      // The padding is rebuilt below from the old text, so no splice may reach into it. Without a
      // trailer padding_start is the text length, and this is a plain bounds check.
      if (splice.span.end > padding_start) return std::unexpected(WholeRewriteReason::SpliceIntoPadding);
      if (!is_character_boundary(text_, splice.span.start) || !is_character_boundary(text_, splice.span.end))
        return std::unexpected(WholeRewriteReason::SplitCharacter);
      out.append(text_, position, splice.span.start - position);
      out += splice.text;
      position = splice.span.end;
    }
    out.append(text_, position, padding_start - position);
    if (!trailer) return out;

    // So far out holds everything up to the old padding. Take a trailer at 1000 and padding from
    // 900: the cases below depend on whether out ends past 1000, at or before 900, between the
    // two, or exactly at 1000.
    const std::size_t start = trailer->start;
    const std::size_t old_padding = start - padding_start;
    // The content has outgrown the old space, so the packet gets longer, with full new padding
    // before the trailer.
    if (out.size() > start) {
      out += new_padding();
      out.append(text_, start);
      return out;
    }
    const std::size_t needed = start - out.size();
    // The content is no longer than before. If out ends at 880, 120 bytes are needed and 100
    // exist, so 20 fresh ones are requested ahead of the old padding.
    if (needed >= old_padding) {
      const std::size_t fresh = needed - old_padding;
      out += xmp_padding(1, fresh, fresh);
      out.append(text_, padding_start);
    } else if (needed > 0) {
      // The content ate into the padding. If out ends at 950, 50 bytes are needed: the first old
      // padding character, then the last 49 from 951 on, which puts the trailer at 1000 again.
      out += text_[padding_start];
      out.append(text_, start - (needed - 1), needed - 1);
      out.append(text_, start);
    } else {
      // The content ends exactly at the trailer, so no padding is left between them.
      out.append(text_, start);
    }
    return out;
  }

  const ParsedPacket& packet_;
  // All spans and splice offsets index this text.
  std::string_view text_;
  std::span<const PendingEdit> work_;
  PdfaMode mode_;
  // Runs parallel to packet_.blocks, with the same index for the same block.
  std::vector<BlockWork> blocks_;
  std::vector<TextSplice> splices_;
  // The prefix each set edit was written with; describe reads it, and run then moves it into the
  // report.
  std::vector<WrittenProperty> written_;
};

// The declarations in force in the RDF scope, outermost first, a later declaration
// of a prefix taking the earlier one's place.
std::vector<NamespaceDecl> flattened_declarations(const NamespaceScope& scope) {
  // The links run from the innermost scope to its parents, so they are collected first and then
  // walked in reverse.
  std::vector<const NamespaceLink*> links;
  for (const NamespaceLink* link = scope.get(); link; link = link->parent.get()) links.push_back(link);
  std::vector<NamespaceDecl> out;
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    for (const NamespaceDecl& declaration : (*it)->declarations) {
      // XML binds this prefix by itself, so it needs no declaration.
      if (declaration.prefix == "xml") continue;
      const auto same = std::ranges::find(out, declaration.prefix, &NamespaceDecl::prefix);
      // A prefix may appear just once on the start tag, as XML forbids repeated attributes. If an
      // outer scope binds a to one URI and an inner one to another, the list holds a single a with
      // the inner URI.
      if (same != out.end()) {
        same->uri = declaration.uri;
      } else {
        out.push_back(declaration);
      }
    }
  }
  return out;
}

// Builds a complete new packet and has no failure result, which makes it the fallback for each
// reason given. Old properties are copied as text unless an edit touches them, the set edits go
// into the first block, and the result is marked as rewritten along with the reason.
WriterReport rewrite_whole(const ParsedPacket& packet, std::span<const PendingEdit> work, PdfaMode mode,
                           WholeRewriteReason reason) {
  const std::string_view text = packet.text;
  // A span that is reversed or runs past the text gives an empty view, where substr could throw or
  // copy too much.
  auto old_text = [&](const XmlSpan& span) {
    return span.end <= text.size() && span.start <= span.end ? text.substr(span.start, span.end - span.start)
                                                             : std::string_view();
  };

  // The wrapper is written anew, so the declarations once in force around the blocks are gathered
  // onto the new RDF element. Prefixes that still do not resolve for a property are added as well,
  // or its copied text would use an unbound prefix.
  std::vector<NamespaceDecl> list = flattened_declarations(packet.rdf_scope);
  for (const PacketProperty& property : packet.properties) {
    const NamespaceScope& around =
        property.block < packet.blocks.size() ? packet.blocks[property.block].scope : packet.rdf_scope;
    if (resolve_namespace_prefix(push_scope(around, property.declarations), property.prefix)) continue;
    if (std::ranges::find(list, property.prefix, &NamespaceDecl::prefix) != list.end()) continue;
    list.push_back({std::string(property.prefix), std::string(property.namespace_uri)});
  }
  std::string rdf;
  // An RDF prefix already in the list is reused; otherwise a free one is made up and declared. The
  // scope is null because this list is the outermost one.
  if (auto bound = next_namespace_scope(nullptr, list, xmp_ns::kRdf)) {
    rdf = std::move(*bound);
  } else {
    rdf = free_prefix(nullptr, list, "rdf");
    list.push_back({rdf, std::string(xmp_ns::kRdf)});
  }
  const NamespaceScope list_scope = push_scope(nullptr, list);

  std::string out;
  out.reserve(text.size() + kNewPadding + 256);
  out += kXmpPacketHeader;
  out += '\n';
  out += kXmpMetaStart;
  out += "\n <";
  out += qualified_name(rdf, "RDF");
  append_namespace_declarations(out, list);
  out += ">\n";

  // The properties the edits set, written into the first block.
  static const DescriptionBlock kEmptyBlock;
  // A packet without blocks gets an empty one in its place, so the edits and descriptions still
  // have somewhere to go.
  const DescriptionBlock& first = packet.blocks.empty() ? kEmptyBlock : packet.blocks.front();
  const NamespaceScope first_scope = push_scope(list_scope, first.declarations);
  // Shared by all edits and later written onto the first block's start tag, so two new properties
  // of one namespace get one declaration.
  std::vector<NamespaceDecl> new_declarations;
  std::vector<WrittenProperty> written;
  std::string lines;
  for (const PendingEdit& edit : work) {
    // Removals write nothing here; they take effect through left_out below, which keeps the old
    // text from being copied.
    if (!edit.is_set()) continue;
    const std::string prefix =
        prefix_for_namespace(first_scope, new_declarations, edit.namespace_uri, edit.preferred_prefix);
    std::vector<NamespaceDecl> own;
    const std::string item_rdf = rdf_prefix(push_scope(first_scope, new_declarations), own, edit.key != nullptr);
    lines += "   ";
    lines += property_element(qualified_name(prefix, edit.name), own, edit, item_rdf, kept_items_for(packet, edit));
    lines += '\n';
    written.push_back({edit, prefix});
  }
  std::vector<DescriptionInsertion> insertions;
  if (mode != PdfaMode::None) {
    const auto descriptions = describe_properties(packet, work, written, mode);
    ExtensionPlacement placement = place_descriptions(packet.extension, descriptions);
    insertions = std::move(placement.insertions);
    // write_block copies the text between insertions from left to right, so the offsets must
    // ascend. They refer to the old packet text.
    std::ranges::stable_sort(insertions, {}, &DescriptionInsertion::offset);
    if (!placement.leftovers.empty()) {
      lines += "   ";
      lines += schemas_property(placement.leftovers, push_scope(first_scope, new_declarations));
      lines += '\n';
    }
  }

  std::vector<std::size_t> left_out;  // span starts of the properties the edits replace or remove
  for (const PacketProperty& property : packet.properties) {
    if (touched_by(work, property)) left_out.push_back(property.span.start);
  }
  // The sort is required by the binary search in kept, which serves both attribute and child
  // spans.
  std::ranges::sort(left_out);
  auto kept = [&](const XmlSpan& span) { return !std::ranges::binary_search(left_out, span.start); };

  auto write_block = [&](const DescriptionBlock& block, bool is_first) {
    const NamespaceScope scope = push_scope(list_scope, block.declarations);
    // Start tag contents are settled before anything is written: the rdf_prefix calls below can
    // still add to extra, and extra is part of that tag.
    std::vector<NamespaceDecl> extra = is_first ? new_declarations : std::vector<NamespaceDecl>{};
    // The list's RDF prefix, unless the block itself binds it to something else.
    std::string description_rdf = rdf;
    if (resolve_namespace_prefix(push_scope(scope, extra), rdf) != xmp_ns::kRdf)
      description_rdf = rdf_prefix(scope, extra, false);
    std::string about;
    // The false matters: an attribute without a prefix is in no namespace, so an RDF default
    // namespace would not do for this name.
    if (!block.has_about) about = qualified_name(rdf_prefix(scope, extra, false), "about");
    const std::string description = qualified_name(description_rdf, "Description");
    out += "  <";
    out += description;
    append_namespace_declarations(out, block.declarations);
    append_namespace_declarations(out, extra);
    if (!about.empty()) {
      out += ' ';
      out += about;
      out += "=\"\"";
    }
    for (const XmlSpan& span : block.attribute_spans) {
      if (!kept(span)) continue;
      out += ' ';
      out += old_text(span);
    }
    out += ">\n";
    for (const XmlSpan& span : block.child_spans) {
      if (!kept(span)) continue;
      out += "   ";
      std::size_t position = span.start;
      for (const DescriptionInsertion& insertion : insertions) {
        // Only insertions strictly inside the child apply. For a child from 200 to 300 and an
        // insertion at 240, the output is 200 to 240, the new text, then 240 to 300.
        if (insertion.offset <= span.start || insertion.offset >= span.end) continue;
        out += old_text({position, insertion.offset});
        out += insertion.text;
        position = insertion.offset;
      }
      out += old_text({position, span.end});
      out += '\n';
    }
    // The new properties follow the old children that were kept, and appear in the first block
    // alone.
    if (is_first) out += lines;
    out += "  </";
    out += description;
    out += ">\n";
  };
  if (packet.blocks.empty()) write_block(kEmptyBlock, true);
  for (std::size_t i = 0; i < packet.blocks.size(); ++i) write_block(packet.blocks[i], i == 0);
  for (const XmlSpan& span : packet.other_spans) {
    out += "  ";
    out += old_text(span);
    out += '\n';
  }
  out += " </";
  out += qualified_name(rdf, "RDF");
  out += ">\n";
  out += kXmpMetaEnd;
  out += '\n';
  out += new_padding();
  out += kXmpPacketTrailer;
  return WriterReport{std::move(out), std::move(written), true, reason};
}

// Both quote styles count, since XML permits either around the value.
bool read_only(std::string_view trailer) {
  return trailer.find("end=\"r\"") != std::string_view::npos || trailer.find("end='r'") != std::string_view::npos;
}

}  // namespace

// Writes a minimal packet as text and parses it, so that a new packet has the same spans and
// blocks as one read from a document and goes through the same writer.
ParsedPacket new_empty_packet() {
  std::string text;
  text += kXmpPacketHeader;
  text += '\n';
  text += kXmpMetaStart;
  text += "\n <rdf:RDF xmlns:rdf=\"";
  text += xmp_ns::kRdf;
  text += "\">\n  <rdf:Description rdf:about=\"\"";
  // These namespaces are declared up front, so edits in them find a block and a prefix without
  // adding declarations.
  for (const auto& [prefix, uri] : {std::pair{"dc", xmp_ns::kDublinCore}, std::pair{"xmp", xmp_ns::kXmpBasic},
                                    std::pair{"pdf", xmp_ns::kPdf}, std::pair{"xmpMM", xmp_ns::kXmpMediaManagement}}) {
    text += "\n    xmlns:";
    text += prefix;
    text += "=\"";
    text += uri;
    text += '"';
  }
  text += ">\n   <dc:format>application/pdf</dc:format>\n  </rdf:Description>\n </rdf:RDF>\n";
  text += kXmpMetaEnd;
  text += '\n';
  text += new_padding();
  text += kXmpPacketTrailer;
  if (auto parsed = parse_xmp_packet(text)) return std::move(*parsed);
  // If the parse fails, the packet carries its text but no parsed blocks or properties.
  ParsedPacket bare;
  bare.source = text;
  // The source copy is taken before text is moved away. The view in bare.text points into the
  // storage, so the packet has to hold the storage too.
  auto storage = std::make_shared<const XmlTreeStorage>(std::move(text));
  bare.text = storage->text();
  bare.storage = std::move(storage);
  return bare;
}

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_xml(out, text);
  return out;
}

// Fits element text as well as double-quoted attribute values; apostrophes pass unchanged.
// Characters XML forbids are dropped.
void append_escaped_xml(std::string& out, std::string_view text) {
  // Bytes that stay as they are go out in runs.
  std::size_t run = 0;
  std::size_t i = 0;
  // Writes out the pending run up to i, then the replacement, and starts the next run after the
  // replaced bytes. For a&b the run a goes out first, then the entity, and the new run starts at
  // index 2.
  auto replace = [&](std::size_t length, std::string_view with) {
    out.append(text, run, i - run);
    out += with;
    i += length;
    run = i;
  };
  while (i < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const syntax::Utf8Unit unit = syntax::utf8_decode_unit(text.substr(i));
      // A broken sequence cannot be XML at all; it is written as U+FFFD.
      if (!unit.valid) {
        // At least one byte is consumed even if the decoder reports a length of zero, or the loop
        // would not advance.
        replace(std::max<std::size_t>(unit.length, 1), "\xEF\xBF\xBD");
      } else if (is_forbidden_xml_char(unit.code_point)) {
        replace(unit.length, "");
      } else {
        i += unit.length;
      }
      continue;
    }
    switch (byte) {
      case '&': replace(1, "&amp;"); break;
      case '<': replace(1, "&lt;"); break;
      case '>': replace(1, "&gt;"); break;
      case '"': replace(1, "&quot;"); break;
      // Tabs and line breaks are written as character references because an XML parser turns
      // literal ones in attribute values into spaces, and changes a literal carriage return in
      // text to a line feed.
      case '\t': replace(1, "&#x9;"); break;
      case '\n': replace(1, "&#xA;"); break;
      case '\r': replace(1, "&#xD;"); break;
      default:
        if (is_forbidden_xml_char(byte)) {
          replace(1, "");
        } else {
          ++i;
        }
    }
  }
  // The last run has no replacement after it to flush it, so it is written here.
  out.append(text, run, i - run);
}

// The longest usual form, such as 2024-03-05T07:08:09+05:30, has the 25 characters reserved below.
std::string xmp_date_text(const syntax::PdfDate& date) {
  std::string out;
  out.reserve(25);
  // Fills the year to four digits: 987 gets one zero, 45 gets two, 7 gets three.
  if (date.year < 1000) out.append(date.year < 10 ? 3 : date.year < 100 ? 2 : 1, '0');
  syntax::append_uint64(out, date.year);
  out += '-';
  append_two_digits(out, date.month);
  out += '-';
  append_two_digits(out, date.day);
  out += 'T';
  append_two_digits(out, date.hour);
  out += ':';
  append_two_digits(out, date.minute);
  out += ':';
  append_two_digits(out, date.second);
  // Without a zone no suffix is written, which differs from a zone of zero, written as Z.
  if (date.zone) {
    if (*date.zone == 0) {
      out += 'Z';
    } else {
      // The offset is in minutes. For -210 the sign is set aside first, then 210 gives 3 hours and
      // 30 minutes, written as -03:30.
      const int zone = *date.zone;
      const unsigned minutes = static_cast<unsigned>(zone < 0 ? -zone : zone);
      out += zone < 0 ? '-' : '+';
      append_two_digits(out, minutes / 60);
      out += ':';
      append_two_digits(out, minutes % 60);
    }
  }
  return out;
}

// The text form of a single value. Arrays have none and give an empty result, as does a real
// number that cannot be written as a decimal; simple_text passes that on, and property_element
// writes empty text instead.
std::optional<std::string> xmp_value_text(const XmpValue& value) {
  struct Visitor {
    std::optional<std::string> operator()(const XmpValue::Text& text) const { return text.value; }
    std::optional<std::string> operator()(const XmpValue::Uri& uri) const { return uri.value; }
    std::optional<std::string> operator()(std::int64_t integer) const { return syntax::write_int64(integer); }
    std::optional<std::string> operator()(double real) const {
      std::string out;
      if (!syntax::append_shortest_decimal(out, real)) return std::nullopt;
      return out;
    }
    std::optional<std::string> operator()(bool flag) const { return std::string(flag ? "True" : "False"); }
    std::optional<std::string> operator()(const syntax::PdfDate& date) const { return xmp_date_text(date); }
    std::optional<std::string> operator()(const XmpValue::LangAlt&) const { return std::nullopt; }
    std::optional<std::string> operator()(const XmpValue::Seq&) const { return std::nullopt; }
    std::optional<std::string> operator()(const XmpValue::Bag&) const { return std::nullopt; }
  };
  return std::visit(Visitor{}, value.value);
}

// Always yields one string: a list is joined, so the items a and b become "a; b", and an empty
// list gives an empty string.
std::string entry_value_text(const MetadataValue& value) {
  if (const auto* text = std::get_if<std::string>(&value.value)) return *text;
  if (const auto* date = std::get_if<syntax::PdfDate>(&value.value)) return xmp_date_text(*date);
  const std::vector<std::string>& items = std::get<MetadataValue::List>(value.value).items;
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += "; ";
    joined += items[i];
  }
  return joined;
}

// Tries the preferred prefix with counters from 0 to 65535 and returns an empty string if none of
// the candidates is free.
std::string free_prefix(const NamespaceScope& scope, std::span<const NamespaceDecl> new_declarations,
                        std::string_view preferred) {
  for (std::uint32_t n = 0; n <= 65535; ++n) {
    if (auto candidate = prefix_candidate(scope, new_declarations, preferred, n)) return std::move(*candidate);
  }
  return {};
}

// A prefix already bound to the URI is preferred to a new one. A new declaration is appended to
// the caller's list, and the caller must write that list onto a start tag in scope, or the
// returned prefix stays unbound.
std::string prefix_for_namespace(const NamespaceScope& scope, std::vector<NamespaceDecl>& new_declarations,
                                 std::string_view uri, std::string_view preferred) {
  if (auto bound = next_namespace_scope(scope, new_declarations, uri)) return std::move(*bound);
  std::string prefix = free_prefix(scope, new_declarations, preferred);
  new_declarations.push_back({prefix, std::string(uri)});
  return prefix;
}

// shared_key permits an empty prefix when RDF is the default namespace. Key edits write only RDF
// elements, which a default namespace covers; a property edit may need the RDF resource attribute,
// and an attribute without a prefix has no namespace.
std::string rdf_prefix(const NamespaceScope& scope, std::vector<NamespaceDecl>& new_declarations,
                       bool shared_key) {
  if (auto bound = next_namespace_scope(scope, new_declarations, xmp_ns::kRdf)) return std::move(*bound);
  if (shared_key && resolve_namespace_prefix(push_scope(scope, new_declarations), "") == xmp_ns::kRdf) return {};
  return prefix_for_namespace(scope, new_declarations, xmp_ns::kRdf, "rdf");
}

std::string namespace_declarations_text(std::span<const NamespaceDecl> declarations) {
  std::string out;
  append_namespace_declarations(out, declarations);
  return out;
}

// Each declaration begins with a space, so the result can follow an element name directly. An
// empty prefix declares the default namespace.
void append_namespace_declarations(std::string& out, std::span<const NamespaceDecl> declarations) {
  for (const NamespaceDecl& declaration : declarations) {
    out += declaration.prefix.empty() ? " xmlns" : " xmlns:";
    out += declaration.prefix;
    out += "=\"";
    append_escaped_xml(out, declaration.uri);
    out += '"';
  }
}

// Looks just at the declarations on the blocks themselves, not at inherited ones. Zero also comes
// back when nothing matches or there are no blocks, so callers check for an empty list before
// using the index.
std::size_t block_for_namespace(const ParsedPacket& packet, std::string_view uri) {
  for (std::size_t i = 0; i < packet.blocks.size(); ++i) {
    if (std::ranges::find(packet.blocks[i].declarations, uri, &NamespaceDecl::uri) !=
        packet.blocks[i].declarations.end())
      return i;
  }
  return 0;
}

// Collects the old language alternatives, so that a new default text does not simply discard the
// translations, and lets carry_language_alternatives decide which remain. An absent property or a
// value that is not an array gives nothing to keep.
LanguageItems kept_language_items(const ParsedPacket& packet, const MetadataKeyInfo& key,
                                  const MetadataValue& value) {
  const PacketProperty* property = first_property(packet, key.xmp_namespace, key.xmp_name);
  const PropertyValue::Array* array = property ? property->value.as_array() : nullptr;
  if (array == nullptr) return {};
  std::vector<LanguageAlternativeEntry> entries;
  std::optional<std::string_view> old_default;
  bool default_seen = false;
  for (const ArrayItem& item : array->items) {
    const auto* text = item.value.as_text();
    entries.push_back({item.language ? std::optional<std::string_view>(*item.language) : std::nullopt,
                       text ? std::optional<std::string_view>(text->value) : std::nullopt});
    // The first default item settles the old default, even if it has no text; a later one is not
    // used in its place.
    if (!default_seen && item.language && is_default_language(*item.language)) {
      default_seen = true;
      if (text) old_default = text->value;
    }
  }
  return carry_language_alternatives(entries, old_default, entry_value_text(value));
}

// Flattens both edit maps into one list, key edits first. An edit without a value keeps
// std::monostate and so stands for a removal.
std::vector<PendingEdit> pending_edits(const PacketEdits& edits) {
  std::vector<PendingEdit> work;
  work.reserve(edits.key_edits.size() + edits.property_edits.size());
  for (const auto& [key, value] : edits.key_edits) {
    const MetadataKeyInfo& info = metadata_key_info(key);
    // The edit stores the address of info, so the key table entry must outlive the work list.
    PendingEdit edit{&info, std::monostate{}, std::string(info.xmp_namespace), std::string(info.xmp_name),
                     std::string(info.xmp_prefix)};
    if (value) edit.value = *value;
    work.push_back(std::move(edit));
  }
  for (const auto& [where, property] : edits.property_edits) {
    // The null key is what tells a property edit from a key edit in the code that follows. A
    // removal needs no preferred prefix, as no name is written for it.
    PendingEdit edit{nullptr, std::monostate{}, where.first, where.second, {}};
    if (property) {
      edit.value = property->value;
      edit.preferred_prefix = property->prefix;
    }
    work.push_back(std::move(edit));
  }
  return work;
}

// Formats one whole property element. The caller chooses the prefixes beforehand and passes the
// declarations they need; the ones on the element itself are written here. A removal must not be
// passed, since it would come out as an empty element.
std::string property_element(std::string_view qualified, std::span<const NamespaceDecl> new_declarations,
                             const PendingEdit& edit, std::string_view rdf, const LanguageItems& kept) {
  const std::string li = qualified_name(rdf, "li");
  const std::string resource = qualified_name(rdf, "resource");
  std::string out = "<";
  out += qualified;
  append_namespace_declarations(out, new_declarations);
  const XmpValue* xmp = property_value(edit);
  if (xmp != nullptr) {
    // A URI becomes a resource attribute on an empty element, so it returns before the start tag
    // is closed for content.
    if (const auto* uri = std::get_if<XmpValue::Uri>(&xmp->value)) {
      out += ' ';
      out += resource;
      out += "=\"";
      append_escaped_xml(out, uri->value);
      out += "\"/>";
      return out;
    }
  }
  out += '>';
  if (const MetadataValue* value = key_value(edit); value != nullptr && edit.key != nullptr) {
    switch (edit.key->form) {
      case XmpForm::LanguageAlternative: {
        const std::string alt = qualified_name(rdf, "Alt");
        append_open(out, alt);
        // The default item comes first, as XMP expects of a language alternative; the kept
        // translations follow it.
        append_item(out, li, "x-default", entry_value_text(*value));
        for (const auto& [language, text] : kept) append_item(out, li, language, text);
        append_close(out, alt);
        break;
      }
      case XmpForm::OrderedList: {
        const std::string seq = qualified_name(rdf, "Seq");
        append_open(out, seq);
        if (const auto* list = std::get_if<MetadataValue::List>(&value->value)) {
          for (const std::string& item : list->items) append_item(out, li, std::nullopt, item);
        } else {
          // A single value under a list key is still wrapped in a sequence, as its one item.
          append_item(out, li, std::nullopt, entry_value_text(*value));
        }
        append_close(out, seq);
        break;
      }
      case XmpForm::Text:
      case XmpForm::Date:
        append_escaped_xml(out, entry_value_text(*value));
        break;
    }
  } else if (xmp != nullptr) {
    auto array = [&](std::string_view kind, const std::vector<XmpValue>& items) {
      const std::string name = qualified_name(rdf, kind);
      append_open(out, name);
      for (const XmpValue& item : items) {
        if (const auto* uri = std::get_if<XmpValue::Uri>(&item.value)) {
          append_resource_item(out, li, resource, uri->value);
        } else {
          append_item(out, li, std::nullopt, xmp_value_text(item).value_or(""));
        }
      }
      append_close(out, name);
    };
    if (const auto* seq = std::get_if<XmpValue::Seq>(&xmp->value)) {
      array("Seq", seq->items);
    } else if (const auto* bag = std::get_if<XmpValue::Bag>(&xmp->value)) {
      array("Bag", bag->items);
    } else if (const auto* alt = std::get_if<XmpValue::LangAlt>(&xmp->value)) {
      const std::string name = qualified_name(rdf, "Alt");
      append_open(out, name);
      // Two passes put the default language first and leave the rest in order: en, x-default, fr
      // comes out as x-default, en, fr.
      for (const bool defaults : {true, false}) {
        for (const XmpLangText& item : alt->items) {
          if (is_default_language(item.lang) == defaults) append_item(out, li, item.lang, item.text);
        }
      }
      append_close(out, name);
    } else {
      append_escaped_xml(out, xmp_value_text(*xmp).value_or(""));
    }
  }
  out += "</";
  out += qualified;
  out += '>';
  return out;
}

// Chooses between returning the source, patching and rewriting. The rewrite flag does not force
// the whole rewrite: it gets past the early return without edits and asks for the full set of
// PDF/A descriptions.
WriterReport write_packet(const ParsedPacket& packet) {
  const PacketEdits& edits = packet.edits;
  if (edits.key_edits.empty() && edits.property_edits.empty() && !edits.rewrite)
    return WriterReport{packet.source, {}, false, std::nullopt};
  const std::vector<PendingEdit> work = pending_edits(edits);
  // A packet without a PDF/A part claim gets no descriptions. With one, an ordinary edit uses
  // Added and a requested rewrite uses Full.
  const PdfaMode mode = !read_pdfa_part(packet.properties) ? PdfaMode::None
                        : edits.rewrite                    ? PdfaMode::Full
                                                           : PdfaMode::Added;
  const std::optional<XmlSpan> trailer = packet_trailer_span(packet.roots, packet.text);
  WholeRewriteReason reason = WholeRewriteReason::Utf16Source;
  // The splices refer to the decoded text, which is not the UTF-16 source, so that source is not
  // patched.
  if (packet.source_was_utf16) {
    reason = WholeRewriteReason::Utf16Source;
  } else if (trailer && read_only(std::string_view(packet.text).substr(trailer->start, trailer->end - trailer->start))) {
    reason = WholeRewriteReason::ReadOnly;
  } else {
    auto patched = PatchPath(packet, work, mode).run(trailer);
    if (patched) return std::move(*patched);
    // A failed patch leaves only its reason behind; the rewrite starts over from the same packet
    // and work list.
    reason = patched.error();
  }
  return rewrite_whole(packet, work, mode, reason);
}

}  // namespace osmirapdf::model
