/*
 * Passes requests through the shared codec and lays out the document limits of a hello as an
 * array.
 */
#include "osmirapdf/protocol/requests.hpp"

#include "encoding/schema.hpp"

namespace osmirapdf::protocol {

// A limit is known only by its position, max_read_window being at index 14, so the order must not
// change. An unset limit stays an empty optional in its place.
std::array<std::optional<std::uint64_t>, 16> HelloLimits::document_limits() const {
  return {max_nesting_depth, max_decoded_stream_bytes, decode_budget,   max_filters,
          max_reference_depth, max_page_tree_depth, max_tree_depth,     max_token_bytes,
          max_xref_sections, max_object_number,   max_warnings,         field_11,
          field_12,          field_13,            max_read_window,      field_15};
}

std::expected<HeaderBytes, EncodingError> encode_request(const EngineRequest& request) {
  return codec::encode_message(request);
}

std::expected<EngineRequest, EncodingError> decode_request(syntax::BytesView header) {
  return codec::decode_message<EngineRequest>(header);
}

}  // namespace osmirapdf::protocol
