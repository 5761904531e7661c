#pragma once

// The executors of the metadata operations: one execute(EditContext&, const Record&)
// per record, reached through the dispatch. A record without one meets the
// dispatch's refusal.

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/attachments.hpp"
#include "osmirapdf/ops/records/save_metadata.hpp"

namespace osmirapdf::ops {

struct EditContext;

// A save's stamp: the date as /ModDate, xmp:ModifyDate and xmp:MetadataDate, the
// instance id as xmpMM:InstanceID. A document without a packet gets none; one whose
// packet cannot be read has Info alone changed.
[[nodiscard]] ExecuteResult execute(EditContext& context, const UpdateSaveMetadata& args);

// Takes every property of the PDF/A identification, the PDF/UA identification or both
// out of the packet; Info, the output intents and the extension schemas stay. Neither
// flag is invalid-op, a packet that cannot be read malformed-xmp.
[[nodiscard]] ExecuteResult execute(EditContext& context, const RemoveConformanceClaims& args);

}  // namespace osmirapdf::ops
