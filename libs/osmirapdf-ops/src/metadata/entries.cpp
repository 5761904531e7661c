/*
 * Applies one list of metadata entries to the Info dictionary and to the XMP packet.
 * write_metadata_entries cleans the values, loads or creates the packet, writes Info, and then
 * records the entries as pending edits that the packet writer turns into bytes. A newly created
 * packet also takes over the values Info already held, so these are read before Info is changed.
 * Entries without a value are removals, and the record returned tells whether one of them took
 * something away.
 */
#include "osmirapdf/ops/metadata/entries.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/xmp_writer.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using model::MetadataEntry;
using model::MetadataKey;
using model::MetadataValue;
using model::XmpForm;

bool is_date_key(MetadataKey key) { return key == MetadataKey::CreationDate || key == MetadataKey::ModDate; }

// A date fits only the date form and a list only the ordered list; a text fits each of the
// remaining forms.
bool fits_form(const MetadataValue& value, XmpForm form) {
  if (std::holds_alternative<syntax::PdfDate>(value.value)) return form == XmpForm::Date;
  if (std::holds_alternative<MetadataValue::List>(value.value)) return form == XmpForm::OrderedList;
  return form != XmpForm::OrderedList && form != XmpForm::Date;
}

// The Info text of a value; none for an author list without names, which Info holds
// as no /Author at all so that it agrees with XMP.
std::optional<std::string> info_text(const MetadataValue& value) {
  if (const auto* date = std::get_if<syntax::PdfDate>(&value.value)) return syntax::fmt_pdf_date(*date);
  if (const auto* list = std::get_if<MetadataValue::List>(&value.value)) {
    if (list->items.empty()) return std::nullopt;
    return model::entry_value_text(value);
  }
  return std::get<std::string>(value.value);
}

// The Info dictionary to work on and where it goes back: its own object, or none for
// a new one.
struct InfoTarget {
  syntax::Dictionary dict;
  std::optional<syntax::ObjectId> object;
};

// Only an Info dictionary reached by reference comes back with its object id. A direct one is
// copied without an id, and a missing entry or one that leads to no dictionary gives an empty
// target, so a later write adds a new object for these.
std::expected<InfoTarget, OpError> info_target(const cos::ObjectStore& store) {
  const syntax::Object* entry = syntax::dict_get(store.trailer(), "Info");
  if (entry == nullptr) return InfoTarget{};
  if (const syntax::Dictionary* direct = entry->as_dictionary()) return InfoTarget{*direct, std::nullopt};
  const syntax::ObjectId* id = entry->as_reference();
  if (id == nullptr) return InfoTarget{};
  OSMIRA_TRY(const auto current, store.get_object(*id));
  if (current && *current)
    if (const syntax::Dictionary* dict = (*current)->as_dictionary()) return InfoTarget{*dict, *id};
  return InfoTarget{};
}

}  // namespace

std::expected<bool, OpError> write_info_entries(cos::ObjectStore& store, std::span<const MetadataEntry> entries,
                                                bool pdf2) {
  OSMIRA_TRY(InfoTarget target, info_target(store));
  // Kept to tell whether the entries changed anything: removing absent keys or setting the text
  // already there must not write an object.
  const syntax::Dictionary before = target.dict;
  bool removed = false;
  for (const MetadataEntry& entry : entries) {
    const auto& info_key = model::metadata_key_info(entry.key).info_key;
    if (!info_key) continue;
    const std::optional<std::string> text = entry.value ? info_text(*entry.value) : std::nullopt;
    if (!text) {
      // The removal stands to the left of the "or" on purpose: with removed first, the short
      // circuit would skip dict_remove for each key after the first one removed. This branch also
      // comes before the PDF 2.0 test, so old texts can still be removed from such a document.
      removed = syntax::dict_remove(target.dict, *info_key).has_value() || removed;
      continue;
    }
    // A PDF 2.0 document keeps its descriptive metadata in XMP alone.
    if (pdf2 && !is_date_key(entry.key)) continue;
    syntax::dict_set_string(target.dict, *info_key, syntax::pdf_text_string(*text));
  }
  if (target.dict == before) return removed;
  if (target.object) {
    OSMIRA_TRY_VOID(store.put_object(*target.object, syntax::Object(std::move(target.dict))));
    return removed;
  }
  OSMIRA_TRY(const syntax::ObjectId added, store.add_object(syntax::Object(std::move(target.dict))));
  // The trailer is copied, pointed at the new object and set again, which can only be done once
  // add_object has given the object its number.
  syntax::Dictionary trailer = store.trailer();
  syntax::dict_set_ref(trailer, "Info", added.number, added.generation);
  store.set_trailer(std::move(trailer));
  return removed;
}

