#pragma once

// The executors of the strip and sanitise operations: each runs the one sanitise
// step over its categories, in a fixed order whatever the request, and answers with
// the report of what went.

#include <cstdint>
#include <span>

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/document.hpp"
#include "osmirapdf/ops/records/no_fields.hpp"
#include "osmirapdf/ops/sanitise/category.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"

namespace osmirapdf::ops {

struct EditContext;
struct HiddenPasses;

// The trailer's extra entries always go, then each requested category once; the
// document is then checked for what is left (sanitise-incomplete with the count) and
// the history items completed. The next save is a full rewrite, which drops the
// earlier revisions and the objects nothing uses. The budget is the operation's
// work limit (sanitise-limit).
[[nodiscard]] ExecuteResult apply_sanitise(EditContext& context, std::span<const SanitiseCategory> categories,
                                           std::uint64_t budget = WorkBudget::kPerOperation);
// The same with the hidden-content phase's passes given.
[[nodiscard]] ExecuteResult apply_sanitise(EditContext& context, std::span<const SanitiseCategory> categories,
                                           std::uint64_t budget, const HiddenPasses& hidden_passes);

// The document information, XMP packets, metadata streams, page-piece data,
// thumbnails and modification dates.
[[nodiscard]] ExecuteResult execute(EditContext& context, const StripMetadata& args);

// Every embedded file: the named ones, file-attachment annotations with their
// pop-ups, associated files and portfolios.
[[nodiscard]] ExecuteResult execute(EditContext& context, const StripAttachments& args);

// Every comment and markup annotation with its pop-ups; links, fields and redaction
// marks stay, and the redaction marks left unapplied are reported.
[[nodiscard]] ExecuteResult execute(EditContext& context, const StripAnnotations& args);

// Document scripts, actions that do more than move inside the document, additional
// actions, XFA forms, references to outside files and rich-media scripts.
[[nodiscard]] ExecuteResult execute(EditContext& context, const StripActiveContent& args);

// Content a reader cannot see: hidden layers and what lies in them, text too small,
// near-white on a blank area, covered or off the page, annotations that never show,
// and the alternate text that described what went.
[[nodiscard]] ExecuteResult execute(EditContext& context, const StripHiddenContent& args);

// The categories as sent, each once, in the fixed order.
[[nodiscard]] ExecuteResult execute(EditContext& context, const Sanitise& args);

}  // namespace osmirapdf::ops
