/*
 * Picks the function that answers a query by the type the query holds, and passes its answer or
 * failure back unchanged. Apart from the attachment limit, which is the caller's own number, the
 * answers are drawn from the document.
 */
#include "osmirapdf/engine/queries/queries.hpp"

#include "osmirapdf/engine/worker/worker.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "queries/query_kinds.hpp"

namespace osmirapdf::engine {

namespace query = protocol::query;

QueryAnswer answer_query(const Document& document, const protocol::Query& asked,
                         std::uint64_t attachment_limit) {
  // There is no catch-all branch, so a new kind of query doesn't compile until it gets one here.
  // All branches must also return the same type, which is why the one that builds a plain string
  // names QueryAnswer.
  return std::visit(
      syntax::Overloaded{
          [&](const query::PageBoxes& q) { return queries::page_boxes(document, q.index); },
          [&](const query::LabelRanges&) { return queries::label_ranges(document); },
          [&](const query::Outline&) { return queries::outline(document); },
          [&](const query::NamedDestination& q) {
            return queries::named_destination(document, q.name);
          },
          [&](const query::NamedDestinations&) { return queries::named_destinations(document); },
          [&](const query::InitialView&) { return queries::initial_view(document); },
          [&](const query::Attachments&) { return queries::attachments(document); },
          [&](const query::AttachmentLimit&) -> QueryAnswer {
            // Reads nothing of the file, so that the front end can warn before it
            // sends a large one.
            std::string answer;
            // The answer is the bare decimal number, without quotes: a limit of 1000 gives 1000.
            syntax::append_uint64(answer, attachment_limit);
            return answer;
          },
          [&](const query::AttachmentChecksum& q) {
            return queries::attachment_checksum(document, q.id);
          },
          [&](const query::WouldViolate& q) { return queries::would_violate(document, q.log.view()); },
          [&](const query::XmpPacket&) { return queries::xmp_packet(document); },
          [&](const query::PageText& q) { return queries::page_text(document, q.index); },
          [&](const query::PageLinks& q) { return queries::page_links(document, q.index); },
      },
      asked);
}

}  // namespace osmirapdf::engine
