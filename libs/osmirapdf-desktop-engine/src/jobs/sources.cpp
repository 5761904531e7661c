// Bytes an edit refers to: blobs sent in a frame's body, and sources, the files of
// other open documents. Both are named by the SHA-256 digest of their bytes, so the
// same bytes sent twice are one entry.

#include <utility>

#include "osmirapdf/engine/jobs/renderer_lookup.hpp"
#include "osmirapdf/engine/source/remote_source.hpp"
#include "session/session_side.hpp"
#include "worker/jobs.hpp"

namespace osmirapdf::engine::jobs {

namespace {

namespace event = protocol::event;

}  // namespace

std::shared_ptr<RemoteSource> file_of(const DocumentSlot& slot) {
  if (const auto* locked = std::get_if<LockedDocument>(&slot)) return locked->source;
  return std::get<std::unique_ptr<OpenDocument>>(slot)->source;
}

void add_blob(WorkerContext& context, OpenDocument& document, AddBlobJob& job) {
  auto bytes = std::make_shared<const syntax::Bytes>(std::move(job.body));
  const BlobId id = session::digest_of(*bytes);
  document.document->edit_inputs().blobs.insert_or_assign(id, std::move(bytes));
  protocol::send_event(*context.events,
                       event::BlobAdded{job.request.req, job.request.doc, session::digest_text(id)});
}

void add_source(WorkerContext& context, protocol::request::AddSource& request) {
  // Wiped when the job ends, whichever way it ends.
  const std::optional<syntax::SecretBytes> password = std::move(request.password);
  request.password.reset();
  if (request.source == request.doc) {
    return report_error(context, request.req, protocol::ErrorKind::Protocol,
                        "a document can't be its own source");
  }
  const auto slot = context.documents.find(request.source);
  if (slot == context.documents.end()) {
    return report_error(context, request.req, protocol::ErrorKind::UnknownDocument,
                        "no such source");
  }
  std::shared_ptr<const RemoteSource> file = file_of(slot->second);
  OpenDocument* target = open_document_or_answer(context, request.req, request.doc);
  if (target == nullptr) return;

  auto bytes = read_all(*file);
  file.reset();
  if (!bytes) return report_failure(context, request.req, bytes.error().code);
  const BlobId id = session::digest_of(*bytes);
  auto pages = session::add_source_file(*target->document, std::move(*bytes), password);
  if (!pages) return report_failure(context, request.req, pages.error());
  protocol::send_event(*context.events, event::SourceAdded{request.req, request.doc,
                                                           session::digest_text(id), std::move(*pages)});
}

}  // namespace osmirapdf::engine::jobs
