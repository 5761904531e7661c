/*
 * Carries out two operations through the shared metadata writers: one stamps the dates and the
 * instance ID by way of write_metadata_entries, the other removes the PDF/A or PDF/UA properties
 * by way of edit_xmp_property.
 */
#include "osmirapdf/ops/metadata/execute.hpp"

#include <string_view>
#include <vector>

#include "osmirapdf/model/xmp_namespaces.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/metadata/entries.hpp"
#include "osmirapdf/ops/metadata/xmp_edit.hpp"

namespace osmirapdf::ops {

ExecuteResult execute(EditContext& context, const UpdateSaveMetadata& args) {
  std::vector<model::MetadataEntry> entries;
  if (args.date) {
    const model::MetadataValue date{*args.date};
    entries.push_back({model::MetadataKey::ModDate, date});
    entries.push_back({model::MetadataKey::MetadataDate, date});
  }
  // The instance ID is written even when no date is given, so the entry list is never empty here.
  entries.push_back({model::MetadataKey::InstanceID, model::MetadataValue{clean_xml_text(args.instance_id)}});
  return write_metadata_entries(context.document.store(), entries, EntryWriteOptions::update_save_metadata());
}

ExecuteResult execute(EditContext& context, const RemoveConformanceClaims& args) {
  if (!args.pdfa && !args.pdfua)
    return std::unexpected(OpError(OpError::Kind::InvalidOp, "removeConformanceClaims needs pdfa or pdfua"));
  std::vector<std::string_view> namespaces;
  if (args.pdfa) namespaces.push_back(model::xmp_ns::kPdfaId);
  if (args.pdfua) namespaces.push_back(model::xmp_ns::kPdfuaId);
  // No packet is created for a removal: a document without one is left unchanged and the call
  // succeeds, while an unreadable packet gives a MalformedXmp error.
  return edit_xmp_property(context.document.store(), false, UnreadablePolicy::Refuse,
                           [&namespaces](model::ParsedPacket& packet) { return remove_namespaces_step(namespaces, packet); });
}

}  // namespace osmirapdf::ops
