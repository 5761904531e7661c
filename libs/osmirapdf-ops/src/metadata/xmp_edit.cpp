/*
 * Holds the steps shared by the operations that edit XMP: loading the packet, recording edits, and
 * storing the result as the catalog's Metadata stream. edit_xmp_property ties them together: it
 * loads or creates a packet, fills a created one from Info, runs the caller's step on it, and
 * writes the stream only if something changed. The steps themselves touch nothing but the packet's
 * pending edits, so a step that fails leaves the document as it was. The other functions clean
 * text for XML and compare a packet's values with Info's.
 */
#include "osmirapdf/ops/metadata/xmp_edit.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/model/xmp_writer.hpp"
#include "osmirapdf/ops/metadata/entries.hpp"
#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {

namespace {

using model::MetadataValue;
using model::ParsedPacket;

std::expected<void, OpError> check_name(std::string_view namespace_uri, std::string_view name) {
  switch (model::check_property_name(namespace_uri, name)) {
    case model::NameCheck::InvalidNamespace: return std::unexpected(invalid_xmp_property("namespace"));
    case model::NameCheck::InvalidName: return std::unexpected(invalid_xmp_property("name"));
    // A shared key is changed through its metadata key, never as a property.
    case model::NameCheck::MappedProperty: return std::unexpected(invalid_xmp_property("shape"));
    case model::NameCheck::Acceptable: break;
  }
  return {};
}

// XML reserves names that begin with these three letters in any case, so xml, XMLfoo and Xml2 all
// match. The size test lets shorter prefixes through.
bool starts_with_xml_in_any_case(std::string_view prefix) {
  return prefix.size() >= 3 && syntax::equals_ignoring_ascii_case(prefix.substr(0, 3), "xml");
}

bool has_property(const ParsedPacket& packet, std::string_view namespace_uri, std::string_view name) {
  return std::ranges::any_of(packet.properties, [&](const model::PacketProperty& property) {
    return property.namespace_uri == namespace_uri && property.local_name == name;
  });
}

// A written property's value as one text: a simple value's own, a list's or an
// alternative's item texts joined as Info joins authors.
std::string written_value_text(const model::PendingEdit& edit) {
  if (const auto* key_value = std::get_if<MetadataValue>(&edit.value)) return model::entry_value_text(*key_value);
  const auto* value = std::get_if<model::XmpValue>(&edit.value);
  if (value == nullptr) return {};
  if (auto simple = model::xmp_value_text(*value)) return std::move(*simple);
  std::vector<std::string> texts;
  if (const auto* alternatives = std::get_if<model::XmpValue::LangAlt>(&value->value)) {
    for (const model::XmpLangText& item : alternatives->items) texts.push_back(item.text);
  } else if (const auto* seq = std::get_if<model::XmpValue::Seq>(&value->value)) {
    // An item that has no simple text still adds an empty string, so the number of joined items
    // stays that of the list.
    for (const model::XmpValue& item : seq->items) texts.push_back(model::xmp_value_text(item).value_or(""));
  } else if (const auto* bag = std::get_if<model::XmpValue::Bag>(&value->value)) {
    for (const model::XmpValue& item : bag->items) texts.push_back(model::xmp_value_text(item).value_or(""));
  }
  return model::entry_value_text(MetadataValue{MetadataValue::List{std::move(texts)}});
}

std::vector<XmpWrittenProperty> written_properties(const std::vector<model::WrittenProperty>& written) {
  std::vector<XmpWrittenProperty> out;
  out.reserve(written.size());
  for (const model::WrittenProperty& property : written)
    out.push_back({property.edit.namespace_uri, property.prefix, property.edit.name, written_value_text(property.edit)});
  return out;
}

}  // namespace

OpError invalid_xmp_property(std::string_view argument) {
  return OpError(OpError::Kind::InvalidXmpProperty, std::string(argument));
}

// Gives the packet the document holds, a new one, or none at all, which is not an error. Callers
// use the created flag to know that the packet starts empty and has to be filled from Info.
std::expected<std::optional<PacketForEdit>, OpError> load_packet_for_edit(const cos::ObjectStore& store,
                                                                          bool may_create, UnreadablePolicy policy) {
  OSMIRA_TRY(model::XmpReading reading, model::read_xmp_metadata(store.reader()));
  if (auto* parsed = std::get_if<ParsedPacket>(&reading)) return PacketForEdit{std::move(*parsed), false};
  const bool unreadable = std::holds_alternative<model::XmpUnreadable>(reading);
  if (!unreadable) {
    if (!may_create) return std::nullopt;
    return PacketForEdit{model::new_empty_packet(), true};
  }
  switch (policy) {
    // may_create isn't consulted for an unreadable packet: the policy alone decides. Nothing of
    // the old packet is carried over, so created is true here as well.
    case UnreadablePolicy::Replace: return PacketForEdit{model::new_empty_packet(), true};
    case UnreadablePolicy::Refuse:
      return std::unexpected(OpError(OpError::Kind::MalformedXmp, "the document's XMP packet can't be read"));
    case UnreadablePolicy::Leave: break;
  }
  return std::nullopt;
}

