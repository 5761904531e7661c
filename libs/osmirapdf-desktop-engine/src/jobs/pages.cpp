#include <string>
#include <utility>

#include "osmirapdf/engine/queries/queries.hpp"
#include "osmirapdf/engine/session/worker_document.hpp"
#include "session/session_side.hpp"
#include "worker/jobs.hpp"

namespace osmirapdf::engine::jobs {

namespace event = protocol::event;

void describe_pages(WorkerContext& context, OpenDocument& document,
                    const protocol::request::DescribePages& request) {
  // A page tree that cannot be read fails this request only; the next one reads it
  // again.
  auto rows = session::page_rows(*document.document);
  if (!rows) {
    report_failure(context, request.req, rows.error());
    return;
  }
  event::PageInfo info{request.req, request.doc, {}, {}};
  info.sizes.reserve(rows->size());
  info.ids.reserve(rows->size());
  for (auto& row : *rows) {
    // The nearest single-precision values.
    info.sizes.push_back(records::PageDimensions{static_cast<float>(row.width),
                                                  static_cast<float>(row.height),
                                                  static_cast<std::uint16_t>(row.rotation)});
    info.ids.push_back(std::move(row.id));
  }
  protocol::send_event(*context.events, info);
  // The page list is what a window waits for before it asks for pixels: the renderer's
  // second reading of the file fits in the time its first tile takes to come.
  open_renderer(context, document);
}

// The query's text argument goes with the request.
void query(WorkerContext& context, OpenDocument& document, protocol::request::Query& request) {
  auto answer = answer_query(*document.document, request.query, document.attachment_limit);
  if (!answer) {
    report_failure(context, request.req, answer.error());
    return;
  }
  protocol::send_event(*context.events,
                       event::Answer{request.req, request.doc, std::move(*answer)});
}

}  // namespace osmirapdf::engine::jobs
