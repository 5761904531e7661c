#pragma once

// The second stage of hidden-content removal for forms: the forms whose hidden text
// every page that draws them agrees on are written back without it, again until forms
// drawn by forms are reached, and then every stream that draws a rewritten one is
// scanned again, so that what the rewrite exposed or left described is judged anew.

#include <cstdint>
#include <expected>
#include <set>

#include "osmirapdf/document.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/alt_text.hpp"
#include "osmirapdf/ops/sanitise/hidden/oc_states.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/text/font_cache.hpp"

namespace osmirapdf::ops {

// Plans and writes are repeated at most this many times.
inline constexpr int kFormTextCycles = 3;

// Answers the forms it wrote back. `fonts` are the run's decoded fonts.
[[nodiscard]] std::expected<std::set<std::uint32_t>, OpError> scrub_hidden_form_text(
    Document& document, SanitiseReport& report, ContentRewriteContext& context, WorkBudget& budget,
    text::FontCache& fonts);

// The streams that draw one of `rewritten`, directly or through others, and those
// themselves, become tracked XObjects and are scanned and written again.
[[nodiscard]] std::expected<void, OpError> rescrub_content_streams(Document& document, SanitiseOptions& options,
                                                                 const std::set<std::uint32_t>& rewritten,
                                                                 SanitiseReport& report, ContentRewriteContext& context,
                                                                 WorkBudget& budget);

}  // namespace osmirapdf::ops
