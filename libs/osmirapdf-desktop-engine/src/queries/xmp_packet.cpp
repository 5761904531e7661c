// The catalog's XMP packet as text, with what it claims.

#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/queries/json_answers.hpp"
#include "queries/query_kinds.hpp"

namespace osmirapdf::engine::queries {

QueryAnswer xmp_packet(const Document& document) {
  auto status = read_xmp_status(document);
  if (!status) return failed(status.error());
  json::Writer out;
  write_xmp_status_json(out, *status);
  return std::move(out).take();
}

}  // namespace osmirapdf::engine::queries
