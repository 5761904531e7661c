// The families still to come. Every job is answered, so that no request of the
// desktop program waits for ever: with the worker's own failure until its family
// is served. Each family moves out of here into a file of its own.

#include "worker/jobs.hpp"

namespace osmirapdf::engine::jobs {

namespace {

void unserved(WorkerContext& context, protocol::ReqId request) {
  report_failure(context, request, OwnFailure::Internal);
}

}  // namespace

void describe_document(WorkerContext& context, OpenDocument&,
                       const protocol::request::DescribeDocument& request) {
  unserved(context, request.req);
}

}  // namespace osmirapdf::engine::jobs
