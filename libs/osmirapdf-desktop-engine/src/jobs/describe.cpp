// The document description: the document-information record, kept between two
// changes of the document because building it scans the whole file, and the
// metadata, XMP packet and page labels read afresh each time.

#include <optional>
#include <string>
#include <utility>

#include "session/describe_side.hpp"
#include "worker/jobs.hpp"

namespace osmirapdf::engine::jobs {

void describe_document(WorkerContext& context, OpenDocument& document,
                       const protocol::request::DescribeDocument& request) {
  // Taken out: a failure below leaves no record kept.
  std::optional<DocumentInfo> scan = std::exchange(document.metadata_scan, std::nullopt);
  if (!scan) {
    auto built = session::document_info(*document.document);
    if (!built) return report_failure(context, request.req, built.error());
    scan = std::move(*built);
  }
  auto members = session::description_members(*document.document);
  if (!members) return report_failure(context, request.req, members.error());

  std::string json;
  json.reserve(128);
  json += "{\"properties\":";
  write_document_info(*scan, json);
  // The members' own object, opened after the properties.
  json += ',';
  json.append(*members, 1);
  document.metadata_scan = std::move(scan);
  protocol::send_event(*context.events, protocol::event::Properties{request.req, request.doc, std::move(json)});
}

}  // namespace osmirapdf::engine::jobs
