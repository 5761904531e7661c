#pragma once

// The executors of the attachments operations: one execute(EditContext&, const Record&)
// per record, reached through the dispatch. A record without one meets the
// dispatch's refusal.

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/attachments.hpp"

namespace osmirapdf::ops {

struct EditContext;

// Embeds the blob under a free key of the name tree, and lists it in the /AF of the
// document, a page or an annotation when asked.
[[nodiscard]] ExecuteResult execute(EditContext& context, const AttachFile& args);
// Renames (also under a free key of the tree), describes, retypes and relates.
[[nodiscard]] ExecuteResult execute(EditContext& context, const UpdateAttachment& args);
// Takes the file out of the tree and out of every /AF that names it; the objects
// stay, and a file attachment annotation holding it is reported, not changed.
[[nodiscard]] ExecuteResult execute(EditContext& context, const DeleteAttachment& args);

}  // namespace osmirapdf::ops
