#pragma once

// The page texts a find asks for, many on their way at once, read on the worker and
// its helper threads together: the queries that wait one after another on the same
// document are taken as one batch, each thread reading from a copy of the document's
// reading state of its own, and each answered as soon as it is read.

#include "osmirapdf/engine/worker/helper_threads.hpp"
#include "osmirapdf/engine/worker/job_queue.hpp"
#include "osmirapdf/engine/worker/worker.hpp"

namespace osmirapdf::engine {

// Whether the job is a page-text query.
[[nodiscard]] bool is_page_text(const Job& job);

// Answers the page-text query the worker took (`first`) and those that wait right
// after it on the same document, a few per thread at most. A query cancelled before
// its page was begun is answered as cancelled, as it would have been while it waited.
void answer_page_texts(WorkerContext& context, JobQueue& jobs, HelperThreads& helpers,
                       TakenJob& first);

}  // namespace osmirapdf::engine