std::expected<std::vector<model::MetadataEntry>, OpError> read_info_entries(const cos::ObjectStore& store) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const auto info, model::read_info_dict(reader));
  OSMIRA_TRY(const model::SharedMetadata metadata, model::read_info_metadata(reader, info));
  std::vector<model::MetadataEntry> entries;
  // The values are looked up by the position of their key in kSharedMetadataKeys. Only keys that
  // have a value are added, which is why callers dereference the entries' values without a test.
  for (std::size_t i = 0; i < model::kSharedMetadataKeys.size(); ++i)
    if (const auto& value = metadata.at(i)) entries.push_back({model::kSharedMetadataKeys[i], *value});
  return entries;
}

// Works through the text one decoded unit at a time. Characters XML forbids are dropped, so an A
// and a B with the control character U+0001 between them become AB, and bytes that aren't valid
// UTF-8 are replaced by the replacement character. The result can be empty for a text that wasn't.
std::string clean_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const syntax::Utf8Unit unit = syntax::utf8_decode_unit(text);
    if (!model::is_forbidden_xml_char(unit.code_point)) {
      if (unit.valid)
        out.append(text.substr(0, unit.length));
      else
        syntax::append_utf8(out, syntax::kReplacementCharacter);
    }
    text.remove_prefix(unit.length);
  }
  return out;
}

// Dates pass unchanged. A list item that cleaning empties stays in the list as an empty text,
// unlike in written_authors, which drops it.
MetadataValue entry_value_for_xmp(MetadataValue value) {
  if (auto* text = std::get_if<std::string>(&value.value)) *text = clean_xml_text(*text);
  if (auto* list = std::get_if<MetadataValue::List>(&value.value))
    for (std::string& item : list->items) item = clean_xml_text(item);
  return value;
}

std::expected<void, OpError> write_metadata_stream(cos::ObjectStore& store, syntax::BytesView packet) {
  OSMIRA_TRY(const auto catalog, cos::catalog(store.reader()));
  std::optional<syntax::ObjectId> existing;
  syntax::Dictionary dict;
  const syntax::Object* entry = syntax::dict_get(*catalog, "Metadata");
  // A stream already referenced is rewritten under its own object id, so other references to it
  // stay valid. If the entry is missing, direct or leads to something other than a stream, a new
  // object is added and the catalog is pointed at it.
  if (const syntax::ObjectId* id = entry != nullptr ? entry->as_reference() : nullptr) {
    OSMIRA_TRY(const auto current, store.get_object(*id));
    if (current && *current && (*current)->as_stream() != nullptr) {
      existing = *id;
      // Starting from the old dictionary keeps its other entries, those that neither the removal
      // nor the settings below touch.
      dict = (*current)->as_stream()->dict();
    }
  }
  // The packet is stored as it is; a reader that followed an external file or a
  // filter the old stream named would not see it.
  for (const char* key : {"Filter", "DecodeParms", "DL", "Length", "F", "FFilter", "FDecodeParms"})
    syntax::dict_remove(dict, key);
  syntax::dict_set_name(dict, "Type", "Metadata");
  syntax::dict_set_name(dict, "Subtype", "XML");
  syntax::Object stream(syntax::Stream(std::move(dict), syntax::Bytes(packet)));
  if (existing) {
    OSMIRA_TRY_VOID(store.put_object(*existing, std::move(stream)));
    return {};
  }
  // The stream goes in first because the catalog entry needs the id it is given.
  OSMIRA_TRY(const syntax::ObjectId added, store.add_object(std::move(stream)));
  OSMIRA_TRY_VOID(model::set_catalog_entry(store, "Metadata", syntax::Object(added)));
  return {};
}

// All checks come before the edit is recorded, so a refused property leaves the pending edits as
// they were. The edits are keyed by namespace and name: setting the same property twice keeps the
// last value. The result is false because setting a property isn't reported as removing data.
std::expected<bool, OpError> set_property_step(const SetXmpProperty& args, ParsedPacket& packet) {
  OSMIRA_TRY_VOID(check_name(args.namespace_uri, args.name));
  if (!model::is_ncname(args.prefix) || starts_with_xml_in_any_case(args.prefix))
    return std::unexpected(invalid_xmp_property("prefix"));
  if (!model::check_xmp_value(args.value)) return std::unexpected(invalid_xmp_property("value"));
  packet.edits.property_edits[{args.namespace_uri, args.name}] = model::PropertyEdit{args.prefix, args.value};
  return false;
}

std::expected<bool, OpError> remove_property_step(std::string_view namespace_uri, std::string_view name,
                                                  ParsedPacket& packet) {
  OSMIRA_TRY_VOID(check_name(namespace_uri, name));
  std::pair<std::string, std::string> key{std::string(namespace_uri), std::string(name)};
  // Looks at the properties read from the packet, not at pending edits. For a property that was
  // only set and never stored, cancelling that edit is enough, and no data counts as removed.
  if (!has_property(packet, namespace_uri, name)) {
    packet.edits.property_edits.erase(key);
    return false;
  }
  // An edit without a value marks the property for removal; erasing the edit instead would keep
  // the stored property.
  packet.edits.property_edits[std::move(key)] = std::nullopt;
  return true;
}

