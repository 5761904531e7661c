// Merging into a new file: the worker's own save job, since it reads the files of
// other documents besides its target. The files come first, then the target's pages
// as they stand; the merged bytes wait as the target's pending output. None of the
// documents changes.

#include <utility>
#include <vector>

#include "osmirapdf/engine/jobs/renderer_lookup.hpp"
#include "osmirapdf/engine/source/remote_source.hpp"
#include "session/save_side.hpp"
#include "worker/jobs.hpp"

namespace osmirapdf::engine::jobs {

void merge(WorkerContext& context, protocol::request::Save& request) {
  // The job's names and passwords go with it; the passwords' storage wipes itself.
  protocol::save_job::Merge job = std::get<protocol::save_job::Merge>(std::move(request.job));
  request.job = protocol::save_job::Drop{};

  std::vector<session::MergePart> parts;
  parts.reserve(job.files.size());
  for (protocol::MergeFile& file : job.files) {
    const auto slot = context.documents.find(file.doc);
    if (slot == context.documents.end()) {
      return report_error(context, request.req, protocol::ErrorKind::UnknownDocument, "no such source");
    }
    auto bytes = read_all(*file_of(slot->second));
    if (!bytes) return report_failure(context, request.req, bytes.error().code);
    parts.push_back({std::move(file.name), std::move(file.password), std::move(*bytes)});
  }
  OpenDocument* target = open_document_or_answer(context, request.req, request.doc);
  if (target == nullptr) return;

  auto output = session::merged_output(*target->document, job.title, std::move(parts), job.outline, job.fields);
  if (!output) {
    // A part that needs a password, or was given a wrong one, says so by its kind.
    const bool password = error_kind_of_code(output.error()) == protocol::ErrorKind::WrongPassword;
    return report_error(context, request.req,
                        password ? protocol::ErrorKind::WrongPassword : protocol::ErrorKind::SaveRefused,
                        std::string(failure_name(EngineFailure(output.error()))));
  }
  hold_output(*target, std::move(*output));
  protocol::send_event(*context.events,
                       protocol::event::Saved{request.req, request.doc,
                                              records::answer::Written{session::written_answer(*target->pending_output)}});
}

}  // namespace osmirapdf::engine::jobs
