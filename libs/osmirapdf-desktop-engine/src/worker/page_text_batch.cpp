/*
 * Answers waiting page-text queries on one document side by side. The query the worker already
 * took is joined by the matching ones at the front of the queue, and HelperThreads shares them out
 * by index. The worker thread reads the document itself while each helper reads its own copy, so
 * no two threads share one reading state. Answers may go out in another order than the queries
 * came in; each carries its own request.
 */
#include "worker/page_text_batch.hpp"

#include <utility>
#include <vector>

#include "osmirapdf/engine/queries/queries.hpp"
#include "queries/query_kinds.hpp"

namespace osmirapdf::engine {

namespace {

namespace request = protocol::request;
namespace event = protocol::event;

// Pages a batch takes per thread: enough that a thread finding its pages quick takes
// more of them, few enough that a tile asked meanwhile waits only a little.
constexpr std::size_t kPagesPerThread = 4;

bool is_page_text_of(const Job& job, protocol::DocId doc) {
  const auto* query = std::get_if<request::Query>(&job);
  return query != nullptr && query->doc == doc &&
         std::holds_alternative<protocol::query::PageText>(query->query);
}

void answer(WorkerContext& context, const Document& document, const request::Query& query,
            std::uint64_t attachment_limit) {
  auto answered = answer_query(document, query.query, attachment_limit);
  if (!answered) {
    report_failure(context, query.req, answered.error());
    return;
  }
  protocol::send_event(*context.events, event::Answer{query.req, query.doc, std::move(*answered)});
}

}  // namespace

bool is_page_text(const Job& job) {
  const auto* query = std::get_if<request::Query>(&job);
  return query != nullptr && std::holds_alternative<protocol::query::PageText>(query->query);
}

void answer_page_texts(WorkerContext& context, JobQueue& jobs, HelperThreads& helpers,
                       TakenJob& first) {
  const auto& asked = std::get<request::Query>(first.job);
  OpenDocument* open = open_document_or_answer(context, asked.req, asked.doc);
  if (open == nullptr) return;
  const std::uint64_t limit = open->attachment_limit;
  const Document& document = *open->document;

  std::vector<TakenJob> more = jobs.take_companions(
      [doc = asked.doc](const Job& job) { return is_page_text_of(job, doc); },
      kPagesPerThread * helpers.threads() - 1);
  // With nothing to share out, the copies and the helpers are left alone.
  if (more.empty()) {
    answer(context, document, asked, limit);
    return;
  }
  // Made here, while no other thread reads the document.
  const std::vector<const Document*> copies =
      queries::page_text_copies(document, helpers.threads() - 1);
  helpers.run(more.size() + 1, [&](std::size_t thread, std::size_t index) {
    // Thread 0 is the worker itself, so helper 1 reads copies[0], helper 2 copies[1] and so on.
    const Document& reading = thread == 0 ? document : *copies[thread - 1];
    if (index == 0) return answer(context, reading, asked, limit);
    // Index 0 is the query taken first, which is not in the list, so index 1 stands for more[0].
    const TakenJob& job = more[index - 1];
    const auto& query = std::get<request::Query>(job.job);
    if (job.cancel->load()) {
      report_error(context, query.req, protocol::ErrorKind::Cancelled, "cancelled");
      return;
    }
    answer(context, reading, query, limit);
  });
  queries::pass_copies_warnings(document);
}

}  // namespace osmirapdf::engine
