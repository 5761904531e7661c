#pragma once

// The one road by which the XMP packet changes outside the shared metadata keys: the
// packet is read for the edit (or made, or refused), a new one is filled from Info,
// one edit step records its change in the packet's edits, the writer produces the new
// text, and the catalog's /Metadata stream takes it, only when the text changed.
// Every write goes through the object store, so the caller's transaction rolls it
// back with everything else.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/metadata_keys.hpp"
#include "osmirapdf/model/xmp_packet.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/records/metadata.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::ops {

// What an edit does with a packet that cannot be read: start over from a new packet
// as if there were none, fail with malformed-xmp, or leave XMP alone.
enum class UnreadablePolicy : std::uint8_t { Replace, Refuse, Leave };

// An operation's replaceMalformed as a policy: Replace when set, else Refuse.
constexpr UnreadablePolicy unreadable_policy(bool replace_malformed) {
  return replace_malformed ? UnreadablePolicy::Replace : UnreadablePolicy::Refuse;
}

struct PacketForEdit {
  model::ParsedPacket packet;
  bool created = false;  // a new packet, not the document's
};

// The document's packet for an edit; none when there is nothing to do (no packet and
// none may be made, or an unreadable one left alone).
[[nodiscard]] std::expected<std::optional<PacketForEdit>, OpError> load_packet_for_edit(
    const cos::ObjectStore& store, bool may_create, UnreadablePolicy policy);

// What Info holds for the eight shared keys, in the order Title, Author, Subject,
// Keywords, Creator, Producer, CreationDate, ModDate; keys without a value left out.
[[nodiscard]] std::expected<std::vector<model::MetadataEntry>, OpError> read_info_entries(
    const cos::ObjectStore& store);

// The text without the characters XML 1.0 forbids (the C0 controls but tab, line
// feed and carriage return, and U+FFFE and U+FFFF). Ill-formed UTF-8 becomes U+FFFD.
std::string clean_xml_text(std::string_view text);

// The value as XMP may hold it: every text cleaned, a date unchanged.
model::MetadataValue entry_value_for_xmp(model::MetadataValue value);

// Stores the packet as the catalog's /Metadata stream, uncompressed, with /Type
// /Metadata and /Subtype /XML: an existing stream object keeps its number and its
// other keys, anything else gives way to a new object. A document whose catalog
// cannot be found fails with the catalog's error, so that nothing written before
// this call survives a change that never reached the document.
[[nodiscard]] std::expected<void, OpError> write_metadata_stream(cos::ObjectStore& store,
                                                                 syntax::BytesView packet);

// One edit step: records its change in the packet's edits and answers whether it
// removed something that was there.
using EditStep = std::function<std::expected<bool, OpError>(model::ParsedPacket&)>;

[[nodiscard]] std::expected<bool, OpError> set_property_step(const SetXmpProperty& args,
                                                             model::ParsedPacket& packet);
[[nodiscard]] std::expected<bool, OpError> remove_property_step(std::string_view namespace_uri,
                                                                std::string_view name,
                                                                model::ParsedPacket& packet);
// Every property of the namespaces, whatever its name.
[[nodiscard]] std::expected<bool, OpError> remove_namespaces_step(std::span<const std::string_view> namespaces,
                                                                  model::ParsedPacket& packet);

// Loads the packet, fills a new one from Info, runs the step and stores what the
// writer makes of it when that differs from the document's packet. The record holds
// the step's removal flag, the written properties, and whether a packet the document
// already had was rewritten whole; it is empty when nothing was written.
[[nodiscard]] std::expected<OpChangeRecord, OpError> edit_xmp_property(cos::ObjectStore& store, bool may_create,
                                                                       UnreadablePolicy policy,
                                                                       const EditStep& step);

// Helpers of the XMP executors.

// invalid-xmp-property naming the argument at fault: "namespace", "prefix", "name",
// "value" or "shape".
OpError invalid_xmp_property(std::string_view argument);

// xmp-claim-read-only for the PDF/A and PDF/UA identification namespaces.
[[nodiscard]] std::expected<void, OpError> conformance_namespace_kind(std::string_view namespace_uri);

// The row of a shared metadata key, or null for any other property.
const model::MetadataKeyInfo* xmp_key_entry(std::string_view namespace_uri, std::string_view name);

// "x-default" in any ASCII case.
bool is_x_default(std::string_view language);

// The texts of a seq or bag; invalid-xmp-property "shape" at the first item that is
// not text.
[[nodiscard]] std::expected<std::vector<std::string>, OpError> list_item_texts(
    std::span<const model::XmpValue> items);

// What Info must do for the key to agree with the packet: none when it already does,
// else the entry to write (a removal when the packet has no value).
std::optional<model::MetadataEntry> info_change_for_key(const model::ParsedPacket& packet,
                                                        std::span<const model::MetadataEntry> info,
                                                        model::MetadataKey key);

}  // namespace osmirapdf::ops
