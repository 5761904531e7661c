/*
 * Takes jobs from the queue one at a time and sends each to the function of its family. A job on a
 * document first goes through a lookup that either yields an open document or answers the request
 * itself, so a family run through it need not handle a missing or locked one. Page-text queries
 * leave this path when other jobs wait and helpers are available, and are answered as a batch.
 * Both paths end in finish_job() before the next job is taken.
 */
#include "osmirapdf/engine/worker/worker.hpp"

#include <sys/prctl.h>

#include <memory>
#include <utility>

#include "osmirapdf/engine/panic/panic.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "worker/jobs.hpp"
#include "worker/page_text_batch.hpp"

namespace osmirapdf::engine {

namespace request = protocol::request;

void report_error(WorkerContext& context, protocol::ReqId request, protocol::ErrorKind kind,
                  std::string message) {
  protocol::send_event(*context.events, protocol::event::Error{request, kind, std::move(message)});
}

void report_failure(WorkerContext& context, protocol::ReqId request, const EngineFailure& failure) {
  report_error(context, request, error_kind_of(failure), std::string(failure_name(failure)));
}

// A null result means the request has already been answered, with an error for an unknown document
// or with NeedsPassword for a locked one; the caller must then send nothing more. The pointer is
// borrowed from context.documents and is good only while that entry stays there.
OpenDocument* open_document_or_answer(WorkerContext& context, protocol::ReqId request,
                                      protocol::DocId doc) {
  const auto slot = context.documents.find(doc);
  if (slot == context.documents.end()) {
    report_error(context, request, protocol::ErrorKind::UnknownDocument,
                 std::string(kNoSuchDocument));
    return nullptr;
  }
  if (std::holds_alternative<LockedDocument>(slot->second)) {
    protocol::send_event(*context.events, protocol::event::NeedsPassword{request, doc});
    return nullptr;
  }
  return std::get<std::unique_ptr<OpenDocument>>(slot->second).get();
}

namespace {

// The jobs on an open document run only once the lookup found it.
template <typename Family>
void on_open_document(WorkerContext& context, protocol::ReqId request, protocol::DocId doc,
                      Family&& family) {
  if (OpenDocument* document = open_document_or_answer(context, request, doc)) family(*document);
}

}  // namespace

// The jobs are passed on by mutable reference, so a family may move data out of its request, and
// taken.job should not be read again afterwards. Of the families, only the two render jobs are
// given the cancel flag.
void run_job(WorkerContext& context, TakenJob& taken) {
  std::visit(
      syntax::Overloaded{
          [&](request::Open& open) { jobs::open(context, open); },
          [&](request::Unlock& unlock) { jobs::unlock(context, unlock); },
          [&](request::Close& close) { jobs::close(context, close); },
          [&](request::DescribePages& describe) {
            on_open_document(
                context, describe.req, describe.doc,
                [&](OpenDocument& document) { jobs::describe_pages(context, document, describe); });
          },
          [&](request::DescribeDocument& describe) {
            on_open_document(
                context, describe.req, describe.doc, [&](OpenDocument& document) {
                  jobs::describe_document(context, document, describe);
                });
          },
          [&](request::Query& query) {
            on_open_document(
                context, query.req, query.doc,
                [&](OpenDocument& document) { jobs::query(context, document, query); });
          },
          [&](request::AddSource& add) { jobs::add_source(context, add); },
          [&](AddBlobJob& add) {
            on_open_document(
                context, add.request.req, add.request.doc,
                [&](OpenDocument& document) { jobs::add_blob(context, document, add); });
          },
          [&](request::RenderTile& tile) { jobs::render_tile(context, tile, taken.cancel); },
          [&](request::RenderBand& band) { jobs::render_band(context, band, taken.cancel); },
          [&](request::Edit& edit) {
            on_open_document(
                context, edit.req, edit.doc,
                [&](OpenDocument& document) { jobs::edit(context, document, edit); });
          },
          [&](request::Save& save) {
            // Tested before the document lookup, which would otherwise answer for a missing or
            // locked target before merge has read its sources.
            if (std::holds_alternative<protocol::save_job::Merge>(save.job)) return jobs::merge(context, save);
            on_open_document(
                context, save.req, save.doc,
                [&](OpenDocument& document) { jobs::save(context, document, save); });
          },
      },
      taken.job);
}

void worker_loop(WorkerContext context, JobQueue& jobs) {
  ::prctl(PR_SET_NAME, "engine-worker", 0, 0, 0);
  // Started at the first page texts that can be read side by side, so that an engine
  // that never finds anything starts no more threads than it did.
  std::unique_ptr<HelperThreads> helpers;
  // An exception that escapes a job is a bug: the panic hook reports it and aborts.
  catch_panics([&] {
    while (auto taken = jobs.take_job()) {
      // This counts waiting jobs of any kind and is only a cheap first test; take_companions()
      // decides which of them really belong to the batch.
      if (is_page_text(taken->job) && jobs.waiting() > 0) {
        if (!helpers) helpers = std::make_unique<HelperThreads>(helper_count_for(usable_processors()));
        // With one usable processor there are no helpers, so the query goes the ordinary way
        // through run_job().
        if (helpers->threads() > 1) {
          answer_page_texts(context, jobs, *helpers, *taken);
          jobs.finish_job();
          continue;
        }
      }
      run_job(context, *taken);
      // Until this is called, the queue still reports the job as running and a cancel for it is
      // answered as Flagged.
      jobs.finish_job();
    }
  });
}

}  // namespace osmirapdf::engine
