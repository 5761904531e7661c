// The attached files listed with their holders, and one file's stored checksum held
// against its data.

#include <vector>

#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/queries/json_answers.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "queries/query_kinds.hpp"

namespace osmirapdf::engine::queries {

QueryAnswer attachments(const Document& document) {
  auto tree = model::read_page_tree(document.reader());
  if (!tree) return failed(tree.error());
  auto records = model::list_attachments(document.reader());
  if (!records) return failed(records.error());
  return write_attachments_json(attachment_answer_records(*records, tree->ids));
}

QueryAnswer attachment_checksum(const Document& document, std::string_view id) {
  // The id of a page, or no id at all, is the caller's fault.
  auto parsed = model::parse_attachment_id(id);
  if (!parsed) return std::unexpected(ErrorCode::InvalidArgument);
  auto read = attachment_bytes(document, *parsed);
  if (!read) return failed(read.error());
  static constexpr std::string_view kStates[] = {"absent", "matches", "mismatch"};
  return json_string_literal(kStates[static_cast<std::size_t>(read->checksum)]);
}

}  // namespace osmirapdf::engine::queries