// Records an edit only where the value differs from the packet's. A value whose type doesn't fit
// the key's form is passed over without an error, and an empty list becomes a removal.
void record_key_edit(model::ParsedPacket& packet, MetadataKey key, std::optional<MetadataValue> value) {
  const model::XmpForm form = model::metadata_key_info(key).form;
  if (value && !fits_form(*value, form)) return;
  if (value)
    if (const auto* list = std::get_if<MetadataValue::List>(&value->value); list != nullptr && list->items.empty())
      value.reset();
  // Equal field by field, zones included: a date in another zone is written anew.
  if (model::key_value_in_packet(packet, key) == value) {
    // An earlier pending edit has to go too. If the packet says A, and B was recorded before A is
    // asked for again, leaving the edit would still write B.
    packet.edits.key_edits.erase(key);
    return;
  }
  packet.edits.key_edits[key] = std::move(value);
}

MetadataWriteResult write_metadata_entries(cos::ObjectStore& store, std::span<const MetadataEntry> entries,
                                           const EntryWriteOptions& options) {
  if (entries.empty()) return OpChangeRecord{};
  std::vector<MetadataEntry> working(entries.begin(), entries.end());
  for (MetadataEntry& entry : working)
    if (entry.value) entry.value = entry_value_for_xmp(std::move(*entry.value));

  // Without the version check this stays false, and Info then takes texts for all its keys.
  bool pdf2 = false;
  if (options.version_check) {
    OSMIRA_TRY(pdf2, model::is_pdf2(store.reader()));
  }
  // Removals alone never create a packet, since there would be nothing to put in it.
  const bool sets_value = std::ranges::any_of(working, [](const MetadataEntry& entry) { return entry.value.has_value(); });
  const bool may_create = sets_value && (options.may_create || (options.create_on_pdf2 && pdf2));
  OSMIRA_TRY(auto loaded, load_packet_for_edit(store, may_create, options.unreadable));
  std::vector<MetadataEntry> info;
  // This read must come before write_info_entries, or the new packet would miss the values Info
  // held until now.
  if (loaded && loaded->created) {
    OSMIRA_TRY(info, read_info_entries(store));
  }

  OSMIRA_TRY(bool removed, write_info_entries(store, working, pdf2));
  OpChangeRecord record;
  if (loaded) {
    model::ParsedPacket& packet = loaded->packet;
    // The old Info values are recorded first and the requested entries after them, so that for a
    // shared key the request wins: Title "Old" in Info and "New" in the entries leaves "New"
    // pending.
    for (MetadataEntry& entry : info) record_key_edit(packet, entry.key, entry_value_for_xmp(std::move(*entry.value)));
    for (MetadataEntry& entry : working) {
      // Asked before the edit is recorded. A key found in XMP alone counts as removed data just as
      // one found in Info does.
      if (!entry.value && model::key_value_from_packet(packet, entry.key)) removed = true;
      record_key_edit(packet, entry.key, std::move(entry.value));
    }
    if (!packet.edits.empty()) {
      const model::WriterReport written = model::write_packet(packet);
      OSMIRA_TRY_VOID(write_metadata_stream(store, written.bytes));
      // A created packet had no readable predecessor to preserve, so it isn't reported as a whole
      // rewrite.
      record.xmp_rewritten_whole = written.rewritten_whole && !loaded->created;
    }
  }
  record.removes_data = removed;
  return record;
}

}  // namespace osmirapdf::ops
