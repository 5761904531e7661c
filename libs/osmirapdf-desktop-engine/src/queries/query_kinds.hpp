#pragma once

// One answer routine per family of queries; answer_query routes to them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/document_error.hpp"
#include "osmirapdf/engine/queries/queries.hpp"

namespace osmirapdf::engine::queries {

// A failure of any family of the session as the query's outcome.
inline std::unexpected<EngineFailure> failed(const DocumentError& error) {
  return std::unexpected(EngineFailure(error_code(error)));
}

[[nodiscard]] QueryAnswer page_boxes(const Document& document, std::uint32_t index);
[[nodiscard]] QueryAnswer label_ranges(const Document& document);
[[nodiscard]] QueryAnswer initial_view(const Document& document);
[[nodiscard]] QueryAnswer outline(const Document& document);
[[nodiscard]] QueryAnswer named_destination(const Document& document, std::string_view name);
[[nodiscard]] QueryAnswer named_destinations(const Document& document);
[[nodiscard]] QueryAnswer attachments(const Document& document);
[[nodiscard]] QueryAnswer attachment_checksum(const Document& document, std::string_view id);
[[nodiscard]] QueryAnswer page_text(const Document& document, std::uint32_t index);
// Copies of the document's reading state, `count` of them, for threads that read page
// texts beside the worker: each may be used by one thread at a time while the worker
// leaves the document alone. Kept until the document changes.
[[nodiscard]] std::vector<const Document*> page_text_copies(const Document& document,
                                                            std::size_t count);
// Records in the document the warnings its copies met since they last passed theirs on.
void pass_copies_warnings(const Document& document);
[[nodiscard]] QueryAnswer page_links(const Document& document, std::uint32_t index);
[[nodiscard]] QueryAnswer xmp_packet(const Document& document);
[[nodiscard]] QueryAnswer would_violate(const Document& document, std::string_view log);

}  // namespace osmirapdf::engine::queries
