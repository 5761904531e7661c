#pragma once

// The metadata operations: the records of the document information and of the
// removal of conformance claims with their tables, and the executors of every
// metadata operation, one execute(EditContext&, const Record&) per record, reached
// through the dispatch. A record without one meets the dispatch's refusal.

#include <optional>
#include <string>

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/metadata.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/ops/records/save_metadata.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/patch.hpp"

namespace osmirapdf::ops {

struct EditContext;

// The six texts of the document information, each kept, cleared or set.
struct InfoPatch {
  syntax::Patch<std::string> title;
  syntax::Patch<std::string> author;
  syntax::Patch<std::string> subject;
  syntax::Patch<std::string> keywords;
  syntax::Patch<std::string> creator;
  syntax::Patch<std::string> producer;
  friend bool operator==(const InfoPatch&, const InfoPatch&) = default;
};
constexpr auto json_record(json::Tag<InfoPatch>) {
  return args_record<InfoPatch>(
      "InfoPatch", json::defaulted("title", &InfoPatch::title), json::defaulted("author", &InfoPatch::author),
      json::defaulted("subject", &InfoPatch::subject), json::defaulted("keywords", &InfoPatch::keywords),
      json::defaulted("creator", &InfoPatch::creator), json::defaulted("producer", &InfoPatch::producer));
}

struct SetInfo {
  InfoPatch patch;
  // When given, also the modification date.
  std::optional<syntax::PdfDate> at;
  friend bool operator==(const SetInfo&, const SetInfo&) = default;
};
constexpr auto json_record(json::Tag<SetInfo>) {
  return args_record<SetInfo>("SetInfo", json::defaulted("patch", &SetInfo::patch),
                              json::defaulted<OptionalDateForm>("at", &SetInfo::at));
}

// Neither flag set is refused when applied, not when read.
struct RemoveConformanceClaims {
  bool pdfa = false;
  bool pdfua = false;
  friend bool operator==(const RemoveConformanceClaims&, const RemoveConformanceClaims&) = default;
};
constexpr auto json_record(json::Tag<RemoveConformanceClaims>) {
  return args_record<RemoveConformanceClaims>("RemoveConformanceClaims",
                                              json::defaulted("pdfa", &RemoveConformanceClaims::pdfa),
                                              json::defaulted("pdfua", &RemoveConformanceClaims::pdfua));
}

// The document information: each text kept, removed or set in Info and XMP alike,
// the author as a list of that one text, and `at` as the modification date. A
// packet is made only for a PDF 2.0 document; one that cannot be read is left alone
// while Info is written.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetInfo& args);

// The patch in both sources, its texts cleaned and its authors filtered (an author
// list none of which survives removes the authors); `at` is the metadata date, and
// the modification date unless the patch names one. A missing packet is made, one
// that cannot be read replaced or refused (malformed-xmp) as replaceMalformed says.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetMetadata& args);

// Each key removed once from both sources; no packet is made.
[[nodiscard]] ExecuteResult execute(EditContext& context, const RemoveMetadata& args);

// A property of the PDF/A or PDF/UA identification is xmp-claim-read-only. One that
// stands for a shared key is written as that key (Info follows) when its value has
// the key's shape; any other goes into the packet alone. Refusals are
// invalid-xmp-property with the argument at fault.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetXmpProperty& args);
[[nodiscard]] ExecuteResult execute(EditContext& context, const RemoveXmpProperty& args);

// The packet in place of the document's, as the writer serialises it, with Info
// brought in step. Text that is no packet is invalid-xmp-packet; a packet whose
// identification differs from the document's is xmp-claim-read-only; a packet the
// document already holds byte for byte changes nothing.
[[nodiscard]] ExecuteResult execute(EditContext& context, const ReplaceXmpPacket& args);

// A save's stamp: the date as /ModDate, xmp:ModifyDate and xmp:MetadataDate, the
// instance id as xmpMM:InstanceID. A document without a packet gets none; one whose
// packet cannot be read has Info alone changed.
[[nodiscard]] ExecuteResult execute(EditContext& context, const UpdateSaveMetadata& args);

// Takes every property of the PDF/A identification, the PDF/UA identification or both
// out of the packet; Info, the output intents and the extension schemas stay. Neither
// flag is invalid-op, a packet that cannot be read malformed-xmp.
[[nodiscard]] ExecuteResult execute(EditContext& context, const RemoveConformanceClaims& args);

}  // namespace osmirapdf::ops