// Records one removal for each property found in the given namespaces. A packet with part and
// conformance under one of them gets two edits and the result is true; with no match nothing is
// recorded and the result is false.
std::expected<bool, OpError> remove_namespaces_step(std::span<const std::string_view> namespaces,
                                                    ParsedPacket& packet) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const model::PacketProperty& property : packet.properties)
    if (std::ranges::find(namespaces, std::string_view(property.namespace_uri)) != namespaces.end())
      found.emplace_back(property.namespace_uri, property.local_name);
  for (const auto& [namespace_uri, name] : found) OSMIRA_TRY_VOID(remove_property_step(namespace_uri, name, packet));
  return !found.empty();
}

std::expected<OpChangeRecord, OpError> edit_xmp_property(cos::ObjectStore& store, bool may_create,
                                                         UnreadablePolicy policy, const EditStep& step) {
  OSMIRA_TRY(auto loaded, load_packet_for_edit(store, may_create, policy));
  // No packet to edit is a success that changes nothing, as when a property is removed from a
  // document without XMP.
  if (!loaded) return OpChangeRecord{};
  ParsedPacket& packet = loaded->packet;
  // Info's values go in before the step runs, so that a packet made for a single property also
  // agrees with the document's Info.
  if (loaded->created) {
    OSMIRA_TRY(const auto info, read_info_entries(store));
    for (const model::MetadataEntry& entry : info)
      record_key_edit(packet, entry.key, entry_value_for_xmp(*entry.value));
  }
  OSMIRA_TRY(const bool removed, step(packet));
  model::WriterReport written = model::write_packet(packet);
  // Edits can be pending and still produce the very bytes the document holds, for example when a
  // property is set to its present value; the stream is then left alone. The byte comparison is
  // skipped for a created packet, whose source isn't what the document stores.
  if (packet.edits.empty() || (!loaded->created && written.bytes == packet.source)) return OpChangeRecord{};
  OSMIRA_TRY_VOID(write_metadata_stream(store, written.bytes));
  OpChangeRecord record;
  record.removes_data = removed;
  record.xmp_rewritten_whole = written.rewritten_whole && !loaded->created;
  record.xmp_written = written_properties(written.written);
  return record;
}

// Succeeds for every namespace but the two identification ones. The executors that set or remove a
// property call it first, before they read or write the document.
std::expected<void, OpError> conformance_namespace_kind(std::string_view namespace_uri) {
  if (namespace_uri == model::xmp_ns::kPdfaId || namespace_uri == model::xmp_ns::kPdfuaId)
    return std::unexpected(OpError(OpError::Kind::XmpClaimReadOnly,
                                   "the PDF/A and PDF/UA identification properties can't be changed"));
  return {};
}

const model::MetadataKeyInfo* xmp_key_entry(std::string_view namespace_uri, std::string_view name) {
  const auto key = model::metadata_key_for(namespace_uri, name);
  return key ? &model::metadata_key_info(*key) : nullptr;
}

bool is_x_default(std::string_view language) { return syntax::equals_ignoring_ascii_case(language, "x-default"); }

// One item that isn't a plain text refuses the whole list, so no author is lost without notice.
std::expected<std::vector<std::string>, OpError> list_item_texts(std::span<const model::XmpValue> items) {
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (const model::XmpValue& item : items) {
    const auto* text = std::get_if<model::XmpValue::Text>(&item.value);
    if (text == nullptr) return std::unexpected(invalid_xmp_property("shape"));
    texts.push_back(text->value);
  }
  return texts;
}

// Works out what Info needs for one key to follow the packet. No result means no change, while an
// entry without a value means removal. With Title B in the packet and A in Info the result sets B;
// with no Title in the packet and A in Info it removes Title; with A in both there is no result.
std::optional<model::MetadataEntry> info_change_for_key(const ParsedPacket& packet,
                                                        std::span<const model::MetadataEntry> info,
                                                        model::MetadataKey key) {
  std::optional<MetadataValue> wanted = model::key_value_from_packet(packet, key);
  // Cleaned before the comparison, because this is the text Info would receive; the raw text could
  // differ from Info's only by characters that are never written.
  if (wanted) wanted = entry_value_for_xmp(std::move(*wanted));
  const auto held = std::ranges::find(info, key, &model::MetadataEntry::key);
  const bool in_info = held != info.end() && held->value.has_value();
  if (!wanted) {
    if (!in_info) return std::nullopt;
    return model::MetadataEntry{key, std::nullopt};
  }
  if (in_info && model::metadata_values_equal(*held->value, *wanted)) return std::nullopt;
  return model::MetadataEntry{key, std::move(wanted)};
}

}  // namespace osmirapdf::ops
