#pragma once

// Making a page's content self-contained once, before content is appended behind it:
// every existing stream is wrapped in one q ... Q pair, what is left open is closed,
// and every Q that restores nothing it saved gets a q of its own. A page already
// wrapped that way is left as it is, so repeated edits do not stack wraps.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "osmirapdf/content/write/nesting_scan.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content {

// What the content left open or unmatched before it was balanced.
struct BalanceReport {
  std::vector<UnmatchedQ> unmatched_q;
  std::uint64_t closed_depth = 0;
  std::uint64_t closed_marked = 0;
  bool closed_text = false;
  friend bool operator==(const BalanceReport&, const BalanceReport&) = default;
};

// None when the content was already wrapped and nothing was stored. Refuses content
// whose wrap would reach the nesting limit, that reads differently once its unmatched
// Q are neutralised, that ends inside a token nothing can follow, or whose unmatched Q
// lie in a /Contents entry that is no stream object; nothing is stored then.
[[nodiscard]] std::expected<std::optional<BalanceReport>, cos::ReadError> balance_page_content(
    PageEdit& edit);

// A new stream of the bytes in place of an old one: the old dictionary without
// /Length, /Filter, /DecodeParms and /DL, Flate-compressed when the old one had a
// filter.
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> store_rewritten_stream(
    cos::ObjectStore& store, syntax::ObjectId old_stream, syntax::BytesView bytes);

}  // namespace osmirapdf::content
