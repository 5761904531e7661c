// The executors that edit the XMP packet directly: one property set or removed, or
// the whole packet replaced. A property that stands for a shared metadata key goes
// the way of setMetadata, so that Info follows it; the identification properties of
// PDF/A and PDF/UA are never changed here.

#include <fmt/format.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/pdfa_claim.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/model/xmp_writer.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/metadata/claims.hpp"
#include "osmirapdf/ops/metadata/entries.hpp"
#include "osmirapdf/ops/metadata/execute.hpp"
#include "osmirapdf/ops/metadata/xmp_edit.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using model::MetadataEntry;
using model::MetadataKey;
using model::MetadataValue;
using model::XmpForm;
using model::XmpValue;

// The value a shared key takes from a property value of the right shape: a text for
// a text or a language alternative, a date for a date, a language alternative of one
// x-default item for its text, and a seq of texts for the authors.
std::expected<MetadataValue, OpError> shared_key_value(const model::MetadataKeyInfo& key, const XmpValue& value) {
  if (!model::check_xmp_value(value)) return std::unexpected(invalid_xmp_property("value"));
  if (const auto* text = std::get_if<XmpValue::Text>(&value.value)) {
    if (key.form == XmpForm::Text || key.form == XmpForm::LanguageAlternative) return MetadataValue{text->value};
  } else if (const auto* date = std::get_if<syntax::PdfDate>(&value.value)) {
    if (key.form == XmpForm::Date) return MetadataValue{*date};
  } else if (const auto* alternatives = std::get_if<XmpValue::LangAlt>(&value.value)) {
    if (key.form == XmpForm::LanguageAlternative && alternatives->items.size() == 1 &&
        is_x_default(alternatives->items.front().lang))
      return MetadataValue{alternatives->items.front().text};
  } else if (const auto* seq = std::get_if<XmpValue::Seq>(&value.value)) {
    if (key.key == MetadataKey::Author) {
      OSMIRA_TRY(std::vector<std::string> texts, list_item_texts(seq->items));
      return MetadataValue{MetadataValue::List{std::move(texts)}};
    }
  }
  return std::unexpected(invalid_xmp_property("shape"));
}

OpError claims_read_only() {
  return OpError(OpError::Kind::XmpClaimReadOnly,
                 "the new packet's PDF/A and PDF/UA identification differs from the document's");
}

OpError unreadable_replacement(const model::XmpParseError& error) {
  const std::string_view kind = model::xmp_error_name(error.kind);
  std::string message = fmt::format("the packet can't be read: {}", kind);
  if (error.position) message += fmt::format(" at byte {}", *error.position);
  return OpError(OpError::Kind::InvalidXmpPacket, std::move(message));
}

}  // namespace

ExecuteResult execute(EditContext& context, const SetXmpProperty& args) {
  OSMIRA_TRY_VOID(conformance_namespace_kind(args.namespace_uri));
  cos::ObjectStore& store = context.document.store();
  if (const model::MetadataKeyInfo* key = xmp_key_entry(args.namespace_uri, args.name)) {
    OSMIRA_TRY(MetadataValue value, shared_key_value(*key, args.value));
    const MetadataEntry entry{key->key, std::move(value)};
    return write_metadata_entries(store, std::span(&entry, 1),
                                  EntryWriteOptions::set_xmp_property(args.replace_malformed));
  }
  return edit_xmp_property(store, true, unreadable_policy(args.replace_malformed),
                           [&args](model::ParsedPacket& packet) { return set_property_step(args, packet); });
}

ExecuteResult execute(EditContext& context, const RemoveXmpProperty& args) {
  OSMIRA_TRY_VOID(conformance_namespace_kind(args.namespace_uri));
  cos::ObjectStore& store = context.document.store();
  if (const model::MetadataKeyInfo* key = xmp_key_entry(args.namespace_uri, args.name)) {
    const MetadataEntry entry{key->key, std::nullopt};
    return write_metadata_entries(store, std::span(&entry, 1),
                                  EntryWriteOptions::remove_xmp_property(args.replace_malformed));
  }
  return edit_xmp_property(store, false, unreadable_policy(args.replace_malformed),
                           [&args](model::ParsedPacket& packet) {
                             return remove_property_step(args.namespace_uri, args.name, packet);
                           });
}

ExecuteResult execute(EditContext& context, const ReplaceXmpPacket& args) {
  cos::ObjectStore& store = context.document.store();
  auto parsed = model::parse_xmp_packet(syntax::BytesView(args.xml.data(), args.xml.size()));
  if (!parsed) return std::unexpected(unreadable_replacement(parsed.error()));
  model::ParsedPacket packet = std::move(*parsed);
  OSMIRA_TRY(const model::XmpReading current, model::read_xmp_metadata(store.reader()));
  if (!claims_match(current, packet)) return std::unexpected(claims_read_only());

  // A PDF/A packet is written whole, so that its extension schemas come to describe
  // every property it holds, not only those an edit added.
  packet.edits.rewrite = model::read_pdfa_part(packet.properties).has_value();
  const model::WriterReport written = model::write_packet(packet);
  const auto* stored = std::get_if<model::ParsedPacket>(&current);
  if (stored != nullptr && stored->source == written.bytes) return OpChangeRecord{};

  OSMIRA_TRY(const bool pdf2, model::is_pdf2(store.reader()));
  OSMIRA_TRY(const std::vector<MetadataEntry> info, read_info_entries(store));
  std::vector<MetadataEntry> changes;
  for (const MetadataKey key : model::kSharedMetadataKeys)
    if (auto change = info_change_for_key(packet, info, key)) changes.push_back(std::move(*change));
  OSMIRA_TRY(const bool removed, write_info_entries(store, changes, pdf2));
  OSMIRA_TRY_VOID(write_metadata_stream(store, written.bytes));
  OpChangeRecord record;
  record.removes_data = removed;
  return record;
}

}  // namespace osmirapdf::ops
