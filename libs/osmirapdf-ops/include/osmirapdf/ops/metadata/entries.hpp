#pragma once

// The shared metadata keys written to the Info dictionary and the XMP packet in one
// step, so that the two never disagree. The caller's options say whether a missing
// packet may be made and what becomes of one that cannot be read; one preset stands
// for each operation that writes keys.

#include <expected>
#include <optional>
#include <span>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/metadata_keys.hpp"
#include "osmirapdf/model/xmp_packet.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/metadata/xmp_edit.hpp"

namespace osmirapdf::ops {

struct EntryWriteOptions {
  // A missing packet may be made when some entry sets a value.
  bool may_create = false;
  // The same for a PDF 2.0 document (meaningful with the version check only).
  bool create_on_pdf2 = false;
  // Whether the document's version is read; without it the document counts as older.
  bool version_check = true;
  UnreadablePolicy unreadable = UnreadablePolicy::Leave;

  static constexpr EntryWriteOptions set_info() { return {false, true, true, UnreadablePolicy::Leave}; }
  static constexpr EntryWriteOptions set_metadata(bool replace_malformed) {
    return {true, true, true, unreadable_policy(replace_malformed)};
  }
  static constexpr EntryWriteOptions remove_metadata(bool replace_malformed) {
    return {false, false, true, unreadable_policy(replace_malformed)};
  }
  static constexpr EntryWriteOptions set_xmp_property(bool replace_malformed) {
    return {true, true, true, unreadable_policy(replace_malformed)};
  }
  static constexpr EntryWriteOptions remove_xmp_property(bool replace_malformed) {
    return {false, false, true, unreadable_policy(replace_malformed)};
  }
  // A save's stamp makes no packet and leaves an unreadable one alone.
  static constexpr EntryWriteOptions update_save_metadata() {
    return {false, false, true, UnreadablePolicy::Leave};
  }
};

// The record's removal flag says a removal took out a value Info or the packet held;
// its rewritten-whole flag that a packet the document had was written whole.
using MetadataWriteResult = std::expected<OpChangeRecord, OpError>;

// Cleans every text, writes Info, records the entries as the packet's key edits and
// stores the packet when it changed. Errors come from the version check, the packet's
// loading (malformed-xmp under Refuse), the reading of Info for a new packet, the
// writing of Info and the storing of the packet, in that order.
[[nodiscard]] MetadataWriteResult write_metadata_entries(cos::ObjectStore& store,
                                                         std::span<const model::MetadataEntry> entries,
                                                         const EntryWriteOptions& options);

// The entries with an Info key set or removed in the Info dictionary (in a PDF 2.0
// document only the two dates are set): texts as PDF text strings, authors joined with
// "; " (none removes /Author), dates in the PDF form. A dictionary that ends as it
// began is not written; one that was not an object of its own becomes one. Answers
// whether a removal took out a key that was there.
[[nodiscard]] std::expected<bool, OpError> write_info_entries(cos::ObjectStore& store,
                                                              std::span<const model::MetadataEntry> entries,
                                                              bool pdf2);

// Records the key's new value (none: its removal) as a pending edit of the packet,
// unless it does not fit the key's form; a value equal to the packet's own drops any
// pending edit of the key instead, and an empty list is a removal.
void record_key_edit(model::ParsedPacket& packet, model::MetadataKey key,
                     std::optional<model::MetadataValue> value);

}  // namespace osmirapdf::ops
