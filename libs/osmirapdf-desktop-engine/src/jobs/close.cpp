#include "worker/jobs.hpp"

namespace osmirapdf::engine::jobs {

// Close is never answered, so an unknown id is no failure.
void close(WorkerContext& context, const protocol::request::Close& request) {
  context.documents.erase(request.doc);
}

}  // namespace osmirapdf::engine::jobs
