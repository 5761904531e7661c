/*
 * Has a window's engine process carry out save jobs and reads the bytes of a finished output back
 * in chunks. Each job passes through save_job_request, which checks that the window holds the
 * document, makes one exchange with the engine and splits the reply into an answer and a raw body.
 * The functions that produce an output return what the engine says it wrote; pull_save_output then
 * fetches that output by offset, and drop_save_output tells the engine to let it go. The output
 * must exist before it is pulled, and a drop comes last.
 */
#include "osmirapdf/desktop/client/save_jobs.hpp"

#include <algorithm>
#include <future>
#include <utility>
#include <variant>

#include "error/log.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/process/engine_debug.hpp"

namespace osmirapdf::desktop {
namespace {

namespace save_job = protocol::save_job;
namespace answer = records::answer;

constexpr std::string_view kChunkOutOfOrder = "the engine sent a save's bytes out of order";

// The writing side knows only SystemError, so an engine's failure is carried over as IoKind::other
// and only its text survives.
SystemError pull_failure(const DesktopError& error) {
  return SystemError::with_kind(IoKind::other, app_error_text(error));
}

}  // namespace

// The ownership check comes before engine_for, which can start a process: a document the window
// doesn't hold never causes a launch. Failures come back in three layers: no engine, no reply from
// it, or a reply that answer_to can't read as an answer to Save. The body is handed on untouched
// and means something only for a Fetch.
std::expected<SaveJobReply, DesktopError> save_job_request(EngineClient& engines, std::string_view window,
                                                           protocol::DocId doc, protocol::SaveJob job) {
  if (!engines.opened().belongs_to(doc, window)) return std::unexpected(desktop_error::UnknownDocument{});
  auto engine = engines.engine_for(window);
  if (!engine) return std::unexpected(std::move(engine).error());
  // The job is moved into the request, which holds only because exchange() calls this function
  // once. A retry would need a fresh job.
  auto reply = (*engine)->exchange(
      [&](protocol::ReqId req) { return protocol::request::Save{req, doc, std::move(job)}; });
  if (!reply) return std::unexpected(reply.error().error());
  auto saved = answer_to<protocol::request::Save>(*reply);
  if (!saved) return std::unexpected(std::move(saved).error());
  return SaveJobReply{std::move(saved->answer), std::move(reply->body)};
}

// For a reply that is well formed but of the wrong alternative: the answer goes to the log, and
// the caller gets the general error of an engine that misbehaved.
DesktopError unexpected_save_answer(const records::SaveAnswer& answer) {
  logger(kEngineSaveLogTarget)->warn("unexpected answer to a save from the engine: {}", debug_text(answer));
  return misbehaved_error();
}

std::expected<records::SaveWritten, DesktopError> written_answer(const records::SaveAnswer& answer) {
  if (const auto* written = std::get_if<answer::Written>(&answer)) return written->written;
  return std::unexpected(unexpected_save_answer(answer));
}

namespace {

// Shared by the jobs that leave an output in the engine. The reply's body is ignored here, as the
// bytes are read later through pull_save_output.
std::expected<records::SaveWritten, DesktopError> produced_output(EngineClient& engines, std::string_view window,
                                                                  protocol::DocId doc, protocol::SaveJob job) {
  auto reply = save_job_request(engines, window, doc, std::move(job));
  if (!reply) return std::unexpected(std::move(reply).error());
  return written_answer(reply->answer);
}

}  // namespace

// Expects Planned where the jobs that make an output expect Written, so it can't go through
// produced_output.
std::expected<records::PlanReport, DesktopError> request_save_plan(EngineClient& engines, std::string_view window,
                                                                   protocol::DocId doc,
                                                                   const records::SaveRequest& options) {
  auto reply = save_job_request(engines, window, doc, save_job::Plan{options});
  if (!reply) return std::unexpected(std::move(reply).error());
  if (auto* planned = std::get_if<answer::Planned>(&reply->answer)) return std::move(planned->report);
  return std::unexpected(unexpected_save_answer(reply->answer));
}

std::expected<records::SaveWritten, DesktopError> request_copy_with_log_output(EngineClient& engines,
                                                                               std::string_view window,
                                                                               protocol::DocId doc,
                                                                               std::string_view log,
                                                                               const records::SaveRequest& options) {
  // The log can hold passwords: it travels in wiping storage.
  save_job::WriteWithLog job{syntax::SecretBytes(syntax::BytesView(log)), options};
  return produced_output(engines, window, doc, std::move(job));
}

// The further documents keep the order of the span. Only they are checked in the loop; doc itself
// is checked by save_job_request, after the list is built.
std::expected<records::SaveWritten, DesktopError> request_merge_output(EngineClient& engines, std::string_view window,
                                                                       protocol::DocId doc, std::string_view name,
                                                                       std::span<const MergeSourceDoc> further,
                                                                       protocol::MergeOutline outline,
                                                                       protocol::MergeFields fields) {
  save_job::Merge job{std::string(name), {}, outline, fields};
  job.files.reserve(further.size());
  // The passwords gathered so far live in wiping storage, so an early return leaves none.
  for (const MergeSourceDoc& source : further) {
    // Checked before kept_password is asked, so no password is looked up for a document of another
    // window. One foreign document refuses the whole merge, and nothing has been sent to the
    // engine by then.
    if (!engines.opened().belongs_to(source.doc, window)) return std::unexpected(desktop_error::UnknownDocument{});
    job.files.push_back(protocol::MergeFile{source.doc, engines.opened().kept_password(source.doc), source.name});
  }
  return produced_output(engines, window, doc, std::move(job));
}

std::expected<records::SaveWritten, DesktopError> request_pages_output(EngineClient& engines, std::string_view window,
                                                                       protocol::DocId doc,
                                                                       std::span<const std::string> pages) {
  return produced_output(engines, window, doc, save_job::Part{{pages.begin(), pages.end()}});
}

std::expected<records::SaveWritten, DesktopError> request_attachment_output(EngineClient& engines,
                                                                            std::string_view window,
                                                                            protocol::DocId doc,
                                                                            std::string_view attachment) {
  return produced_output(engines, window, doc, save_job::ExportAttachment{std::string(attachment)});
}

// Fetches strictly in order, at most one chunk ahead of the sink. With len 10 and a kSaveChunk of
// 4, the counts asked for are 4, 4 and 2. A len of 0 sends no request, never calls the sink and
// succeeds.
std::expected<void, SystemError> pull_save_output(EngineClient& engines, std::string_view window, protocol::DocId doc,
                                                  std::uint64_t len, const SaveSink& sink) {
  // Each chunk goes to the sink on a thread of its own while the engine produces the
  // next one, so that the file's writes and the engine's reads take the time of the
  // slower, not of both; the request in flight stays one.
  syntax::Bytes writing_chunk;
  // Declared after writing_chunk and so destroyed before it. A future from std::async waits for
  // its thread in its destructor, so the buffer outlives the sink's use of it on every way out.
  std::future<std::expected<void, SystemError>> writing;
  // Waits for the write in flight, if there is one, and gives its result. get() leaves the future
  // invalid, so a second call, or one before the first chunk, reports success at once.
  const auto written = [&writing]() -> std::expected<void, SystemError> {
    return writing.valid() ? writing.get() : std::expected<void, SystemError>{};
  };
  std::uint64_t offset = 0;
  while (offset < len) {
    // The minimum is taken in 64 bits and only then narrowed: a remainder above 4 GiB would
    // otherwise be cut before the comparison.
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(len - offset, kSaveChunk));
    auto reply = save_job_request(engines, window, doc, save_job::Fetch{offset, count});
    // The sink's failure comes first: it ended the pull before this read came back.
    if (auto taken = written(); !taken) return taken;
    if (!reply) return std::unexpected(pull_failure(reply.error()));
    if (!std::holds_alternative<answer::Bytes>(reply->answer)) {
      return std::unexpected(pull_failure(unexpected_save_answer(reply->answer)));
    }
    const std::size_t got = reply->body.size();
    // An empty chunk would leave the offset where it is and loop without end, and one longer than
    // asked for could run past len. A shorter one is fine: the next fetch starts where it stopped.
    if (got == 0 || got > count) {
      return std::unexpected(SystemError::with_kind(IoKind::other, std::string(kChunkOutOfOrder)));
    }
    // The buffer may be replaced only because written() has already waited for the thread that was
    // reading it.
    writing_chunk = std::move(reply->body);
    writing = std::async(std::launch::async, [&sink, &writing_chunk] { return sink(writing_chunk); });
    offset += got;
  }
  // The last chunk is still being written when the loop ends, so its result is the result of the
  // pull.
  return written();
}

// The producer owns its copy of the window's label but only refers to the engines, which must
// outlive it. The sink's reference to the writer is good for the whole pull, since
// pull_save_output doesn't return while a write is running.
ContentProducer save_output_source(EngineClient& engines, std::string window, protocol::DocId doc, std::uint64_t len) {
  return [&engines, window = std::move(window), doc, len](FileWriter& writer) {
    const SaveSink sink = [&writer](std::string_view bytes) { return writer.write(bytes); };
    return pull_save_output(engines, window, doc, len, sink);
  };
}

// A failure is only logged, at debug level: the caller has nothing left to do with the output, and
// an engine that has gone can't answer anyway.
void drop_save_output(EngineClient& engines, std::string_view window, protocol::DocId doc) {
  if (auto dropped = save_job_request(engines, window, doc, save_job::Drop{}); !dropped) {
    logger(kEngineSaveLogTarget)
        ->debug("the engine didn't drop a save's output: {} doc={}", app_error_text(dropped.error()), doc);
  }
}

}  // namespace osmirapdf::desktop
