#pragma once

// Content in a hidden layer inside the streams that are not pages: forms, tiling
// patterns and glyph procedures. Each stream's content objects are judged by the
// layers around them and the XObjects they draw; what is hidden is taken out, the
// stream is stored again unfiltered, and what had to stay is reported with why.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/alt_text.hpp"
#include "osmirapdf/ops/sanitise/hidden/findings.hpp"
#include "osmirapdf/ops/sanitise/hidden/oc_states.hpp"
#include "osmirapdf/ops/sanitise/hidden/streams.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"

namespace osmirapdf::ops {

// What one stream's scan found, with its parsed content; no content when the stream
// could not be read, and then the findings hold its one unreadable-content entry.
struct StreamScan {
  HiddenFindings findings;
  std::optional<content::PageContent> content;
};

[[nodiscard]] std::expected<StreamScan, OpError> scan_stream_layers(const cos::ObjectStore& store,
                                                                  const ContentStreamEntry& entry,
                                                                  SanitiseOptions& options, WorkBudget& budget);

// Files one rewrite: the items of the objects the scrub refused are dropped, each
// refusal counted as not-removable at the location; the other items are reported,
// and the XObjects they name join the removed ones.
void record_page_removals(HiddenFindings& findings, std::span<const std::uint32_t> refused, SanitiseReport& report,
                          ContentRewriteContext& context, const PageLocation& location);

// Applies the scan's plan to a readable stream and stores it again; answers whether
// it was rewritten. The structure elements of what it lost lose their alternate text.
[[nodiscard]] std::expected<bool, OpError> write_scrubbed_stream(cos::ObjectStore& store,
                                                               const ContentStreamEntry& entry, StreamScan& scan,
                                                               SanitiseReport& report,
                                                               ContentRewriteContext& context, WorkBudget& budget);

// Scans and writes again the selected inventoried streams, keeping of their kept
// entries only the alternate-text ones.
[[nodiscard]] std::expected<void, OpError> scrub_listed_forms(cos::ObjectStore& store, SanitiseOptions& options,
                                                            const ReferenceGraph& candidates,
                                                            const std::set<std::uint32_t>& selection,
                                                            SanitiseReport& report, ContentRewriteContext& context,
                                                            WorkBudget& budget);

// Every inventoried stream scanned and rewritten, then the streams drawing a
// rewritten one scanned again for the alternate text they still hold.
[[nodiscard]] std::expected<void, OpError> scrub_stream_layers(cos::ObjectStore& store, SanitiseOptions& options,
                                                             SanitiseReport& report, ContentRewriteContext& context,
                                                             WorkBudget& budget);

// Whether any page or inventoried stream draws an XObject under a text clip; asked
// once per run and remembered in the options.
[[nodiscard]] std::expected<bool, OpError> document_draws_under_text_clip(const cos::ObjectStore& store,
                                                                        SanitiseOptions& options,
                                                                        WorkBudget& budget);

}  // namespace osmirapdf::ops
