#pragma once

// From a page's /Contents to decoded bytes and parsed content.

#include <expected>
#include <span>
#include <vector>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content {

// Resolves /Contents, decodes every stream (Null entries skipped, their index still
// counted) and parses the result. A page without content gets empty content.
[[nodiscard]] std::expected<PageContent, cos::ReadError> load_page_content(
    const cos::Reader& reader, const syntax::Dictionary& page, model::ElementId owner);

// One decoded byte string per /Contents item, Null items as empty ones, for callers
// that lex the streams one by one. The sum is bounded by the limits' decode_budget.
[[nodiscard]] std::expected<std::vector<syntax::Bytes>, cos::ReadError> decode_contents_streams(
    std::span<const syntax::Object> items, const cos::Reader& reader, const cos::Limits& limits);

}  // namespace osmirapdf::content
