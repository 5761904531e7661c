#pragma once

// The read-only questions the desktop program asks about an open document, each
// answered with compact JSON, or with the failure: no partial
// answer. A query changes nothing but the warnings its lenient reads record.

#include <cstdint>
#include <expected>
#include <string>

#include "osmirapdf/engine/worker/failure.hpp"
#include "osmirapdf/protocol/requests.hpp"

namespace osmirapdf {
class Document;
}  // namespace osmirapdf

namespace osmirapdf::engine {

// The answer text, or the failure (Internal for the kinds not answered here).
using QueryAnswer = std::expected<std::string, EngineFailure>;

// `attachment_limit` is the largest attachment the document's reader decodes.
[[nodiscard]] QueryAnswer answer_query(const Document& document, const protocol::Query& query,
                                       std::uint64_t attachment_limit);

}  // namespace osmirapdf::engine
